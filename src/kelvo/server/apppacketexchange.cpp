#include "kelvo/server/apppacketexchange.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/net/tcpclient.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/safeformat.h"
#include "framework/text/scratchtext.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/applogin.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/appmodulebase_p.h"
#include "kelvo/server/appwaits.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvostartsettings.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView cRecordSep = u"\x1e";

} // namespace

TAppPacketExchange::TAppPacketExchange(TAppModuleBase &Session) : m_session(Session)
{}

// ---- Sending

bool TAppPacketExchange::SendPacket(QStringView Text, uint8_t PacketType, bool fLog,
                                    uint32_t PacketId)
{
    if (fLog)
        LogPWith(&m_session, 0,
                 [&](QString &Line) { SendLogTextInto(Line, Text, PacketType, PacketId); });
    m_session.fLastRecSendGetTickCount = TickCount();
    TSrvComBase &com = *m_session.fSrvComBase;
    bool written = false;
    if (CompatSwitch(ccOldPacketFormat)) {
        written =
            m_session.tcpClient->WriteBytes(com.GetTCPPacketOld(PacketType, Text, PacketId, 0));
    } else {
        // The socket has taken or copied the bytes when the write returns.
        ScratchBytes packet;
        com.GetTCPPacketInto(packet.get(), PacketType, Text, PacketId, 0);
        written = m_session.tcpClient->WriteBytes(packet.get());
    }
    if (fLog)
        LogP(&m_session, 0, u"Send done");
    return written;
}

bool TAppPacketExchange::SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog,
                                         uint32_t PacketId)
{
    if (fLog)
        LogPWith(&m_session, 0,
                 [&](QString &Line) { Line = SendFileDataLogText(Payload.size(), PacketId); });
    m_session.fLastRecSendGetTickCount = TickCount();
    const TSrvComBase &com = *m_session.fSrvComBase;
    const bool written = m_session.tcpClient->WriteBytes(
        CompatSwitch(ccOldPacketFormat) ? com.GetTCPPacketBytesOld(PacketType, Payload, PacketId, 0)
                                        : com.GetTCPPacketBytes(PacketType, Payload, PacketId, 0));
    if (fLog)
        LogP(&m_session, 0, u"Send done");
    return written;
}

// ---- Receiving

void TAppPacketExchange::ClientData(const QByteArray &Data)
{
    m_session.fLastRecSendGetTickCount = TickCount();
    if (Data.isEmpty())
        return;
    // Copied into the buffer's own storage: shared with the reader's, it would be copied again
    // when unscrambled in place.
    m_session.fRecBuffer.append(Data.constData(), Data.size());
    if (m_session.fRecBufferInProcess)
        return;
    m_session.fRecBufferInProcess = true;
    try {
        CutReceivedPackets();
    } catch (...) {
        LogP(&m_session, cErrCodeException, u"AppTCP ClientData");
    }
    m_session.fRecBufferInProcess = false;
}

void TAppPacketExchange::CutReceivedPackets()
{
    TSrvPacketHeader header;
    while (ReadSrvPacketHeader(m_session.fRecBuffer, header)) {
        if (header.Length > cSrvPacketMaxPayload) {
            DropOversizedPacket(header);
            return;
        }
        const qsizetype total = cSrvPacketHeaderSize + qsizetype(header.Length);
        if (m_session.fRecBuffer.size() < total)
            return;
        // Unscrambled where it lies; the packet leaves the buffer before it is dispatched.
        qsizetype offset = 0;
        const bool decoded = m_session.fSrvComBase->DecodeInPlace(
            m_session.fRecBuffer.data() + cSrvPacketHeaderSize, qsizetype(header.Length), offset);
        const QByteArrayView payload(m_session.fRecBuffer.constData() + cSrvPacketHeaderSize +
                                         offset,
                                     qsizetype(header.Length) - offset);
        // A payload that cannot be unscrambled is dropped alone; the packets after it are cut
        // now rather than when the next bytes happen to arrive.
        if (!decoded) {
            m_session.fRecBuffer.remove(0, total);
            LogP(&m_session, 0, u"BadData");
            continue;
        }
        // File steps stay bytes: their data never passes a code page. The step keeps the
        // buffer it lies in while it is dispatched; the few bytes behind it move to the spare
        // buffer, which becomes the receive buffer (a nested delivery appends there).
        if (header.PacketType == cSrvPktFile) {
            QByteArray rest = std::exchange(m_spareBuffer, QByteArray());
            rest.resize(m_session.fRecBuffer.size() - total);
            std::memcpy(rest.data(), m_session.fRecBuffer.constData() + total, size_t(rest.size()));
            QByteArray packet = std::exchange(m_session.fRecBuffer, std::move(rest));
            m_session.m_fileTransfer->DispatchFileStep(header, payload);
            m_spareBuffer = std::move(packet);
            continue;
        }
        const QString text = AnsiBytesToText(payload, 0, static_cast<int>(payload.size()));
        m_session.fRecBuffer.remove(0, total);
        DispatchPacket(header, text);
    }
}

