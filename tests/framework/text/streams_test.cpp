/*
 * Exercises stream helpers that read up to a separator, in blocks or by quoted line, and those
 * that skip a preamble, write, or patch one byte. Nearly everything runs on an in-memory buffer
 * whose position carries over from one call to the next, so the calls inside a test depend on
 * their order. The read block size is shared by the whole process, so a test that alters it first
 * takes a guard from saveSetting. Expected splits of random text come from Python, and a failed
 * write is expected as an ExceptionStreamError unless a compatibility code is set.
 */
#include "framework/text/streams.h"

#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A read-write buffer over a copy of the bytes, at position 0.
struct MemStream
{
    explicit MemStream(const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::ReadWrite)
        : data(bytes)
    {
        // QBuffer keeps a pointer to the array, so whatever a test writes can be read back from
        // data.
        buffer.setBuffer(&data);
        buffer.open(mode);
    }
    // Declared before the buffer: members are destroyed in reverse order, so the array outlives
    // the device that points to it.
    QByteArray data;
    QBuffer buffer;
};

} // namespace

TEST(Streams, BlockSizeChangesOnlyToPositiveValues)
{
    EXPECT_EQ(StreamReadBlockSize(), 128);
    // The guard needs a name to live until the end of the test; the first expectation relies on
    // 128 being in force whichever tests ran earlier.
    const auto keep = saveSetting(StreamReadBlockSize, SetStreamReadBlockSize);
    // The setter hands back its argument even when it refuses it: 0 and -3 are returned, yet the
    // block size stays 128.
    EXPECT_EQ(SetStreamReadBlockSize(0), 0);
    EXPECT_EQ(SetStreamReadBlockSize(-3), -3);
    EXPECT_EQ(StreamReadBlockSize(), 128);
    EXPECT_EQ(SetStreamReadBlockSize(16), 16);
    EXPECT_EQ(StreamReadBlockSize(), 16);
}

TEST(Streams, SeparatorSplitAcrossBlocksIsFound)
{
    // With blocks of 128 bytes, the CR at offset 127 ends the first block and the LF at 128 starts
    // the second, so a search within single blocks would miss the pair.
    MemStream s(QByteArray(127, 'a') + "\r\nnext");
    QByteArray line = "old";
    bool found = false, atEnd = true;
    ReadStreamUntil(&s.buffer, "\r\n", line, found, atEnd, 11);
    EXPECT_EQ(line, QByteArray(127, 'a'));
    EXPECT_TRUE(found);
    EXPECT_FALSE(atEnd);
    // 127 bytes of line plus the two of the separator: the next call starts right at "next".
    EXPECT_EQ(s.buffer.pos(), 129);

    // No separator follows, so the rest of the stream comes back as a line, with found false and
    // atEnd true.
    ReadStreamUntil(&s.buffer, "\r\n", line, found, atEnd, 11);
    EXPECT_EQ(line, QByteArray("next"));
    EXPECT_FALSE(found);
    EXPECT_TRUE(atEnd);
}

// Reading every line with flags 11 (or 10, keeping separators) gives Python's split, whatever
// the block size.
TEST(Streams, LinesMatchPythonSplitForAnyBlockSize)
{
    // The pieces may themselves hold a lone CR, a lone LF or a whole CRLF, which gives empty lines
    // and near misses. The fixed seed keeps the text the same from run to run.
    const QByteArray text =
        pythonOutput(u"import random, sys\nrandom.seed(3)\n"
                     u"parts = [''.join(random.choice('ab\\r\\n') for _ in "
                     u"range(random.randint(0, 9))) for _ in range(300)]\n"
                     u"sys.stdout.buffer.write('\\r\\n'.join(parts).encode())"_s);
    // Hex output keeps a CR or LF inside a line from being taken for the break that print adds.
    QByteArray hexLines =
        pythonOutput(u"import sys\nfor p in sys.stdin.buffer.read().split(b'\\r\\n'):\n"
                     u"    print(p.hex())"_s,
                     {}, text);
    hexLines.chop(1); // the last line's break; empty lines in between count
    const QList<QByteArray> expected = hexLines.split('\n');
    // With a block of 1 every separator is cut in two; 2, 3 and 7 move the cut around, and 128 is
    // the default.
    for (int block : {1, 2, 3, 7, 128}) {
        const auto keep = saveSetting(StreamReadBlockSize, SetStreamReadBlockSize);
        SetStreamReadBlockSize(block);
        MemStream s(text);
        QList<QByteArray> lines, kept;
        bool found = true, atEnd = false;
        // The line is appended before found is tested again, so the unterminated rest counts too:
        // n separators give n + 1 lines, as in Python, even if the last one is empty.
        while (found) {
            QByteArray line;
            ReadStreamUntil(&s.buffer, "\r\n", line, found, atEnd, 11);
            lines.append(line.toHex());
        }
        EXPECT_TRUE(atEnd);
        EXPECT_EQ(lines, expected) << "block " << block;

        // Flags 10 lack bit 0, so each line keeps its separator and joining the lines must restore
        // the text byte for byte.
        s.buffer.seek(0);
        QByteArray joined;
        found = true;
        while (found) {
            QByteArray line;
            ReadStreamUntil(&s.buffer, "\r\n", line, found, atEnd, 10);
            joined += line;
        }
        EXPECT_EQ(joined, text) << "block " << block;
    }
}

