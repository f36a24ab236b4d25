/*
 * Carries print data to a network device over TCP and reads back a fixed-length answer when one is
 * asked for. A job runs ConnectToIP, SendAndReadData, then Disconnect, sharing one client pointer
 * that may be null between jobs. By default the client object outlives its connection;
 * no-disconnect mode also keeps the connection for the same address, and destroying mode deletes
 * the client at disconnect. Failures come back as false with a text for the user.
 */
#include "tcpdevice.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/ipmoduletransport_p.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/net/tcpclient.h"
#include "framework/text/netaddress.h"
#include "framework/text/seplists.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int32_t kTcpDeviceDefaultPort = 9100;
// How long a client that is still there in destroying mode is waited for.
constexpr int kTcpDeviceFreeWaitMs = 2000;
// A client older than this is freed even when it still seems to work.
constexpr int64_t kTcpDeviceStaleMs = 10000;
constexpr int kTcpDeviceWaitSliceMs = 250;
// Data longer than this gets the device time to print before its answer is read.
constexpr qsizetype kTcpDeviceLongData = 10000;

// Negative settings become 0 before the cast; -1 would otherwise wrap to 4294967295.
uint32_t tcpDeviceUnsignedKey(const TALXMLNode &Node, QStringView Key, int32_t Default)
{
    return uint32_t(qMax(0, NodeIntDef(Node, Key, Default)));
}

// Connecting and the reuse check both go through here, so they compare like with like: "printer"
// becomes "printer:9100".
QString tcpDeviceNormAddress(QStringView Address, bool &Ok)
{
    return NormHostPort(Address, DefaultHostAddress, kTcpDeviceDefaultPort, Ok, true);
}

// The LAN slot's transport: per-call pieces 1 (send) and 2 (response time-out).
class TcpDeviceTransport final : public TIPModuleTransport<TTCPModule>
{
public:
    // A negative piece leaves the module's value as it is; 0 is taken as given. ConnectToIP copies
    // both to the client, so they have to be set before it.
    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        if (const int32_t send = Set.TimeoutPiece(1); send >= 0)
            m_module.SetTCPSendTimeout(uint32_t(send));
        if (const int32_t response = Set.TimeoutPiece(2); response >= 0)
            m_module.SetTCPResponseTimeout(uint32_t(response));
    }
    TTCPModule *TCPModule() override { return &m_module; }
};

} // namespace

TTCPModule::TTCPModule(QObject *aOwner) : TComponentQZ(aOwner)
{
    LogP(this, 0, u"Create");
}

TTCPModule::~TTCPModule()
{
    LogP(this, 0, u"Destroy");
    FreeClient();
}

void TTCPModule::SettingsFromNode(const TALXMLNode &xNode)
{
    fTCPSendTimeout = tcpDeviceUnsignedKey(xNode, u"tcp_send_timeout", 10000);
    fTCPResponseTimeout = tcpDeviceUnsignedKey(xNode, u"tcp_response_timeout", 4000);
    fTCPConnectTryCnt = tcpDeviceUnsignedKey(xNode, u"tcp_connect_trycnt", 2);
    fTCPConnectTryPause = tcpDeviceUnsignedKey(xNode, u"tcp_connect_trypause", 2000);
    fTCPDisconnectDelay = NodeIntDef(xNode, u"tcp_disconnect_delay", -1);
    fTCPDisconnectDelayBefore = NodeIntDef(xNode, u"tcp_disconnect_delay_before", 50);
    fTCPAfterSendDelay = tcpDeviceUnsignedKey(xNode, u"tcp_after_send_delay", 0);
    NodeChildValueDef(xNode, u"tcp_options", {}, fTCPOptions);
    fNoDisconnectMode = ItemInSepList(u"1", fTCPOptions);
    fDestroyingMode = ItemInSepList(u"2", fTCPOptions);
}

// The pointer is cleared because the checks in this class, and the wait loop in ConnectToIP, read
// null as no client.
void TTCPModule::FreeClient()
{
    delete fTCPClient;
    fTCPClient = nullptr;
}

