// A progress display whose user has pressed stop: the stop button's position (-10) answers true.
#pragma once

#include "framework/base/progress.h"

class StoppedProgress : public TProgressBase
{
public:
    bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                TProgressAbort Abort) override
    {
        TProgressBase::ShowPB(Sender, Position, Max, aText, Abort);
        return Position == -10;
    }
};