TEST(Streams, ReadUntilFlagsLimitsAndStart)
{
    bool found = false, atEnd = false;
    QByteArray data = "x";
    {
        // Bit 0 without bit 3 leaves the position at the separator; data is appended to.
        MemStream s("one;two");
        ReadStreamUntil(&s.buffer, ";", data, found, atEnd, 1);
        EXPECT_EQ(data, QByteArray("xone"));
        EXPECT_EQ(s.buffer.pos(), 3);
    }
    {
        MemStream s("abcENDdef");
        // Bit 1 replaces the "xone" left in data, bit 2 lets "end" match "END", and without bit 0
        // the separator stays in the result.
        ReadStreamUntil(&s.buffer, "end", data, found, atEnd, 2 | 4);
        EXPECT_EQ(data, QByteArray("abcEND"));
        EXPECT_TRUE(found);
        // The last argument moves back to offset 0. Without bit 2 the case must match, so "end" is
        // not found and the whole text is returned.
        ReadStreamUntil(&s.buffer, "end", data, found, atEnd, 2, -1, 0);
        EXPECT_FALSE(found);
        EXPECT_EQ(data, QByteArray("abcENDdef"));
    }
    {
        MemStream s("0123456789;");
        // At most 4 bytes from offset 2: reading stops at offset 6, short of the separator at 10,
        // so both found and atEnd are false.
        ReadStreamUntil(&s.buffer, ";", data, found, atEnd, 2, 4, 2);
        EXPECT_EQ(data, QByteArray("2345"));
        EXPECT_FALSE(found);
        EXPECT_FALSE(atEnd);
        EXPECT_EQ(s.buffer.pos(), 6);
    }
}

TEST(Streams, ReadsBlocksAndRest)
{
    MemStream s("0123456789");
    QByteArray data = "x";
    // The final false appends to the "x" already there instead of replacing it.
    EXPECT_TRUE(ReadStreamBlock(&s.buffer, data, 4, -1, false));
    EXPECT_EQ(data, QByteArray("x0123"));
    // The fourth argument is an end offset: from position 4 up to 6 there are two bytes of the
    // four wanted. They are delivered, but the result is false.
    EXPECT_FALSE(ReadStreamBlock(&s.buffer, data, 4, 6, true, true));
    EXPECT_EQ(data, QByteArray("45"));
    EXPECT_FALSE(ReadStreamBlock(&s.buffer, data, 4, 6));
    EXPECT_TRUE(data.isEmpty());
    // Getting 4 bytes of 100 still counts as success here; the next call finds nothing left and
    // returns false.
    EXPECT_TRUE(ReadStreamBlock(&s.buffer, data, 100));
    EXPECT_EQ(data, QByteArray("6789"));
    EXPECT_FALSE(ReadStreamBlock(&s.buffer, data, 100));

    // A count of 0 reads everything from offset 3 on.
    EXPECT_TRUE(ReadStreamAnsi(&s.buffer, data, 0, 3));
    EXPECT_EQ(data, QByteArray("3456789"));
    // At the end of the stream an empty result is a success, whereas two bytes of the five wanted,
    // from offset 8, are delivered with false.
    EXPECT_TRUE(ReadStreamAnsi(&s.buffer, data, 5));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(ReadStreamAnsi(&s.buffer, data, 5, 8));
    EXPECT_EQ(data, QByteArray("89"));

    // Bytes in Windows-1250: F8 is ř, ED is í and 9A is š.
    MemStream ansi("P\xF8\xEDli\x9A");
    QString text;
    EXPECT_TRUE(ReadStreamText(&ansi.buffer, text));
    EXPECT_EQ(text, u"Příliš"_s);
}

