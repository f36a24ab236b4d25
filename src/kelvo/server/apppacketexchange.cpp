/*
 * Builds and writes the session's outgoing packets and turns the incoming byte stream back into
 * packets. Received bytes collect in one buffer; whole packets are cut from its front, unscrambled
 * in place and dispatched by type. A command packet is a reply: its text goes into the slot
 * registered under the packet id, and the waits are woken. A request must therefore register its
 * slot before it sends, use the returned id, and take the slot out before it dies.
 */
#include "kelvo/server/apppacketexchange.h"

#include "kelvo/server/appwaits.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/net/tcpclient.h"
#include "framework/text/encodings.h"
#include "framework/text/pieces.h"
#include "framework/text/scratchtext.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvcombase.h"
#include "kelvo/server/srvtexts.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Separates sender from message in a message packet, and the two numbers and the text in a
// progress packet.
constexpr QStringView cRecordSep = u"\x1e";

} // namespace

TAppPacketExchange::TAppPacketExchange(TAppSessionCore &Core, TAppWaits &Waits, THooks Hooks)
    : m_core(Core), m_waits(Waits), m_hooks(std::move(Hooks))
{}

// Restarts the silence that the request time-outs measure. Both directions call it, so a slow but
// steady stream keeps a request alive.
void TAppPacketExchange::MarkRecSend()
{
    fLastRecSendGetTickCount = TickCount();
}

void TAppPacketExchange::ClearReceived()
{
    fRecBuffer.clear();
    fRecBufferInProcess = false;
}

// ---- Sending

bool TAppPacketExchange::SendPacket(QStringView Text, uint8_t PacketType, bool fLog,
                                    uint32_t PacketId)
{
    if (fLog)
        LogPWith(&m_core.Owner, 0,
                 [&](QString &Line) { SendLogTextInto(Line, Text, PacketType, PacketId); });
    MarkRecSend();
    TSrvComBase &com = m_core.Com();
    bool written = false;
    if (CompatSwitch(ccOldPacketFormat)) {
        written = m_core.Socket().WriteBytes(com.GetTCPPacketOld(PacketType, Text, PacketId, 0));
    } else {
        // The socket has taken or copied the bytes when the write returns.
        ScratchBytes packet;
        com.GetTCPPacketInto(packet.get(), PacketType, Text, PacketId, 0);
        written = m_core.Socket().WriteBytes(packet.get());
    }
    if (fLog)
        LogP(&m_core.Owner, 0, u"Send done");
    return written;
}

bool TAppPacketExchange::SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog,
                                         uint32_t PacketId)
{
    if (fLog)
        LogPWith(&m_core.Owner, 0,
                 [&](QString &Line) { Line = SendFileDataLogText(Payload.size(), PacketId); });
    MarkRecSend();
    const TSrvComBase &com = m_core.Com();
    const bool written = m_core.Socket().WriteBytes(
        CompatSwitch(ccOldPacketFormat) ? com.GetTCPPacketBytesOld(PacketType, Payload, PacketId, 0)
                                        : com.GetTCPPacketBytes(PacketType, Payload, PacketId, 0));
    if (fLog)
        LogP(&m_core.Owner, 0, u"Send done");
    return written;
}

// ---- Receiving

void TAppPacketExchange::ClientData(const QByteArray &Data)
{
    MarkRecSend();
    if (Data.isEmpty())
        return;
    // Copied into the buffer's own storage: shared with the reader's, it would be copied again
    // when unscrambled in place.
    fRecBuffer.append(Data.constData(), Data.size());
    // Handling a packet can bring in more data before it returns. Those bytes are just appended:
    // the loop further up the stack reads the buffer afresh on its next pass, which keeps the
    // packets in order.
    if (fRecBufferInProcess)
        return;
    fRecBufferInProcess = true;
    try {
        CutReceivedPackets();
    } catch (...) {
        // Stopped here so that the flag below is still cleared; left set, it would make later
        // deliveries pile up uncut.
        LogP(&m_core.Owner, cErrCodeException, u"AppTCP ClientData");
    }
    fRecBufferInProcess = false;
}

