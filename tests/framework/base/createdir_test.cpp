/*
 * Checks that CreateDirIfNotExists makes a whole path and reports a failure only in the way its
 * second argument asks. LogLines gathers the routine's log lines through the global log's OnRawLog
 * hook. The line counts add up over the test, so the calls depend on their order.
 */
#include "framework/base/createdir.h"

#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Collects the texts of this routine's log lines written while it lives.
class LogLines
{
public:
    LogLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) {
            if (What.startsWith(u"CreateDirIfNotExists"))
                lines.append(What);
        };
    }
    // The hook captures this, so it must be cleared before the object is gone.
    ~LogLines() { GlobalLog().OnRawLog = nullptr; }
    QStringList lines;
};

} // namespace

TEST(CreateDir, CreatesParentsAndLogsFailuresOnlyWhenAsked)
{
    ScratchDir dir;
    LogLines log;
    const QString deep = dir.filePath(u"a/b/c"_s);
    CreateDirIfNotExists(deep, 1);
    EXPECT_TRUE(QDir(deep).exists());
    CreateDirIfNotExists(deep, 1); // already there
    EXPECT_TRUE(log.lines.isEmpty());

    // A plain file stands where the parent folder should be, so creating bad must fail.
    writeFile(dir.filePath(u"file"_s), {});
    const QString bad = dir.filePath(u"file/sub"_s);

    CreateDirIfNotExists(bad, 0);
    EXPECT_TRUE(log.lines.isEmpty());

    CreateDirIfNotExists(bad, 1);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], u"CreateDirIfNotExists: Direcory: \""_s + bad + u"\" cannot create!"_s);

    CreateDirIfNotExists(bad, 3);
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(
        log.lines[1].startsWith(u"CreateDirIfNotExists: Directory: \""_s + bad + u"\" E:"_s))
        << log.lines[1].toStdString();
    EXPECT_TRUE(log.lines[1].endsWith(u'!'));
    // Longer than the same line with nothing between "E:" and "!", so an error text is there.
    EXPECT_GT(log.lines[1].size(), (u"CreateDirIfNotExists: Directory: \"\" E:!"_s + bad).size());

    CreateDirIfNotExists(bad, 2); // raises inside, but nothing leaves and nothing is logged
    EXPECT_EQ(log.lines.size(), 2);
}
