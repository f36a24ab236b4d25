// Reporting a device or server answer that is not "OK" as an error.
#pragma once

#include <QStringView>

#include <cstdint>

class TErr;

// An "ERR#[code]:message" answer: the message with that code (plain or dotted), routed by
// Mode as ReportErrorByMode does. Otherwise, with DefaultCode above 0: the text of
// FallbackAnswer with DefaultCode: its error message for an "ERR" answer ("Chybná odpověď"
// when it has none), the answer itself for any other text.
void ReportAnswerErrorByMode(int32_t Mode, QStringView Answer, TErr *Err,
                             QStringView FallbackAnswer, int32_t DefaultCode);
// ReportAnswerErrorByMode with mode 2 (the error object, logged, not handed on).
void ReportAnswerError(TErr *Err, QStringView Answer, int32_t DefaultCode,
                       QStringView FallbackAnswer);
