#include "framework/base/errorreport.h"

#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ErrorReport, AddsErrorOnlyInTheErrorModes)
{
    struct Case
    {
        TResultProcType mode;
        int32_t added;
    } cases[] = {{rptNone, 0}, {rptLog, 0}, {rptAddError, 1}, {rptAddErrorAndHandle, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        TErr err;
        ReportErrorByMode(c.mode, u"málo místa", 145, &err);
        EXPECT_EQ(err.AddCounterGeneral(), c.added);
    }
    ReportErrorByMode(rptAddError, u"no error object", 145, nullptr);
}

TEST(ErrorReportDeathTest, FatalExitWritesTheEndFileWithTheCodeFirst)
{
    // Forked, so that the child writes into this test's scratch folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchDir dir;
    const QString endFile = dir.filePath(u"Tessmar.end"_s);
    writeFile(endFile, "0");
    EXPECT_EXIT(
        {
            SetFatalEndFileName(endFile);
            ReportErrorByMode(rptFatalExit, u"málo místa na disku", 145, nullptr);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(readFile(endFile), "145");
}
