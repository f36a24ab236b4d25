#include "framework/net/tcpclient.h"
#include "framework/net/socketclient_p.h"
#include "framework/net/tcpclient_p.h"

#include "framework/base/appobjects.h"
#include "framework/base/apputils.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/net/connectthread.h"
#include "framework/text/textpadding.h"
#include "platform/socketrecv.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Processes the pending events of this thread once, when it has an event loop.
void processPendingEvents()
{
    if (QAbstractEventDispatcher::instance(QThread::currentThread()))
        QCoreApplication::processEvents();
}

// The most a direct read takes at once; the notifier fires again for the rest.
constexpr qint64 cDirectReadChunk = 65536;

QString exceptionMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// ---- TIdTCPReadThread

TIdTCPReadThread::TIdTCPReadThread(TTCPClientQZ *aClientLink, bool aFreeOnTerminate)
    : QObject(aClientLink), FClientLink(aClientLink), FreeOnTerminate(aFreeOnTerminate)
{
    m_connected = aClientLink && IsObjectAlive(aClientLink) && aClientLink->CheckConnected();
}

TIdTCPReadThread::~TIdTCPReadThread()
{
    Detach();
}

void TIdTCPReadThread::SetConnected(bool Value)
{
    m_connected = Value;
    if (!Value || m_terminated)
        return;
    Attach();
    // Bytes that were waiting before the reader watched the socket are delivered as well.
    QMetaObject::invokeMethod(
        this, [this] { Run(); }, Qt::QueuedConnection);
}

void TIdTCPReadThread::Attach()
{
    TTCPClientQZ *client = FClientLink.data();
    TcpSocketClient *socket = client ? client->TCPClientIndy() : nullptr;
    if (socket == m_socket.data() && m_readyRead && m_readNotifier)
        return;
    Detach();
    m_socket = socket;
    if (!socket)
        return;
    m_readyRead = connect(socket, &QIODevice::readyRead, this, [this] { Run(); });
    m_stateChanged = connect(socket, &QAbstractSocket::stateChanged, this,
                             [this](QAbstractSocket::SocketState State) {
                                 m_connected = State == QAbstractSocket::ConnectedState;
                             });
    // The notifier belongs to the socket's engine; without it the bytes come by readyRead.
    const qintptr descriptor = socket->socketDescriptor();
    for (QSocketNotifier *notifier : socket->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == descriptor) {
            m_readNotifier = notifier;
            notifier->installEventFilter(this);
            break;
        }
    }
}

void TIdTCPReadThread::Detach()
{
    disconnect(m_readyRead);
    disconnect(m_stateChanged);
    m_readyRead = {};
    m_stateChanged = {};
    if (m_readNotifier)
        m_readNotifier->removeEventFilter(this);
    m_readNotifier = nullptr;
    m_socket = nullptr;
}

bool TIdTCPReadThread::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::SockAct || Watched != m_readNotifier.data())
        return false;
    return ReadDirect();
}

qint64 TIdTCPReadThread::ReadDirectCount()
{
    TcpSocketClient *socket = m_socket.data();
    if (m_terminated || !FClientLink || !socket || !socket->IsConnected())
        return -1;
    // Bytes the socket took in before go first: the socket reads on and hands out all of them.
    if (socket->bytesAvailable() > 0)
        return -1;
    ++m_running;
    QByteArray nested;
    // A pass inside a delivery: the outer one's bytes are still in use.
    QByteArray &buffer = m_running > 1 ? nested : m_buffer;
    buffer.resize(cDirectReadChunk);
    const qint64 got = recvNowNonBlocking(socket->socketDescriptor(), buffer.data(), buffer.size());
    buffer.resize(std::max<qint64>(got, 0));
    if (got > 0)
        DeliverData(buffer);
    --m_running;
    return got;
}

