// What a back-end's work came to: done, failed or stopped, with the numbered error and its
// detail. Back-ends answer it; the command or job that called them reports it once
// (ReportOutcome) and gives the result its caller expects.
#pragma once

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"

#include <QString>

#include <cstdint>

enum class OutcomeKind { Ok, Failed, Stopped };

struct Outcome
{
    OutcomeKind kind = OutcomeKind::Ok;
    int32_t code = 0; // errorcodes.h; 0 when nothing is left to report
    QString detail;   // the error's text (the numbered text's argument or the whole text)

    static Outcome ok() { return {}; }
    static Outcome failed(int32_t Code, QString Detail = {})
    {
        return {OutcomeKind::Failed, Code, std::move(Detail)};
    }
    static Outcome stopped(int32_t Code = cErrCodeUserAbort, QString Detail = {})
    {
        return {OutcomeKind::Stopped, Code, std::move(Detail)};
    }

    bool isOk() const { return kind == OutcomeKind::Ok; }
    bool isFailed() const { return kind == OutcomeKind::Failed; }
    bool isStopped() const { return kind == OutcomeKind::Stopped; }
};

// The adapter at the command or job boundary: adds a failed or stopped outcome's numbered error
// to Err (none when its code is 0, or without Err) and answers whether the work was done.
bool ReportOutcome(const Outcome &Result, TErr *Err, ObjectRef Sender = nullptr,
                   TAddErrorOpts Opts = aeoLogError);
