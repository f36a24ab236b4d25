/*
 * Checks the packet framing and session scrambling of the server protocol against fixed bytes and
 * against the simulator's Python code. In one direction packets built here go as hex lines to a
 * script that cuts and decodes them; in the other the script encodes texts that are decoded here.
 * Setting a session hash switches on a four-byte prefix and the scrambling for non-empty texts,
 * while the old packet forms stay plain.
 */
#include "kelvo/server/srvcombase.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/simserver.h"

#include "framework/text/encodings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The simulator's own framing module is the peer: an independent implementation of the wire.
QString simPrelude()
{
    // Takes the source directory as the first script argument, so every script built on this must
    // be started with it.
    return u"import sys; sys.path.insert(0, sys.argv[1] + '/tests/sim')\n"
           "import framing, ansi, scrambler\n"_s;
}

// Each input line "key hexpacket": the simulator cuts the packet and removes the session
// scrambling; prints "type length id error hexpayload" (or "BAD").
QByteArray simDecode(const QByteArray &lines)
{
    // The printed length is that of the payload as received, so it still counts the prefix,
    // whereas the hex text is the decoded data without it.
    const QString script = simPrelude() + uR"(
for line in sys.stdin.read().split('\n'):
    if not line: continue
    key, hexpkt = line.split(' ')
    r = framing.PacketReader(); r.feed(bytes.fromhex(hexpkt))
    p = r.next_packet()
    c = framing.SessionCipher(); c.set_key(int(key))
    data = c.decode(p.payload)
    print(p.type, len(p.payload), p.id, p.error, 'BAD' if data is None else data.hex())
)"_s;
    return pythonOutput(script, {SimServer::sourceDir()}, lines);
}

// The key goes in decimal because the script reads it with int(), and the packet in hex so that
// its bytes cannot break the line format.
QByteArray hexLine(uint64_t key, const QByteArray &packet)
{
    return QByteArray::number(static_cast<qulonglong>(key)) + ' ' + packet.toHex() + '\n';
}

} // namespace

TEST(SrvComBase, PlainPacketHasBigEndianHeaderAndAnsiPayload)
{
    const TSrvComBase com;
    // The header takes 13 bytes: one for the type, then four each for length, id and error, high
    // byte first. The eight characters become eight code-page bytes, with "ž" as 9e, so the length
    // is 8.
    const QByteArray packet = com.GetTCPPacket(1, u"Příkaz ž"_s, 0x01020304u, 0x0A0B0C0D);
    QByteArray expected = QByteArray::fromHex("01"
                                              "00000008"
                                              "01020304"
                                              "0a0b0c0d");
    expected += QByteArray::fromHex("50f8ed6b617a209e");
    EXPECT_EQ(packet, expected);

    TSrvPacketHeader header;
    ASSERT_TRUE(ReadSrvPacketHeader(packet, header));
    EXPECT_EQ(header.PacketType, 1);
    EXPECT_EQ(header.Length, 8u);
    EXPECT_EQ(header.PacketId, 0x01020304u);
    EXPECT_EQ(header.ErrorCode, 0x0A0B0C0Du);
    // Twelve bytes are one short of a header and must be refused.
    EXPECT_FALSE(ReadSrvPacketHeader(packet.left(12), header));
}

TEST(SrvComBase, ScrambledPacketsRoundTripWithTheSimulator)
{
    struct Case
    {
        uint64_t key;
        QString text;
    };
    const Case cases[] = {
        {6491117354896417759ull, u"<cmd><INAL>ECHO</INAL><TAB/><PAR>žluťoučký kůň</PAR></cmd>"_s},
        {0xFFFFFFFFFFFFFFFFull, u"x"_s},
        {0x0000000100000000ull, u"high half only"_s}, // low half 0: prefix, no scrambling
        {0, u"no key"_s},
    };
    QByteArray input;
    for (const Case &c : cases) {
        TSrvComBase com;
        com.SetSessionHash(c.key);
        EXPECT_EQ(com.IsHashed(), c.key != 0);
        EXPECT_EQ(com.SessionHash(), c.key);
        // The error -1 travels as an unsigned 32-bit number, which is why the simulator prints
        // 4294967295.
        input += hexLine(c.key, com.GetTCPPacket(9, c.text, 77, -1));
    }
    const QList<QByteArray> out = simDecode(input).trimmed().split('\n');
    // Stops here on a wrong number of lines, since the loop below indexes the list by case.
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const QByteArray ansi = TextToLocaleChars(c.text);
        // A non-zero key adds four bytes to the length. The text "x" with the all-ones key gives
        // length 5 and payload 78, while "no key" keeps its own length of 6.
        const int prefix = c.key ? 4 : 0;
        const QByteArray expected =
            "9 " + QByteArray::number(ansi.size() + prefix) + " 77 4294967295 " + ansi.toHex();
        EXPECT_EQ(out[i], expected) << "key " << c.key;
    }
}

