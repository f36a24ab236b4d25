// The attempt object behind ConnectSocketWithTimeout.
#pragma once

#include "framework/net/connectthread.h"

#include <QPointer>
#include <QString>

// One connect attempt of a socket client. Start logs "ITC n Start" (level 9, naming LogSender)
// and starts the connect when the socket is not connected; Update follows the socket until it
// is connected or has failed, then logs "ITC n res 1|0 text" once.
class TIndyThreadConnect
{
public:
    TIndyThreadConnect(TcpSocketClient *aClient, ObjectRef aLogSender);

    QPointer<TcpSocketClient> fTCPClientIndyLink;
    bool fDoneConnectTest = false;
    ObjectRef LogSender;
    bool Connected = false;

    void Start();
    // Reads the socket's state; True once the attempt is over.
    bool Update();
    bool Terminated() const { return m_terminated; }
    // Ends a pending attempt as failed with the text.
    void Finish(bool aConnected, const QString &Text);

private:
    int m_number = 0;
    bool m_terminated = false;
    QString m_text;
};
