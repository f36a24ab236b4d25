/*
 * Sends print data to a network device as UDP datagrams, without reading an answer. The client
 * gives its network base class the socket steps: binding, writing one datagram and closing. The
 * module makes a new client in ConnectToIP, writes through it in SendAndReadData and frees it in
 * Disconnect, so a client found at the start of a connect is left from an earlier job. Success
 * means that the local side worked, not that the device received anything.
 */
#include "udpdevice.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/ipmoduletransport_p.h"
#include "framework/devices/prndevicebase.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/netaddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

namespace {

constexpr int32_t kUdpDeviceDefaultPort = 9100;
constexpr int32_t kUdpDevicePacketMax = 1024;
constexpr int32_t kUdpDevicePacketDelay = 100;
constexpr int kUdpDeviceFreeWaitMs = 2000;
constexpr int64_t kUdpDeviceStaleMs = 10000;
constexpr int kUdpDeviceWaitSliceMs = 250;

// The first address of a host name or literal; null when it does not resolve.
QHostAddress udpDeviceResolve(const QString &Host)
{
    QHostAddress address(Host);
    if (!address.isNull())
        return address;
    const QHostInfo info = QHostInfo::fromName(Host);
    for (const QHostAddress &found : info.addresses()) {
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return found;
    }
    return info.addresses().isEmpty() ? QHostAddress() : info.addresses().first();
}

class UdpDeviceTransport final : public TIPModuleTransport<TUDPModule>
{
public:
    TUDPModule *UDPModule() override { return &m_module; }
};

} // namespace

// ---- Client

TUDPClientQZ::TUDPClientQZ(QObject *AOwner) : TNetClientBaseQZ(AOwner)
{
    fUDPClientIndy = new QUdpSocket(this);
    WritePacketMaxSize = kUdpDevicePacketMax;
    WritePacketBetweenDelay = kUdpDevicePacketDelay;
}

TUDPClientQZ::~TUDPClientQZ()
{
    DisableLogEvents();
}

// UDP has no connection, so a bound local socket stands for one; this tells nothing about the
// device.
bool TUDPClientQZ::Connected()
{
    return HasIOHandler() && fUDPClientIndy->state() == QAbstractSocket::BoundState;
}

// The outcome shows only in the socket state: after a failure it is not bound and Connected()
// stays false. The peer is looked up here just to pick the address family, since the local end
// must match it.
void TUDPClientQZ::ConnectAttempt(bool isFirst, bool isLast)
{
    static_cast<void>(isFirst), static_cast<void>(isLast);
    if (!fUDPClientIndy)
        return;
    const QHostAddress peer = udpDeviceResolve(Host());
    if (peer.isNull()) {
        DoLog(cErrCodeFileIO, u"UCCR: host not found "_s + Host());
        return;
    }
    // An unconnected socket: a missing listener never turns a later datagram into an error.
    const QHostAddress local = peer.protocol() == QAbstractSocket::IPv6Protocol
                                   ? QHostAddress(QHostAddress::AnyIPv6)
                                   : QHostAddress(QHostAddress::AnyIPv4);
    // Port 0 lets the system choose a free local port.
    if (!fUDPClientIndy->bind(local, 0))
        DoLog(cErrCodeFileIO, u"UCCR: "_s + fUDPClientIndy->errorString());
}

// The caller's choice holds only while the socket closes; the flag then returns to true for later
// closes.
void TUDPClientQZ::DisconnectClient(bool fCanCallOnClose)
{
    CanCallOnClose = fCanCallOnClose;
    if (fUDPClientIndy && fUDPClientIndy->state() != QAbstractSocket::UnconnectedState)
        fUDPClientIndy->close();
    CanCallOnClose = true;
}

bool TUDPClientQZ::WriteChunk(const QByteArray &data, int32_t length, int32_t offset)
{
    if (!fUDPClientIndy)
        return false;
    // The copy stops at the end of the data: 3000 bytes with offset 2048 and length 1024 give 952.
    // The check below therefore compares with the chunk's size, not with length, and also catches
    // the -1 of a failed write.
    const QByteArray chunk = data.mid(qMax(0, offset), length);
    // No peer is stored on the socket, so the host is resolved again for each datagram.
    const QHostAddress peer = udpDeviceResolve(Host());
    if (fUDPClientIndy->writeDatagram(chunk, peer, PortInt()) != chunk.size()) {
        DoLog(cErrCodeFileIO, u"UCWR: "_s + fUDPClientIndy->errorString());
        return false;
    }
    DoLogData(u"UDP "_s + IPAndPort(), true, 0, chunk);
    return true;
}

