// The SYS_, WIN_ and FIL_ groups through the real program, headless.
#include "app/tessmarbinary.h"

#include "framework/base/registry.h"
#include "platform/codepage.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TessmarSysGroups = TessmarBinaryTest;

// TERMINATE ends the run at once with exit code 0; the end file says 0 although an error came
// before it, and nothing after it runs.
TEST_F(TessmarSysGroups, TerminateLeavesTheEndFile)
{
    writeTsc("stoponerror=0\r\nSETERROR(7,broken)\r\nSYS_TERMINATE\r\nSTRTOFILE(x,after.txt)\r\n");
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(endFile(), "0");
    EXPECT_FALSE(QFile::exists(path(u"after.txt"_s)));
}

TEST_F(TessmarSysGroups, OneRowOfEachGroup)
{
    // Written as a user's editor writes it (Windows-1250).
    writeTsc(
        ansiCodePage().encode(u"stoponerror=0\r\n"
                              u"SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\TsmE2E,Jméno,ano)\r\n"
                              u"FIL_WRITEINI(%1,Sekce,Klíč,hodnota)\r\n"
                              u"WIN_SHOW(AnyClass,AnyCaption)\r\n"_s.arg(path(u"out.ini"_s))));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(RegReadStringDef(HKEY_CURRENT_USER, u"Software\\TsmE2E", u"Jméno", u"-"), u"ano"_s);
    EXPECT_TRUE(readFile(path(u"out.ini"_s)).contains("hodnota"));
    // Without a display the window commands are not supported.
    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 3) << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_TRUE(lines[2].startsWith("CMD;00141;WIN_SHOW")) << lines[2].constData();
    EXPECT_EQ(endFile(), "141");
}

} // namespace
