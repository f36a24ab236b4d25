/*
 * Runs connects, writes and timed reads for network clients on top of a few virtual steps that a
 * transport supplies. Setting Connected to True leads to ConnectWithRetries, which calls
 * ConnectAttempt until Connected reports success, the attempts run out or a stop is requested.
 * Writes go through WriteBytes to WriteChunk; the timed reads end in ReadBytesEx, which gathers
 * chunks from ReadChunk until the count or the time-out is reached. Exceptions from a connect
 * attempt or a write end as log lines, not in the caller.
 */
#include "framework/net/netclientbase.h"

#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "framework/text/netaddress.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr uint16_t cDefaultPort = 80;
// Slices of the pause between connect attempts, after each of which a stop request is seen.
constexpr int cPauseSliceMs = 100;

} // namespace

// ---- TNetBaseQZ

TNetBaseQZ::TNetBaseQZ(QObject *AOwner) : TComponentQZ(AOwner)
{
    OnLog = [](ObjectRef Sender, int32_t ErrNr, const QString &What) { Log(Sender, ErrNr, What); };
    OnLogP = [](ObjectRef Sender, int32_t ErrNr, const QString &What) {
        LogP(Sender, ErrNr, What);
    };
}

TNetBaseQZ::~TNetBaseQZ()
{
    // Handlers must not be called with a sender that is already partly destroyed.
    DisableLogEvents();
}

void TNetBaseQZ::DisableLogEvents()
{
    OnLog = nullptr;
    OnLogP = nullptr;
    OnLogData = nullptr;
    LogTCPStatusLog = false;
    LogClientConnections = false;
}

void TNetBaseQZ::DoLog(int32_t Code, const QString &Text)
{
    if (OnLog)
        OnLog(this, Code, Text);
}

void TNetBaseQZ::DoLogP(int32_t Code, const QString &Text)
{
    if (OnLogP)
        OnLogP(this, Code, Text);
}

void TNetBaseQZ::DoLogData(const QString &Text, bool isWrite, int32_t lastN, const QByteArray &Data)
{
    if (!OnLogData || Data.isEmpty())
        return;
    // A lastN above the size passes the whole data, as QByteArray::right does.
    OnLogData(this, Text, isWrite ? dtSend : dtReceive, lastN >= 1 ? Data.right(lastN) : Data);
}

// ---- TNetBasePortQZ

TNetBasePortQZ::TNetBasePortQZ(QObject *AOwner) : TNetBaseQZ(AOwner)
{}

void TNetBasePortQZ::SetPortInt(uint16_t Value)
{
    bool canChange = true;
    // The handler gets Value by reference, so what it leaves there is what is stored below. While
    // it runs, fPort is still the old port.
    if (OnPortChange)
        OnPortChange(this, fPort, Value, canChange);
    if (!canChange)
        return;
    fPort = Value;
    PortChanged();
}

QString TNetBasePortQZ::PortStr() const
{
    return QString::number(fPort);
}

void TNetBasePortQZ::SetPortStr(QStringView Value)
{
    int32_t port = 0;
    // The range is checked before the cast to 16 bits, where 70000 would silently become 4464.
    // Such a number falls back to the default port just like text that is no number.
    if (!TryStrToInt(Value, port) || port < 0 || port > 65535) {
        DoLog(0, u"Invalid port ["_s + Value.toString() + u"], "_s + QString::number(cDefaultPort) +
                     u" used"_s);
        port = cDefaultPort;
    }
    SetPortInt(uint16_t(port));
}

// ---- TNetBaseIPQZ

TNetBaseIPQZ::TNetBaseIPQZ(QObject *AOwner) : TNetBasePortQZ(AOwner)
{}

void TNetBaseIPQZ::SetHost(const QString &Value)
{
    fHost = Value;
    HostChanged();
}

QString TNetBaseIPQZ::IPAndPort() const
{
    return fHost + u':' + PortStr();
}

void TNetBaseIPQZ::SetIPAndPort(QStringView Value)
{
    QString host;
    int32_t port = cDefaultPort;
    ParseHostPort(Value, DefaultHostAddress, cDefaultPort, host, port, true);
    // PortChanged therefore still sees the old host, while HostChanged sees the new pair. A veto
    // in OnPortChange keeps the old port but does not stop the host from changing.
    SetPortInt(uint16_t(port));
    SetHost(host);
}

// ---- TNetClientBaseQZ

TNetClientBaseQZ::TNetClientBaseQZ(QObject *AOwner) : TNetBaseIPQZ(AOwner)
{}

TNetClientBaseQZ::~TNetClientBaseQZ() = default;

void TNetClientBaseQZ::SetConnected(bool Value)
{
    if (Value)
        ConnectWithRetries();
    else
        DisconnectClient(false);
}

TConnectionState TNetClientBaseQZ::ConnectionState()
{
    // The loop flag goes first: while the connect loop runs, the state is csConnecting whatever
    // the transport reports.
    if (fConnecting)
        return csConnecting;
    return Connected() ? csConnected : csDisconnected;
}

bool TNetClientBaseQZ::Connect()
{
    SetConnected(true);
    return Connected();
}

