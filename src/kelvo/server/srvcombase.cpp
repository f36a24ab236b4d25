/*
 * Builds and decodes the packets exchanged with the server. The text and byte builders end in one
 * routine that lays out header, optional random prefix and payload in a single buffer, then
 * scrambles what follows the header. SetSessionHash decides whether the normal forms scramble; the
 * old forms ignore it. Decoding takes a payload without its header and reverses the scrambling
 * with the same half of the key.
 */
#include "kelvo/server/srvcombase.h"

#include "framework/text/encodings.h"
#include "framework/text/scrambler.h"
#include "platform/codepage.h"

#include <QtEndian>

#include <cstring>

namespace {

// Header and payload in one buffer; with a prefix (while hashed) the random bytes and the
// payload are scrambled in place behind the header. Fill writes the payload's Size bytes.
template <class TFill>
void packetBytesInto(QByteArray &packet, uint8_t packetType, uint32_t packetId, int32_t errorCode,
                     qsizetype size, TFill &&fill, int prefix = 0, uint32_t key = 0)
{
    // The length field counts the prefix too. A 10-byte payload with the prefix announces 14,
    // makes a 27-byte packet and starts at byte 17; without it the packet has 23 bytes and the
    // payload starts at 13.
    const qsizetype length = prefix + size;
    packet.resize(cSrvPacketHeaderSize + length);
    auto *p = reinterpret_cast<uchar *>(packet.data());
    p[0] = packetType;
    qToBigEndian(static_cast<uint32_t>(length), p + cSrvPacketLengthOffset);
    qToBigEndian(packetId, p + cSrvPacketIdOffset);
    qToBigEndian(static_cast<uint32_t>(errorCode), p + cSrvPacketErrorOffset);
    if (prefix > 0)
        SecureRandomBytesNo255(p + cSrvPacketHeaderSize, prefix);
    // Fill must write exactly size bytes, since a reused buffer may still hold old content there.
    // It is skipped for an empty payload, so memcpy never gets the null pointer of an empty view.
    if (size > 0)
        fill(reinterpret_cast<char *>(p + cSrvPacketHeaderSize + prefix));
    // Scrambling comes last because it works on the finished prefix and payload. The header stays
    // readable, so a receiver can learn the length before decoding.
    if (prefix > 0)
        ScrambleTail(packet, cSrvPacketHeaderSize, key);
}

QByteArray packetBytes(uint8_t packetType, uint32_t packetId, int32_t errorCode,
                       QByteArrayView payload, int prefix = 0, uint32_t key = 0)
{
    QByteArray packet;
    packetBytesInto(
        packet, packetType, packetId, errorCode, payload.size(),
        [&](char *at) { std::memcpy(at, payload.data(), size_t(payload.size())); }, prefix, key);
    return packet;
}

} // namespace

// On False, Header is left unchanged. Length is passed on as received and is not compared with
// cSrvPacketMaxPayload here.
bool ReadSrvPacketHeader(QByteArrayView Bytes, TSrvPacketHeader &Header)
{
    if (Bytes.size() < cSrvPacketHeaderSize)
        return false;
    // The size is checked once for all the fields.
    const auto *p = reinterpret_cast<const uchar *>(Bytes.data());
    Header.PacketType = p[0];
    Header.Length = qFromBigEndian<uint32_t>(p + cSrvPacketLengthOffset);
    Header.PacketId = qFromBigEndian<uint32_t>(p + cSrvPacketIdOffset);
    Header.ErrorCode = qFromBigEndian<uint32_t>(p + cSrvPacketErrorOffset);
    return true;
}

// The random prefix comes from the system's secure source, so nothing needs seeding here.
TSrvComBase::TSrvComBase()
{
    SetSessionHash(0);
}

// The key is split into halves: 0x0000000200000001 gives xc1 = 1 and xc2 = 2. Packets are
// scrambled and decoded with xc1. Zero switches back to plain packets.
void TSrvComBase::SetSessionHash(uint64_t Value)
{
    fSessionHash = Value;
    xc1 = static_cast<uint32_t>(Value & 0xFFFFFFFFu);
    xc2 = static_cast<uint32_t>(Value >> 32);
    ishashed = Value != 0;
}

// The non-const data() detaches the array first, so other copies sharing its bytes keep the
// scrambled content. On False, Data is unchanged.
bool TSrvComBase::DecodeData(QByteArray &Data) const
{
    qsizetype offset = 0;
    if (!DecodeInPlace(Data.data(), Data.size(), offset))
        return false;
    Data.remove(0, offset);
    return true;
}

bool TSrvComBase::DecodeInPlace(char *Data, qsizetype Size, qsizetype &PayloadOffset) const
{
    PayloadOffset = 0;
    if (!ishashed || Size == 0)
        return true;
    // A sender adds no prefix to an empty payload, so a scrambled one has at least 5 bytes.
    if (Size <= cSrvPacketRandomPrefix)
        return false;
    // The prefix is unscrambled along with the payload and then skipped: of 20 bytes, the payload
    // is the last 16. The buffer itself changes, so decode each payload only once.
    UnscrambleSpan(Data, Size, xc1);
    PayloadOffset = cSrvPacketRandomPrefix;
    return true;
}

QByteArray TSrvComBase::GetTCPPacket(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                                     int32_t ErrorCode) const
{
    QByteArray packet;
    GetTCPPacketInto(packet, PacketType, Text, PacketId, ErrorCode);
    return packet;
}

// Empty text gets no prefix even while hashed, which keeps its length field 0, the case
// DecodeInPlace accepts as it is.
void TSrvComBase::GetTCPPacketInto(QByteArray &Packet, uint8_t PacketType, QStringView Text,
                                   uint32_t PacketId, int32_t ErrorCode) const
{
    // The text is encoded straight into the packet (ANSI: one byte per UTF-16 unit).
    const int prefix = ishashed && !Text.isEmpty() ? cSrvPacketRandomPrefix : 0;
    packetBytesInto(
        Packet, PacketType, PacketId, ErrorCode, Text.size(),
        [&](char *at) { ansiCodePage().encodeTo(Text, at); }, prefix, xc1);
}

QByteArray TSrvComBase::GetTCPPacketBytes(uint8_t PacketType, QByteArrayView Payload,
                                          uint32_t PacketId, int32_t ErrorCode) const
{
    const int prefix = ishashed && !Payload.isEmpty() ? cSrvPacketRandomPrefix : 0;
    return packetBytes(PacketType, PacketId, ErrorCode, Payload, prefix, xc1);
}

QByteArray TSrvComBase::GetTCPPacketBytesOld(uint8_t PacketType, QByteArrayView Payload,
                                             uint32_t PacketId, int32_t ErrorCode) const
{
    // The default prefix of 0 turns off both the random bytes and the scrambling.
    return packetBytes(PacketType, PacketId, ErrorCode, Payload);
}

QByteArray TSrvComBase::GetTCPPacketOld(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                                        int32_t ErrorCode) const
{
    // The characters and the ANSI bytes are as many.
    return packetBytes(PacketType, PacketId, ErrorCode, TextToLocaleChars(Text));
}

// Only the low 32 bits of the id fit the header: 0x100000005 is sent as 5.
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
    // The typed zero picks the 32-bit overload; a plain 0 would be ambiguous between the two id
    // types.
    return GetTCPPacketOld(PacketType, Text, uint32_t{0}, 0);
}
