#include "app/resultfolderlock.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Every spelling of one result folder gets one lock: a second user of the folder is told of the
// first, however a command file spells the folder; another folder is not.
TEST(ResultFolderLock, OneLockForEverySpellingOfTheFolder)
{
    ScratchDir dir;
    ScopedEnv lockDir{"TESSMAR_LOCK_DIR", dir.filePath(u"locks"_s).toUtf8()};
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"locks"_s)));
    const QString res = dir.filePath(u"res"_s);
    ASSERT_TRUE(QDir().mkpath(res) && QDir().mkpath(dir.filePath(u"other"_s)));
    ResultFolderLock first;
    EXPECT_FALSE(first.use(res));
    struct Case
    {
        QString folder;
        bool shared;
    };
    const Case cases[] = {
        {res, true},
        {res + u"/"_s, true},
        {QString(res).replace(u'/', u'\\'), true},
        {QString(res).replace(u'/', u'\\') + u"\\..\\res\\"_s, true},
        {res + u"/../res"_s, true},
        {dir.filePath(u"other"_s), false},
        {QString(dir.filePath(u"missing"_s)).replace(u'/', u'\\'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        ResultFolderLock second;
        EXPECT_EQ(second.use(c.folder), c.shared);
    }
}
