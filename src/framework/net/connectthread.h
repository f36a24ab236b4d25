// One connect attempt with a time-out: the process-wide connect settings, the attempt object
// (it starts the socket's connect and logs its start and its result) and the routine that waits
// for it while the thread's events go on being processed.
#pragma once

#include "framework/base/appobjects.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class TCustomIniFile;
class TcpSocketClient;

// Section Network of kelvo.ini in the program folder.
struct TNetConnectSettings
{
    // tcp_connect_timeout_indy_thread: ms the caller waits for one attempt.
    int32_t ConnectTimeoutThread = 5000;
    // tcp_connect_timeout_indy: connect time-out of every new socket (0: the system's).
    int32_t ConnectTimeout = 0;
    // tcp_connect_sleep_indy: kept; the wait is event-driven and needs no poll pause.
    int32_t ConnectSleep = 1;
};
TNetConnectSettings NetConnectSettings();
void SetNetConnectSettings(const TNetConnectSettings &Settings);
// Reads the three keys; a missing key keeps its default.
void LoadNetConnectSettings(TCustomIniFile &Ini);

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

// One attempt: connected := True at once when isFirst and the socket is connected; else an open
// socket is disconnected first, then the connect is waited for, processing the thread's events,
// at most the ConnectTimeoutThread; after that the socket is disconnected and the attempt fails.
void ConnectSocketWithTimeout(TcpSocketClient *aClient, bool isFirst, bool &connected,
                              ObjectRef LogSender);