TEST(Streams, QuotedLinesSpanSeparators)
{
    // A separator ends the line after an even count of qualifiers. The first CRLF follows one
    // quote, so the line runs on to the next CRLF, after two; the third line has four.
    MemStream s("a,\"b\r\nc\",d\r\nplain\r\n\"\"\"q\"\r\nlast");
    QByteArray line;
    bool found = false;
    EXPECT_TRUE(ReadQuotedLine(&s.buffer, line, "\r\n", found, "\""));
    EXPECT_EQ(line, QByteArray("a,\"b\r\nc\",d"));
    EXPECT_TRUE(found);
    EXPECT_TRUE(ReadQuotedLineDQ(&s.buffer, line));
    EXPECT_EQ(line, QByteArray("plain"));
    EXPECT_TRUE(ReadQuotedLineDQ(&s.buffer, line));
    EXPECT_EQ(line, QByteArray("\"\"\"q\""));
    EXPECT_TRUE(ReadQuotedLine(&s.buffer, line, "\r\n", found, "\""));
    // The last line lacks a separator: the call still succeeds, and only found tells the
    // difference.
    EXPECT_EQ(line, QByteArray("last"));
    EXPECT_FALSE(found);
    EXPECT_FALSE(ReadQuotedLineDQ(&s.buffer, line));
    EXPECT_TRUE(line.isEmpty());

    // The single quote is never closed, so both breaks are swallowed and the whole rest is
    // returned with false.
    MemStream open("x\"open\r\nstill\r\n");
    EXPECT_FALSE(ReadQuotedLine(&open.buffer, line, "\r\n", found, "\""));
    EXPECT_EQ(line, QByteArray("x\"open\r\nstill\r\n"));

    // A two-byte qualifier, counted at every position.
    MemStream multi("<<a;b<<;c");
    // The first semicolon comes after one "<<" and is kept; the second comes after two and ends
    // the line.
    EXPECT_TRUE(ReadQuotedLine(&multi.buffer, line, ";", found, "<<"));
    EXPECT_EQ(line, QByteArray("<<a;b<<"));

    MemStream text("\"P\xF8\xED\nli\x9A\"\nz");
    QString decoded;
    EXPECT_TRUE(ReadQuotedLineFromStream(&text.buffer, decoded, u"\n"));
    EXPECT_EQ(decoded, u"\"Pří\nliš\""_s);
}

TEST(Streams, BinaryTestKeepsPosition)
{
    const auto keep = saveSetting(StreamReadBlockSize, SetStreamReadBlockSize);
    SetStreamReadBlockSize(16);
    // Tab, CR, LF and the byte FF pass as text, while 1A below makes the data binary.
    MemStream text(QByteArray(200, 'a') + "\t\r\n\xFF");
    text.buffer.seek(5);
    EXPECT_FALSE(StreamHasBinaryData(&text.buffer));
    EXPECT_EQ(text.buffer.pos(), 5);
    MemStream binary(QByteArray(200, 'a') + QByteArray(1, '\x1A'));
    // The 1A lies at offset 200, one past the position, so the check has to read beyond 199 and
    // then go back.
    binary.buffer.seek(199);
    EXPECT_TRUE(StreamHasBinaryData(&binary.buffer));
    EXPECT_EQ(binary.buffer.pos(), 199);
}

TEST(Streams, SkipsOnlyAMatchingPreamble)
{
    struct Case
    {
        const char *name;
        // The literals are split after the last escape, because a hex escape would take the
        // following a, b and c as more digits.
        QByteArray bytes;
        // Null asks for the encoding to be detected from the bytes.
        const TEncoding *encoding;
        qint64 expected;
    } cases[] = {
        {"utf8 given",
         "xx\xEF\xBB\xBF"
         "abc",
         TEncoding::UTF8(), 5},
        {"utf8 detected",
         "xx\xEF\xBB\xBF"
         "abc",
         nullptr, 5},
        {"utf16le detected",
         "xx\xFF\xFE"
         "a",
         nullptr, 4},
        {"other encoding",
         "xx\xEF\xBB\xBF"
         "abc",
         TEncoding::Unicode(), 2},
        {"no preamble", "xxabc", nullptr, 2},
        {"short", "xx\xEF", TEncoding::UTF8(), 2},
    };
    for (const Case &c : cases) {
        MemStream s(c.bytes);
        // The preamble is looked for at the current position, not at the start of the stream:
        // three UTF-8 bytes move 2 to 5, two UTF-16 bytes move it to 4, and a mismatch leaves it
        // at 2.
        s.buffer.seek(2);
        SkipStreamPreamble(&s.buffer, c.encoding);
        EXPECT_EQ(s.buffer.pos(), c.expected) << c.name;
    }
}

