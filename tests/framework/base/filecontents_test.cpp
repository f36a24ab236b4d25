/*
 * Checks loading files into bytes or text and saving them back, with byte order marks detected,
 * cut, added or converted on the way. Python's codecs supply most of the expected encodings, so
 * the conversions are compared with an independent implementation. Without a mark or a told
 * encoding, bytes are taken as code page 1250. Loading answers 0 on success and 2 for a missing
 * file, saving answers 0 or -1, and output variables are often filled with "stale" first to show
 * that they are really reset.
 */
#include "framework/base/filecontents.h"

#include "framework/text/encodings.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every letter here exists in code page 1250, so the text survives a round trip through each
// encoding used below.
const QString sample = u"Příliš žluťoučký kůň"_s;

// The sample encoded by Python's codecs, by codec name.
QByteArray encodedByPython(const QString &codec)
{
    // Kept for the whole run, so Python starts once for a codec however many tests ask for it.
    static QJsonObject cache;
    if (!cache.contains(codec)) {
        // Hex digits pass safely through the trimming of print's newline; raw encoded bytes could
        // themselves end in a whitespace byte.
        const QByteArray hex =
            pythonOutput(u"import sys; print(sys.stdin.read().encode(sys.argv[1]).hex())"_s,
                         {codec}, sample.toUtf8());
        cache.insert(codec, QString::fromLatin1(hex.trimmed()));
    }
    return QByteArray::fromHex(cache.value(codec).toString().toLatin1());
}

} // namespace

TEST(FileContents, ByteOrderMarksAreDetectedAndCutOnRequest)
{
    struct Case
    {
        // The names with a fixed byte order make Python write no mark, so the test puts it in
        // front itself.
        QString codec; // the file as Python writes it
        QByteArray mark;
        int codePage;
    };
    // The last row has no mark, so detection must fall back to code page 1250.
    const Case cases[] = {
        {u"utf-8"_s, QByteArray("\xEF\xBB\xBF"), 65001},
        {u"utf-16-le"_s, QByteArray("\xFF\xFE"), 1200},
        {u"utf-16-be"_s, QByteArray("\xFE\xFF"), 1201},
        {u"cp1250"_s, QByteArray(), 1250},
    };
    ScratchDir scratch;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec.toStdString());
        const QString name = scratch.filePath(c.codec);
        const QByteArray body = encodedByPython(c.codec);
        writeFile(name, c.mark + body);

        QByteArray bytes;
        const TEncoding *src = nullptr;
        // Count -1 from offset 0 asks for the whole file, and the final true cuts the mark. The
        // source encoding is reported even though nothing is converted.
        EXPECT_EQ(LoadFileBytes(name, bytes, src, -1, 0, true), 0);
        ASSERT_NE(src, nullptr);
        EXPECT_EQ(src->CodePage(), c.codePage);
        EXPECT_EQ(bytes, body);
        EXPECT_EQ(LoadFileBytes(name, bytes, src, -1, 0, false), 0);
        EXPECT_EQ(bytes, c.mark + body);

        // Converted to UTF-8, as Python's codecs do it; the target's mark unless cut.
        EXPECT_EQ(LoadFileBytes(name, bytes, src, -1, 0, false, TEncoding::UTF8()), 0);
        // Python's utf-8-sig puts the mark before the text. It is expected for the cp1250 file
        // too, which had no mark of its own.
        EXPECT_EQ(bytes, encodedByPython(u"utf-8-sig"_s));
        EXPECT_EQ(LoadFileBytes(name, bytes, src, -1, 0, true, TEncoding::UTF8()), 0);
        EXPECT_EQ(bytes, encodedByPython(u"utf-8"_s));

        QString text;
        EXPECT_EQ(LoadFileToStringEnc(name, text, true, -1, 0, TEncoding::Unicode()), 0);
        EXPECT_EQ(text, sample);
    }
}

