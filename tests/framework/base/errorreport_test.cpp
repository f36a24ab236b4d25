/*
 * Checks how a numeric mode routes a report: nowhere, to the log, into an error object, or to the
 * end of the process. The first two tests count what reaches the log and the object. The others
 * let a forked child run the exiting modes and look at its exit code and at the end file it
 * leaves. A fatal exit writes the error code to that file, replacing whatever stood under the
 * name.
 */
#include "framework/base/errorreport.h"

#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"

#include "support/loggedcodes.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QFileInfo>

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
    // The adding modes must also cope with no error object at all.
    ReportErrorByMode(rptAddError, u"no error object", 145, nullptr);
}

TEST(ErrorReport, ModeNumbersRouteWithBitSevenIgnored)
{
    struct Case
    {
        int32_t mode;
        bool logged; // a line of the log itself (the error object writes its own)
        int32_t added;
        bool handled;
    } cases[] = {
        {0, false, 0, false},  {1, true, 0, false},  {2, false, 1, false},
        {3, false, 1, true},   {4, true, 0, false},  {130, false, 1, false},
        {129, true, 0, false}, {7, false, 0, false}, {-1, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TErr err;
        bool handled = false;
        // The observer receives the handle flag itself, which tells mode 3 from mode 2 although
        // both add one error.
        err.SetOnAddError([&handled](ObjectRef, int32_t, const QString &, bool aHandleError, bool) {
            handled = aHandleError;
        });
        LoggedCodes codes;
        ReportErrorByMode(c.mode, u"málo místa", 145, &err);
        EXPECT_EQ(codes.codes.contains(145), c.logged);
        EXPECT_EQ(err.AddCounterGeneral(), c.added);
        EXPECT_EQ(handled, c.handled);
    }
}

TEST(ErrorReportDeathTest, ExitModesEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case
    {
        int32_t mode;
        int exitCode;
    } cases[] = {{5, 3}, {6, 0}, {133, 3}, {134, 0}};
    // 133 is 128 + 5 and 134 is 128 + 6, so they exit with 3 and 0 just like 5 and 6.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EXIT(ReportErrorByMode(c.mode, u"málo místa na disku", 145, nullptr),
                    testing::ExitedWithCode(c.exitCode), "");
    }
}

TEST(ErrorReportDeathTest, FatalExitWritesTheEndFileWithTheCodeFirst)
{
    // Forked, so that the child writes into this test's scratch folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchDir dir;
    const QString endFile = dir.filePath(u"Tessmar.end"_s);
    // An old end file, and one that is a link to another file: the link is replaced, never
    // followed.
    const QString victim = dir.filePath(u"notes.txt"_s);
    writeFile(victim, "notes");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link);
        // Clears the result of the previous round; creating the link would fail if the name were
        // still taken.
        QFile::remove(endFile);
        if (link)
            ASSERT_TRUE(QFile::link(victim, endFile));
        else
            writeFile(endFile, "0");
        // The block runs in the child, so the file name set there does not change the parent,
        // which only inspects the files afterwards.
        EXPECT_EXIT(
            {
                SetFatalEndFileName(endFile);
                ReportErrorByMode(rptFatalExit, u"málo místa na disku", 145, nullptr);
            },
            testing::ExitedWithCode(3), "");
        EXPECT_EQ(readFile(endFile), "145");
        EXPECT_FALSE(QFileInfo(endFile).isSymLink());
        EXPECT_EQ(readFile(victim), "notes");
    }
}
