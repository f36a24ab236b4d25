/*
 * Compares the digest, Base64 and checksum routines with Python's standard library, or with a
 * bitwise calculation for CRC-64. Most tests take one shared set of byte samples, send it to a
 * single Python run as hex lines and compare the answers by index, so both sides must keep the
 * same order and count. Text variants are checked separately because their result depends on the
 * encoding: Windows-1250 bytes for Base64 and CRC-32, UTF-16 for the password hash.
 */
#include "framework/text/hashing.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Inputs that cover the empty case, short tails, every byte value and lengths around the
// eight-byte steps and the 76-character lines.
QList<QByteArray> sampleInputs()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QByteArray longer;
    // The factor 131 is odd, so the low byte runs through all 256 values before repeating: 7, 138,
    // 13 and so on.
    for (int i = 0; i < 5000; ++i)
        longer.append(char((i * 131 + 7) & 0xFF));
    // 57 bytes encode to exactly one 76-character Base64 line, 58 spill into a second and 114 fill
    // exactly two. The 15-byte sample is one eight-byte step plus a tail of seven.
    return {QByteArray(),
            QByteArray("a"),
            QByteArray("123456789"),
            all,
            QByteArray(57, 'x'),
            QByteArray(58, 'y'),
            QByteArray(114, 'z'),
            longer.left(15),
            longer};
}

// One line of Python output per sample input, computed by `expr` over the bytes `b`.
QList<QByteArray> pythonPerInput(const QString &imports, const QString &expr)
{
    // Hex keeps zero bytes and line feeds from disturbing the one-line-per-sample layout. The
    // empty sample becomes an empty line.
    QByteArray input;
    for (const QByteArray &s : sampleInputs())
        input += s.toHex() + '\n';
    // Only the piece after the last line feed is cut off; stripping the input would also lose the
    // empty first sample. The imports text stands at the top level of the script, so it can define
    // functions as well.
    const QString script = imports +
                           u"\nimport sys\nfor line in sys.stdin.read().split('\\n')[:-1]:\n"
                           u"    b = bytes.fromhex(line)\n    print("_s +
                           expr + u")"_s;
    // The output is not trimmed, because the answer for the empty sample may itself be an empty
    // line. Only the piece after the final line feed is removed.
    QList<QByteArray> lines = pythonOutput(script, {}, input).split('\n');
    lines.removeLast();
    return lines;
}

} // namespace

TEST(Hashing, DigestsMatchHashlib)
{
    const QList<QByteArray> inputs = sampleInputs();
    const QList<QByteArray> md5 =
        pythonPerInput(u"import hashlib"_s, u"hashlib.md5(b).hexdigest()"_s);
    const QList<QByteArray> sha1 =
        pythonPerInput(u"import hashlib"_s, u"hashlib.sha1(b).hexdigest()"_s);
    // The loop indexes these lists by sample, so a short answer from Python has to end the test
    // here.
    ASSERT_EQ(md5.size(), inputs.size());
    ASSERT_EQ(sha1.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString m = QString::fromLatin1(md5[i]);
        EXPECT_EQ(HashBytesHex(inputs[i], hbkMD5, true), m) << i;
        EXPECT_EQ(HashBytesHex(inputs[i], hbkMD5, false), m.toUpper()) << i;
        EXPECT_EQ(HashBytesHex(inputs[i], hbkSHA1, false), QString::fromLatin1(sha1[i]).toUpper())
            << i;
    }
}

TEST(Hashing, OtherDigestKindGivesBytesAsAnsiText)
{
    // Kinds 0 and 3 select no digest: the bytes come back decoded as Windows-1250, where 9A is š.
    EXPECT_EQ(HashBytesHex(QByteArray("a\x9A"), 0), u"aš"_s);
    EXPECT_EQ(HashBytesHex(QByteArray("abc"), 3, true), u"abc"_s);
}

