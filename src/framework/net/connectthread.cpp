/*
 * Turns an event-driven socket connect into a call that returns an outcome.
 * ConnectSocketWithTimeout first drops whatever the socket was doing, then keeps an attempt object
 * on its stack, calls Start once and alternates Update with an event wait until the attempt has
 * ended or its time is up. The outcome goes through Finish, whose first call decides it. The
 * settings sit behind one mutex and are handed out as copies.
 */
#include "framework/net/connectthread.h"
#include "framework/net/connectthread_p.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/net/socketclient.h"

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::mutex settingsMutex;
TNetConnectSettings settings;
std::atomic<int> attemptCounter{0};

} // namespace

TNetConnectSettings NetConnectSettings()
{
    std::lock_guard lock(settingsMutex);
    return settings;
}

void SetNetConnectSettings(const TNetConnectSettings &Settings)
{
    std::lock_guard lock(settingsMutex);
    settings = Settings;
}

void LoadNetConnectSettings(TCustomIniFile &Ini)
{
    const TNetConnectSettings defaults;
    TNetConnectSettings s;
    s.ConnectTimeoutThread = Ini.ReadInteger(u"Network", u"tcp_connect_timeout_indy_thread",
                                             defaults.ConnectTimeoutThread);
    s.ConnectTimeout =
        Ini.ReadInteger(u"Network", u"tcp_connect_timeout_indy", defaults.ConnectTimeout);
    s.ConnectSleep = Ini.ReadInteger(u"Network", u"tcp_connect_sleep_indy", defaults.ConnectSleep);
    // Stored in one go under the lock, so a reader gets either the old three values or the new
    // three, not a mix.
    SetNetConnectSettings(s);
}

// ---- TIndyThreadConnect

TIndyThreadConnect::TIndyThreadConnect(TcpSocketClient *aClient, ObjectRef aLogSender)
    : fTCPClientIndyLink(aClient), LogSender(aLogSender)
{}

void TIndyThreadConnect::Start()
{
    m_number = ++attemptCounter;
    LogP(LogSender, 0, u"ITC "_s + QString::number(m_number) + u" Start"_s);
    TcpSocketClient *client = fTCPClientIndyLink.data();
    if (!client) {
        Finish(false, u"INDY: no socket"_s);
        return;
    }
    // A connect already on its way is not started again; the attempt just follows it.
    if (client->IsIdle())
        client->StartConnect();
    // A connect that has succeeded or failed by now ends the attempt here, without a wait.
    Update();
}

bool TIndyThreadConnect::Update()
{
    if (m_terminated)
        return true;
    TcpSocketClient *client = fTCPClientIndyLink.data();
    if (!client) {
        Finish(false, u"INDYC: socket gone"_s);
    } else if (client->IsConnected()) {
        Finish(true, {});
    } else if (client->IsIdle()) {
        // The connect was started before, so a socket that is idle again has failed.
        Finish(false, u"INDY: "_s + client->LastErrorText());
    }
    return m_terminated;
}

void TIndyThreadConnect::Finish(bool aConnected, const QString &Text)
{
    if (m_terminated)
        return;
    Connected = aConnected;
    m_text = Text;
    fDoneConnectTest = true;
    m_terminated = true;
    LogP(LogSender, 0,
         u"ITC "_s + QString::number(m_number) + u" res "_s + (Connected ? u"1"_s : u"0"_s) + u' ' +
             m_text);
}

// ---- ConnectSocketWithTimeout

void ConnectSocketWithTimeout(TcpSocketClient *aClient, bool isFirst, bool &connected,
                              ObjectRef LogSender)
{
    connected = false;
    if (!aClient)
        return;
    const bool wasConnected = aClient->IsConnected();
    // Only a first attempt may take over an open connection; a later one closes it and connects
    // anew.
    if (isFirst && wasConnected) {
        connected = true;
        return;
    }
    // A socket still open (or still on its way) from before starts afresh.
    if (!aClient->IsIdle()) {
        try {
            aClient->Disconnect(wasConnected);
        } catch (const std::exception &e) {
            LogException(e, u"CSWT"_s, cErrCodeOK);
        } catch (...) {
            Log(0, u"CSWT exception"_s);
        }
    }
    TIndyThreadConnect attempt(aClient, LogSender);
    // Read once, so a change of the settings during the wait does not move this attempt's limit.
    const int32_t timeout = NetConnectSettings().ConnectTimeoutThread;
    const int64_t start = TickCount();
    attempt.Start();
    // Events run while waiting: the socket must not be used once something has freed it.
    QPointer<TcpSocketClient> socket(aClient);
    while (!attempt.Update()) {
        if (TickCount() - start > timeout) {
            // Breaking off the connect closes the socket on this side (its disconnect event
            // fires).
            try {
                if (socket)
                    socket->Disconnect(false);
            } catch (...) {
            }
            attempt.Finish(false,
                           u"INDY: connect timed out ("_s + QString::number(timeout) + u" ms)"_s);
            break;
        }
        // Update has just returned False, so the socket still exists here. The extra millisecond
        // matches the strict comparison above: with 5000 ms, a wake-up at 5000 would not yet count
        // as timed out, one at 5001 does.
        socket->WaitForEvent(start + timeout + 1);
    }
    connected = attempt.Connected;
}
