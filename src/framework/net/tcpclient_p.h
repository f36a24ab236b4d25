// The TCP client's reader side, for the client and its tests.
#pragma once

#include "framework/net/socketclient.h"
#include "framework/net/tcpclient.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>

// The reader side. It has no thread of its own: it runs on the socket's thread whenever the
// socket signals new bytes or a state change, and hands the bytes to its client. Where it finds
// the socket's read notifier, it takes the bytes straight from the system when the notifier
// fires (one call), and leaves the end of the stream and failures to the socket.
class TIdTCPReadThread : public QObject
{
public:
    TIdTCPReadThread(TTCPClientQZ *aClientLink, bool aFreeOnTerminate);
    ~TIdTCPReadThread() override;

    QPointer<TTCPClientQZ> FClientLink;
    bool FreeOnTerminate = false;

    // The socket state as the reader saw it last (read from any thread).
    bool Connected() const { return m_connected.load(); }
    // True also binds the reader to the client's current socket.
    void SetConnected(bool Value);

    // One pass: the socket's state, then every buffered byte to DeliverData.
    void Run();
    // The client's DataReceived with the bytes.
    void DeliverData(const QByteArray &data);
    // No further passes; Connected := False.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // A pass is running (the reader must not be freed under it).
    bool Running() const { return m_running > 0; }
    // The bytes already waiting in the system delivered now, without the event loop; true when
    // some came.
    bool ReadWaiting() { return ReadDirectCount() > 0; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Attach();
    void Detach();
    // The direct read on the notifier's signal; False leaves the signal to the socket.
    bool ReadDirect() { return ReadDirectCount() >= 0; }
    // The bytes a direct read delivered; -1 when it was left to the socket.
    qint64 ReadDirectCount();

    std::atomic<bool> m_connected{false};
    bool m_terminated = false;
    int m_running = 0;
    QPointer<TcpSocketClient> m_socket;
    QMetaObject::Connection m_readyRead;
    QMetaObject::Connection m_stateChanged;
    QPointer<QSocketNotifier> m_readNotifier;
    QByteArray m_buffer;
};
