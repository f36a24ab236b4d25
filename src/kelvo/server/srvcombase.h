// Packets between the client and the family server: a 13-byte header (type, payload length,
// packet id, error; big-endian 32-bit numbers after the type byte) and the payload. Once the
// server's session key is set, every non-empty payload travels with 4 random bytes in front,
// scrambled with the low half of the key.
#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstdint>

// Header size and the header fields' offsets.
inline constexpr int cSrvPacketHeaderSize = 13;
inline constexpr int cSrvPacketLengthOffset = 1;
inline constexpr int cSrvPacketIdOffset = 5;
inline constexpr int cSrvPacketErrorOffset = 9;
// The length field itself has no bound; a header announcing more than this is taken as garbage
// (the largest file chunk is far below it) and the connection is dropped.
inline constexpr uint32_t cSrvPacketMaxPayload = 256u * 1024u * 1024u;
// Random bytes in front of a scrambled payload.
inline constexpr int cSrvPacketRandomPrefix = 4;

// Packet types in use.
inline constexpr uint8_t cSrvPktCommand = 1;   // request / reply; the hello (id 0)
inline constexpr uint8_t cSrvPktMessage = 3;   // server message; client identification
inline constexpr uint8_t cSrvPktQuit = 4;      // "quit" before disconnecting
inline constexpr uint8_t cSrvPktPrnData = 5;   // binary printer data
inline constexpr uint8_t cSrvPktDisplay = 6;   // display text
inline constexpr uint8_t cSrvPktPrnDataB = 7;  // binary printer data
inline constexpr uint8_t cSrvPktFile = 9;      // one step of a file transfer
inline constexpr uint8_t cSrvPktProgress = 10; // progress of a long server operation
inline constexpr uint8_t cSrvPktHelloConfirm = 11;

// A parsed packet header.
struct TSrvPacketHeader
{
    uint8_t PacketType = 0;
    uint32_t Length = 0;
    uint32_t PacketId = 0;
    uint32_t ErrorCode = 0;
};

// Reads the header at the start of Bytes; False when fewer than 13 bytes are there.
[[nodiscard]] bool ReadSrvPacketHeader(QByteArrayView Bytes, TSrvPacketHeader &Header);

// Packet builder and session key holder; keeps no other connection state.
class TSrvComBase
{
public:
    TSrvComBase();

    void SetSessionHash(uint64_t Value);
    uint64_t SessionHash() const { return fSessionHash; }
    bool IsHashed() const { return ishashed; }

    // The normal form: ANSI bytes of the text, scrambled while hashed, behind the header.
    QByteArray GetTCPPacket(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                            int32_t ErrorCode) const;
    // The same into Packet, whose storage is reused when it is its own and large enough.
    void GetTCPPacketInto(QByteArray &Packet, uint8_t PacketType, QStringView Text,
                          uint32_t PacketId, int32_t ErrorCode) const;
    // The same forms over bytes that need no code page (file data).
    QByteArray GetTCPPacketBytes(uint8_t PacketType, QByteArrayView Payload, uint32_t PacketId,
                                 int32_t ErrorCode) const;
    QByteArray GetTCPPacketBytesOld(uint8_t PacketType, QByteArrayView Payload, uint32_t PacketId,
                                    int32_t ErrorCode) const;
    // The old form: the plain ANSI text, never scrambled; the length field counts the
    // characters of the text.
    QByteArray GetTCPPacketOld(uint8_t PacketType, QStringView Text, uint32_t PacketId,
                               int32_t ErrorCode) const;
    QByteArray GetTCPPacketOld(uint8_t PacketType, QStringView Text, quintptr PacketId,
                               int32_t ErrorCode) const;
    QByteArray GetTCPPacketPrnDat(uint8_t PacketType, QStringView Text) const;
    QByteArray GetTCPPacketPrnDatOld(uint8_t PacketType, QStringView Text) const;

    // A received payload: unchanged when not hashed or empty; False for 1 to 4 bytes while
    // hashed; otherwise unscrambled and the random prefix removed.
    [[nodiscard]] bool DecodeData(QByteArray &Data) const;
    // The same in place on Size bytes at Data; the payload begins at PayloadOffset.
    [[nodiscard]] bool DecodeInPlace(char *Data, qsizetype Size, qsizetype &PayloadOffset) const;

private:
    bool ishashed = false;
    uint64_t fSessionHash = 0;
    uint32_t xc1 = 0;
    uint32_t xc2 = 0;
};
