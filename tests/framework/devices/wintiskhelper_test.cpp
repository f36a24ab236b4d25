#include "framework/devices/wintiskhelper.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "framework/devices/wintisk.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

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