void TAppPacketExchange::CutReceivedPackets()
{
    TSrvPacketHeader header;
    while (ReadSrvPacketHeader(fRecBuffer, header)) {
        // Tested before waiting for the payload, or a bogus length would let the buffer grow until
        // that many bytes had come.
        if (header.Length > cSrvPacketMaxPayload) {
            DropOversizedPacket(header);
            return;
        }
        // A Length of 100 needs the header plus 100 bytes. With fewer, the bytes stay untouched
        // for the next delivery; unscrambling changes them in place, so it must run once, on a
        // whole packet.
        const qsizetype total = cSrvPacketHeaderSize + qsizetype(header.Length);
        if (fRecBuffer.size() < total)
            return;
        // Unscrambled where it lies; the packet leaves the buffer before it is dispatched.
        qsizetype offset = 0;
        const bool decoded = m_core.Com().DecodeInPlace(fRecBuffer.data() + cSrvPacketHeaderSize,
                                                        qsizetype(header.Length), offset);
        // The decoder reports how many leading bytes to skip: Length 100 with offset 4 leaves a
        // payload of 96 bytes.
        const QByteArrayView payload(fRecBuffer.constData() + cSrvPacketHeaderSize + offset,
                                     qsizetype(header.Length) - offset);
        // A payload that cannot be unscrambled is dropped alone; the packets after it are cut
        // now rather than when the next bytes happen to arrive.
        if (!decoded) {
            fRecBuffer.remove(0, total);
            LogP(&m_core.Owner, 0, u"BadData");
            continue;
        }
        // File steps stay bytes: their data never passes a code page. The step keeps the
        // buffer it lies in while it is dispatched; the few bytes behind it move to the spare
        // buffer, which becomes the receive buffer (a nested delivery appends there).
        if (header.PacketType == cSrvPktFile) {
            QByteArray rest = std::exchange(m_spareBuffer, QByteArray());
            rest.resize(fRecBuffer.size() - total);
            std::memcpy(rest.data(), fRecBuffer.constData() + total, size_t(rest.size()));
            // With 500 bytes buffered and a packet of 300, the 200 behind it are now in rest.
            // Moving the old buffer out hands over its storage without relocating the bytes, so
            // payload still points at the right place during the hook.
            QByteArray packet = std::exchange(fRecBuffer, std::move(rest));
            if (m_hooks.OnFileStep)
                m_hooks.OnFileStep(header, payload);
            // Reused from here on, so a hook that needs the payload for longer must copy it.
            m_spareBuffer = std::move(packet);
            continue;
        }
        const QString text = AnsiBytesToText(payload, 0, static_cast<int>(payload.size()));
        // The text is converted first, because removal shifts the following bytes over the
        // payload.
        fRecBuffer.remove(0, total);
        DispatchPacket(header, text);
    }
}

void TAppPacketExchange::DropOversizedPacket(const TSrvPacketHeader &Header)
{
    const QString detail = u"délka paketu "_s + QString::number(Header.Length) + u" > "_s +
                           QString::number(cSrvPacketMaxPayload);
    Log(&m_core.Owner, cErrBadServerData, detail);
    if (m_core.ErrLink())
        m_core.ErrLink()->AddError(&m_core.Owner, cErrBadServerData, detail, false, false);
    fRecBuffer.clear();
    try {
        // A failing disconnect must not keep OnStreamLost from running.
        m_core.Socket().DisConnect();
    } catch (...) {
    }
    if (m_hooks.OnStreamLost)
        m_hooks.OnStreamLost();
}

