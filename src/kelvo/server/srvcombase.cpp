#include "kelvo/server/srvcombase.h"

#include "framework/text/bytearrays.h"
#include "framework/text/encodings.h"
#include "framework/text/scrambler.h"

namespace {

QByteArray packetBytes(uint8_t packetType, uint32_t length, uint32_t packetId, int32_t errorCode,
                       QByteArrayView payload)
{
    QByteArray packet;
    packet.reserve(cSrvPacketHeaderSize + payload.size());
    AppendByte(packet, packetType);
    AppendUInt32BE(packet, length);
    AppendUInt32BE(packet, packetId);
    AppendUInt32BE(packet, static_cast<uint32_t>(errorCode));
    AppendBytes(packet, payload);
    return packet;
}

} // namespace

bool ReadSrvPacketHeader(QByteArrayView Bytes, TSrvPacketHeader &Header)
{
    if (Bytes.size() < cSrvPacketHeaderSize)
        return false;
    Header.PacketType = static_cast<uint8_t>(Bytes[0]);
    Header.Length = BytesToUInt32BE(Bytes, cSrvPacketLengthOffset);
    Header.PacketId = BytesToUInt32BE(Bytes, cSrvPacketIdOffset);
    Header.ErrorCode = BytesToUInt32BE(Bytes, cSrvPacketErrorOffset);
    return true;
}

// The random prefix comes from the system's secure source, so nothing needs seeding here.
TSrvComBase::TSrvComBase()
{
    SetSessionHash(0);
}

void TSrvComBase::SetSessionHash(uint64_t Value)
{
    fSessionHash = Value;
    xc1 = static_cast<uint32_t>(Value & 0xFFFFFFFFu);
    xc2 = static_cast<uint32_t>(Value >> 32);
    ishashed = Value != 0;
}

bool TSrvComBase::EncodeData(QByteArray &Data) const
{
    if (!ishashed || Data.isEmpty())
        return true;
    QByteArray prefixed;
    RandomBytes(cSrvPacketRandomPrefix, prefixed);
    prefixed.append(Data);
    Data = std::move(prefixed);
    return ScrambleBytes(Data, xc1, sofNone);
}

bool TSrvComBase::DecodeData(QByteArray &Data) const
{
    if (!ishashed || Data.isEmpty())
        return true;
    if (Data.size() <= cSrvPacketRandomPrefix)
        return false;
    if (!UnscrambleBytes(Data, xc1, sofNone))
        return false;
    Data.remove(0, cSrvPacketRandomPrefix);
    return true;
}

QByteArray TSrvComBase::GetTCPPacket(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                                     int32_t ErrorCode) const
{
    QByteArray payload = TextToLocaleChars(Text);
    EncodeData(payload);
    return packetBytes(PacketType, static_cast<uint32_t>(payload.size()), PacketId, ErrorCode,
                       payload);
}

QByteArray TSrvComBase::GetTCPPacketOld(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                                        int32_t ErrorCode) const
{
    return packetBytes(PacketType, static_cast<uint32_t>(Text.size()), PacketId, ErrorCode,
                       TextToLocaleChars(Text));
}

QByteArray TSrvComBase::GetTCPPacketOld(uint8_t PacketType, QStringView Text, quintptr PacketId,
                                        int32_t ErrorCode) const
{
    return GetTCPPacketOld(PacketType, Text, static_cast<uint32_t>(PacketId), ErrorCode);
}

QByteArray TSrvComBase::GetTCPPacketPrnDat(uint8_t PacketType, QStringView Text) const
{
    return GetTCPPacket(PacketType, Text, 0, 0);
}

QByteArray TSrvComBase::GetTCPPacketPrnDatOld(uint8_t PacketType, QStringView Text) const
{
    return GetTCPPacketOld(PacketType, Text, uint32_t{0}, 0);
}
