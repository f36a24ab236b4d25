/*
 * Carries out one failure report in the way its mode selects. A numeric mode is first mapped to
 * the enumeration, and one switch then hands code and text to the log, the error object, a message
 * request or a process exit.
 */
#include "framework/base/errorreport.h"

#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/fatalexit.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/registry.h"

void ReportErrorByMode(TResultProcType Mode, QStringView Text, int32_t Code, TErr *Err)
{
    try {
        switch (Mode) {
        case rptNone:
            return;
        case rptLog:
            if (LogAssigned())
                Log(nullptr, Code, Text);
            return;
        case rptAddError:
        case rptAddErrorAndHandle:
            // Without an error object the failure is dropped here; ReportErrorTo, by contrast,
            // falls back to the default log callback.
            if (Err)
                Err->AddError(nullptr, Code, Text, Mode == rptAddErrorAndHandle, true);
            return;
        case rptMsgError:
            qzMsgError(Code, Text.toString());
            return;
        case rptFatalExit:
            // The process ends here, before any end file of the run is written.
            WriteFatalEndFile(Code);
            FatalAppExitQZ(0, ComposeErrorText(Code, Text), appStateFatalExit);
        case rptMsgErrorAndFatalExit:
            qzMsgError(Code, Text.toString());
            WriteFatalEndFile(Code);
            FatalExitWithLog(ResultExitStatus(0), ComposeErrorText(Code, Text), appStateFatalExit);
        }
    } catch (...) {
    }
}

TResultProcType ResultProcTypeOfMode(int32_t Mode)
{
    // Only bit 7 is cleared, so 134 becomes 6 and is accepted, while 135 becomes 7 and yields
    // rptNone; negative numbers stay negative and also yield rptNone.
    const int32_t mode = Mode & ~0x80;
    return mode >= rptLog && mode <= rptMsgErrorAndFatalExit ? TResultProcType(mode) : rptNone;
}

void ReportErrorByMode(int32_t Mode, QStringView Text, int32_t Code, TErr *Err)
{
    ReportErrorByMode(ResultProcTypeOfMode(Mode), Text, Code, Err);
}
