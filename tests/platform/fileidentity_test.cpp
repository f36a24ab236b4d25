#include "platform/fileidentity.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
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

// A name resolves as the system resolves it: each link where it is met, ".." from the folder
// the link led to, relative link texts from the link's own folder. An existing name comes out
// as realpath(3) gives it; a missing last part is kept; a loop or a missing folder is empty.
TEST(FileIdentity, ResolvesPartByPartAsTheSystemDoes)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"here/sub"_s)) &&
                QDir().mkpath(dir.filePath(u"elsewhere/deep"_s)));
    for (const QString &file : {u"here/f"_s, u"elsewhere/f"_s, u"elsewhere/deep/g"_s})
        writeFile(dir.filePath(file), "x");
    const auto link = [&](const QString &Text, const QString &Name) {
        ASSERT_EQ(::symlink(QFile::encodeName(Text).constData(),
                            QFile::encodeName(dir.filePath(Name)).constData()),
                  0)
            << qPrintable(Name);
    };
    link(dir.filePath(u"elsewhere/deep"_s), u"here/la"_s); // absolute, to a folder
    link(u"../../elsewhere/deep"_s, u"here/sub/rel"_s);    // relative, from its own folder
    link(u"la/../f"_s, u"here/lf"_s);                      // a link whose text needs a link
    link(u"missing/x"_s, u"here/dangling"_s);
    link(u"new.7z"_s, u"here/tonew"_s);
    link(u"loop2"_s, u"here/loop1"_s);
    link(u"loop1"_s, u"here/loop2"_s);
    link(u"."_s, u"here/self"_s);
    link(u"f/"_s, u"here/fslash"_s); // a text that ends in "/" names a folder
    link(u"sub/"_s, u"here/subslash"_s);
    const QString real = QDir(dir.path()).canonicalPath() + u'/';
    const auto realpathOf = [](const QString &Name) {
        char buffer[PATH_MAX];
        return ::realpath(QFile::encodeName(Name).constData(), buffer) ? QFile::decodeName(buffer)
                                                                       : QString();
    };
    struct Case
    {
        QString name;
        QString expected; // relative to the scratch folder; "" for no result
    } cases[] = {
        {u"here/la/../f"_s, u"elsewhere/f"_s},
        {u"here/la/../deep/./g"_s, u"elsewhere/deep/g"_s},
        {u"here/sub/rel/../f"_s, u"elsewhere/f"_s},
        {u"here/lf"_s, u"elsewhere/f"_s},
        {u"here/self/self/sub/../f"_s, u"here/f"_s},
        {u"here/sub/.."_s, u"here"_s},
        {u"here/la/../new.7z"_s, u"elsewhere/new.7z"_s},
        {u"here/tonew"_s, u"here/new.7z"_s},
        {u"here/dangling"_s, {}},
        {u"here/loop1"_s, {}},
        {u"here/loop1/new.7z"_s, {}},
        {u"here/f/.."_s, {}},
        {u"here/f/new.7z"_s, {}},
        {u"here/missing/../f"_s, {}},
        // A trailing "/" asks for a folder, in the name or in a link's text.
        {u"here/f/"_s, {}},
        {u"here/fslash"_s, {}},
        {u"here/fslash/"_s, {}},
        {u"here/tonew/"_s, u"here/new.7z"_s},
        {u"here/sub/"_s, u"here/sub"_s},
        {u"here/la/"_s, u"elsewhere/deep"_s},
        {u"here/subslash"_s, u"here/sub"_s},
        {u"here/subslash/../f"_s, u"here/f"_s},
        // A folder yet to be made.
        {u"here/new/"_s, u"here/new"_s},
    };
    for (const Case &c : cases) {
        const QString name = dir.filePath(c.name);
        const QString expected = c.expected.isEmpty() ? QString() : real + c.expected;
        EXPECT_EQ(resolvedFilePath(name), expected) << qPrintable(c.name);
        // Where the name exists, the system says the same.
        if (QFileInfo::exists(name) || c.expected.isEmpty()) {
            EXPECT_EQ(resolvedFilePath(name), realpathOf(name)) << qPrintable(c.name);
        }
    }
    // Names spelt at random from the tree's parts: where the system resolves one, the same
    // name; where it finds a loop or a file used as a folder, none.
    const QString parts[] = {u"here"_s, u"elsewhere"_s, u"deep"_s, u"sub"_s,    u"la"_s,
                             u"rel"_s,  u"lf"_s,        u"self"_s, u"loop1"_s,  u"f"_s,
                             u"g"_s,    u"."_s,         u".."_s,   u"missing"_s};
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        QString name = dir.path();
        for (int n = 1 + random.bounded(6); n > 0; --n)
            name += u'/' + parts[random.bounded(int(std::size(parts)))];
        if (random.bounded(4) == 0)
            name += u'/';
        char buffer[PATH_MAX];
        errno = 0;
        const bool exists = ::realpath(QFile::encodeName(name).constData(), buffer);
        const int reason = errno;
        if (exists) {
            EXPECT_EQ(resolvedFilePath(name), QFile::decodeName(buffer)) << qPrintable(name);
        } else if (reason != ENOENT) {
            EXPECT_EQ(resolvedFilePath(name), QString()) << qPrintable(name);
        }
    }
    // Relative to the current folder, as the system takes it.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath(u"here/sub"_s)));
    EXPECT_EQ(resolvedFilePath(u"rel/../f"_s), real + u"elsewhere/f"_s);
    EXPECT_EQ(resolvedFilePath(u"..\\la\\..\\new.7z"_s), real + u"elsewhere/new.7z"_s);
    ASSERT_TRUE(QDir::setCurrent(current));
}

} // namespace