void TAppPacketExchange::DropOversizedPacket(const TSrvPacketHeader &Header)
{
    const QString detail = u"délka paketu "_s + QString::number(Header.Length) + u" > "_s +
                           QString::number(cSrvPacketMaxPayload);
    Log(&m_session, cErrBadServerData, detail);
    if (m_session.fErrLink)
        m_session.fErrLink->AddError(&m_session, cErrBadServerData, detail, false, false);
    m_session.fRecBuffer.clear();
    try {
        m_session.tcpClient->DisConnect();
    } catch (...) {
    }
    m_session.DoConnectionLost();
}

bool TAppPacketExchange::DispatchPacket(const TSrvPacketHeader &Header, const QString &Payload)
{
    const TSessionInteraction &ui = SessionInteraction();
    if (Header.ErrorCode != 0 && m_session.fErrLink) {
        QString description;
        GetXMLTagText(Payload, u"errdesc", {}, description);
        m_session.fErrLink->AddError(static_cast<int32_t>(Header.ErrorCode), description, false,
                                     true);
    }
    if (Header.PacketType != cSrvPktProgress)
        LogPWith(&m_session, 0,
                 [&](QString &Line) { ReceiveLogTextInto(Line, Payload, Header.PacketId); });
    switch (Header.PacketType) {
    case cSrvPktCommand:
        StoreReply(Header.PacketId, Payload);
        break;
    case cSrvPktMessage: {
        const QString sender = PieceGet(Payload, cRecordSep, 1);
        const QString message = PieceGet(Payload, cRecordSep, 2);
        const QString kind = PieceGet(message, u"#", 1);
        if (kind == u"@SYS_SHOWMSG")
            ui.ShowInfo(PieceGet(message, u"#", 2));
        else if (kind == u"@SYS_SHOWERRMSG")
            ui.ShowError(0, PieceGet(message, u"#", 2));
        else if (m_session.OnServerActionExec)
            m_session.OnServerActionExec(&m_session, message, sender);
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
    std::lock_guard lock(m_session.presidcritsect);
    uint32_t id = 0;
    if (fHello) {
        m_session.fPacketResultList.clear();
    } else {
        ++m_session.fPacketResultIDCounter;
        id = (uint32_t(m_session.fPacketResultIDCounter) << 16) | m_session.fPacketResultNodeId;
    }
    m_session.fPacketResultList.emplace_back(id, Slot);
    return id;
}

// The first slot registered under the id, taken out of the table; null when there is none.
TAppModData *TAppPacketExchange::TakeReplySlot(uint32_t PacketId)
{
    const auto found =
        std::find_if(m_session.fPacketResultList.begin(), m_session.fPacketResultList.end(),
                     [PacketId](const auto &Entry) { return Entry.first == PacketId; });
    if (found == m_session.fPacketResultList.end())
        return nullptr;
    TAppModData *slot = found->second;
    m_session.fPacketResultList.erase(found);
    return slot;
}

bool TAppPacketExchange::StoreReply(uint32_t PacketId, const QString &Text)
{
    std::lock_guard lock(m_session.presidcritsect);
    try {
        TAppModData *slot = TakeReplySlot(PacketId);
        if (!slot)
            return false;
        slot->data = Text;
        slot->recieved = true;
    } catch (...) {
        Log(&m_session, cErrCodeException, u"Nelze uložit odpověď serveru 1");
        return false;
    }
    m_session.m_waits->WakeWaits();
    return true;
}

bool TAppPacketExchange::UnregisterReply(uint32_t PacketId, bool fFreeSlot)
{
    std::lock_guard lock(m_session.presidcritsect);
    TAppModData *slot = TakeReplySlot(PacketId);
    if (fFreeSlot)
        delete slot;
    return true;
}

int TAppPacketExchange::ReplyTableCount() const
{
    std::lock_guard lock(m_session.presidcritsect);
    return int(m_session.fPacketResultList.size());
}
