// The print server's answer-timing overrides: process-wide, one for all devices, one for
// parallel and one for serial devices. -1 in a field means no override.
#pragma once

#include <QStringView>

#include <cstdint>

struct TPrintAnswerTiming
{
    int32_t Ticks = -1;
    long double Factor = -1;
};

extern TPrintAnswerTiming PrintAnswerTimingAll;
extern TPrintAnswerTiming PrintAnswerTimingLPT;
extern TPrintAnswerTiming PrintAnswerTimingCOM;

// Keys PrintServerAnswerTimingOverride[_LPT|_COM] of section "Print": "integer,number"; a
// missing or bad piece gives -1. Nothing is written back, nothing is reported.
void ReadPrintAnswerTimingIni(QStringView IniFileName);