// ---- Module

TUDPModule::TUDPModule(QObject *aOwner) : TComponentQZ(aOwner)
{
    LogP(this, 0, u"Create");
}

TUDPModule::~TUDPModule()
{
    LogP(this, 0, u"Destroy");
    FreeClient();
}

void TUDPModule::SettingsFromNode(const TALXMLNode &xNode)
{
    fUDPDisconnectDelay = uint32_t(qMax(0, NodeIntDef(xNode, u"udp_disconnect_delay", 100)));
    fUDPDisconnectDelayBefore = NodeIntDef(xNode, u"udp_disconnect_delay_before", -1);
}

void TUDPModule::FreeClient()
{
    delete fUDPClient;
    fUDPClient = nullptr;
}

bool TUDPModule::ConnectToIP(const QString &fIPAddress, QString &ErrStr,
                             const QString &fConnectToDevDescr)
{
    if (fUDPClient) {
        const int64_t waitEnd = TickCount() + kUdpDeviceFreeWaitMs;
        // The client pointer can become null during this loop, because the events it processes may
        // let the earlier job reach its Disconnect.
        while (fUDPClient && TickCount() < waitEnd)
            DelayWithMessages(1, 1);
        if (fUDPClient) {
            const int64_t now = TickCount();
            LogFmtP(this, 0, u"Assigned, waiting %d ms",
                    {int32_t(fUDPModCreateTicks + kUdpDeviceStaleMs - now)});
            // Only an age above the limit counts: a client made at 4000 is still refused at 14000
            // and freed at 14001.
            if (fUDPModCreateTicks == 0 || now - fUDPModCreateTicks > kUdpDeviceStaleMs)
                FreeClient();
        }
        if (fUDPClient) {
            ErrStr = u"Zařízení stále pracuje ["_s + fIPAddress + u']';
            return false;
        }
    }
    fUDPModCreateTicks = TickCount();
    bool ok = false;
    const QString address =
        NormHostPort(fIPAddress, DefaultHostAddress, kUdpDeviceDefaultPort, ok, true);
    // The address is checked before the client exists, so this return has nothing to free. The
    // later failures must free it, or the next call would take it for a running job.
    if (!ok) {
        ErrStr = u"Chybná IP addresa a port ["_s + fIPAddress + u']';
        return false;
    }
    fUDPClient = new TUDPClientQZ(this);
    fUDPClient->SetIPAndPort(address);
    if (fUDPClient->Host().isEmpty() || fUDPClient->Port() == 0) {
        ErrStr = u"Chybná IP addresa nebo port ["_s + address + u']';
        FreeClient();
        return false;
    }
    if (!fUDPClient->Connect()) {
        ErrStr = u"Nelze se připojit na IP:["_s + address + u"]<br>Zařízení UDP ["_s +
                 fConnectToDevDescr + u']';
        Log(this, cErrCodeFileIO, u"Cannot bind UDP ["_s + address + u']');
        FreeClient();
        return false;
    }
    fIntConnectedDevDescr = fConnectToDevDescr;
    return true;
}

// ResStr is left as the caller passed it, even with ToRead above 0, and true means only that the
// write succeeded.
bool TUDPModule::SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                                 QString &TextResult, uint32_t fCustomAnswerTimeout)
{
    static_cast<void>(ToRead), static_cast<void>(ResStr), static_cast<void>(fCustomAnswerTimeout);
    if (!fUDPClient) {
        TextResult = u"Zařízení se odpojilo ["_s + fIntConnectedDevDescr + u']';
        return false;
    }
    if (!fUDPClient->WriteStrRB(data)) {
        TextResult = u"Chyba odesílání dat na ["_s + fIntConnectedDevDescr + u']';
        return false;
    }
    TextResult = u"Odesláno OK délka="_s + QString::number(data.size());
    return true;
}

// The second delay lies between closing the socket and deleting the client. The pointer is null on
// both paths at the end, so the result is true even when there was no client.
bool TUDPModule::Disconnect()
{
    fIntConnectedDevDescr.clear();
    DelayWithMessages(fUDPDisconnectDelayBefore, kUdpDeviceWaitSliceMs);
    if (fUDPClient) {
        fUDPClient->DisConnect();
        DelayWithMessages(int(fUDPDisconnectDelay), kUdpDeviceWaitSliceMs);
        FreeClient();
    }
    return fUDPClient == nullptr;
}

std::unique_ptr<TPrnDevTransport> MakeUDPTransport(TPrnDeviceBase &Layer)
{
    static_cast<void>(Layer);
    return std::make_unique<UdpDeviceTransport>();
}