// Python's encodebytes writes LF after each 76-character line, the last one included; ours
// separates lines by CR LF.
TEST(Hashing, Base64MatchesPythonWithCrLfLines)
{
    const QList<QByteArray> inputs = sampleInputs();
    // The result is printed as hex because its own line feeds would otherwise split one answer
    // over several lines.
    const QList<QByteArray> expected =
        pythonPerInput(u"import base64"_s, u"base64.encodebytes(b).hex()"_s);
    ASSERT_EQ(expected.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        QByteArray want = QByteArray::fromHex(expected[i]);
        // The empty sample has no line feed to remove. Chopping has to come before the
        // replacement, so that only separators between lines become CR LF.
        if (want.endsWith('\n'))
            want.chop(1);
        want.replace("\n", "\r\n");
        const QByteArray got = EncodeBase64Bytes(inputs[i]);
        EXPECT_EQ(got, want) << i;
        EXPECT_EQ(DecodeBase64Bytes(got), inputs[i]) << i;
    }
}

TEST(Hashing, Base64DecoderIgnoresBreaksAndStrayCharacters)
{
    EXPECT_EQ(DecodeBase64Bytes("YWJj\r\nZGVm"), QByteArray("abcdef"));
    // The blank falls inside a group of four characters, so the decoder has to skip it without
    // losing its place in the group: YWJj is "abc" and ZA== is "d".
    EXPECT_EQ(DecodeBase64Bytes("YW Jj\nZA=="), QByteArray("abcd"));
    EXPECT_EQ(DecodeBase64Bytes(""), QByteArray());
}

TEST(Hashing, Base64OfTextGoesThroughAnsiBytes)
{
    // "č" is the byte E8 in Windows-1250.
    EXPECT_EQ(EncodeBase64Text(u"č"_s), u"6A=="_s);
    // The 120 characters take one byte each in Windows-1250 and encode to 160 characters, enough
    // for three lines.
    const QString text = u"Příliš žluťoučký kůň úpěl ďábelské ódy, "_s.repeated(3);
    const QString encoded = EncodeBase64Text(text);
    EXPECT_TRUE(encoded.contains(u"\r\n"_s));
    EXPECT_EQ(DecodeBase64Text(encoded), text);
}

TEST(Hashing, SaltedPasswordHashMatchesHashlibOverSaltAndUtf16)
{
    EXPECT_EQ(SaltedPasswordHash(QString()), QString());
    // SaltedPasswordHash takes no salt argument, so this text has to equal the salt it applies.
    // The script puts the first 16 bytes before the password and the other 16 after it.
    const QString salt = u"3f7a1c0e9b2d4865a0c7e31f5b9d2648c1e0a7f39b5d0e2c4a6f8b1d3e5c7092"_s;
    // The last password lies outside the basic plane and so takes a surrogate pair, four bytes in
    // UTF-16.
    for (const QString &password : {u"a"_s, u"heslo123"_s, u"Žluťoučký kůň"_s, u"\U0001F600"_s}) {
        const QByteArray expected =
            pythonOutput(u"import hashlib, sys\ns = bytes.fromhex(sys.argv[1])\n"
                         u"p = sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le')\n"
                         u"print(hashlib.md5(s[:16] + p + s[16:]).hexdigest(), end='')"_s,
                         {salt}, password.toUtf8());
        const QString got = SaltedPasswordHash(password);
        EXPECT_EQ(got, QString::fromLatin1(expected)) << password.toStdString();
        EXPECT_EQ(got.size(), 32);
    }
}

TEST(Hashing, Crc32MatchesZlib)
{
    const QList<QByteArray> inputs = sampleInputs();
    const QList<QByteArray> expected = pythonPerInput(u"import zlib"_s, u"zlib.crc32(b)"_s);
    ASSERT_EQ(expected.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(CRC32OfBytes(inputs[i]), expected[i].toUInt()) << i;
        // The samples contain zero bytes, so the whole array must be counted rather than the part
        // before the first zero.
        EXPECT_EQ(CRC32OfAnsiString(inputs[i]), expected[i].toUInt()) << i;
    }
}