bool TNetClientBaseQZ::DisConnect()
{
    SetConnected(false);
    return !Connected();
}

bool TNetClientBaseQZ::ConnectTo(QStringView aIPAddressAndPort)
{
    SetIPAndPort(aIPAddressAndPort);
    return Connect();
}

void TNetClientBaseQZ::AbortConnecting()
{
    // Only a flag is set: the loop looks at it after an attempt and after each slice of the pause,
    // so an attempt in progress is not cut short.
    if (fConnecting)
        fAbortConnecting = true;
}

bool TNetClientBaseQZ::IsSendBufferEmpty(bool &TimedOut)
{
    TimedOut = false;
    return SendBufferEmpty();
}

void TNetClientBaseQZ::ConnectWithRetries()
{
    if (Connected())
        return;
    int32_t i = 1;
    fAbortConnecting = false;
    fConnecting = true;
    // Resets both flags on every way out of the loop, so a stop request cannot outlive the loop it
    // was meant for.
    struct LoopEnd
    {
        TNetClientBaseQZ *client;
        ~LoopEnd()
        {
            client->fConnecting = false;
            client->fAbortConnecting = false;
        }
    } loopEnd{this};

    for (;;) {
        if (ConnectTryCnt >= 2)
            DoLogP(0, u"Pokus o připojení "_s + QString::number(i) + u'/' +
                          QString::number(ConnectTryCnt));
        else
            DoLogP(0, u"Připojení "_s + IPAndPort());
        try {
            // With ConnectTryCnt 2 the calls are (True, False) and (False, True). With 0 or less
            // one attempt still runs, because the count is checked only afterwards.
            ConnectAttempt(i == 1, i >= ConnectTryCnt);
        } catch (...) {
            DoLog(cErrCodeFileIO, u"Cannot connect to TCP ["_s + IPAndPort() + u']');
        }
        // Success is read from the transport, since an attempt returns nothing; one that raised is
        // simply counted as failed.
        if (Connected())
            return;
        ++i;
        if (i > ConnectTryCnt)
            return;
        // Needed besides the check in the pause, which does not run at all when ConnectTryPause is
        // 0.
        if (fAbortConnecting)
            return;
        // The pause keeps the events flowing, so a stop request may arrive in it: it ends the
        // loop before the next attempt.
        const int64_t pauseEnd = TickCount() + ConnectTryPause;
        // What is left is measured against the clock, so slices that take longer than asked do not
        // add up. A pause of 250 ms is cut into about 100, 100 and 50.
        for (int64_t left = ConnectTryPause; left > 0; left = pauseEnd - TickCount()) {
            DelayWithMessages(int(std::min<int64_t>(left, cPauseSliceMs)), cPauseSliceMs);
            if (fAbortConnecting || IsAppTerminating())
                return;
        }
    }
}

bool TNetClientBaseQZ::WriteBytes(const QByteArray &data, int32_t aLength, int32_t aOffset)
{
    try {
        // Without splitting, length and offset go on unchanged, so WriteChunk itself has to handle
        // a negative length.
        if (WritePacketMaxSize <= 0)
            return WriteChunk(data, aLength, aOffset);
        const int32_t size = int32_t(data.size());
        const int32_t offset = std::max(aOffset, 0);
        const int32_t length = aLength < 0 ? size : aLength;
        // Added in 64 bits, as offset plus a large length could overflow 32, and then capped at
        // the data's size. With 10 bytes, offset 0 and chunks of 4, the loop writes 4, 4 and 2. An
        // offset at or past the end writes nothing and returns True.
        const int32_t end = int32_t(std::min<int64_t>(size, int64_t(offset) + length));
        int32_t pos = offset;
        while (pos < end) {
            const int32_t n = std::min(WritePacketMaxSize, end - pos);
            // Chunks before the failing one have already been passed to the transport, so False
            // does not mean that nothing was written.
            if (!WriteChunk(data, n, pos))
                return false;
            pos += n;
            if (pos < end && WritePacketBetweenDelay > 0)
                SleepAlertable(WritePacketBetweenDelay, false);
        }
        return true;
    } catch (...) {
        DoLog(cErrCodeFileIO, u"Write Err ["_s + IPAndPort() + u']');
        return false;
    }
}

bool TNetClientBaseQZ::WriteStr(QStringView data)
{
    return WriteBytes(TEncoding::ANSI()->GetBytes(data));
}

bool TNetClientBaseQZ::WriteStrRB(const QByteArray &data)
{
    return WriteBytes(data);
}

bool TNetClientBaseQZ::ReadChunk(int32_t, QByteArray &data, int32_t &readCount, int32_t &ErrNr,
                                 bool, bool clearBefore)
{
    // This code also makes ReadDataWaitFor give up at once instead of asking again until its time
    // is up.
    ErrNr = cErrCodeNotSupported;
    readCount = 0;
    if (clearBefore)
        data.clear();
    return false;
}

void TNetClientBaseQZ::WaitForReadData(int64_t Deadline)
{
    if (TickCount() < Deadline)
        SleepAlertable(1, !CompatSwitch(cc_2d));
}