TEST(Streams, WritersRaiseTheWriteError)
{
    MemStream s("");
    EXPECT_TRUE(WriteStreamBytes(&s.buffer, {}));
    EXPECT_TRUE(WriteStreamAnsi(&s.buffer, "ab"));
    EXPECT_TRUE(WriteStreamText(&s.buffer, u"č"));
    // Offset 0 is overwritten: "ab" and č, which is E8 in Windows-1250, become "Zb" and E8.
    EXPECT_TRUE(WriteStreamByte(&s.buffer, 'Z', 0));
    EXPECT_EQ(s.data, QByteArray("Zb\xE8"));

    MemStream readOnly("abc", QIODevice::ReadOnly);
    try {
        WriteStreamAnsi(&readOnly.buffer, "x");
        FAIL() << "no exception";
    } catch (const ExceptionStreamError &e) {
        EXPECT_EQ(e.message(), u"Nastala chyba při zápisu dat"_s);
    }

    // A full disk.
    QFile full(u"/dev/full"_s);
    // Linux lets this device be opened but fails writes with "no space left". QFile buffers small
    // writes, so the error may show only once the data is flushed.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    try {
        WriteStreamText(&full, u"data");
        FAIL() << "no exception";
    } catch (const ExceptionStreamError &e) {
        EXPECT_EQ(e.message(),
                  u"Nastala chyba při zápisu dat (nedostatek místa, disk chráněn proti zápisu)"_s);
    }

    // The buffer was never opened, so moving to offset 3 fails before any byte is written, which
    // selects the message with "(seek)".
    QBuffer closed;
    try {
        WriteStreamByte(&closed, 1, 3);
        FAIL() << "no exception";
    } catch (const ExceptionStreamError &e) {
        EXPECT_EQ(e.message(), u"Nastala chyba při zápisu dat (seek)"_s);
    }

    // Set up before the code is switched on, so that later tests get exceptions again. With the
    // code set, the same two failures return false.
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    SetCompatibilityCodes(u"3f", 0);
    EXPECT_FALSE(WriteStreamBytes(&full, "x"));
    EXPECT_FALSE(WriteStreamByte(&closed, 1, 3));
}

TEST(Streams, PatchesOneByteOnlyWhenChanged)
{
    MemStream s("\x10\x20\x30");
    // The arguments are offset, new value, bit number and bit state. Bit 8 touches no bit, so 41
    // is stored as it is.
    EXPECT_TRUE(PatchStreamByte(&s.buffer, 1, 0x41, 8, false));
    // 256 does not fit a byte and keeps the present one; setting bit 0 turns 30 into 31.
    EXPECT_TRUE(PatchStreamByte(&s.buffer, 2, 256, 0, true));
    // The value is stored first and the bit applied to it: FF with bit 7 cleared is 7F.
    EXPECT_TRUE(PatchStreamByte(&s.buffer, 0, 0xFF, 7, false));
    EXPECT_EQ(s.data, QByteArray("\x7F\x41\x31"));
    // Offsets 3 and -1 lie outside the three bytes; the result is false, not an exception.
    EXPECT_FALSE(PatchStreamByte(&s.buffer, 3, 0, 8, false));
    EXPECT_FALSE(PatchStreamByte(&s.buffer, -1, 0, 8, false));

    // Nothing changes, so nothing is written to the read-only stream (no exception).
    MemStream readOnly("\x41", QIODevice::ReadOnly);
    EXPECT_FALSE(PatchStreamByte(&readOnly.buffer, 0, 0x41, 0, true));
    // -1 keeps the byte and bit 8 changes none, so there is nothing to write.
    EXPECT_FALSE(PatchStreamByte(&readOnly.buffer, 0, -1, 8, true));
    EXPECT_THROW(PatchStreamByte(&readOnly.buffer, 0, 0x42, 8, true), ExceptionStreamError);
}
