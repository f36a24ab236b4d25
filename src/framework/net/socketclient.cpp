/*
 * Lets callers wait for socket results in straight-line code while the thread's event loop goes on
 * serving other work. SocketWrite offers bytes to the system first, passes the rest to the
 * socket's queue and drains it with FlushAll; SocketReadFromBuffer loops until enough bytes are
 * buffered. Both wait through WaitForEvent, which may return for an unrelated event, so they test
 * their condition and the connection again on each pass. Deadlines are absolute TickCount values.
 */
#include "framework/net/socketclient.h"
#include "framework/net/socketclient_p.h"

#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/net/netclientbase.h"
#include "platform/socketsend.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// A deadline already past gives 0, and an INT64_MAX deadline (no time-out) is cut to INT_MAX
// before the cast.
int remainingMs(int64_t Deadline)
{
    return int(std::clamp<int64_t>(Deadline - TickCount(), 0, INT_MAX));
}

} // namespace

TcpSocketClient::TcpSocketClient(QObject *parent)
    : QTcpSocket(parent), m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        // The attempt may have ended before this handler runs; only one still under way is
        // aborted.
        if (state() != HostLookupState && state() != ConnectingState)
            return;
        // Set before abort(), whose state change calls OnStatus at once, so a handler already
        // finds the text.
        m_errorText = u"Connect timed out."_s;
        abort();
    });
    connect(this, &QAbstractSocket::stateChanged, this,
            [this](SocketState State) { stateChangedTo(State); });
    connect(this, &QAbstractSocket::errorOccurred, this, [this](SocketError Error) {
        // An expired waitForReadyRead in WaitForEvent is reported as this error; the connection
        // has not failed, so the stored text stays.
        if (Error != SocketTimeoutError)
            m_errorText = errorString();
    });
}

TcpSocketClient::~TcpSocketClient()
{
    OnStatus = nullptr;
    OnDisconnected = nullptr;
}

void TcpSocketClient::stateChangedTo(SocketState State)
{
    // Either state ends the attempt. Lookup and connecting leave the timer running, so one
    // time-out covers both.
    if (State == ConnectedState || State == UnconnectedState)
        m_connectTimer->stop();
    // Small requests must not wait for the peer's delayed acknowledgement.
    if (State == ConnectedState)
        setSocketOption(LowDelayOption, 1);
    if (!OnStatus)
        return;
    switch (State) {
    case HostLookupState:
        OnStatus(u"Resolving hostname "_s + Host + u'.');
        break;
    case ConnectingState:
        OnStatus(u"Connecting to "_s + Host + u'.');
        break;
    case ConnectedState:
        OnStatus(u"Connected."_s);
        break;
    case ClosingState:
        OnStatus(u"Disconnecting."_s);
        break;
    case UnconnectedState:
        OnStatus(u"Disconnected."_s);
        break;
    default:
        break;
    }
}

void TcpSocketClient::StartConnect()
{
    m_errorText.clear();
    // Started before connectToHost, so that a state change made inside that call can already stop
    // it.
    if (ConnectTimeout > 0)
        m_connectTimer->start(ConnectTimeout);
    connectToHost(Host, Port);
}

void TcpSocketClient::Disconnect(bool NotifyPeer)
{
    // Taken before closing, because afterwards the state is unconnected in every case. A second
    // Disconnect therefore does not fire OnDisconnected.
    const bool wasActive = state() != UnconnectedState;
    m_connectTimer->stop();
    if (NotifyPeer && state() == ConnectedState) {
        flush();
        disconnectFromHost();
    }
    // What could not be closed gracefully at once (bytes still queued, a connect under way) is
    // dropped: the close must be complete when this returns.
    if (state() != UnconnectedState)
        abort();
    if (wasActive && OnDisconnected)
        OnDisconnected();
}

