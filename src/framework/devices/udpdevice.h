// The UDP connection of the device layer: print data goes out as datagrams of at most 1024
// bytes, 100 ms apart, and no answer is read. TUDPClientQZ is the framework's network client
// over QUdpSocket; TUDPModule makes a new client for every job and frees it at the end.
#pragma once

#include "framework/net/netclientbase.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

class QUdpSocket;
class TALXMLNode;

class TUDPClientQZ : public TNetClientBaseQZ
{
public:
    explicit TUDPClientQZ(QObject *AOwner = nullptr);
    ~TUDPClientQZ() override;

    bool Connected() override;
    bool HasIOHandler() override { return fUDPClientIndy != nullptr; }

protected:
    void ConnectAttempt(bool isFirst, bool isLast) override;
    void DisconnectClient(bool fCanCallOnClose) override;
    // The bytes go out as they are, one datagram per chunk.
    bool WriteChunk(const QByteArray &data, int32_t length, int32_t offset) override;

private:
    QUdpSocket *fUDPClientIndy = nullptr;
};

class TUDPModule : public TComponentQZ
{
public:
    explicit TUDPModule(QObject *aOwner = nullptr);
    ~TUDPModule() override;

    // The client of the current job, when one exists.
    TUDPClientQZ *UDPClient() const { return fUDPClient; }
    int32_t UDPDisconnectDelayBefore() const { return fUDPDisconnectDelayBefore; }
    uint32_t UDPDisconnectDelay() const { return fUDPDisconnectDelay; }

    // "udp_disconnect_delay" and "udp_disconnect_delay_before" (a null node: the defaults).
    void SettingsFromNode(const TALXMLNode &xNode);
    // fIPAddress: host, or host ":" port (default 127.0.0.1, port 9100). A failed connect
    // leaves no client behind.
    [[nodiscard]] bool ConnectToIP(const QString &fIPAddress, QString &ErrStr,
                                   const QString &fConnectToDevDescr);
    // Sends data; nothing is read (ToRead and the time-out are accepted for the common call,
    // ResStr stays as it is).
    [[nodiscard]] bool SendAndReadData(const QByteArray &data, int32_t ToRead, QByteArray &ResStr,
                                       QString &TextResult, uint32_t fCustomAnswerTimeout);
    // True when no client is left.
    bool Disconnect();

private:
    void FreeClient();

    TUDPClientQZ *fUDPClient = nullptr;
    int32_t fUDPDisconnectDelayBefore = -1;
    uint32_t fUDPDisconnectDelay = 100;
    int64_t fUDPModCreateTicks = 0;
    QString fIntConnectedDevDescr;
};