TEST(SrvComBase, LowHalfZeroAddsPrefixButLeavesBytesPlain)
{
    TSrvComBase com;
    com.SetSessionHash(0x0000000500000000ull);
    const QByteArray packet = com.GetTCPPacket(1, u"abc"_s, 0, 0);
    // Header, prefix and text: 13 + 4 + 3 = 20 bytes, so the prefix lies at offsets 13 to 16.
    ASSERT_EQ(packet.size(), 13 + 4 + 3);
    EXPECT_EQ(packet.right(3), "abc");
    // The value 255 must not occur among the prefix bytes.
    for (int i = 13; i < 17; ++i)
        EXPECT_NE(static_cast<uint8_t>(packet[i]), 255);
}

TEST(SrvComBase, EmptyTextHasNoPrefixEvenWhileHashed)
{
    TSrvComBase com;
    com.SetSessionHash(123456789);
    // Type 6, length 0, id 5, error 0: the bare header, although a key is set.
    EXPECT_EQ(com.GetTCPPacket(6, u""_s, 5, 0), QByteArray::fromHex("06000000000000000500000000"));
    QByteArray empty;
    // Decoding mirrors this: an empty payload is accepted and not taken for one with a missing
    // prefix.
    EXPECT_TRUE(com.DecodeData(empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(SrvComBase, DecodesWhatTheSimulatorScrambles)
{
    const uint64_t key = 6491117354896417759ull;
    // The simulator encodes texts of 0 to 6 characters; the short raw payloads are made by hand.
    const QString script = simPrelude() + uR"(
c = framing.SessionCipher(); c.set_key(int(sys.argv[2]))
for n in range(7):
    print(c.encode(ansi.to_bytes('ščřžýáí'[:n])).hex())
)"_s;
    const QList<QByteArray> lines =
        pythonOutput(script, {SimServer::sourceDir(), QString::number(key)}).split('\n');
    // Asks for at least seven lines because a closing newline leaves an empty element at the end.
    ASSERT_GE(lines.size(), 7);
    TSrvComBase com;
    com.SetSessionHash(key);
    for (int n = 0; n < 7; ++n) {
        QByteArray data = QByteArray::fromHex(lines[n]);
        // In place, inside a read buffer between other bytes, which stay as they are.
        QByteArray buffer = "head" + data + "tail";
        qsizetype offset = -1;
        // Must run before DecodeData, which shortens data: here data.size() is still the scrambled
        // length. The offset returned says where the text starts within the payload.
        ASSERT_TRUE(com.DecodeInPlace(buffer.data() + 4, data.size(), offset)) << n;
        ASSERT_TRUE(com.DecodeData(data)) << n;
        EXPECT_EQ(LocaleCharsToText(data.constData(), data.size()), u"ščřžýáí"_s.left(n)) << n;
        // Both ways of decoding must agree; data now holds just the text, so its size is the text
        // length.
        EXPECT_EQ(buffer.mid(4 + offset, data.size()), data) << n;
        EXPECT_TRUE(buffer.startsWith("head") && buffer.endsWith("tail")) << n;
    }
    // A scrambled payload of 1 to 4 bytes cannot hold the prefix; 5 bytes give one byte.
    for (int size = 1; size <= 4; ++size) {
        QByteArray data(size, 'x');
        qsizetype offset = 0;
        EXPECT_FALSE(com.DecodeInPlace(data.data(), data.size(), offset)) << size;
        EXPECT_FALSE(com.DecodeData(data)) << size;
    }
    // Four prefix bytes and one text byte; the content is arbitrary, as just the resulting size is
    // checked.
    QByteArray five(5, 'x');
    EXPECT_TRUE(com.DecodeData(five));
    EXPECT_EQ(five.size(), 1);
}

TEST(SrvComBase, OldFormIsPlainAndCountsCharacters)
{
    TSrvComBase com;
    com.SetSessionHash(6491117354896417759ull);
    // The key set above has no effect on this form: there is no prefix, and the text goes out as
    // 61 62 80, where 80 is the euro sign in the code page.
    const QByteArray packet = com.GetTCPPacketOld(3, u"ab€"_s, uint32_t{7}, 2);
    EXPECT_EQ(packet, QByteArray::fromHex("03"
                                          "00000003"
                                          "00000007"
                                          "00000002"
                                          "616280"));
    // A character outside the code page is still one character and one byte ("?").
    EXPECT_EQ(com.GetTCPPacketOld(3, u"a\u4e2d"_s, quintptr{1}, 0).mid(1, 4),
              QByteArray::fromHex("00000002"));
    EXPECT_EQ(com.GetTCPPacketPrnDatOld(5, u"P"_s),
              QByteArray::fromHex("0500000001000000000000000050"));
    // The normal printer form is scrambled like any other packet.
    const QByteArray prn = com.GetTCPPacketPrnDat(5, u"P"_s);
    // Skips the type byte and compares the rest of the header: the length is 5, the four-byte
    // prefix plus one character, with id and error zero.
    EXPECT_EQ(prn.mid(1, 12), QByteArray::fromHex("000000050000000000000000"));
}
