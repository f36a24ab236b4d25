// The packets of the server session: packets built and written, the received stream cut into
// packets, each dispatched by its type, and the reply table that matches replies to requests by
// packet id. Works on the session's receive buffer and reply list.
#pragma once

#include "kelvo/server/appmodulebase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

struct TSrvPacketHeader;

class TAppPacketExchange
{
public:
    explicit TAppPacketExchange(TAppModuleBase &Session);
    TAppPacketExchange(const TAppPacketExchange &) = delete;
    TAppPacketExchange &operator=(const TAppPacketExchange &) = delete;

    // Builds and writes one packet; True when the TCP client wrote it.
    bool SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId);
    // The same for a payload of bytes (file data), logged by its size.
    bool SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog, uint32_t PacketId);

    // The TCP client's data event: appends to the receive buffer and cuts packets.
    void ClientData(const QByteArray &Data);

    uint32_t RegisterReply(TAppModData *Slot, bool fHello);
    bool StoreReply(uint32_t PacketId, const QString &Text);
    bool UnregisterReply(uint32_t PacketId, bool fFreeSlot);
    int ReplyTableCount() const;

private:
    void CutReceivedPackets();
    bool DispatchPacket(const TSrvPacketHeader &Header, const QString &Payload);
    // A header announcing more than the packet limit: the stream is garbage from here on.
    void DropOversizedPacket(const TSrvPacketHeader &Header);
    TAppModData *TakeReplySlot(uint32_t PacketId);

    TAppModuleBase &m_session;
    // The receive buffer a file step was cut from, kept so that its storage is reused.
    QByteArray m_spareBuffer;
};
