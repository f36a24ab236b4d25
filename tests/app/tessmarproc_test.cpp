// The processor's record of the run's Commands.log lines.
#include "app/tessmarproc.h"

#include "app/tessmarbinary.h"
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

namespace {

class TessmarProcRun : public TessmarBinaryTest
{
};

} // namespace

// The text a command begins with is searched for secrets once; a secret that the command itself
// registers while it runs (the text it encodes, here also its key's text) is the mask in its own
// line all the same, and in the lines after it.
TEST_F(TessmarProcRun, ASecretThatACommandRegistersIsTheMaskInItsOwnLine)
{
    writeIni("[General]\r\nClearCommandLog=0\r\n");
    writeTsc("@pw=Kq7wZr2x\r\nINT_ENCODETXT(@pw,Kq7wZr2x)\r\nSTR_UPPERCASE(Kq7wZr2x)\r\n");
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 3) << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_EQ(lines[1], "CMD;00000;INT_ENCODETXT=@pw#***;OK");
    EXPECT_EQ(lines[2], "CMD;00000;STR_UPPERCASE=***;OK");
}
