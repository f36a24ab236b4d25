/*
 * Reads and writes date-time texts by lists of formats. A format item is split into at most two
 * parts, each told to be a date or a time by its letters, and the matching parts of the text go to
 * the platform's parsers under settings built for that item. The expression and duration readers
 * try a plain number first and then rely on this list reader. Formatting fills in the millisecond
 * digits itself and leaves the rest to FormatDateTime. The code here keeps no state between calls.
 */
#include "dateexpressions.h"

#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "platform/datetimeparse.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// At most one flag is set; both false means the format is neither a pure date nor a pure time.
struct FormatClass
{
    bool date = false;
    bool time = false;
};

// Minutes must be written "n", since "m" counts as a date letter: "hh:mm" holds letters of both
// kinds and so is neither. An empty format is neither as well.
FormatClass classifyFormat(QStringView format, const TFormatSettings &fs)
{
    bool timeLetters = false, dateLetters = false, other = false;
    bool hasDateSep = false, hasTimeSep = false;
    for (const QChar ch : format) {
        const QChar c = ch.toLower();
        if (c == u'h' || c == u'n' || c == u's' || c == u'z')
            timeLetters = true;
        else if (c == fs.DateSeparator)
            hasDateSep = true;
        else if (c == fs.TimeSeparator)
            hasTimeSep = true;
        else if (c == u'd' || c == u'm' || c == u'y')
            dateLetters = true;
        else
            other = true;
    }
    FormatClass result;
    if (other || timeLetters == dateLetters)
        return result;
    // The other kind's separator rules a format out only when it is a distinct character; where
    // date and time share one, its presence tells nothing.
    if (timeLetters)
        result.time = !(hasDateSep && fs.DateSeparator != fs.TimeSeparator);
    else
        result.date = !(hasTimeSep && fs.TimeSeparator != fs.DateSeparator &&
                        fs.TimeSeparator != fs.DecimalSeparator);
    return result;
}

bool holdsLetter(QStringView format, char16_t letter)
{
    return format.contains(QChar(letter), Qt::CaseInsensitive);
}

// The settings one format item reads with: Czech, the system's date separator, then the item's
// own separators and a decimal separator told by ".z" or ",z".
TFormatSettings itemSettings(QStringView format, QStringView dateSep, QStringView timeSep)
{
    TFormatSettings fs = CzechFormatSettings();
    // Must run before the item's own separators are applied, so that a separator written in the
    // item wins.
    FixDateSeparator(CzechLCID, fs);
    if (!dateSep.isEmpty())
        fs.DateSeparator = dateSep.front();
    if (!timeSep.isEmpty())
        fs.TimeSeparator = timeSep.front();
    if (format.contains(u".z", Qt::CaseInsensitive))
        fs.DecimalSeparator = u'.';
    else if (format.contains(u",z", Qt::CaseInsensitive))
        fs.DecimalSeparator = u',';
    return fs;
}

// A cheap test before any parsing. With ":" as time separator, "6:30" has one and "hh:nn:ss" two,
// so that item is refused and a later "hh:nn" gets its turn.
bool sameSeparatorCounts(QStringView format, QStringView text, const TFormatSettings &fs)
{
    for (const QChar sep : {fs.TimeSeparator, fs.DateSeparator, fs.DecimalSeparator}) {
        if (format.count(sep) != text.count(sep))
            return false;
    }
    return true;
}