// Expects ReadChunk to add to data and to report in chunkCount only what that call brought: for a
// count of 4 arriving as 3 and 1, the second call asks for 1. On failure, data and ReadedCount
// keep what came.
bool TNetClientBaseQZ::ReadBytesEx(int32_t count, QByteArray &data, int32_t &ReadedCount,
                                   int32_t &ErrNr, uint32_t fCustomReadTimeout,
                                   bool fClearDataBefore, bool fLogReaded)
{
    const int64_t deadline = TickCount() + int64_t(fCustomReadTimeout);
    bool result = false;
    ErrNr = cErrCodeReadGeneral;
    data.clear();
    ReadedCount = 0;
    int32_t remaining = count;
    // Clearing applies to the first chunk only: later chunks add to what came before.
    bool clear = fClearDataBefore;
    for (;;) {
        int32_t chunkCount = 0;
        // ErrNr stays as the failed ReadChunk set it, which lets callers tell a lost connection
        // from a slow one.
        if (!ReadChunk(remaining, data, chunkCount, ErrNr, true, clear))
            break;
        clear = false;
        remaining -= chunkCount;
        ReadedCount = int32_t(data.size());
        if (ReadedCount >= count) {
            // More bytes than asked for are an error unless the compatibility switch accepts them;
            // the surplus stays in data either way.
            if (ReadedCount == count || CompatSwitch(cc_2e)) {
                result = true;
                ErrNr = 0;
            } else {
                ErrNr = cErrCodeReadTooMuch;
            }
            break;
        }
        // Checked only after a chunk read, so even a time-out of 0 tries to read once.
        if (TickCount() > deadline) {
            // A successful chunk cleared the code: the read as a whole did not complete.
            ErrNr = cErrCodeReadGeneral;
            break;
        }
        WaitForReadData(deadline);
    }
    if (fLogReaded)
        DoLogP(0, u"Readed "_s + QString::number(ReadedCount));
    return result;
}

bool TNetClientBaseQZ::ReadBytes(int32_t count, QByteArray &data)
{
    return ReadBytes(count, data, ResponseTimeout);
}

bool TNetClientBaseQZ::ReadBytes(int32_t count, QByteArray &data, uint32_t fCustomReadTimeout)
{
    int32_t readed = 0;
    int32_t errNr = 0;
    // The error number and count are dropped here; a caller that needs the reason for a failure
    // must use ReadBytesEx.
    return ReadBytesEx(count, data, readed, errNr, fCustomReadTimeout, false, false);
}

bool TNetClientBaseQZ::ReadStrRBEx(int32_t count, QByteArray &datastrrb,
                                   uint32_t fCustomReadTimeout)
{
    return ReadBytes(count, datastrrb, fCustomReadTimeout);
}

bool TNetClientBaseQZ::ReadStrRB(int32_t count, QByteArray &datastrrb)
{
    return ReadStrRBEx(count, datastrrb, ResponseTimeout);
}

QByteArray TNetClientBaseQZ::ReadStrRB(int32_t count)
{
    // What came is returned even when the read did not complete.
    QByteArray data;
    static_cast<void>(ReadStrRB(count, data));
    return data;
}

bool TNetClientBaseQZ::ReadByteEx(uint8_t &resbyte)
{
    QByteArray data;
    // On failure resbyte is left untouched.
    if (!ReadBytes(1, data) || data.size() != 1)
        return false;
    resbyte = uint8_t(data.at(0));
    return true;
}

uint8_t TNetClientBaseQZ::ReadByte(uint8_t fDefault)
{
    uint8_t b = 0;
    // A received byte equal to fDefault looks the same as a failed read; ReadByteEx tells them
    // apart.
    return ReadByteEx(b) ? b : fDefault;
}

// Reads byte by byte, so nothing after the terminator is taken from the input. The terminator
// stays at the end of resdata, and on -4 resdata holds what came until then. An empty waitforrb
// never matches: bytes are collected until the time is up.
int32_t TNetClientBaseQZ::ReadDataWaitFor(const QByteArray &waitforrb, QByteArray &resdata,
                                          uint32_t fCustomReadTimeout)
{
    resdata.clear();
    const int64_t start = TickCount();
    do {
        QByteArray one;
        int32_t readed = 0;
        int32_t errNr = 0;
        // Each byte may take up to ResponseTimeout, and the overall time is checked only between
        // bytes, so the call can outlast fCustomReadTimeout by one such wait.
        if (ReadBytesEx(1, one, readed, errNr, ResponseTimeout, false, false) && one.size() == 1) {
            resdata.append(one);
            // Checked after every byte, so the first occurrence of the terminator is the one
            // that ends the data.
            if (!waitforrb.isEmpty() && resdata.endsWith(waitforrb))
                return 1;
        } else if (errNr == cErrCodeReadNotConnected || errNr == cErrCodeNotSupported) {
            // Nothing can arrive any more: no point in asking again until the time is up.
            return -4;
        }
    } while (TickCount() - start < int64_t(fCustomReadTimeout));
    return -4;
}

void TNetClientBaseQZ::DoClose()
{
    if (CanCallOnClose && OnClose)
        OnClose(this);
}