bool TTCPModule::ConnectToIP(const QString &fIPAddress, QString &ErrStr,
                             const QString &fConnectToDevDescr)
{
    if (fNoDisconnectMode) {
        if (!fTCPClient)
            fTCPClient = new TTCPClientQZ(this);
        if (fTCPClient->Connected()) {
            // The stored address always holds its port: compare the normalised forms.
            bool ok = false;
            const QString wanted = tcpDeviceNormAddress(fIPAddress, ok);
            if (ok && fTCPClient->IPAndPort().compare(wanted, Qt::CaseInsensitive) == 0) {
                fIntConnectedDevDescr = fConnectToDevDescr;
                return true;
            }
            DisconnectRaw();
        }
    } else {
        if (fDestroyingMode && fTCPClient) {
            const int64_t waitEnd = TickCount() + kTcpDeviceFreeWaitMs;
            // Events processed in this loop can let an earlier job finish and free its client,
            // which ends the wait before the 2000 ms are up.
            while (fTCPClient && TickCount() < waitEnd)
                DelayWithMessages(1, 1);
            if (fTCPClient) {
                const int64_t now = TickCount();
                LogFmtP(this, 0, u"Assigned, waiting %d ms",
                        {int32_t(fTCPModCreateTicks + kTcpDeviceStaleMs - now)});
                // A stamp of 0 gives no age to go by, so the client is freed. Otherwise a client
                // made at 5000 and checked at 12000 is 7000 ms old and the call is refused; from
                // 15001 on it is replaced.
                if (fTCPModCreateTicks == 0 || now - fTCPModCreateTicks > kTcpDeviceStaleMs)
                    FreeClient();
            }
            if (fTCPClient) {
                ErrStr = u"Zařízení stále pracuje ["_s + fIPAddress + u']';
                return false;
            }
        }
        fTCPModCreateTicks = TickCount();
        if (!fTCPClient)
            fTCPClient = new TTCPClientQZ(this);
    }

    // The client works from its own copies, so a value set on the module later counts from the
    // next connect that gets this far.
    fTCPClient->ConnectTryCnt = int32_t(fTCPConnectTryCnt);
    fTCPClient->ConnectTryPause = fTCPConnectTryPause;
    fTCPClient->SendTimeout = fTCPSendTimeout;
    fTCPClient->ResponseTimeout = fTCPResponseTimeout;
    bool ok = false;
    const QString address = tcpDeviceNormAddress(fIPAddress, ok);
    if (!ok) {
        ErrStr = u"Chybná IP addresa a port ["_s + fIPAddress + u']';
        return false;
    }
    fTCPClient->SetIPAndPort(address);
    if (fTCPClient->Host().isEmpty() || fTCPClient->Port() == 0) {
        ErrStr = u"Chybná IP addresa nebo port ["_s + address + u']';
        return false;
    }
    if (!fTCPClient->Connect()) {
        Log(this, cErrCodeFileIO, u"Cannot connect to TCP ["_s + address + u']');
        ErrStr = u"Nelze se připojit na IP:["_s + address + u"]<br>Zařízení TCP ["_s +
                 fConnectToDevDescr + u']';
        // A failed client left here could make the next call wait and then report a device still
        // working.
        if (fDestroyingMode)
            FreeClient();
        return false;
    }
    fIntConnectedDevDescr = fConnectToDevDescr;
    return true;
}

bool TTCPModule::SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                                 QString &TextResult, uint32_t fCustomAnswerTimeout)
{
    if (!fTCPClient) {
        TextResult = u"Zařízení se odpojilo ["_s + fIntConnectedDevDescr + u']';
        return false;
    }
    if (!fTCPClient->WriteStrRB(data)) {
        TextResult = u"Chyba odesílání dat na ["_s + fIntConnectedDevDescr + u']';
        return false;
    }
    try {
        DelayWithMessages(int(fTCPAfterSendDelay), kTcpDeviceWaitSliceMs);
        // Adds 50 ms for each full 1000 bytes: 25000 bytes wait 1250 ms, and 10999 bytes wait 500
        // because the division drops the rest.
        if (data.size() > kTcpDeviceLongData)
            DelayWithMessages(int(data.size() / 1000 * 50), kTcpDeviceWaitSliceMs);
        // This success text stays when no answer is wanted; a failed read or an exception replaces
        // it. ResStr is emptied only after a good write.
        TextResult = u"Odesláno OK délka="_s + QString::number(data.size());
        ResStr.clear();
        if (ToRead <= 0)
            return true;
        LogP(this, 0, u"Příjem dat");
        // The custom time is added to the response time-out: 3000 with the default 4000 gives 7000
        // ms.
        const uint32_t timeout = fCustomAnswerTimeout != 0
                                     ? fCustomAnswerTimeout + fTCPClient->ResponseTimeout
                                     : fTCPClient->ResponseTimeout;
        if (!fTCPClient->ReadBytes(ToRead, ResStr, timeout)) {
            TextResult = u"Chyba čtení dat z ["_s + fIntConnectedDevDescr + u']';
            return false;
        }
        return true;
    } catch (const std::exception &) {
        TextResult = u"Chyba při komunikaci se zařízením ["_s + fIntConnectedDevDescr + u']';
        return false;
    }
}

// In no-disconnect mode true does not mean a closed connection. The description is cleared all the
// same, as each successful connect sets it again.
bool TTCPModule::Disconnect()
{
    fIntConnectedDevDescr.clear();
    if (fNoDisconnectMode)
        return true;
    return DisconnectRaw();
}

bool TTCPModule::DisconnectRaw()
{
    DelayWithMessages(fTCPDisconnectDelayBefore, kTcpDeviceWaitSliceMs);
    if (fTCPClient) {
        fTCPClient->DisConnect();
        DelayWithMessages(fTCPDisconnectDelay, kTcpDeviceWaitSliceMs);
    }
    // Outside destroying mode the client object is kept for the next connect, and the result tells
    // whether its connection is gone.
    if (fDestroyingMode) {
        FreeClient();
        return true;
    }
    return !fTCPClient || !fTCPClient->Connected();
}

std::unique_ptr<TPrnDevTransport> MakeTCPTransport(TPrnDeviceBase &)
{
    return std::make_unique<TcpDeviceTransport>();
}
