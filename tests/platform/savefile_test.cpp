#include "platform/savefile.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A file whose buffered bytes do not fit (the file-size limit stands for a full disk) is not put
// in place: the old file keeps its content and no temporary is left; one that fits replaces it.
TEST(SaveFile, FileNotWrittenWholeLeavesTheOldOne)
{
    struct Case
    {
        qsizetype size;
        bool committed;
    };
    for (const Case c : {Case{100, false}, Case{10, true}}) {
        SCOPED_TRACE(c.size);
        ScratchDir dir;
        const QString name = dir.filePath(u"kept.txt"_s);
        writeFile(name, "old");
        const int rc = runInChild(
            [&] {
                QSaveFile file(name);
                if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(c.size, 'x')) < 0)
                    return 2;
                return commitSaveFile(file) ? 1 : 0;
            },
            {.fileSizeLimit = 50});
        EXPECT_EQ(rc, c.committed ? 1 : 0);
        EXPECT_EQ(readFile(name), c.committed ? QByteArray(c.size, 'x') : QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"kept.txt"_s});
    }
}

} // namespace

// A download's new file is the stop net's to remove while it is filled (where it has a name);
// the target is never noted, and the old file stays.
TEST(SaveFile, TheNetRemovesTheNewFileBeingFilledAndKeepsTheOld)
{
    ScratchDir dir;
    const QString target = dir.filePath(u"data.txt"_s);
    writeFile(target, "old");
    QSaveFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("new, half"), 9);
    ASSERT_TRUE(file.flush());
    // Where the file system has unnamed files, the new file has no name to leave behind.
    const bool named = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 2;
    const auto noted = noteSaveFileTemp(file);
    EXPECT_EQ(noted != nullptr, named);
    removeRegisteredTempFiles();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"data.txt"_s});
    EXPECT_EQ(readFile(target), "old");
}
