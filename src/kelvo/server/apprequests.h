// The requests of the server session: one request packet sent and its reply awaited (the
// exchange, under the session's lock, with its time-outs and the reply's server error), and the
// command requests built on it.
#pragma once

#include "framework/text/functionref.h"
#include "kelvo/server/appmodulebase_p.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class TAppRequests
{
public:
    explicit TAppRequests(TAppModuleBase &Session);
    TAppRequests(const TAppRequests &) = delete;
    TAppRequests &operator=(const TAppRequests &) = delete;

    // CustomTimeOut: ms, compared as a signed number (-1: none).
    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                        bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    QString SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode, uint8_t PacketType,
                             bool fLog);
    QString SendCMDResEx(QStringView inal, QStringView tab, QStringView par, int32_t &GenCmdErr,
                         bool fUseProgressTimeout, int32_t fCustomTimeOut,
                         bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    QString SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                               const QString &fProgressText);

private:
    // Writes the request's packet under the given packet id.
    using TPacketSend = FunctionRef<bool(uint32_t PacketId)>;
    QString SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode, bool fUseProgressTimeout,
                          int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                          bool aIgnoreServerReturnedErrors);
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

    TAppModuleBase &m_session;
};
