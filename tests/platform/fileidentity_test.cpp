#include "platform/fileidentity.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One file under every spelling: through a linked folder, with "." and ".." parts, as a hard
// link; another file with the same content is another file.
TEST(FileIdentity, OneFileUnderEverySpelling)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"data/sub"_s)));
    const QString file = dir.filePath(u"data/a.7z"_s);
    writeFile(file, "x");
    writeFile(dir.filePath(u"data/copy.7z"_s), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(u"data"_s), dir.filePath(u"linked"_s)));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                     QFile::encodeName(dir.filePath(u"data/hard.7z"_s)).constData()),
              0);
    const auto id = fileIdentity(file);
    ASSERT_TRUE(id);
    struct Case
    {
        QString name;
        bool same;
    } cases[] = {
        {u"linked/a.7z"_s, true},   {u"data/./sub/../a.7z"_s, true}, {u"data/hard.7z"_s, true},
        {u"data/copy.7z"_s, false}, {u"data/missing.7z"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileIdentity(dir.filePath(c.name)) == id, c.same) << qPrintable(c.name);
}

// The folder is resolved, the last name kept as it is, also when no file has it yet.
TEST(FileIdentity, ResolvesTheFolderOfANameWithoutAFile)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"data"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"data"_s), dir.filePath(u"linked"_s)));
    const QString real = QDir(dir.filePath(u"data"_s)).canonicalPath() + u"/new.7z"_s;
    EXPECT_EQ(resolvedFilePath(dir.filePath(u"linked/./new.7z"_s)), real);
    EXPECT_EQ(resolvedFilePath(dir.filePath(u"data/../data/new.7z"_s)), real);
    EXPECT_EQ(resolvedFilePath(dir.filePath(u"none/new.7z"_s)), QString());
}

} // namespace