TEST(Hashing, Crc32OfTextUsesWindows1250Bytes)
{
    const QString text = u"Kč 1 250,00 – žluťoučký"_s;
    // Python decodes the raw input bytes itself, so the locale has no influence on the text.
    const QByteArray expected = pythonOutput(
        u"import zlib, sys\nt = sys.stdin.buffer.read().decode('utf-8')\n"
        u"print(zlib.crc32(t.encode('cp1250')), zlib.crc32(t.replace(' ', '').encode('cp1250')))"_s,
        {}, text.toUtf8());
    const QList<QByteArray> parts = expected.trimmed().split(' ');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(CRC32OfText(text), parts[0].toUInt());
    EXPECT_EQ(CRC32OfTextNoSpace(text), parts[1].toUInt());
    EXPECT_EQ(CRC32OfText(QString()), 0u);
}

TEST(Hashing, Crc32NoSpaceSkipsOnlyTabLineBreaksAndBlanks)
{
    // Both sides reduce to the bytes of "abc", whether the skipped characters lead, trail or stand
    // between letters.
    EXPECT_EQ(CRC32OfTextNoSpace(u" a\tb\r\nc \n"_s), CRC32OfText(u"abc"_s));
    EXPECT_EQ(CRC32OfTextNoSpace(u"a b"_s), CRC32OfTextNoSpace(u"ab"_s));
    // Other control characters and the no-break space still count.
    EXPECT_NE(CRC32OfTextNoSpace(u"a\vb"_s), CRC32OfText(u"ab"_s));
    EXPECT_NE(CRC32OfTextNoSpace(u"a\u00A0b"_s), CRC32OfText(u"ab"_s));
    EXPECT_EQ(CRC32OfTextNoSpace(u" \t\r\n"_s), 0u);
    EXPECT_EQ(CRC32OfTextNoSpace(QString()), 0u);
}

TEST(Hashing, Crc32OfStreamReadsWholeStreamFromStart)
{
    QByteArray data;
    for (int i = 0; i < 40000; ++i)
        data.append(char(i * 7));
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Leaves the position in the middle, so the checksums agree only if the function goes back to
    // the start.
    buffer.seek(12345);
    EXPECT_EQ(CRC32OfStream(&buffer), CRC32OfBytes(data));
    EXPECT_EQ(CRC32OfStream(nullptr), 0u);
}

// The published check value of CRC-64/WE, and an independent bit-by-bit computation.
TEST(Hashing, Crc64IsTheWeVariant)
{
    EXPECT_EQ(uint64_t(CRC64OfText(u"123456789"_s)), 0x62EC59E3F1A4F00Aull);
    EXPECT_EQ(CRC64OfText(QString()), 0);
    // The register starts as all ones and is inverted at the end, so with no bytes the two cancel
    // to zero.
    EXPECT_EQ(CRC64OfBytes(QByteArray()), 0);
    const QList<QByteArray> inputs = sampleInputs();
    // Each byte enters at the top of the register, which then shifts left eight times. Python
    // integers have no fixed width, so the mask keeps the value to 64 bits.
    const QList<QByteArray> expected =
        pythonPerInput(u"def crc64(b):\n"
                       u"    c = (1 << 64) - 1\n"
                       u"    for x in b:\n"
                       u"        c ^= x << 56\n"
                       u"        for _ in range(8):\n"
                       u"            c = ((c << 1) ^ 0x42F0E1EBA9EA3693) if c >> 63 else c << 1\n"
                       u"            c &= (1 << 64) - 1\n"
                       u"    return c ^ ((1 << 64) - 1)"_s,
                       u"crc64(b)"_s);
    ASSERT_EQ(expected.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(uint64_t(CRC64OfBytes(inputs[i])), expected[i].toULongLong()) << i;
}