void TIdTCPReadThread::Run()
{
    if (m_terminated)
        return;
    TTCPClientQZ *client = FClientLink.data();
    TcpSocketClient *socket = m_socket.data();
    if (!client || !socket)
        return;
    m_connected = socket->IsConnected();
    if (!m_connected)
        return;
    const qint64 available = socket->bytesAvailable();
    if (available <= 0)
        return;
    ++m_running;
    if (m_running > 1) {
        // A pass inside a delivery: the outer one's bytes are still in use.
        DeliverData(socket->readAll());
    } else {
        // The reader's own buffer, kept from pass to pass.
        m_buffer.resize(available);
        m_buffer.resize(std::max<qint64>(socket->read(m_buffer.data(), available), 0));
        DeliverData(m_buffer);
    }
    --m_running;
}

void TIdTCPReadThread::DeliverData(const QByteArray &data)
{
    if (TTCPClientQZ *client = FClientLink.data())
        client->DataReceived(data);
}

void TIdTCPReadThread::Terminate()
{
    m_terminated = true;
    Detach();
    m_connected = false;
}

// ---- TTCPClientQZ

bool TTCPClientQZ::DeliverWaitingData()
{
    if (!m_readThread || !m_socket || m_socket->thread() != QThread::currentThread())
        return false;
    return m_readThread->ReadWaiting();
}

TTCPClientQZ::TTCPClientQZ(QObject *AOwner) : TNetClientBaseQZ(AOwner)
{
    m_socket = NewSocketClient(nullptr);
    ClearSocketLastErrors();
}

TTCPClientQZ::~TTCPClientQZ()
{
    // Freed from inside its own data event: the socket is still emitting, so it goes later.
    const bool inDelivery = m_deliveryDepth > 0;
    StopReadThread();
    if (m_socket) {
        try {
            DisconnectClient(false);
        } catch (...) {
        }
        FreeSocketClient(m_socket, inDelivery);
        m_socket = nullptr;
    }
}

TcpSocketClient *TTCPClientQZ::NewSocketClient(const TcpSocketClient *Model)
{
    // A child, so that the socket follows the client to another thread.
    auto *socket = new TcpSocketClient(this);
    socket->Host = fHost;
    socket->Port = fPort;
    socket->ConnectTimeout = Model ? Model->ConnectTimeout : NetConnectSettings().ConnectTimeout;
    socket->OnStatus = [this](const QString &Text) { DoStatus(Text); };
    socket->OnDisconnected = [this] { DoDisconnected(); };
    return socket;
}

void TTCPClientQZ::FreeSocketClient(TcpSocketClient *aClient, bool Later)
{
    if (!aClient)
        return;
    aClient->OnStatus = nullptr;
    aClient->OnDisconnected = nullptr;
    aClient->abort();
    if (!Later) {
        delete aClient;
        return;
    }
    aClient->setParent(nullptr);
    aClient->deleteLater();
}

void TTCPClientQZ::StopReadThread()
{
    TIdTCPReadThread *reader = m_readThread;
    m_readThread = nullptr;
    if (!reader)
        return;
    try {
        reader->Terminate();
        if (reader->FreeOnTerminate || reader->Running()) {
            reader->setParent(nullptr);
            reader->deleteLater();
        } else {
            delete reader;
        }
    } catch (const std::exception &e) {
        DoLog(cErrCodeFileIO, exceptionMessage(e));
    } catch (...) {
        DoLog(cErrCodeFileIO, u"Read thread stop failed"_s);
    }
}

void TTCPClientQZ::StartReadThread()
{
    if (!m_readThread)
        m_readThread = new TIdTCPReadThread(this, ReadThreadFreeOnTerminate);
    m_readThread->SetConnected(true);
}

void TTCPClientQZ::SetOnClientDataEvent(TQZEventDataExObj Value)
{
    fOnClientDataEvent = std::move(Value);
    if (!fOnClientDataEvent) {
        StopReadThread();
        return;
    }
    if (CheckConnected())
        StartReadThread();
}

QString TTCPClientQZ::GetRemoteAddressStr()
{
    if (!Connected())
        return {};
    return m_socket->peerAddress().toString();
}

