#include "framework/devices/wintiskhelper.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "framework/devices/wintisk.h"
#include "platform/processes.h"
#include "support/eventwait.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;

// The application's end (a stop signal) while a helper paints the job: the helper is ended and
// the job fails with error 104, instead of the wait lasting as long as the helper.
TEST(WinTiskHelper, ApplicationsEndEndsTheHelper)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString helper = dir.filePath(u"helper.sh"_s);
    writeScript(helper, "exec sleep 120\n");
    SetWinTiskPrintHelper(helper, {});
    // The stop comes as the job's progress is shown, just before the helper starts.
    class EndAtStart : public TProgressBase
    {
    public:
        using TProgressBase::TProgressBase;
        bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                    TProgressAbort Abort) override
        {
            if (aText == u"Příprava a tisk"_s)
                RequestTerminate();
            return TProgressBase::ShowPB(Sender, Position, Max, aText, Abort);
        }
    } progress;
    progress.ShowPBAssignEventsqzPB();
    TErr err;
    TWinTiskQZ tisk;
    tisk.fErrLink = &err;
    EXPECT_FALSE(WinTiskPrintInHelper(tisk, TWinTiskJob{u"a\r\nb"_s, u"DEFAULT"_s}));
    ResetAppTerminateFlags();
    qzPBDetach();
    SetWinTiskPrintHelper({}, {});
    EXPECT_EQ(err.XFirstError(), cErrCodeUserAbort) << err.EStr().toStdString();
}

// A helper that gives no answer within the limit is ended with what it started, and the job
// fails with error 117. The job waits on a thread of its own while the test waits for the
// helper's child to start; then the helper, the child and anything else naming the scratch
// folder in its command line are gone.
TEST(WinTiskHelper, HelperWithoutAnswerIsEndedAtTheLimit)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString helper = dir.filePath(u"helper.sh"_s);
    const QByteArray child = dir.filePath(u"child"_s).toLocal8Bit();
    writeScript(helper, "sh -c 'sleep 300; :' '" + child + "' &\nwait\n");
    SetWinTiskPrintHelper(helper, {});
    SetWinTiskHelperTimeout(2);
    TErr err;
    TWinTiskQZ tisk;
    tisk.fErrLink = &err;
    std::future<bool> job = std::async(std::launch::async, [&tisk] {
        return WinTiskPrintInHelper(tisk, TWinTiskJob{u"a\r\nb"_s, u"DEFAULT"_s});
    });
    const auto running = [](const QByteArray &Text) {
        QList<int64_t> found;
        for (const ProcessEntry &entry : processSnapshot()) {
            if (readFile(u"/proc/%1/cmdline"_s.arg(entry.pid), {}).contains(Text))
                found << entry.pid;
        }
        return found;
    };
    QList<int64_t> children;
    const bool childStarted = processEventsUntil([&] {
        children = running(child);
        return !children.isEmpty() ||
               job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    const bool printed = job.get();
    SetWinTiskHelperTimeout(0);
    SetWinTiskPrintHelper({}, {});
    ASSERT_TRUE(childStarted && !children.isEmpty()) << "the helper started its child";
    EXPECT_FALSE(printed);
    EXPECT_EQ(err.XFirstError(), cErrCodeAppWaitTimeout) << err.EStr().toStdString();
    const QByteArray folder = dir.path().toLocal8Bit();
    EXPECT_TRUE(processEventsUntil([&] { return running(folder).isEmpty(); }))
        << running(folder).size() << " processes left";
    for (const int64_t pid : children)
        EXPECT_FALSE(processAlive(pid)) << pid;
}
