// The error codes the global log receives while an object of this type lives.
#pragma once

#include "framework/base/log.h"
#include "framework/base/logengine.h"

#include <QList>

#include <cstdint>

struct LoggedCodes
{
    LoggedCodes()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t ErrNr,
                                      const QString &, const QString &) { codes.append(ErrNr); };
    }
    ~LoggedCodes() { GlobalLog().OnRawLog = nullptr; }
    LoggedCodes(const LoggedCodes &) = delete;
    LoggedCodes &operator=(const LoggedCodes &) = delete;
    QList<int32_t> codes;
};
