/*
 * Turns device data into log lines, writes them to the communication log and then hands the raw
 * bytes to the caller's callback. The Buf, Ansi and Str variants drop empty or unwanted data and
 * bring the rest to bytes for LogCommData. There one process-wide state holds the file and the
 * time of the last line, and a mutex keeps the time difference and the write together. Formatting
 * needs neither the lock nor the file.
 */
#include "framework/base/commlog.h"
#include "framework/base/commlog_p.h"

#include "framework/base/cachedfile.h"
#include "framework/base/keeplasterror.h"
#include "framework/base/logsecrets.h"
#include "framework/base/logsettings.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "platform/codepage.h"
#include "platform/rtlstrings.h"

#include <cmath>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

struct CommLogState
{
    // Guards the two members below; LogCommData holds it from reading the clock to the end of
    // WriteLn.
    std::mutex lock;
    // 0 until the first line, which LogCommData turns into a delta of -1 and so into "-----".
    TDateTime lastLineDT = 0;
    std::unique_ptr<TCachedFileWithBak> file;
};

CommLogState &commLogState()
{
    static CommLogState state;
    return state;
}

// Formats 0 and 1 escape bytes: everything outside 32..127 and "$" (1 keeps CR and LF).
QString commLogAsciiText(const QByteArray &Data, bool fKeepCRLF)
{
    QString text;
    text.reserve(Data.size());
    for (const char c : Data) {
        const uchar b = uchar(c);
        // "$" itself becomes "$24", so a plain dollar sign can't be taken for the start of an
        // escape. Byte 127 passes here, while formats 2 and 3 escape it.
        if ((b >= 32 && b <= 127 && b != '$') || (fKeepCRLF && (b == 13 || b == 10))) {
            text += QChar(char16_t(b));
        } else {
            text += u'$';
            appendHexDigits(text, b, 2);
        }
    }
    return text;
}

// Formats 2 and 3 escape control characters (C0, DEL, C1) and "$"; 3 keeps CR and LF.
TSysCharSet commLogAnsiEscapes(bool fKeepCRLF)
{
    TSysCharSet set;
    for (int c = 0; c < 32; ++c)
        set.set(c);
    for (int c = 127; c < 160; ++c)
        set.set(c);
    if (fKeepCRLF) {
        set.reset(10);
        set.reset(13);
    }
    return set;
}

QString commLogFormatText(const QByteArray &Data, int32_t Format)
{
    // Format numbers other than 1, 2 and 3 act like 0.
    if (Format != 2 && Format != 3)
        return commLogAsciiText(Data, Format == 1);
    // The ANSI letters stay.
    static const TSysCharSet escapes[] = {commLogAnsiEscapes(false), commLogAnsiEscapes(true)};
    return EncodeDollarHex(ansiCodePage().decode(Data), escapes[Format == 3], false, -1, 0x10000);
}

} // namespace

void detail::makeCommLogState()
{
    commLogState();
}

QString FormatCommLogLine(TDateTime Time, int64_t DeltaMs, TDataEventLogType Direction,
                          QStringView Name, const QByteArray &Data, int32_t Format)
{
    // Indexed by TDataEventLogType, so the letters must keep the order of that enum.
    static constexpr char16_t letters[] = {u'R', u'S', u'E'};
    const QString delta = DeltaMs < 0 ? u"-----"_s : SafeFormat(u"%.5d", {qint64(DeltaMs)});
    QString data = commLogFormatText(Data, Format);
    // The count is that of the raw bytes, not of the escaped text behind the colon.
    QString line = FormatDateTime(u"YYYYMMDD HHNNSS ZZZ", Time) + u' ' + delta + u' ' +
                   QChar(letters[int(Direction)]) + u' ' + Name.toString() + u' ' +
                   SafeFormat(u"%5d", {int(Data.size())}) + u':' + data;
    // Masking runs on the finished line, so it covers the name as well as the data.
    MaskLogSecrets(line);
    return line;
}

void LogCommData(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                 const QByteArray &Data, const TDataEventLogObj &OnLogData)
{
    if (Data.isEmpty())
        return;
    const KeepLastError keepLastError;
    // Exceptions end in this function. One thrown while logging also skips the callback.
    try {
        if (CommLogDataEnabled()) {
            const TLogUnitSettings settings = LogUnitSettings();
            CommLogState &state = commLogState();
            std::lock_guard lock(state.lock);
            const TDateTime now = Now();
            // The difference is in days, so half a second times MSecsPerDay rounds to 500 and
            // prints "00500". A clock set back gives a negative delta, also printed as "-----".
            const int64_t delta =
                state.lastLineDT == 0
                    ? -1
                    : int64_t(std::llround(double(now - state.lastLineDT) * double(MSecsPerDay)));
            state.lastLineDT = now;
            const QString line =
                FormatCommLogLine(now, delta, Direction, Name, Data, settings.CommLogDataFormat);
            if (!state.file) {
                state.file = std::make_unique<TCachedFileWithBak>();
                state.file->SetBakSize(cLogBakSize);
                state.file->SetBakExt(u"log");
            }
            // Set again for each line, so a changed folder or file name counts from the next line
            // on.
            state.file->SetBakDir(settings.LogBakDir);
            state.file->SetFileNameCached(settings.CommLogFileName);
            state.file->WriteLn(line);
        }
        // The lock is released by now, so a callback that logs data itself doesn't block on the
        // mutex.
        if (OnLogData)
            OnLogData(Sender, Name, Direction, Data);
    } catch (...) {
    }
}

void LogCommDataBuf(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                    const void *Buffer, int Length, const TDataEventLogObj &OnLogData)
{
    // Tested before the copy, so a buffer nobody wants costs no allocation.
    if (!Buffer || Length <= 0 || (!OnLogData && !CommLogDataEnabled()))
        return;
    LogCommData(Sender, Name, Direction, QByteArray(static_cast<const char *>(Buffer), Length),
                OnLogData);
}

void LogCommDataAnsi(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                     const QByteArray &Data, const TDataEventLogObj &OnLogData)
{
    if (Data.isEmpty() || (!OnLogData && !CommLogDataEnabled()))
        return;
    LogCommData(Sender, Name, Direction, Data, OnLogData);
}

void LogCommDataStr(ObjectRef Sender, const QString &Name, TDataEventLogType Direction,
                    QStringView Data, const TDataEventLogObj &OnLogData)
{
    if (Data.isEmpty() || (!OnLogData && !CommLogDataEnabled()))
        return;
    LogCommData(Sender, Name, Direction, ansiCodePage().encode(Data), OnLogData);
}
