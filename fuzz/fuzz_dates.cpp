// Date expressions, date and time texts and compact stamps. Input: expression \0 formats \0
// format pattern \0 kind. A compact stamp read and written again gives the same stamp.
#include "fuzzsupport.h"

#include "framework/text/dateexpressions.h"
#include "framework/text/formatbase.h"
#include "platform/datetime.h"
#include "platform/datetimeparse.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// True for an empty text as well, so the caller tests the length first. Only ASCII 0 to 9 count,
// not other Unicode digits.
bool allDigits(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void checkCompact(const QString &text, int kind)
{
    bool ok = false;
    const TDateTime value = TryCompactToDateTime(text, ok, kind, true, true, true);
    (void)CompactToDateTimeDef(text, true, 0);
    (void)CompactToDateTimeKind(text, kind, true);
    (void)CompactToDisplayDate(text);
    (void)CompactToDisplayTime(text);
    (void)CompactToDisplayDateTime(text);
    (void)TimeTextOnDate(text, kind, 45000.5);
    // The calls above take refused texts too and their results are dropped; from here on a value
    // is needed.
    if (!ok)
        return;
    const QString stamp = DateTimeToCompactText(value);
    // Only 17 plain digits must come back character for character. An accepted "20240131" has 8,
    // so it is held just to the value check below.
    if (text.size() == 17 && allDigits(text))
        fuzz::require(stamp == text, "a full compact stamp is written back as read");
    bool again = false;
    // Read with kind 0 instead of the input's kind: the written stamp must give exactly the same
    // value without that hint.
    const TDateTime back = TryCompactToDateTime(stamp, again, 0, true, true, true);
    fuzz::require(again && back == value, "a written compact stamp reads back to its value");
}

void checkTexts(const QString &text, const QString &formats, const QString &pattern, int kind)
{
    // Shared by the calls below and never checked; they only have to return on whatever text comes
    // in.
    TDateTime value = 0;
    (void)TryStrToDateTimeByFormats(text, value, formats, true);
    (void)TryStrToDateTimeByFormats(text, value, formats, false, u"T"_s, 1.5);
    (void)TryStrToDateFmtDef(text, value, formats, u" "_s, 0);
    (void)TryStrToDate(text, value);
    (void)TryStrToTime(text, value);
    (void)TryStrToDateTime(text, value);
    (void)DurationTextToMs(text);
    (void)IsDateFormat(pattern, FormatSettings());
    (void)IsTimeFormat(pattern, FormatSettings());

    // The expression's moment, formatted with the pattern, when it is a date at all.
    const TDateTime moment = DateExprToDateTime(text, kind);
    // NaN, infinities and values from 3000000 up, of either sign, are not formatted; 45000.5 would
    // be.
    if (std::isfinite(moment) && std::fabs(moment) < 3'000'000) {
        (void)FormatDateTimeMs(pattern.left(256), moment);
        (void)DateTimeToCompactText(moment);
    }
}

} // namespace

// The first part is read both as a compact stamp and as a date text or expression, with the same
// kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    const int kind = fuzz::pickOf(parts[3], 12);
    checkCompact(parts[0], kind);
    checkTexts(parts[0], parts[1], parts[2], kind);
    return 0;
}
