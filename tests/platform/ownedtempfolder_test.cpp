// A working folder of the run's is reached through its own descriptor: whoever may change the
// folder around it cannot put another folder in its place.
#include "platform/ownedtempfolder.h"

#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The folder is renamed away and another one, holding files of the same names, put at its name:
// a file is taken out of the folder made through its descriptor (also below a folder of it, never
// through a link there), and its removal at the end takes only that folder's content.
TEST(OwnedTempFolder, AFileIsTakenFromTheFolderMadeWhereverItsNameIsMoved)
{
    ScratchDir scratch;
    const QString other = scratch.filePath(u"other"_s);
    QString moved;
    {
        OwnedTempFolder folder(scratch.filePath(u".work."_s));
        ASSERT_TRUE(folder.isValid()) << qPrintable(folder.errorString());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(u"sub"_s)));
        writeFile(folder.filePath(u"out.bin"_s), "ours");
        writeFile(folder.filePath(u"sub/in.bin"_s), "ours below");
        ASSERT_TRUE(QFile::link(u"sub"_s, folder.filePath(u"link"_s)));
        moved = scratch.filePath(u"moved"_s);
        ASSERT_EQ(std::rename(QFile::encodeName(folder.path()).constData(),
                              QFile::encodeName(moved).constData()),
                  0);
        ASSERT_TRUE(QDir().mkpath(folder.filePath(u"sub"_s)));
        writeFile(folder.filePath(u"out.bin"_s), "planted");
        writeFile(folder.filePath(u"sub/in.bin"_s), "planted");
        const MoveOptions options;
        const QString taken = scratch.filePath(u"taken.bin"_s);
        struct stat st;
        ASSERT_TRUE(entryBelow(folder.handle(), "sub/in.bin", st));
        EXPECT_EQ(st.st_size, 10);
        EXPECT_FALSE(entryBelow(folder.handle(), "link/in.bin", st));
        EXPECT_FALSE(moveFileFrom(folder.handle(), {}, "link/in.bin", taken, options));
        EXPECT_FALSE(QFileInfo::exists(taken));
        ASSERT_TRUE(moveFileFrom(folder.handle(), {}, "sub/in.bin", taken, options));
        EXPECT_EQ(readFile(taken), "ours below");
        ASSERT_TRUE(moveFileFrom(folder.handle(), {}, "out.bin", taken, options));
        EXPECT_EQ(readFile(taken), "ours");
        EXPECT_EQ(readFile(folder.filePath(u"out.bin"_s)), "planted");
        ASSERT_TRUE(QDir().rename(folder.path(), other));
    }
    EXPECT_EQ(readFile(other + u"/out.bin"_s), "planted");
    EXPECT_EQ(readFile(other + u"/sub/in.bin"_s), "planted");
    EXPECT_EQ(QDir(moved).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}
