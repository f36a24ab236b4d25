// A working folder of the run's is reached through its own descriptor: whoever may change the
// folder around it cannot put another folder in its place.
#include "platform/ownedtempfolder.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::StringLiterals;

// The folder is renamed away and another one, holding a file of the same name, put at its name:
// the held path still reaches what was written in the folder made, and its removal at the end
// takes only that folder's content.
TEST(OwnedTempFolder, AHeldFilePathReachesTheFolderMadeWhereverItsNameIsMoved)
{
    ScratchDir scratch;
    const QString other = scratch.filePath(u"other"_s);
    QString moved;
    {
        OwnedTempFolder folder(scratch.filePath(u".work."_s));
        ASSERT_TRUE(folder.isValid()) << qPrintable(folder.errorString());
        writeFile(folder.filePath(u"out.bin"_s), "ours");
        moved = scratch.filePath(u"moved"_s);
        ASSERT_EQ(std::rename(QFile::encodeName(folder.path()).constData(),
                              QFile::encodeName(moved).constData()),
                  0);
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        writeFile(folder.filePath(u"out.bin"_s), "planted");
        EXPECT_EQ(readFile(folder.heldFilePath(u"out.bin"_s)), "ours");
        EXPECT_EQ(readFile(folder.filePath(u"out.bin"_s)), "planted");
        ASSERT_TRUE(QDir().rename(folder.path(), other));
    }
    EXPECT_EQ(readFile(other + u"/out.bin"_s), "planted");
    EXPECT_EQ(QDir(moved).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}