bool TTCPClientQZ::HasSocket(bool)
{
    // The socket is its own IO handler.
    return m_socket != nullptr;
}

bool TTCPClientQZ::CheckConnected()
{
    try {
        if (!HasSocket(true))
            return false;
        if (m_readThread)
            return m_readThread->Connected();
        if (fConnectErrorOrTimeout)
            return false;
        return m_socket->IsConnected();
    } catch (...) {
        return false;
    }
}

void TTCPClientQZ::SetConnected(bool Value)
{
    TNetClientBaseQZ::SetConnected(Value);
    if (Value && !Connected() && RecreateOnFailedConnect)
        RecreateSocketClient(m_socket);
}

int32_t TTCPClientQZ::AvailableToRead()
{
    if (!Connected())
        return 0;
    m_socket->CheckForDataOnSource();
    if (!m_socket)
        return 0;
    return int32_t(std::min<qint64>(m_socket->bytesAvailable(), INT32_MAX));
}

QByteArray TTCPClientQZ::ReadAvailableRB()
{
    if (!Connected())
        return {};
    m_socket->CheckForDataOnSource();
    return m_socket ? m_socket->readAll() : QByteArray();
}

void TTCPClientQZ::DoStatus(const QString &Text)
{
    if (LogTCPStatusLog)
        DoLogP(0, Text);
}

void TTCPClientQZ::DoDisconnected()
{
    if (LogClientConnections)
        DoLogP(0, u"CliDis"_s);
    DoClose();
}

void TTCPClientQZ::DataReceived(const QByteArray &data)
{
    // The owner may free the client from inside its data event.
    const QPointer<TTCPClientQZ> self(this);
    ++m_deliveryDepth;
    try {
        LogTcpData(false, 0, data);
        DispatchClientData(data);
    } catch (const std::exception &e) {
        if (self)
            DoLog(cErrCodeFileIO, exceptionMessage(e));
    } catch (...) {
        if (self)
            DoLog(cErrCodeFileIO, u"Data event failed"_s);
    }
    if (self)
        --m_deliveryDepth;
}

void TTCPClientQZ::LogTcpData(bool isWrite, int32_t lastN, const QByteArray &data)
{
    // Every block passes here: the name is only built when someone listens.
    if (OnLogData)
        DoLogData(u"TCP "_s + IPAndPort(), isWrite, lastN, data);
}

void TTCPClientQZ::DispatchClientData(const QByteArray &data)
{
    if (!fOnClientDataEvent)
        return;
    const QPointer<TTCPClientQZ> self(this);
    QByteArray answer;
    RunClientDataEvent(data, answer);
    // The socket is written on its own thread, before the next block is delivered; nobody
    // waits for the outcome of the answer.
    if (self && !answer.isEmpty())
        static_cast<void>(WriteBytes(answer));
}

void TTCPClientQZ::RunClientDataEvent(const QByteArray &data, QByteArray &answer)
{
    // A copy: the event may assign another one (or none) while it runs.
    const TQZEventDataExObj event = fOnClientDataEvent;
    QCoreApplication *app = QCoreApplication::instance();
    if (ThreadedEvent || !app || QThread::currentThread() == app->thread()) {
        event(this, data, answer);
        return;
    }
    // Handed to the main thread and waited for.
    QString failure;
    bool failed = false;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                event(this, data, answer);
            } catch (const std::exception &e) {
                failed = true;
                failure = exceptionMessage(e);
            } catch (...) {
                failed = true;
                failure = u"Data event failed"_s;
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed)
        throw std::runtime_error(failure.toStdString());
}

void TTCPClientQZ::ClearSocketLastErrors()
{
    // Out of memory, a missing module and "not connected" are what loading the socket layer
    // may leave behind.
    for (int code : {ENOMEM, ENOENT, ENOTCONN})
        GetLastErrorIgnoring(code);
}

