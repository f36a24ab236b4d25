/*
 * Reads a text into a TDateTime with a cursor that runs from left to right over the caller's
 * characters. Each public function builds its own Scanner, lets date(), time() or both consume the
 * text, and accepts the result only if the cursor then stands at the end. The caller's Value is
 * written only on success. The order of the date numbers, the separators, the AM/PM markers and
 * the century window come from the settings passed in, or from FormatSettings() in the overloads
 * without them.
 */
#include "datetimeparse.h"

#include "rtlformat.h"

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The order of the first of the letters d, m, y (e for the era year) in the short date format.
DateOrder dateOrderOf(QStringView format)
{
    for (const QChar c : format) {
        switch (c.toUpper().unicode()) {
        case u'E':
        case u'Y':
            return DateOrder::YMD;
        case u'M':
            return DateOrder::MDY;
        case u'D':
            return DateOrder::DMY;
        default:
            break;
        }
    }
    // A format with none of the letters, the empty one included, counts as month first.
    return DateOrder::MDY;
}

class Scanner
{
public:
    explicit Scanner(QStringView s) : m_s(s) {}

    bool atEnd() const { return m_pos >= m_s.size(); }

    void blanks()
    {
        while (m_pos < m_s.size() && m_s[m_pos] == u' ')
            ++m_pos;
    }

    // Up to four digits, as the platform reads them (it stops once the value reaches 1000).
    bool number(int &value, int &count)
    {
        blanks();
        qsizetype i = m_pos;
        int n = 0;
        // The limit is on the value, not on the digits: "12345" gives 1234 and leaves the 5, while
        // leading zeros are passed over freely. It also keeps n below 10000, so it cannot
        // overflow.
        while (i < m_s.size() && m_s[i].unicode() >= u'0' && m_s[i].unicode() <= u'9' && n < 1000) {
            n = n * 10 + (m_s[i].unicode() - u'0');
            ++i;
        }
        if (i == m_pos)
            return false;
        // date() needs the digit count to tell "0099" (99, count 4, year 99) from "99" (count 2, a
        // year that gets a century).
        count = int(i - m_pos);
        m_pos = i;
        value = n;
        return true;
    }

    // Blanks are skipped even when the character does not match, so the cursor may move on false.
    bool character(QChar c)
    {
        blanks();
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool text(QStringView symbol)
    {
        // An empty marker would match everywhere and turn any time into an AM one.
        if (symbol.isEmpty())
            return false;
        blanks();
        if (m_s.size() - m_pos >= symbol.size() &&
            m_s.mid(m_pos, symbol.size()).compare(symbol, Qt::CaseInsensitive) == 0) {
            m_pos += symbol.size();
            return true;
        }
        return false;
    }

    bool date(TDateTime &value, const TFormatSettings &fs)
    {
        const DateOrder order = dateOrderOf(fs.ShortDateFormat);
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(number(n1, l1) && character(fs.DateSeparator) && number(n2, l2)))
            return false;
        int year = 0, month = 0, day = 0, yearLen = 0;
        const int currentYear = QDate::currentDate().year();
        if (character(fs.DateSeparator)) {
            if (!number(n3, l3))
                return false;
            switch (order) {
            case DateOrder::MDY:
                year = n3, yearLen = l3, month = n1, day = n2;
                break;
            case DateOrder::DMY:
                year = n3, yearLen = l3, month = n2, day = n1;
                break;
            case DateOrder::YMD:
                year = n1, yearLen = l1, month = n2, day = n3;
                break;
            }
        } else {
            // Without a year, both MDY and YMD read the two numbers as month and day. The length 4
            // keeps the century step below from touching the current year.
            year = currentYear;
            yearLen = 4;
            if (order == DateOrder::DMY)
                day = n1, month = n2;
            else
                month = n1, day = n2;
        }
        // This takes a separator after the third number, as in "24.12.2024.". After two numbers a
        // separator has already called for a third, so "24.12." fails above.
        character(fs.DateSeparator);
        blanks();
        // In 2024 with a window of 50 the base is 1974: "80" becomes 1980 and stays, "30" becomes
        // 1930, lies before the base and moves to 2030. With a window of 0 the current century is
        // used unchanged.
        if (yearLen <= 2) {
            const int centuryBase = currentYear - fs.TwoDigitYearCenturyWindow;
            year += centuryBase / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && year < centuryBase)
                year += 100;
        }
        return TryEncodeDate(year, month, day, value);
    }

    bool time(TDateTime &value, const TFormatSettings &fs)
    {
        int baseHour = -1;
        if (text(fs.TimeAMString) || text(u"AM"))
            baseHour = 0;
        else if (text(fs.TimePMString) || text(u"PM"))
            baseHour = 12;
        if (baseHour >= 0)
            blanks();
        int hour = 0, min = 0, sec = 0, msec = 0, junk = 0;
        if (!number(hour, junk))
            return false;
        if (character(fs.TimeSeparator)) {
            if (!number(min, junk))
                return false;
            if (character(fs.TimeSeparator)) {
                if (!number(sec, junk))
                    return false;
                if (character(fs.DecimalSeparator) && !number(msec, junk))
                    return false;
            }
        }
        // A trailing marker is looked for only if none came first. In "AM 3 PM" the PM stays
        // unread and the caller's atEnd() test refuses the text.
        if (baseHour < 0) {
            if (text(fs.TimeAMString) || text(u"AM"))
                baseHour = 0;
            else if (text(fs.TimePMString) || text(u"PM"))
                baseHour = 12;
        }
        // With a marker the hour must be 1..12: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15, and
        // "13 PM" is refused.
        if (baseHour >= 0) {
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        blanks();
        return TryEncodeTime(hour, min, sec, msec, value);
    }

private:
    // Only a view: the text must outlive the Scanner.
    QStringView m_s;
    qsizetype m_pos = 0;
};

} // namespace

bool TryStrToDate(QStringView S, TDateTime &Value, const TFormatSettings &FS)
{
    Scanner scan(S);
    TDateTime v = 0;
    if (!scan.date(v, FS) || !scan.atEnd())
        return false;
    Value = v;
    return true;
}

bool TryStrToDate(QStringView S, TDateTime &Value)
{
    return TryStrToDate(S, Value, FormatSettings());
}

bool TryStrToTime(QStringView S, TDateTime &Value, const TFormatSettings &FS)
{
    Scanner scan(S);
    TDateTime v = 0;
    if (!scan.time(v, FS) || !scan.atEnd())
        return false;
    Value = v;
    return true;
}

bool TryStrToTime(QStringView S, TDateTime &Value)
{
    return TryStrToTime(S, Value, FormatSettings());
}

bool TryStrToDateTime(QStringView S, TDateTime &Value, const TFormatSettings &FS)
{
    Scanner scan(S);
    TDateTime date = 0;
    TDateTime time = 0;
    // If this fails, the whole text is read again as a time by a new Scanner, because this cursor
    // has already moved. With "." as both separators and day first, "10.30" is no date (month 30)
    // and becomes 10:30.
    if (scan.date(date, FS) && (scan.atEnd() || (scan.time(time, FS) && scan.atEnd()))) {
        // Before day zero the time is subtracted, as its fraction counts by absolute value: day -1
        // with 06:00 is -1.25.
        Value = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(S, Value, FS);
}

bool TryStrToDateTime(QStringView S, TDateTime &Value)
{
    return TryStrToDateTime(S, Value, FormatSettings());
}
