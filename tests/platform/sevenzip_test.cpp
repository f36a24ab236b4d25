// The facts about the real 7zz that the archives rely on: how it names an archive it makes and
// how it reads a list file.
#include "platform/sevenzip.h"

#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Hidden files must be listed for the ".hidden" case; comparing the whole list also shows that no
// second file was left beside the archive.
QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(SevenZip, NamesTheArchiveAsTheProgramDoes)
{
    ScratchDir dir;
    writeFile(dir.filePath(u"a"_s), "data");
    // The program only puts its module in front of the archive.
    writeFile(dir.filePath(u"module.sfx"_s), "MODULE");
    // Without a module a name that has no dot gets ".7z", and a final dot is dropped: "d." gives
    // "d". Another extension stays even though -t7z sets the format, as "c.ZIP" shows. With a
    // module nothing is added, so "self" stays "self".
    struct Case
    {
        QString name;
        bool sfx;
        QString written;
    } cases[] = {
        {u"plain"_s, false, u"plain.7z"_s},
        {u"b.7z"_s, false, u"b.7z"_s},
        {u"c.ZIP"_s, false, u"c.ZIP"_s},
        {u"d."_s, false, u"d"_s},
        {u".hidden"_s, false, u".hidden"_s},
        {u"e.tar.gz"_s, false, u"e.tar.gz"_s},
        {u"self"_s, true, u"self"_s},
        {u"f.exe"_s, true, u"f.exe"_s},
        {u"g."_s, true, u"g"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new folder for each case, so the listing holds this case's archive alone.
        ScratchDir out;
        const QString arc = out.filePath(c.name);
        QStringList args{u"a"_s, u"-t7z"_s, u"-y"_s};
        if (c.sfx)
            args << u"-sfx"_s + dir.filePath(u"module.sfx"_s);
        // Run in dir, where the relative name "a" is found; the archive's path leads to the other
        // folder.
        ASSERT_EQ(runSevenZip(args << arc << u"a"_s, dir.path()).exitCode, 0);
        EXPECT_EQ(namesIn(out.path()), QStringList{c.written});
        // The line above records what the program did; this one holds our prediction to the same
        // name.
        EXPECT_EQ(sevenZipArchiveFileName(arc, c.sfx), out.filePath(c.written));
    }
    // The dot in the folder's name must not count as an extension of the file.
    EXPECT_EQ(sevenZipArchiveFileName(u"/x.y/plain", false), u"/x.y/plain.7z"_s);
}

// A tar holding names that a bare list line would change, beside the names it would change them
// into; each file holds its own name.
TEST(SevenZip, AListFileNamesExactlyTheEntries)
{
    ScratchDir dir;
    const QStringList odd{u" a"_s, u"c "_s, u"\tlead"_s, u"\"q\""_s,  u"-x"_s,   u"@y"_s,
                          u"*"_s,  u"q?"_s, u"\""_s,     u"sub/ d"_s, u" e/f"_s, u"ž ř"_s};
    // A trimmed " a" would pull out "a", an unquoted "q" its bare twin, and "q?" read as a pattern
    // would match "qz".
    const QStringList decoys{u"a"_s, u"c"_s, u"lead"_s, u"q"_s, u"qz"_s, u"sub/d"_s, u"e/f"_s};
    const QString tar = dir.filePath(u"names.tar"_s);
    pythonOutput(u"import io, sys, tarfile\n"
                 u"with tarfile.open(sys.argv[1], 'w') as t:\n"
                 u"    for name in sys.argv[2:]:\n"
                 u"        info = tarfile.TarInfo(name)\n"
                 u"        info.size = len(name.encode())\n"
                 u"        t.addfile(info, io.BytesIO(name.encode()))\n"_s,
                 QStringList{tar} + odd + decoys);
    const QString list = dir.filePath(u"files.lst"_s);
    for (const QString &name : odd)
        EXPECT_TRUE(sevenZipListableName(name)) << qPrintable(name);
    writeFile(list, sevenZipListFile(odd));
    const QString out = dir.filePath(u"out"_s);
    // -spd turns wildcard matching off, without which "*" would take every entry; -scsUTF-8 sets
    // how the list file is decoded, which "ž ř" depends on.
    const SevenZipResult r = runSevenZip({u"x"_s, u"-sccUTF-8"_s, u"-scsUTF-8"_s, u"-spd"_s,
                                          u"-ssc"_s, u"-y"_s, u"-o"_s + out, tar, u"@"_s + list});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.output);
    QStringList came;
    QStringList todo{out};
    // Walks the folders from a queue, since "sub/ d" and " e/f" land in subfolders; only files are
    // recorded, by their path below out.
    while (!todo.isEmpty()) {
        const QString folder = todo.takeFirst();
        for (const QFileInfo &fi : QDir(folder).entryInfoList(
                 QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (fi.isDir()) {
                todo << fi.filePath();
                continue;
            }
            const QString name = QDir(out).relativeFilePath(fi.filePath());
            came << name;
            // The content is the entry's own name, so a decoy extracted under an odd name would
            // show.
            EXPECT_EQ(readFile(fi.filePath()), name.toUtf8());
        }
    }
    came.sort();
    QStringList expected = odd;
    // The walk's order is not the list's, so both are sorted; an extra decoy or a missed name then
    // breaks the equality.
    expected.sort();
    EXPECT_EQ(came, expected);
}

TEST(SevenZip, NamesThatNoListLineCarries)
{
    // A line break would end the list line early, and U+FFFD stands where decoding has already
    // lost the real bytes.
    for (const QString &name : {u"a\nb"_s, u"a\r"_s, u"bad\uFFFDname"_s, u""_s})
        EXPECT_FALSE(sevenZipListableName(name)) << qPrintable(name);
}

} // namespace