void TcpSocketClient::WaitForEvent(int64_t Deadline)
{
    const int ms = remainingMs(Deadline);
    if (ms <= 0)
        return;
    if (thread() == QThread::currentThread() &&
        QAbstractEventDispatcher::instance(QThread::currentThread())) {
        // The timer only guarantees the wake-up at the deadline.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(ms);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    // Without an event loop the blocking call has to suit the state. An unconnected socket returns
    // at once, so a waiting loop must check the connection itself.
    switch (state()) {
    case HostLookupState:
    case ConnectingState:
        waitForConnected(ms);
        break;
    case ConnectedState:
        waitForReadyRead(ms);
        break;
    case ClosingState:
        waitForDisconnected(ms);
        break;
    default:
        break;
    }
}

void TcpSocketClient::CheckForDataOnSource()
{
    // The data comes in through the event loop; this only serves what is pending now.
    if (thread() == QThread::currentThread() &&
        QAbstractEventDispatcher::instance(QThread::currentThread()))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TcpSocketClient::FlushAll()
{
    flush();
    while (bytesToWrite() > 0) {
        if (!IsConnected())
            throw ESocketError(u"Connection closed while writing."_s);
        const qint64 before = bytesToWrite();
        // The 1000 ms limit a single wait, not the whole flush: the loop ends when the queue is
        // empty or the connection is gone.
        WaitForEvent(TickCount() + 1000);
        if (bytesToWrite() == before)
            flush();
    }
}

bool SocketWrite(TcpSocketClient *IOHandler, const QByteArray &data, int32_t length, int32_t offset)
{
    if (!IOHandler)
        throw ESocketError(u"No socket."_s);
    const int32_t size = int32_t(data.size());
    // Out-of-range arguments are cut to the data: of 10 bytes, offset 4 with length 20 or -1 gives
    // 6 bytes, and offset 12 gives none.
    const int32_t from = std::clamp(offset, 0, size);
    int32_t count = length < 0 ? size - from : std::min(length, size - from);
    const char *bytes = data.constData() + from;
    // Nothing queued before them: the bytes go out at once, and only what the system does not
    // take (or a failure, which the socket then finds itself) goes through the socket's queue.
    if (count > 0 && IOHandler->bytesToWrite() == 0 && IOHandler->IsConnected()) {
        const qint64 sent = sendNowNonBlocking(IOHandler->socketDescriptor(), bytes, count);
        if (sent > 0) {
            bytes += sent;
            count -= int32_t(sent);
        }
    }
    // If the system took 4 of 6 bytes, the last 2 are queued here; after a failed direct send it
    // is all 6.
    if (count > 0 && IOHandler->write(bytes, count) != count)
        throw ESocketError(IOHandler->errorString());
    IOHandler->FlushAll();
    return true;
}

bool SocketReadFromBuffer(TcpSocketClient *IOHandler, QByteArray &bytes, int32_t &readCount,
                          int32_t waitMs, int32_t count, int32_t &ErrNr)
{
    readCount = 0;
    if (!IOHandler)
        throw ESocketError(u"No socket."_s);
    if (count > 0 && waitMs >= 0) {
        const int64_t start = TickCount();
        while (IOHandler->bytesAvailable() < count) {
            // The byte count is tested first, so data that arrived in full is still returned after
            // a late wake-up or a close.
            if (TickCount() - start > waitMs) {
                ErrNr = cErrCodeReadTimeout;
                return false;
            }
            if (!IOHandler->IsConnected())
                throw ESocketError(u"Connection closed."_s);
            // The extra millisecond matches the strict comparison above: from tick 5000 with
            // waitMs 100, time is up at 5101. A deadline of 5100 would make the loop spin through
            // the last tick.
            IOHandler->WaitForEvent(start + waitMs + 1);
        }
    }
    const qsizetype before = bytes.size();
    if (count < 0) {
        bytes.append(IOHandler->readAll());
    } else if (count > 0) {
        if (IOHandler->bytesAvailable() < count) {
            // Fixed once for the whole read, so bytes trickling in do not extend it.
            const int64_t deadline =
                IOHandler->ReadTimeout < 0 ? INT64_MAX : TickCount() + IOHandler->ReadTimeout;
            while (IOHandler->bytesAvailable() < count) {
                if (!IOHandler->IsConnected())
                    throw ESocketError(u"Connection closed."_s);
                if (TickCount() >= deadline)
                    throw ESocketError(u"Read timed out."_s);
                IOHandler->WaitForEvent(deadline);
            }
        }
        // Straight behind what the caller already holds, without a buffer in between.
        bytes.resize(before + count);
        const qint64 got = IOHandler->read(bytes.data() + before, count);
        // Trims the room that was not filled: with 3 bytes held and 5 wanted, a read of 4 leaves
        // 7, and a failed read leaves the original 3.
        bytes.resize(before + std::max<qint64>(got, 0));
    }
    readCount = int32_t(bytes.size() - before);
    // A count of 0 gives true with nothing added. A negative count never equals readCount, so that
    // mode reports its result through readCount alone.
    return readCount == count;
}

void DisconnectSocketClient(TcpSocketClient *aClient)
{
    // The alive test comes first because IsConnected already uses the object.
    if (!IsObjectAlive(aClient) || !aClient->IsConnected())
        return;
    try {
        aClient->readAll();
    } catch (const std::exception &e) {
        LogException(e, u"DSC1"_s, cErrCodeOK);
    } catch (...) {
        Log(0, u"DSC1 exception"_s);
    }
    // A separate try block, so that a failure while emptying the input does not prevent the
    // disconnect.
    try {
        aClient->Disconnect(true);
    } catch (const std::exception &e) {
        LogException(e, u"DSC2"_s, cErrCodeOK);
    } catch (...) {
        Log(0, u"DSC2 exception"_s);
    }
}
