// The FRM device in a process without widgets (a run without a display): the job is answered
// as shown and the log says, at the normal level, that it was not.
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/devices/prndevicevcl.h"
#include "support/qtprinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct LoggedLine
{
    uint8_t level = 0;
    QString text;
};

TEST(PrnScreenFormHeadless, DroppedDocumentIsLoggedAtTheNormalLevel)
{
    QList<LoggedLine> lines;
    LogSetFileLevel(cLogLevelNormal);
    GlobalLog().OnRawLog = [&lines](ObjectRef, uint8_t Level, bool, bool, int32_t, const QString &,
                                    const QString &What) {
        lines.append({Level, What});
    };
    TErr err;
    TPrnDeviceVCL device(&err);
    const QString result =
        device.ProcessDataEasy(nullptr, u"FRM"_s, u"OKNO1"_s, u"Účet 1<close/>"_s);
    GlobalLog().OnRawLog = nullptr;

    EXPECT_EQ(result, u"OK"_s);
    const auto dropped = std::find_if(lines.begin(), lines.end(), [](const LoggedLine &l) {
        return l.text.contains(u"FRM [OKNO1]"_s) && l.text.contains(u"not shown"_s);
    });
    ASSERT_NE(dropped, lines.end());
    EXPECT_LT(dropped->level, cLogLevelParanoic);
    EXPECT_TRUE(dropped->text.contains(u"14 characters"_s)) << dropped->text.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
