// Reporting one failure in the way a result type asks: nothing, the log, the error object,
// an error message, or the end of the program.
#pragma once

#include "framework/base/appfolders.h"

#include <QStringView>

#include <cstdint>

class TErr;

// rptNone nothing; rptLog Text with Code at level 3 (when the log exists); rptAddError
// Err.AddError (not handled, logged) when Err is given; rptAddErrorAndHandle the same, handled;
// rptMsgError an error message request; rptFatalExit FatalAppExitQZ with the text composed
// from Code and Text (run state FATALEXIT); rptMsgErrorAndFatalExit the message, then
// FatalExitWithLog (0, the composed text, FATALEXIT). Both exits first write Code to the
// fatal end file (fatalendfile.h). Raises nothing.
void ReportErrorByMode(TResultProcType Mode, QStringView Text, int32_t Code, TErr *Err);
// A mode number: bit 7 is ignored (130 is rptAddError); 1 to 6 are the modes above, any other
// number rptNone.
TResultProcType ResultProcTypeOfMode(int32_t Mode);
void ReportErrorByMode(int32_t Mode, QStringView Text, int32_t Code, TErr *Err);
