// One connect attempt with a time-out: the process-wide connect settings and the routine that
// waits for the attempt while the thread's events go on being processed (the attempt object
// itself is in connectthread_p.h).
#pragma once

#include "framework/base/appobjects.h"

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

// One attempt: connected := True at once when isFirst and the socket is connected; else an open
// socket is disconnected first, then the connect is waited for, processing the thread's events,
// at most the ConnectTimeoutThread; after that the socket is disconnected and the attempt fails.
void ConnectSocketWithTimeout(TcpSocketClient *aClient, bool isFirst, bool &connected,
                              ObjectRef LogSender);