void TTCPClientQZ::RecreateSocketClient(TcpSocketClient *&aClient)
{
    Log(this, 0, u"RecreateIndyClient"_s);
    if (!aClient)
        return;
    TcpSocketClient *fresh = NewSocketClient(aClient);
    TcpSocketClient *old = aClient;
    // The old socket may be the one whose signal runs now: it goes later.
    FreeSocketClient(old, true);
    ClearSocketLastErrors();
    aClient = fresh;
}

void TTCPClientQZ::PortChanged()
{
    if (m_socket)
        m_socket->Port = fPort;
}

void TTCPClientQZ::HostChanged()
{
    if (m_socket)
        m_socket->Host = fHost;
}

void TTCPClientQZ::ConnectAttempt(bool isFirst, bool)
{
    try {
        fConnectErrorOrTimeout = false;
        bool ok = false;
        ConnectSocketWithTimeout(m_socket, isFirst, ok, this);
        if (!ok)
            fConnectErrorOrTimeout = true;
        if (fOnClientDataEvent) {
            if (ok && m_socket && m_socket->IsConnected())
                StartReadThread();
            else if (m_readThread)
                m_readThread->SetConnected(false);
            processPendingEvents();
        }
    } catch (const std::exception &e) {
        fConnectErrorOrTimeout = true;
        DoLog(cErrCodeFileIO, exceptionMessage(e));
    } catch (...) {
        fConnectErrorOrTimeout = true;
        DoLog(cErrCodeFileIO, u"Connect attempt failed"_s);
    }
}

void TTCPClientQZ::DisconnectClient(bool fCanCallOnClose)
{
    CanCallOnClose = fCanCallOnClose;
    struct Restore
    {
        TTCPClientQZ *client;
        ~Restore() { client->CanCallOnClose = true; }
    } restore{this};
    try {
        StopReadThread();
    } catch (...) {
        DoLog(cErrCodeFileIO, u"Read thread stop failed"_s);
    }
    try {
        if (HasSocket(true) && m_socket->IsConnected())
            DisconnectSocketClient(m_socket);
    } catch (const std::exception &e) {
        DoLog(cErrCodeFileIO, exceptionMessage(e));
    } catch (...) {
        DoLog(cErrCodeFileIO, u"Disconnect failed"_s);
    }
}

bool TTCPClientQZ::SendBufferEmpty()
{
    return HasSocket(true);
}

bool TTCPClientQZ::ReadChunk(int32_t count, QByteArray &data, int32_t &readCount, int32_t &ErrNr,
                             bool limitToAvailable, bool clearBefore)
{
    if (clearBefore)
        data.clear();
    ErrNr = cErrCodeReadGeneral;
    readCount = 0;
    if (!CheckConnected()) {
        ErrNr = cErrCodeReadNotConnected;
        return false;
    }
    try {
        if (limitToAvailable)
            count = std::min(count, AvailableToRead());
        if (!m_socket) {
            ErrNr = cErrCodeReadNotConnected;
            return false;
        }
        m_socket->ReadTimeout = int32_t(ResponseTimeout / 4);
        if (!SocketReadFromBuffer(m_socket, data, readCount, -1, count, ErrNr))
            return false;
    } catch (const std::exception &e) {
        ErrNr = cErrCodeReadException;
        DoLog(cErrCodeReadException, ExceptionText(u"CRR", e));
        readCount = 0;
        return false;
    }
    ErrNr = 0;
    // Only this chunk's bytes go to the data log.
    if (readCount > 0)
        LogTcpData(false, readCount, data);
    return true;
}

bool TTCPClientQZ::WriteChunk(const QByteArray &data, int32_t length, int32_t offset)
{
    if (!Connected())
        return false;
    try {
        SocketWrite(m_socket, data, length, offset);
        LogTcpData(true, 0, data);
        return true;
    } catch (const std::exception &e) {
        DoLog(0, exceptionMessage(e));
        return false;
    }
}

void TTCPClientQZ::WaitForReadData(int64_t Deadline)
{
    // Event-driven: returns with the next event (new bytes, a state change) or at the deadline.
    if (m_socket && m_socket->IsConnected())
        m_socket->WaitForEvent(Deadline);
}
