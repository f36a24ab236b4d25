/*
 * Checks how the three print timing overrides are read from an ini file into global variables,
 * with -1 standing for "no override". The globals are shared by the process, so both tests save
 * them first.
 */
#include "framework/base/printanswertiming.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

ScopedRestore keepTimings()
{
    // The captures copy the values at the moment of the call. The caller must keep the returned
    // object in a variable, or the restore would run at once.
    return ScopedRestore(
        [all = PrintAnswerTimingAll, lpt = PrintAnswerTimingLPT, com = PrintAnswerTimingCOM] {
            PrintAnswerTimingAll = all;
            PrintAnswerTimingLPT = lpt;
            PrintAnswerTimingCOM = com;
        });
}

} // namespace

TEST(PrintAnswerTiming, ReadsBothPiecesOfEachKeyAndMinusOneForBadOnes)
{
    const auto keep = keepTimings();
    ScratchDir dir;
    const QString ini = dir.filePath(u"kelvo.ini"_s);
    // A bad piece spoils only itself: "abc,2" gives -1 and 2, and "50" without a second piece
    // gives 50 and -1.
    writeFile(ini, "[Print]\r\n"
                   "PrintServerAnswerTimingOverride=200,1.5\r\n"
                   "PrintServerAnswerTimingOverride_LPT=abc,2\r\n"
                   "PrintServerAnswerTimingOverride_COM=50\r\n");
    ReadPrintAnswerTimingIni(ini);
    EXPECT_EQ(PrintAnswerTimingAll.Ticks, 200);
    EXPECT_EQ(PrintAnswerTimingAll.Factor, 1.5L);
    EXPECT_EQ(PrintAnswerTimingLPT.Ticks, -1);
    EXPECT_EQ(PrintAnswerTimingLPT.Factor, 2.0L);
    EXPECT_EQ(PrintAnswerTimingCOM.Ticks, 50);
    EXPECT_EQ(PrintAnswerTimingCOM.Factor, -1.0L);
    // The file was written with four line breaks, one for the section and three for the keys.
    EXPECT_EQ(readFile(ini).count("\r\n"), 4) << "nothing is written back";
}

TEST(PrintAnswerTiming, MissingFileMeansNoOverride)
{
    const auto keep = keepTimings();
    // Set to something other than -1, so the test shows that reading a missing file resets the
    // values.
    PrintAnswerTimingAll = {5, 5};
    ScratchDir dir;
    ReadPrintAnswerTimingIni(dir.filePath(u"none.ini"_s));
    EXPECT_EQ(PrintAnswerTimingAll.Ticks, -1);
    EXPECT_EQ(PrintAnswerTimingAll.Factor, -1.0L);
}