TEST(FileContents, OffsetAndCountSelectBytes)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"ten.bin"_s);
    writeFile(name, "0123456789");
    struct Case
    {
        int64_t count, offset;
        QByteArray bytes;
    };
    // A count past the end is cut short: 100 from offset 5 gives the last five bytes. -1 reads to
    // the end, an offset at or beyond the end gives nothing but still succeeds, and a negative
    // offset reads from the start, so 2 at -4 gives "01".
    const Case cases[] = {
        {3, 5, "567"}, {100, 5, "56789"}, {-1, 0, "0123456789"}, {0, 0, ""},
        {-1, 10, ""},  {-1, 50, ""},      {12, 0, "0123456789"}, {2, -4, "01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " @ " << c.offset);
        QByteArray bytes = "stale";
        EXPECT_EQ(LoadFileToAnsiString(name, bytes, c.count, c.offset), 0);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// A large file is read in parts at once; every byte lands in its place, from an offset too.
TEST(FileContents, LargeFilesReadWhole)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"large.bin"_s);
    // Seven bytes over 40 MiB, so the size is no round multiple and the last part is a short one.
    QByteArray data(40 * 1024 * 1024 + 7, Qt::Uninitialized);
    // Neighbouring bytes differ, so data shifted by one place shows up: the values begin 0, 247,
    // 238.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) >> 5);
    writeFile(name, data);
    struct Case
    {
        int64_t count, offset;
    };
    for (const Case c : {Case{-1, 0}, Case{-1, 3}, Case{30 * 1024 * 1024 + 1, 5}}) {
        SCOPED_TRACE(testing::Message() << c.count << " @ " << c.offset);
        QByteArray bytes;
        EXPECT_EQ(LoadFileToAnsiString(name, bytes, c.count, c.offset), 0);
        // mid treats -1 as everything from the offset on, the same meaning the loader gives it.
        const QByteArray expected = data.mid(c.offset, c.count);
        EXPECT_EQ(bytes.size(), expected.size());
        // Compared as a bool, because EXPECT_EQ would print megabytes of data on a failure.
        EXPECT_TRUE(bytes == expected);
    }
}

TEST(FileContents, MissingFileGivesTwoAndNothing)
{
    ScratchDir scratch;
    QByteArray bytes = "stale";
    // Starts non-null to show that a failed load clears the source encoding too.
    const TEncoding *src = TEncoding::UTF8();
    EXPECT_EQ(LoadFileBytes(scratch.filePath(u"missing"_s), bytes, src), 2);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(src, nullptr);
    QString text = u"stale"_s;
    // A folder in place of a file gives the same answer as a missing file.
    EXPECT_EQ(LoadFileToString(scratch.path(), text), 2);
    EXPECT_TRUE(text.isEmpty());
}

TEST(FileContents, LoadFileToStringKeepsTheMarkAsAnsiCharacters)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"u8.txt"_s);
    // The literal is split because a hex escape takes in all hex digits after it, and the letter a
    // would be one of them.
    writeFile(name, "\xEF\xBB\xBF"
                    "a\x9A");
    QString text;
    EXPECT_EQ(LoadFileToString(name, text), 0);
    // In code page 1250 the mark's bytes EF BB BF read as ď»ż, and 9A is š.
    EXPECT_EQ(text, u"ď»żaš"_s);
}

