/*
 * Turns an outcome into a bool; code 0 adds no error but still answers False.
 */
#include "framework/base/outcome.h"

bool ReportOutcome(const Outcome &Result, TErr *Err, ObjectRef Sender, TAddErrorOpts Opts)
{
    if (Result.isOk())
        return true;
    if (Err && Result.code != 0)
        Err->AddError(Sender, Result.code, Result.detail, Opts);
    return false;
}
