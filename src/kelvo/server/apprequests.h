// The requests of the server session: one request packet sent and its reply awaited (the
// exchange, under the exchange lock, with its time-outs and the reply's server error), and the
// command requests built on it. Owns the exchange lock and the time-out settings.
#pragma once

#include "framework/text/functionref.h"
#include "kelvo/server/appsessioncore.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class TAppPacketExchange;
class TAppWaits;
enum class TWaitOutcome;

class TAppRequests
{
public:
    // OnGiveUp: an order client's global time-out gives the connection up (disconnects).
    TAppRequests(TAppSessionCore &Core, TAppPacketExchange &Packets, TAppWaits &Waits,
                 std::function<void()> OnGiveUp);
    TAppRequests(const TAppRequests &) = delete;
    TAppRequests &operator=(const TAppRequests &) = delete;

    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        const TSendWaitOptions &Options);
    QString SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode, uint8_t PacketType,
                             bool fLog);
    [[nodiscard]] bool SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                     const TSendWaitOptions &Options = {});
    QString SendCMDResEx(QStringView inal, QStringView tab, QStringView par, int32_t &GenCmdErr,
                         const TSendWaitOptions &Options);
    QString SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                       const TSendWaitOptions &Options = {});
    QString SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars);
    QString SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                               const QString &fProgressText);

    // Serializes whole exchanges and uploads.
    std::recursive_mutex &ExchangeLock() { return FCriticalSection; }
    bool SendCmdProcessing() const { return fSendCmdProcessing > 0; }

    uint32_t GlobalCommandTimeout() const { return fGlobalCommandTimeout; }
    // Below 1000 ms: 0 (off).
    void SetGlobalCommandTimeout(uint32_t Value);
    int32_t ServerProgressTimeout() const { return FServerProgressTimeout; }
    void SetServerProgressTimeout(int32_t Value) { FServerProgressTimeout = Value; }
    bool UseServerProgressTimeout() const { return FUseServerProgressTimeout; }
    void SetUseServerProgressTimeout(bool Value) { FUseServerProgressTimeout = Value; }

private:
    // What the caller of one exchange asked for and what its wait put up.
    struct TExchangeWait
    {
        int32_t CustomTimeOut = -1;
        bool Log = true;
        bool LogServerResultError = true;
        bool IgnoreServerReturnedErrors = false;
        bool Cleanup = false;
        bool ProgressShown = false;
        int64_t StartTick = 0;
    };
    // Writes the request's packet under the given packet id.
    using TPacketSend = FunctionRef<bool(uint32_t PacketId)>;
    QString SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode,
                          const TSendWaitOptions &Options);
    void ExchangeNotConnected(QString &Result, int32_t &ErrorCode);
    void Exchange(const TPacketSend &Send, TExchangeWait &Wait, QString &Result,
                  int32_t &ErrorCode);
    std::optional<TWaitOutcome> CheckExchangeWait(const TAppModData &Slot, TExchangeWait &Wait);
    // The reply, error code, error entry and log texts of the outcome; the note for the log
    // line of the exchange.
    QString ConcludeExchange(TWaitOutcome Outcome, const TAppModData &Slot, TExchangeWait &Wait,
                             QString &Result, int32_t &ErrorCode);
    // Offers to end the program once stop was pressed at the global time-out.
    void AskFatalExitAfterStop();

    TAppSessionCore &m_core;
    TAppPacketExchange &m_packets;
    TAppWaits &m_waits;
    std::function<void()> m_onGiveUp;
    std::recursive_mutex FCriticalSection;
    int32_t fSendCmdProcessing = 0;
    uint32_t fGlobalCommandTimeout = 30000;
    int32_t FServerProgressTimeout = 240000;
    bool FUseServerProgressTimeout = false;
};