TEST(FileContents, SaveWritesTheTargetMarkOnlyAtTheStartOfAFile)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"sub/dir/out.txt"_s);
    const QByteArray ansi = encodedByPython(u"cp1250"_s);
    const QByteArray utf8 = encodedByPython(u"utf-8"_s);
    const QByteArray mark("\xEF\xBB\xBF");

    // The bytes have no mark and no source encoding is told, so they are read as code page 1250.
    // The missing folders sub/dir are created on the way.
    EXPECT_EQ(SaveBytesToFile(ansi, name, false, TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(name), encodedByPython(u"utf-8-sig"_s));
    // Appending adds no second mark in the middle of the file.
    EXPECT_EQ(SaveBytesToFile(ansi, name, true, TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(name), mark + utf8 + utf8);
    // A new or empty file gets it also when appending.
    const QString fresh = scratch.filePath(u"fresh.txt"_s);
    EXPECT_EQ(SaveBytesToFile(ansi, fresh, true, TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(fresh), mark + utf8);
    writeFile(fresh, "");
    EXPECT_EQ(SaveBytesToFile(ansi, fresh, true, TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(fresh), mark + utf8);
    // Bytes that carry the mark already do not get it twice.
    EXPECT_EQ(SaveBytesToFile(mark + utf8, fresh, false, TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(fresh), mark + utf8);
    // A source with a mark is converted by it: UTF-16 in, UTF-8 out.
    EXPECT_EQ(SaveBytesToFile(QByteArray("\xFF\xFE") + encodedByPython(u"utf-16-le"_s), fresh,
                              false, TEncoding::UTF8()),
              0);
    EXPECT_EQ(readFile(fresh), mark + utf8);
    // Told source encoding wins over detection.
    EXPECT_EQ(SaveBytesToFile(utf8, fresh, false, TEncoding::ANSI(), TEncoding::UTF8()), 0);
    EXPECT_EQ(readFile(fresh), ansi);
}

TEST(FileContents, SaveStringAppendsOrReplaces)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"s.txt"_s);
    // Appending to a missing file creates it, and text is written in code page 1250 without a
    // mark.
    EXPECT_EQ(SaveStringToFile(sample, name, true), 0);
    EXPECT_EQ(readFile(name), encodedByPython(u"cp1250"_s));
    EXPECT_EQ(SaveStringToFile(u"+", name, true), 0);
    EXPECT_EQ(readFile(name), encodedByPython(u"cp1250"_s) + '+');
    EXPECT_EQ(SaveStringToFile(u"new", name, false), 0);
    EXPECT_EQ(readFile(name), QByteArray("new"));
    EXPECT_EQ(SaveAnsiStringToFile("\x9A", name, true), 0);
    EXPECT_EQ(SaveBytesToFileRaw("\xFF\xFE", name, true), 0);
    // Both byte-wise calls append unchanged, even FF FE, which looks like a UTF-16 mark.
    EXPECT_EQ(readFile(name), QByteArray("new\x9A\xFF\xFE"));
}

TEST(FileContents, SaveFailsWithMinusOne)
{
    ScratchDir scratch;
    const QString blocker = scratch.filePath(u"file"_s);
    writeFile(blocker, "x");
    // A folder cannot be made beneath a regular file, and a folder cannot be written as a file.
    EXPECT_EQ(SaveStringToFile(u"x", blocker + u"/below.txt"_s), -1);
    EXPECT_EQ(SaveStringToFile(u"x", scratch.path()), -1);
}

TEST(FileContents, NamesMayUseBackslashesAndPathMacros)
{
    ScratchDir scratch;
    // This variable decides what %APPDIR% stands for. The scratch path has no separator at its
    // end, yet the macro is followed directly by "sub", so expansion has to supply one.
    const ScopedEnv appDir("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    EXPECT_EQ(SaveStringToFile(u"macro", u"%APPDIR%sub\\m.txt"), 0);
    EXPECT_EQ(readFile(scratch.filePath(u"sub/m.txt"_s)), QByteArray("macro"));
    QString text;
    EXPECT_EQ(LoadFileToString(u"%appdir%sub\\m.txt", text), 0);
    EXPECT_EQ(text, u"macro"_s);
}

TEST(FileContents, BytesStreamFileDetectsAndConverts)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"u8.txt"_s);
    const QByteArray utf8 = "\xEF\xBB\xBF" + u"Příliš"_s.toUtf8();
    writeFile(name, utf8);
    TBytesStreamFile plain(name);
    EXPECT_EQ(plain.LoadResult(), 0);
    EXPECT_EQ(plain.data(), utf8);
    EXPECT_EQ(plain.SourceEncoding()->CodePage(), 65001);
    // With no target encoding the buffer stays in the file's own, mark included.
    EXPECT_EQ(plain.BufferEncoding()->CodePage(), 65001);
    EXPECT_EQ(plain.pos(), 0);

    // With a target encoding the buffer is converted while SourceEncoding still reports what the
    // file was; no mark is left in the data.
    TBytesStreamFile ansi(name, TEncoding::ANSI(), true);
    const QByteArray cp1250 =
        pythonOutput(u"import sys\nsys.stdout.buffer.write('Příliš'.encode('cp1250'))"_s);
    EXPECT_EQ(ansi.data(), cp1250);
    EXPECT_EQ(ansi.SourceEncoding()->CodePage(), 65001);
    EXPECT_EQ(ansi.BufferEncoding()->CodePage(), 1250);

    TBytesStreamFile missing(dir.filePath(u"none.txt"_s));
    EXPECT_NE(missing.LoadResult(), 0);
    EXPECT_TRUE(missing.data().isEmpty());
    // Even a failed load reports an encoding here, code page 1250, where LoadFileBytes leaves a
    // null pointer.
    EXPECT_EQ(missing.SourceEncoding()->CodePage(), 1250);
}
