// The error codes, or the lines, the global log receives while an object lives.
#pragma once

#include "framework/base/log.h"
#include "framework/base/logengine.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The global log's lines while an object of this type lives: the code, a blank and the text.
struct LoggedLines
{
    LoggedLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t ErrNr,
                                      const QString &, const QString &What) {
            lines.append(QString::number(ErrNr) + u' ' + What);
        };
    }
    ~LoggedLines() { GlobalLog().OnRawLog = nullptr; }
    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;
    QStringList lines;
};