// Reads the text by one format item; Value keeps what does not parse.
bool tryFormatItem(QStringView text, TDateTime &value, QStringView item, bool allowFullParse,
                   QStringView separator)
{
    const QString format = PieceGet(item, u"#", 1);
    const TFormatSettings base =
        itemSettings(format, PieceGet(item, u"#", 2), PieceGet(item, u"#", 3));
    if (!sameSeparatorCounts(format, text, base))
        return false;

    TFormatSettings fs = base;
    QString dateText, timeText;
    bool hasDate = false, hasTime = false;
    // The first piece and all that follows it. The parts are told apart by their letters, not
    // their position, so the time may also stand before the date.
    const QString formatParts[2] = {PieceGet(format, separator, 1),
                                    PiecesFrom(format, separator, 2)};
    const QString textParts[2] = {PieceGet(text, separator, 1), PiecesFrom(text, separator, 2)};
    for (int i = 0; i < 2; ++i) {
        const FormatClass kind = classifyFormat(formatParts[i], base);
        if (kind.date && !hasDate) {
            fs.ShortDateFormat = formatParts[i];
            dateText = textParts[i];
            hasDate = true;
        } else if (kind.time && !hasTime) {
            fs.ShortTimeFormat = formatParts[i];
            timeText = textParts[i];
            hasTime = true;
        }
    }
    if (hasTime) {
        // Missing leading units read as zero, so that "ss" takes "5" as five seconds.
        const QString sep(fs.TimeSeparator);
        // Format and text must grow together: "ss" with "5" becomes "n:ss" with "0:5" here, then
        // "h:n:ss" with "0:0:5" in the next step.
        if (!holdsLetter(fs.ShortTimeFormat, u'h') && !holdsLetter(fs.ShortTimeFormat, u'n')) {
            fs.ShortTimeFormat.prepend(u'n' + sep);
            timeText.prepend(u'0' + sep);
        }
        if (!holdsLetter(fs.ShortTimeFormat, u'h')) {
            fs.ShortTimeFormat.prepend(u'h' + sep);
            timeText.prepend(u'0' + sep);
        }
    }
    bool parsed = false;
    TDateTime part = 0;
    if (hasDate && TryStrToDate(dateText, part, fs)) {
        // Only the date changes; the time already in value, at first the caller's default, stays.
        value = ReplaceTime(part, value);
        parsed = true;
    }
    if (hasTime && TryStrToTime(timeText, part, fs)) {
        value = ReplaceTime(value, part);
        parsed = true;
    }
    // One half that reads is enough for success, even when the other half was present and did not
    // parse.
    if (parsed)
        return true;
    // Reached only when neither half was read; the whole text then replaces both date and time.
    if (allowFullParse && TryStrToDateTime(text, part, fs)) {
        value = part;
        return true;
    }
    return false;
}

// A piece that is given replaces the time even when it cannot be read: the value is cut to
// midnight first, and only "ACT" or a readable time adds to it.
TDateTime applyTimePiece(TDateTime value, QStringView timePiece)
{
    if (timePiece.isEmpty())
        return value;
    value = DateOf(value);
    if (SameText(timePiece, u"ACT"))
        return value + Time();
    TDateTime t = 0;
    if (TryStrToDateTimeByFormats(timePiece, t, u"hh:nn;hh:nn:ss", false, u" ", 0))
        value += TimeOf(t);
    return value;
}

// Only a positive count moves the date; an empty, unreadable, zero or negative piece leaves it
// alone.
TDateTime subtractWeeks(TDateTime value, QStringView weeksPiece)
{
    int32_t weeks = 0;
    if (TryStrToInt(weeksPiece, weeks) && weeks > 0)
        value -= 7.0 * weeks;
    return value;
}

QString digits(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

int millisecondOf(TDateTime value)
{
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(value, h, n, s, ms);
    return ms;
}

// perDay is the number of steps in a day, for example 864000 for tenths of a second.
TDateTime roundToFraction(TDateTime value, double perDay)
{
    return std::round(value * perDay) / perDay;
}

} // namespace

// The floating-point divisors keep the fractions: 1 day and 12 hours give 1.5. Negative parts
// subtract.
TDateTime DaysTimeToDateTime(int32_t Days, int32_t Hours, int32_t Minutes, int32_t Seconds,
                             int32_t Milliseconds)
{
    return Days + Hours / 24.0 + Minutes / 1440.0 + Seconds / 86400.0 + Milliseconds / 86400000.0;
}

bool IsDateFormat(QStringView Format, const TFormatSettings &Settings)
{
    return classifyFormat(Format, Settings).date;
}

bool IsTimeFormat(QStringView Format, const TFormatSettings &Settings)
{
    return classifyFormat(Format, Settings).time;
}

// The first item that reads wins, so the order of Formats matters. Value is written only by a
// successful item, so it still holds Default when the answer is false.
bool TryStrToDateTimeByFormats(QStringView Text, TDateTime &Value, QStringView Formats,
                               bool AllowFullParse, QStringView Separator, TDateTime Default)
{
    Value = Default;
    const int32_t textPieces = PieceCount(Text, Separator, true);
    for (const QStringView item : Formats.split(u';')) {
        if (item.isEmpty())
            continue;
        const QString format = PieceGet(item, u"#", 1);
        if (PieceCount(format, Separator, true) != textPieces)
            continue;
        if (tryFormatItem(Text, Value, item, AllowFullParse, Separator))
            return true;
    }
    return false;
}

bool TryStrToDateFmtDef(QStringView Text, TDateTime &Value, QStringView Formats,
                        QStringView Separator, TDateTime Default)
{
    if (TryStrToDateTimeByFormats(Text, Value, Formats, true, Separator, Default))
        return true;
    if (TryStrToDateTime(Text, Value, FormatSettings()))
        return true;
    // Set again, so that the result does not depend on what the failed platform parse did to
    // Value.
    Value = Default;
    return false;
}