bool TAppPacketExchange::DispatchPacket(const TSrvPacketHeader &Header, const QString &Payload)
{
    const TSessionInteraction &ui = SessionInteraction();
    if (Header.ErrorCode != 0 && m_core.ErrLink()) {
        QString description;
        GetXMLTagText(Payload, u"errdesc", {}, description);
        m_core.ErrLink()->AddError(static_cast<int32_t>(Header.ErrorCode), description, false,
                                   true);
    }
    if (Header.PacketType != cSrvPktProgress)
        LogPWith(&m_core.Owner, 0,
                 [&](QString &Line) { ReceiveLogTextInto(Line, Payload, Header.PacketId); });
    switch (Header.PacketType) {
    case cSrvPktCommand:
        // A reply whose request has already given up finds no slot and is dropped.
        StoreReply(Header.PacketId, Payload);
        break;
    case cSrvPktMessage: {
        // For "anna", the separator and "@SYS_SHOWMSG#Hotovo", the sender is "anna", the kind
        // "@SYS_SHOWMSG" and the text shown "Hotovo".
        const QString sender = PieceGet(Payload, cRecordSep, 1);
        const QString message = PieceGet(Payload, cRecordSep, 2);
        const QString kind = PieceGet(message, u"#", 1);
        if (kind == u"@SYS_SHOWMSG")
            ui.ShowInfo(PieceGet(message, u"#", 2));
        else if (kind == u"@SYS_SHOWERRMSG")
            ui.ShowError(0, PieceGet(message, u"#", 2));
        else if (m_core.State.OnServerActionExec)
            m_core.State.OnServerActionExec(&m_core.Owner, message, sender);
        break;
    }
    case cSrvPktProgress:
        ui.ProgressSet(detail::decimalOrZero(PieceGet(Payload, cRecordSep, 1)),
                       detail::decimalOrZero(PieceGet(Payload, cRecordSep, 2)),
                       PieceGet(Payload, cRecordSep, 3));
        break;
    default:
        // File steps (type 9) belong to the file transfer; other types are only logged.
        break;
    }
    return true;
}

// ---- Reply table

uint32_t TAppPacketExchange::RegisterReply(TAppModData *Slot, bool fHello)
{
    std::lock_guard lock(presidcritsect);
    uint32_t id = 0;
    if (fHello) {
        // Slots still pending are forgotten, not freed, and replies to their ids no longer find
        // them.
        fPacketResultList.clear();
    } else {
        ++fPacketResultIDCounter;
        // Counter 3 and node id 7 give 0x00030007. The 16-bit counter wraps to 0 after 65535. It
        // is widened to unsigned first, as a shift from 32768 up would reach the sign bit of an
        // int.
        id = (uint32_t(fPacketResultIDCounter) << 16) | fPacketResultNodeId;
    }
    fPacketResultList.emplace_back(id, Slot);
    return id;
}

// The first slot registered under the id, taken out of the table; null when there is none.
TAppModData *TAppPacketExchange::TakeReplySlot(uint32_t PacketId)
{
    // Callers hold presidcritsect, so that search and removal are one step.
    const auto found =
        std::find_if(fPacketResultList.begin(), fPacketResultList.end(),
                     [PacketId](const auto &Entry) { return Entry.first == PacketId; });
    if (found == fPacketResultList.end())
        return nullptr;
    TAppModData *slot = found->second;
    fPacketResultList.erase(found);
    return slot;
}

bool TAppPacketExchange::StoreReply(uint32_t PacketId, const QString &Text)
{
    std::lock_guard lock(presidcritsect);
    try {
        TAppModData *slot = TakeReplySlot(PacketId);
        if (!slot)
            return false;
        slot->data = Text;
        // Set after the text, because the waiting request takes this flag to mean that data is
        // complete.
        slot->recieved = true;
    } catch (...) {
        Log(&m_core.Owner, cErrCodeException, u"Nelze uložit odpověď serveru 1");
        return false;
    }
    m_waits.WakeWaits();
    return true;
}

// Succeeds for an unknown id too. A slot already filled by StoreReply has left the table, so
// fFreeSlot deletes nothing then; it must be false for slots not made with new.
bool TAppPacketExchange::UnregisterReply(uint32_t PacketId, bool fFreeSlot)
{
    std::lock_guard lock(presidcritsect);
    TAppModData *slot = TakeReplySlot(PacketId);
    if (fFreeSlot)
        delete slot;
    return true;
}

int TAppPacketExchange::ReplyTableCount() const
{
    std::lock_guard lock(presidcritsect);
    return int(fPacketResultList.size());
}
