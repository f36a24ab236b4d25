// The receiving side of the server session: the received stream cut into packets, each
// dispatched by its type, and the reply table that matches replies to requests by packet id.
// Works on the session's receive buffer and reply list.
#pragma once

#include "kelvo/server/appmodulebase.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TSrvPacketHeader;

class TAppPacketExchange
{
public:
    explicit TAppPacketExchange(TAppModuleBase &Session);
    TAppPacketExchange(const TAppPacketExchange &) = delete;
    TAppPacketExchange &operator=(const TAppPacketExchange &) = delete;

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
};
