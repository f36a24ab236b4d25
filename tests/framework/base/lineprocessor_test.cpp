/*
 * Runs TLineProcessor over small files written into a scratch folder and checks the resulting
 * bytes, the lines handed to the callback and the line counters. Most tests use editLine as the
 * callback: it changes or drops a line through the TFileProcLine it gets, and ProcessLines then
 * writes the file back or leaves it alone. Each test makes its own processor and sets the callback
 * and the line options before it calls ProcessLines.
 */
#include "framework/base/lineprocessor.h"

#include "framework/base/errorobject.h"
#include "framework/text/encodings.h"

#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Upper-cases lines holding "x"; drops lines holding "drop"; stops at a line holding "stop".
void editLine(TFileProcLine *d)
{
    const QString line = d->OneLine();
    // Assigned for each line, true or false, so the outcome does not rest on what the line before
    // left in the flag.
    d->SkipWriteThisLine = line.contains(u"drop"_s);
    if (line.contains(u"stop"_s)) {
        // The return skips the upper-casing below, so a stop line that also holds "x" keeps its
        // text.
        d->StopProcessingResultTrue();
        return;
    }
    if (line.contains(u'x')) {
        d->SetOneLine(line.toUpper());
        d->WasLineChanged = true;
    }
}

} // namespace

TEST(LineProcessor, RewriteMatchesDiff)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.csv"_s);
    const QString expected = dir.filePath(u"expected.csv"_s);
    // Five lines go in: a, xb, drop, an empty one and c without a separator. One is dropped, so
    // four are written, while LineNumber still ends at 5.
    writeFile(name, "a\r\nxb\r\ndrop\r\n\r\nc");
    // Every written line ends with the separator, the last one too.
    writeFile(expected, "a\r\nXB\r\n\r\nc\r\n");
    TLineProcessor processor(nullptr);
    processor.OnProcessLine = editLine;
    EXPECT_TRUE(processor.ProcessLines(name));
    EXPECT_EQ(runProcess(u"diff"_s, {name, expected}).exitCode, 0) << readFile(name).toStdString();
    EXPECT_EQ(processor.FileProcLine()->LineNumber(), 5);
}

TEST(LineProcessor, EmptyLinesSkippedWhenAsked)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.txt"_s);
    writeFile(name, "x\r\n\r\nb\r\n");
    TLineProcessor processor(nullptr);
    // The skipped empty line is also missing from the written file, yet LineNumberRaw counts it: 3
    // for x, the empty line and b.
    processor.FileProcLine()->ProcessEmptyLines = false;
    processor.OnProcessLine = editLine;
    EXPECT_TRUE(processor.ProcessLines(name));
    EXPECT_EQ(readFile(name), QByteArray("X\r\nb\r\n"));
    EXPECT_EQ(processor.FileProcLine()->LineNumberRaw(), 3);
}

TEST(LineProcessor, UnchangedFileIsNotRewritten)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.txt"_s);
    writeFile(name, "a\r\nb\r\n");
    const auto inode = inodeOf(name);
    TLineProcessor processor(nullptr);
    processor.OnProcessLine = editLine;
    EXPECT_TRUE(processor.ProcessLines(name));
    // A new file put in place of the old one would have another inode; the folder listing below
    // shows that no temporary file stayed either.
    EXPECT_EQ(inodeOf(name), inode);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"data.txt"_s});
}

TEST(LineProcessor, StopKeepsTheRestOfTheFile)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.txt"_s);
    // The first line is already changed when the stop comes, so the file is rewritten: X1, then
    // the stop line and x3 as they were, though both hold "x".
    writeFile(name, "x1\r\nstop x\r\nx3\r\n");
    TLineProcessor processor(nullptr);
    processor.OnProcessLine = editLine;
    processor.ProcessLines(name);
    EXPECT_EQ(readFile(name), QByteArray("X1\r\nstop x\r\nx3\r\n"));
}

TEST(LineProcessor, Utf16KeepsByteOrderMark)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.txt"_s);
    const QByteArray bom("\xFF\xFE", 2);
    const auto utf16 = [](const QString &t) { return TEncoding::Unicode()->GetBytes(t); };
    writeFile(name, bom + utf16(u"ax\r\nč\r\n"_s));
    TLineProcessor processor(nullptr);
    processor.FileProcLine()->SetSrcEncoding(TEncoding::Unicode());
    QStringList seen;
    processor.OnProcessLine = [&seen](TFileProcLine *d) {
        // Recorded before editLine changes it, so seen holds "ax" while the file gets "AX". The
        // byte order mark is not part of the first line.
        seen.append(d->OneLine());
        editLine(d);
    };
    EXPECT_TRUE(processor.ProcessLines(name));
    EXPECT_EQ(seen, (QStringList{u"ax"_s, u"č"_s}));
    EXPECT_EQ(readFile(name), bom + utf16(u"AX\r\nč\r\n"_s));
}

TEST(LineProcessor, QualifiedLineKeepsInnerBreak)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.csv"_s);
    // Three line breaks but two lines: the break between the quotes belongs to the field.
    writeFile(name, "a;\"b\r\nc\";d\r\ne\r\n");
    TLineProcessor processor(nullptr);
    processor.FileProcLine()->SetTextQualifier(u"\""_s);
    QStringList seen;
    processor.OnProcessLine = [&seen](TFileProcLine *d) { seen.append(d->OneLine()); };
    EXPECT_TRUE(processor.ProcessLines(name));
    EXPECT_EQ(seen, (QStringList{u"a;\"b\r\nc\";d"_s, u"e"_s}));
}

TEST(LineProcessor, MissingFileGivesError103)
{
    TErr err;
    TLineProcessor processor(&err);
    EXPECT_FALSE(processor.ProcessLines(u"/nonexistent/file.txt"));
    EXPECT_EQ(err.XLastError(), 103);
}