TDateTime DateExprToDateTime(QStringView Expression, int DefaultKind)
{
    TDateTime result = DateTimeOfKind(DefaultKind);
    long double hours = 0;
    // The number test comes before the keywords: "12" is twelve hours ago, and a negative number
    // gives a moment ahead of now.
    if (TryStrToFloatLoose(Expression, hours))
        return Now() - double(hours / 24.0L);

    const QString keyword = PieceGet(Expression, u";", 1);
    const QString argument = PieceGet(Expression, u";", 2);
    const QString timePiece = PieceGet(Expression, u";", 3);
    const QString weeksPiece = PieceGet(Expression, u";", 4);
    if (SameText(keyword, u"DT")) {
        // result serves as both target and default, so an unreadable date keeps the moment of
        // DefaultKind. The time piece is applied in either case.
        if (argument.isEmpty())
            result = Now();
        else
            TryStrToDateTimeByFormats(argument, result, u"dd.mm.yyyy", false, u" ", result);
        return applyTimePiece(result, timePiece);
    }
    int32_t n = 0;
    if (SameText(keyword, u"DVT")) {
        if (!TryStrToInt(argument, n) || n < 1 || n > 7)
            return result;
        const TDateTime today = Date();
        // DayOfWeek counts from 1 for Sunday: Sunday gives (1 + 5) % 7 + 1 = 7 and Monday (2 + 5)
        // % 7 + 1 = 1.
        const int isoToday = (DayOfWeek(today) + 5) % 7 + 1; // 1 Monday .. 7 Sunday
        // The latest such weekday, today included and never ahead: on a Wednesday, n = 5 goes back
        // (3 - 5 + 7) % 7 = 5 days to Friday, and n = 3 goes back none.
        result = today - (isoToday - n + 7) % 7;
        return subtractWeeks(applyTimePiece(result, timePiece), weeksPiece);
    }
    if (SameText(keyword, u"DB")) {
        // Zero means today and 1 yesterday. With a bad or negative count the time and weeks pieces
        // are ignored too.
        if (!TryStrToInt(argument, n) || n < 0)
            return result;
        result = Date() - n;
        return subtractWeeks(applyTimePiece(result, timePiece), weeksPiece);
    }
    return result;
}

int32_t DurationTextToMs(QStringView Text)
{
    int32_t ms = 0;
    if (TryStrToInt(Text, ms))
        return ms;
    TDateTime value = 0;
    // The separator counts choose the item: "01:30" fails "hh:nn:ss", matches "nn:ss" and gives
    // 90000.
    if (!TryStrToDateTimeByFormats(Text, value, u"hh:nn:ss;nn:ss", false, u" ", 0))
        return 0;
    // Rounded, because a day fraction is rarely exact in binary and cutting it could lose a
    // millisecond.
    return int32_t(std::llround(value * MSecsPerDay));
}

QString FormatDateTimeMs(QStringView Format, TDateTime Value)
{
    if (Format.contains(u"zzzz", Qt::CaseInsensitive))
        return FormatDateTime(Format, Value);
    QString format = Format.toString();
    // Longer runs are replaced first, or "z" would eat into "zzz". With 347 ms the three forms
    // give 347, 34 and 3.
    if (format.contains(u"zzz", Qt::CaseInsensitive)) {
        const int ms = millisecondOf(Value);
        format.replace(u"zzz"_s, digits(ms, 3), Qt::CaseInsensitive);
        format.replace(u"zz"_s, digits(ms / 10, 2), Qt::CaseInsensitive);
        format.replace(u"z"_s, digits(ms / 100, 1), Qt::CaseInsensitive);
    } else if (format.contains(u"zz", Qt::CaseInsensitive)) {
        // Rounding the whole value before formatting lets a carry reach the seconds: 996 ms rounds
        // to 100 hundredths, shown as the next second with "00".
        Value = roundToFraction(Value, 8640000.0);
        const int ms = millisecondOf(Value);
        format.replace(u"zz"_s, digits(ms / 10, 2), Qt::CaseInsensitive);
        format.replace(u"z"_s, digits(ms / 100, 1), Qt::CaseInsensitive);
    } else if (format.contains(u"z", Qt::CaseInsensitive)) {
        // The same carry for tenths: 960 ms becomes the next second with "0".
        Value = roundToFraction(Value, 864000.0);
        format.replace(u"z"_s, digits(millisecondOf(Value) / 100, 1), Qt::CaseInsensitive);
    }
    return FormatDateTime(format, Value);
}
