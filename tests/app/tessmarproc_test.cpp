// The processor's record of the run's Commands.log lines.
#include "app/tessmarproc.h"

#include "framework/base/errorobject.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The lines written since the last clearing, across a change of the result folder and back, none
// of what the file held before.
TEST(TessmarProc, GeneralResultsAreTheCommandLogLinesSinceTheLastClearing)
{
    ScratchDir first;
    ScratchDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QString firstLog = first.filePath(u"Commands.log"_s);
    writeFile(firstLog, "INF;00000;Start;earlier run\r\n");
    TErr err;
    TTessmarProc proc(&err, nullptr, {});
    proc.LoadFromData({}, first.path());
    EXPECT_EQ(proc.GeneralResults(), QByteArray());

    proc.WriteCmdLog(u"INF", 0, u"Start", u"now", false);
    proc.SetCmdResDir(second.path());
    proc.WriteCmdLog(u"CMD", 0, u"CMDRESDIR=there", u"OK", false);
    proc.SetCmdResDir(first.path());
    proc.WriteCmdLog(u"CMD", 7, u"SETERROR=7", u"a;b", false);
    EXPECT_EQ(proc.GeneralResults(), "INF;00000;Start;now\r\n"
                                     "CMD;00000;CMDRESDIR=there;OK\r\n"
                                     "CMD;00007;SETERROR=7;\"a;b\"\r\n");

    proc.ClearCommandLog();
    EXPECT_EQ(proc.GeneralResults(), QByteArray());
    proc.WriteCmdLog(u"END", 0, u"Konec", u"", false);
    EXPECT_EQ(proc.GeneralResults(), "END;00000;Konec;\r\n");
    EXPECT_EQ(readFile(firstLog), "END;00000;Konec;\r\n");
}
