// The framework's TCP client over a QTcpSocket in the event loop of the client's thread:
// connect attempts with a time-out, byte-range writes, timed reads, and, while a data event is
// assigned, the reader side that hands every arriving block to it.
//
// Threads: the client and its socket belong to the thread that created the client; every call
// is made there. The data event runs on the main thread (handed over and waited for when the
// client lives on another thread), or, with ThreadedEvent, right on the client's thread: a
// client that must deliver while the main thread is busy lives on a worker QThread that runs
// its own event loop.
#pragma once

#include "framework/net/netclientbase.h"
#include "framework/net/socketclient.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TIdTCPReadThread;
class TTCPClientQZ;

// A block of received bytes; a non-empty answer is written back at once.
using TQZEventDataExObj =
    std::function<void(ObjectRef Sender, const QByteArray &data, QByteArray &answer)>;

class TTCPClientQZ : public TNetClientBaseQZ
{
public:
    explicit TTCPClientQZ(QObject *AOwner = nullptr);
    ~TTCPClientQZ() override;

    // The socket client, owned.
    TcpSocketClient *TCPClientIndy() const { return m_socket; }
    TIdTCPReadThread *ReadThread() const { return m_readThread; }

    // After a failed connect the socket client is rebuilt.
    bool RecreateOnFailedConnect = false;
    // The data event runs on the client's own thread instead of the main thread.
    bool ThreadedEvent = false;
    // The reader frees itself when it ends; the client does not wait for it.
    bool ReadThreadFreeOnTerminate = false;

    const TQZEventDataExObj &OnClientDataEvent() const { return fOnClientDataEvent; }
    // Nothing stops the reader; an event while connected starts it (Connected True).
    void SetOnClientDataEvent(TQZEventDataExObj Value);
    // Bytes already waiting in the system go to the data event now, on the socket's thread,
    // instead of after a pass of the event loop; true when some came.
    bool DeliverWaitingData();
    // The last connect attempt failed or timed out.
    bool ConnectErrorOrTimeout() const { return fConnectErrorOrTimeout; }

    // The peer's IP address when connected, else empty.
    QString GetRemoteAddressStr();
    bool HasSocket(bool needIOHandler);
    // False without a socket; with the reader its Connected; without it False after a failed
    // connect, else the socket's own state.
    bool CheckConnected();

    bool Connected() override { return CheckConnected(); }
    void SetConnected(bool Value) override;
    int32_t AvailableToRead() override;
    bool HasIOHandler() override { return HasSocket(true); }
    QByteArray ReadAvailableRB() override;

    // Status text of the socket to OnLogP (LogTCPStatusLog).
    void DoStatus(const QString &Text);
    // "CliDis" to OnLogP (LogClientConnections), then DoClose.
    void DoDisconnected();
    // Logs the bytes, then DispatchClientData; failures are logged with code 105.
    void DataReceived(const QByteArray &data);
    // The data event with an empty answer; a non-empty answer is written back at once.
    void DispatchClientData(const QByteArray &data);
    // Clears the harmless last system errors that creating a socket may leave.
    void ClearSocketLastErrors();
    // A new socket client with the same host, port, handlers and connect time-out replaces
    // aClient (logged "RecreateIndyClient").
    void RecreateSocketClient(TcpSocketClient *&aClient);

protected:
    void PortChanged() override;
    void HostChanged() override;
    void ConnectAttempt(bool isFirst, bool isLast) override;
    void DisconnectClient(bool fCanCallOnClose) override;
    bool SendBufferEmpty() override;
    bool ReadChunk(int32_t count, QByteArray &data, int32_t &readCount, int32_t &ErrNr,
                   bool limitToAvailable, bool clearBefore) override;
    bool WriteChunk(const QByteArray &data, int32_t length, int32_t offset) override;
    void WaitForReadData(int64_t Deadline) override;

private:
    TcpSocketClient *NewSocketClient(const TcpSocketClient *Model);
    // Later: the socket may be emitting right now, so it is deleted by the event loop.
    static void FreeSocketClient(TcpSocketClient *aClient, bool Later);
    void StopReadThread();
    void StartReadThread();
    // DoLogData under "TCP " + IPAndPort.
    void LogTcpData(bool isWrite, int32_t lastN, const QByteArray &data);
    // Runs the data event where it belongs (see the top of this file).
    void RunClientDataEvent(const QByteArray &data, QByteArray &answer);

    TcpSocketClient *m_socket = nullptr;
    TIdTCPReadThread *m_readThread = nullptr;
    TQZEventDataExObj fOnClientDataEvent;
    bool fConnectErrorOrTimeout = false;
    int m_deliveryDepth = 0;
};
