/*
 * Fills three process-wide override records from an INI file, one key per device scope, each value
 * split at the comma into ticks and a factor.
 */
#include "framework/base/printanswertiming.h"

#include "framework/base/inifiles.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

TPrintAnswerTiming PrintAnswerTimingAll;
TPrintAnswerTiming PrintAnswerTimingLPT;
TPrintAnswerTiming PrintAnswerTimingCOM;

namespace {

TPrintAnswerTiming parseTiming(QStringView Value)
{
    TPrintAnswerTiming timing;
    timing.Ticks = StrToIntDef(PieceGet(Value, u",", 1).trimmed(), -1);
    long double factor = -1;
    // A failed parse sets the factor back to -1, whatever the call left in it: "5,abc" gives Ticks
    // 5 and Factor -1.
    if (!TryDataStrToFloatDef(PieceGet(Value, u",", 2).trimmed(), factor, -1))
        factor = -1;
    timing.Factor = factor;
    return timing;
}

} // namespace

void ReadPrintAnswerTimingIni(QStringView IniFileName)
{
    try {
        TMemIniFile ini(IniFileName.toString());
        const auto read = [&ini](QStringView Key) {
            return parseTiming(ini.ReadString(u"Print", Key, u""));
        };
        // The records are assigned one after another, so an exception part-way leaves the later
        // ones at their earlier values.
        PrintAnswerTimingAll = read(u"PrintServerAnswerTimingOverride");
        PrintAnswerTimingLPT = read(u"PrintServerAnswerTimingOverride_LPT");
        PrintAnswerTimingCOM = read(u"PrintServerAnswerTimingOverride_COM");
    } catch (...) {
    }
}
