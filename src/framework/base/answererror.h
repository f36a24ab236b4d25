// Reporting a device or server answer that is not "OK" as an error.
#pragma once

#include <QStringView>

#include <cstdint>

class TErr;

// "ERR#[code]:message": that code (plain or dotted) with the message. Any other "ERR" answer,
// or an answer of another kind: DefaultCode (when above 0) with the answer's error text
// ("Chybná odpověď" for an "ERR" answer without text).
void ReportAnswerError(TErr *Err, QStringView Answer, int32_t DefaultCode, QStringView OkText);
