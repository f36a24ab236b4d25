// The packets of the server session: packets built and written, the received stream cut into
// packets, each dispatched by its type, and the reply table that matches replies to requests by
// packet id. Owns the receive buffer and the reply table.
#pragma once

#include "kelvo/server/appsessioncore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class TAppWaits;
struct TSrvPacketHeader;

class TAppPacketExchange
{
public:
    // What the exchange hands on: file steps (type 9) and a stream that had to be given up.
    struct THooks
    {
        std::function<void(const TSrvPacketHeader &Header, QByteArrayView Payload)> OnFileStep;
        std::function<void()> OnStreamLost;
    };

    TAppPacketExchange(TAppSessionCore &Core, TAppWaits &Waits, THooks Hooks);
    TAppPacketExchange(const TAppPacketExchange &) = delete;
    TAppPacketExchange &operator=(const TAppPacketExchange &) = delete;

    // Builds and writes one packet; True when the TCP client wrote it.
    bool SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId);
    // The same for a payload of bytes (file data), logged by its size.
    bool SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog, uint32_t PacketId);

    // The TCP client's data event: appends to the receive buffer and cuts packets.
    void ClientData(const QByteArray &Data);
    // Forgets the bytes not yet cut into packets.
    void ClearReceived();

    uint32_t RegisterReply(TAppModData *Slot, bool fHello);
    bool StoreReply(uint32_t PacketId, const QString &Text);
    bool UnregisterReply(uint32_t PacketId, bool fFreeSlot);
    int ReplyTableCount() const;

    // The low 16 bits of every request packet id.
    uint16_t PacketResultNodeId() const { return fPacketResultNodeId; }
    void SetPacketResultNodeId(uint16_t Value) { fPacketResultNodeId = Value; }
    // Tick of the last packet sent or bytes received.
    int64_t LastRecSendTick() const { return fLastRecSendGetTickCount; }
    void MarkRecSend();

private:
    void CutReceivedPackets();
    bool DispatchPacket(const TSrvPacketHeader &Header, const QString &Payload);
    // A header announcing more than the packet limit: the stream is garbage from here on.
    void DropOversizedPacket(const TSrvPacketHeader &Header);
    TAppModData *TakeReplySlot(uint32_t PacketId);

    TAppSessionCore &m_core;
    TAppWaits &m_waits;
    THooks m_hooks;
    // Guards the reply table.
    mutable std::recursive_mutex presidcritsect;
    // Reply slots by packet id, in the order registered.
    std::vector<std::pair<uint32_t, TAppModData *>> fPacketResultList;
    uint16_t fPacketResultIDCounter = 0;
    uint16_t fPacketResultNodeId = 0;
    QByteArray fRecBuffer;
    bool fRecBufferInProcess = false;
    int64_t fLastRecSendGetTickCount = 0;
    // The receive buffer a file step was cut from, kept so that its storage is reused.
    QByteArray m_spareBuffer;
};

// A reply slot in the reply table while the object lives; Release takes it out earlier. The
// hello slot gets id 0 in a cleared table.
class TReplyRegistration
{
public:
    TReplyRegistration(TAppPacketExchange &Packets, TAppModData &Slot, bool fHello)
        : m_packets(Packets), m_id(Packets.RegisterReply(&Slot, fHello))
    {}
    ~TReplyRegistration()
    {
        try {
            Release();
        } catch (...) {
        }
    }
    TReplyRegistration(const TReplyRegistration &) = delete;
    TReplyRegistration &operator=(const TReplyRegistration &) = delete;

    uint32_t Id() const { return m_id; }
    void Release()
    {
        if (!m_registered)
            return;
        m_registered = false;
        m_packets.UnregisterReply(m_id, false);
    }

private:
    TAppPacketExchange &m_packets;
    uint32_t m_id = 0;
    bool m_registered = true;
};
