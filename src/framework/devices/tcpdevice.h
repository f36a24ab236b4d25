// The LAN transport: print data to a network device over TCP through the framework's TCP
// client, with an optional fixed-length answer. Options ("tcp_options"): "1" keeps the
// connection between jobs, "2" frees the client at every disconnect.
#pragma once

#include "framework/base/baseclasses.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

class TALXMLNode;
class TTCPClientQZ;

class TTCPModule : public TComponentQZ
{
public:
    explicit TTCPModule(QObject *aOwner = nullptr);
    ~TTCPModule() override;

    uint32_t TCPSendTimeout() const { return fTCPSendTimeout; }
    void SetTCPSendTimeout(uint32_t Value) { fTCPSendTimeout = Value; }
    uint32_t TCPResponseTimeout() const { return fTCPResponseTimeout; }
    void SetTCPResponseTimeout(uint32_t Value) { fTCPResponseTimeout = Value; }
    // The client, when one exists.
    TTCPClientQZ *TCPClient() const { return fTCPClient; }

    // The "tcp_" keys among the children of xNode (a null node: every default).
    void SettingsFromNode(const TALXMLNode &xNode);
    // fIPAddress: host, or host ":" port (default 127.0.0.1, port 9100).
    [[nodiscard]] bool ConnectToIP(const QString &fIPAddress, QString &ErrStr,
                                   const QString &fConnectToDevDescr);
    // Sends data; with ToRead above 0 reads exactly that many bytes into ResStr (within
    // fCustomAnswerTimeout + the response time-out, or the response time-out for 0).
    [[nodiscard]] bool SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                                       QString &TextResult, uint32_t fCustomAnswerTimeout);
    // Keeps the connection in no-disconnect mode; true when the client is no longer connected.
    bool Disconnect();
    bool DisconnectRaw();

private:
    void FreeClient();

    TTCPClientQZ *fTCPClient = nullptr;
    uint32_t fTCPSendTimeout = 10000;
    uint32_t fTCPResponseTimeout = 4000;
    uint32_t fTCPConnectTryCnt = 2;
    uint32_t fTCPConnectTryPause = 2000;
    int32_t fTCPDisconnectDelayBefore = 50;
    int32_t fTCPDisconnectDelay = -1;
    uint32_t fTCPAfterSendDelay = 0;
    int64_t fTCPModCreateTicks = 0;
    QString fTCPOptions;
    QString fIntConnectedDevDescr;
    bool fNoDisconnectMode = false;
    bool fDestroyingMode = false;
};
