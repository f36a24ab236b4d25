/*
 * Converts TDateTime, a count of days from 1899-12-30 with the time as its fraction, to and from
 * calendar fields, QDateTime and text, and reads the system clock. Decoding goes through one
 * rounded millisecond count, so the date and time fields of a value agree. In negative values the
 * fraction still runs forward within the day: -1.25 is day -1 at 06:00. DateTimeFormatter walks a
 * pattern and decodes the value when a token first needs it. ReadClock combines a UTC offset
 * shared by the threads with a last value kept for each thread.
 */
#include "datetime.h"

#include "rtlformat.h"
#include "rtlstrings.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

namespace {

constexpr int MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// The platform's time stamp: day number from 0001-01-01 (day 1) and milliseconds of the day.
struct TimeStamp
{
    int64_t date = 0;
    int32_t time = 0;
    bool valid = false; // false when the value is no finite number of a usable size
};

TimeStamp toTimeStamp(TDateTime value)
{
    TimeStamp ts;
    int64_t total = 0;
    if (!DateTimeToMSecs(value, total))
        return ts;
    // The division drops the fraction toward zero and the remainder is taken without its sign,
    // which gives negative values their forward-running time. For -1.25 the day part is -1 and the
    // time is 21600000 ms, 06:00.
    ts.date = DateDelta + total / MSecsPerDay;
    ts.time = static_cast<int32_t>((total < 0 ? -total : total) % MSecsPerDay);
    ts.valid = true;
    return ts;
}

// Keeps decodeDay within years 1 to 9999, where its int arithmetic holds and its result is a real
// date.
bool validDay(const TimeStamp &ts)
{
    return ts.valid && ts.date > 0 && ts.date <= 3652059; // 9999-12-31
}

// Peels off whole periods of 400, 100, 4 and 1 years, then whole months. The argument must have
// passed validDay.
void decodeDay(int64_t dayNumber, int &year, int &month, int &day)
{
    constexpr int D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    int64_t t = dayNumber - 1;
    int y = 1 + static_cast<int>(t / D400) * 400;
    t %= D400;
    int64_t i = t / D100;
    int64_t d = t % D100;
    // The last day of a 400-year period divides out to a fifth century, and the last day of a leap
    // year to a fifth year; both are moved back. For day 146097, t is 146096, so i becomes 3 and d
    // 36524; below, d ends as 365 in year 400, which is December 31.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += static_cast<int>(i) * 100;
    i = d / D4;
    d %= D4;
    y += static_cast<int>(i) * 4;
    i = d / D1;
    d %= D1;
    if (i == 4) {
        --i;
        d += D1;
    }
    y += static_cast<int>(i);
    const int *table = MonthDays[IsLeapYear(y) ? 1 : 0];
    int m = 0;
    // d is less than the length of the year, so the loop stops within the twelve months.
    while (d >= table[m]) {
        d -= table[m];
        ++m;
    }
    year = y;
    month = m + 1;
    day = static_cast<int>(d) + 1;
}

// Pads with zeros to at least that many digits and never cuts: 5 with 2 digits is "05", 123 stays
// "123". The sign comes on top of the digits.
QString number(int value, int digits)
{
    QString s = QString::number(value < 0 ? -value : value);
    if (s.size() < digits)
        s.prepend(QString(digits - s.size(), u'0'));
    if (value < 0)
        s.prepend(u'-');
    return s;
}

bool startsWithCI(QStringView s, qsizetype at, QStringView what)
{
    return s.size() - at >= what.size() &&
           s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// The formatting pass; nested formats (c, ddddd, t, ...) go at most two levels deep.
class DateTimeFormatter
{
public:
    DateTimeFormatter(TDateTime value, const TFormatSettings &fs) : m_value(value), m_fs(fs) {}

    void append(QStringView fmt)
    {
        // The level limit also ends recursion when a format in the settings refers to itself, such
        // as a short date format containing "ddddd": the third level writes nothing.
        if (fmt.isEmpty() || m_level >= 2)
            return;
        ++m_level;
        // Each nested format gets its own Pass, so a 12-hour marker inside it does not switch the
        // hours of the outer pattern. The decoded fields and the output are shared.
        Pass pass{fmt};
        char16_t lastToken = u' ';
        while (pass.pos < fmt.size()) {
            pass.starter = fmt[pass.pos++].unicode();
            pass.token = asciiUpper(pass.starter);
            if (pass.token >= u'A' && pass.token <= u'Z') {
                // Only letters update lastToken, so in "hh:mm" the colon does not hide the hour
                // and "mm" becomes the minute. That minute is then the last token, so another "mm"
                // after it is the month.
                if (pass.token == u'M' && lastToken == u'H')
                    pass.token = u'N';
                lastToken = pass.token;
            }
            (this->*handlerOf(pass.token))(pass);
        }
        --m_level;
    }

    QString result() const { return m_out; }

private:
    // One pattern being written: the token just read (its first character is at pos - 1) and
    // whether a 12-hour marker has switched the clock.
    struct Pass
    {
        QStringView fmt;
        qsizetype pos = 0;
        char16_t starter = 0; // as written
        char16_t token = 0;   // upper case; an "m" after an hour is the minute, "N"
        bool use12Hour = false;

        // How many times the token's character stands in a row; passes the repeats.
        int count()
        {
            int n = 1;
            while (pos < fmt.size() && fmt[pos] == starter) {
                ++pos;
                ++n;
            }
            return n;
        }
    };
    using TokenHandler = void (DateTimeFormatter::*)(Pass &);
    struct TokenEntry
    {
        char16_t token;
        TokenHandler handler;
    };

    // Any other character is written as it stands.
    static TokenHandler handlerOf(char16_t token)
    {
        static constexpr TokenEntry kTokens[] = {
            {u'Y', &DateTimeFormatter::appendYear},
            {u'E', &DateTimeFormatter::appendYear},
            {u'G', &DateTimeFormatter::appendYear},
            {u'M', &DateTimeFormatter::appendMonth},
            {u'D', &DateTimeFormatter::appendDay},
            {u'H', &DateTimeFormatter::appendHour},
            {u'N', &DateTimeFormatter::appendMinuteOrSecond},
            {u'S', &DateTimeFormatter::appendMinuteOrSecond},
            {u'Z', &DateTimeFormatter::appendMillisecond},
            {u'T', &DateTimeFormatter::appendTimeFormat},
            {u'A', &DateTimeFormatter::appendAmPm},
            {u'C', &DateTimeFormatter::appendDateAndTime},
            {u'/', &DateTimeFormatter::appendDateSeparator},
            {u':', &DateTimeFormatter::appendTimeSeparator},
            {u'\'', &DateTimeFormatter::appendQuoted},
            {u'"', &DateTimeFormatter::appendQuoted},
        };
        for (const TokenEntry &entry : kTokens) {
            if (entry.token == token)
                return entry.handler;
        }
        return &DateTimeFormatter::appendLiteral;
    }

    void appendYear(Pass &p)
    {
        const int count = p.count();
        decodeDate();
        // For 2005, "yy" and "y" give "05", a single "e" gives "5", and three or more letters give
        // "2005".
        if (count <= 2)
            m_out += number(m_year % 100, p.token == u'E' && count == 1 ? 1 : 2);
        else
            m_out += number(m_year, 4);
    }

    void appendMonth(Pass &p)
    {
        const int count = p.count();
        decodeDate();
        if (count <= 2)
            m_out += number(m_month, count);
        else if (m_month >= 1)
            m_out +=
                count == 3 ? m_fs.ShortMonthNames[m_month - 1] : m_fs.LongMonthNames[m_month - 1];
    }

    void appendDay(Pass &p)
    {
        const int count = p.count();
        if (count <= 2) {
            decodeDate();
            m_out += number(m_day, count);
        } else if (count <= 4) {
            appendDayName(count == 4);
        } else {
            // Five letters select the short date format, six or more the long one.
            append(count == 5 ? m_fs.ShortDateFormat : m_fs.LongDateFormat);
        }
    }

    void appendDayName(bool isLong)
    {
        const int dow = DayOfWeek(m_value);
        // DayOfWeek returns 0 for a value without a valid date, and then no name is written.
        if (dow >= 1)
            m_out += isLong ? m_fs.LongDayNames[dow - 1] : m_fs.ShortDayNames[dow - 1];
    }

    void appendHour(Pass &p)
    {
        const int count = p.count();
        decodeTime();
        // Once set, the flag holds for later hours of this pattern too. Midnight is written as 12,
        // and 15 as 3.
        if (twelveHourMarkerAhead(p))
            p.use12Hour = true;
        int h = m_hour;
        if (p.use12Hour) {
            if (h == 0)
                h = 12;
            else if (h > 12)
                h -= 12;
        }
        m_out += number(h, count > 2 ? 2 : count);
    }

    // A 12-hour marker later in the pattern (before the next hour, outside quotes) switches
    // the clock.
    static bool twelveHourMarkerAhead(const Pass &p)
    {
        // The search starts after the hour's own letters, which count() has passed. The first
        // unquoted "a" decides: a day name such as "aaa" gives false.
        bool quoted = false;
        for (qsizetype at = p.pos; at < p.fmt.size(); ++at) {
            const char16_t c = p.fmt[at].unicode();
            if ((c == u'A' || c == u'a') && !quoted)
                return startsWithCI(p.fmt, at, u"AM/PM") || startsWithCI(p.fmt, at, u"A/P") ||
                       startsWithCI(p.fmt, at, u"AMPM");
            if (c == u'H' || c == u'h')
                return false;
            if (c == u'\'' || c == u'"')
                quoted = !quoted;
        }
        return false;
    }

    void appendMinuteOrSecond(Pass &p)
    {
        const int count = p.count();
        decodeTime();
        m_out += number(p.token == u'N' ? m_min : m_sec, count > 2 ? 2 : count);
    }

    void appendMillisecond(Pass &p)
    {
        const int count = p.count();
        decodeTime();
        m_out += number(m_msec, count > 3 ? 3 : count);
    }

    void appendTimeFormat(Pass &p)
    {
        append(p.count() == 1 ? m_fs.ShortTimeFormat : m_fs.LongTimeFormat);
    }

    void appendDateAndTime(Pass &p)
    {
        // Passes the repeats, so "ccc" writes the same as "c".
        p.count();
        append(m_fs.ShortDateFormat);
        decodeTime();
        // At exactly midnight, to the millisecond, the time is left out.
        if (m_hour || m_min || m_sec || m_msec) {
            m_out += u' ';
            append(m_fs.LongTimeFormat);
        }
    }

    void appendDateSeparator(Pass &)
    {
        // A null separator writes nothing.
        if (!m_fs.DateSeparator.isNull())
            m_out += m_fs.DateSeparator;
    }

    void appendTimeSeparator(Pass &)
    {
        if (!m_fs.TimeSeparator.isNull())
            m_out += m_fs.TimeSeparator;
    }

    void appendQuoted(Pass &p)
    {
        // Text runs to the next quote of the same kind, so the other kind can stand inside it.
        // Without a closing quote it runs to the end of the pattern.
        const qsizetype start = p.pos;
        while (p.pos < p.fmt.size() && p.fmt[p.pos] != p.starter)
            ++p.pos;
        m_out += p.fmt.mid(start, p.pos - start);
        if (p.pos < p.fmt.size())
            ++p.pos;
    }

    void appendLiteral(Pass &p) { m_out += QChar(p.starter); }

    void appendAmPm(Pass &p)
    {
        // pos is already past the first letter, so the marker starts one back and the skips below
        // are one less than its length. Longer markers are tested before shorter ones where one
        // begins the other.
        const qsizetype at = p.pos - 1;
        decodeTime();
        if (startsWithCI(p.fmt, at, u"AM/PM")) {
            // The text comes from the pattern and keeps its case: "am/pm" at 15:00 writes "pm",
            // taken from 3 characters further on. Noon counts as PM.
            m_out += p.fmt.mid(m_hour >= 12 ? at + 3 : at, 2);
            p.pos += 4;
            p.use12Hour = true;
        } else if (startsWithCI(p.fmt, at, u"A/P")) {
            m_out += p.fmt.mid(m_hour >= 12 ? at + 2 : at, 1);
            p.pos += 2;
            p.use12Hour = true;
        } else if (startsWithCI(p.fmt, at, u"AMPM")) {
            m_out += m_hour < 12 ? m_fs.TimeAMString : m_fs.TimePMString;
            p.pos += 3;
            p.use12Hour = true;
        } else if (startsWithCI(p.fmt, at, u"AAAA") || startsWithCI(p.fmt, at, u"AAA")) {
            const bool isLong = startsWithCI(p.fmt, at, u"AAAA");
            appendDayName(isLong);
            p.pos += isLong ? 3 : 2;
        } else {
            m_out += p.fmt[at];
        }
    }

    // Decodes once per formatter. A value without a valid date leaves zeros, and these are kept as
    // well.
    void decodeDate()
    {
        if (!m_dateDecoded)
            DecodeDate(m_value, m_year, m_month, m_day);
        m_dateDecoded = true;
    }
    void decodeTime()
    {
        if (!m_timeDecoded)
            DecodeTime(m_value, m_hour, m_min, m_sec, m_msec);
        m_timeDecoded = true;
    }

    TDateTime m_value;
    // Held by reference, so the settings must outlive the formatter.
    const TFormatSettings &m_fs;
    QString m_out;
    int m_level = 0;
    bool m_dateDecoded = false, m_timeDecoded = false;
    int m_year = 0, m_month = 0, m_day = 0;
    int m_hour = 0, m_min = 0, m_sec = 0, m_msec = 0;
};

} // namespace

bool IsLeapYear(int year)
{
    // 2000 is a leap year, 1900 is not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return MonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime &date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    // day grows into the day of the year, and the leap rule then counts the days of the years
    // before. For 2024-03-01 that is 1 + 31 + 29 = 61, plus 738885 for 2023 full years: day number
    // 738946, from which DateDelta is taken.
    const int *table = MonthDays[IsLeapYear(year) ? 1 : 0];
    for (int i = 0; i < month - 1; ++i)
        day += table[i];
    const int y = year - 1;
    date = double(y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &time)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999)
        return false;
    // The time is counted in whole milliseconds before the one division: 18:00 is 64800000 ms,
    // which gives 0.75.
    const int64_t ms = ((int64_t(hour) * 60 + min) * 60 + sec) * 1000 + msec;
    time = double(ms) / double(MSecsPerDay);
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime &value)
{
    // Both parts go into locals first, so value is untouched unless date and time are both valid.
    TDateTime d = 0, t = 0;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    value = ReplaceTime(d, t);
    return true;
}

// Gives 0 for an invalid date, which is also the value of 1899-12-30; TryEncodeDate tells the two
// apart.
TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    return TryEncodeDate(year, month, day, d) ? d : 0;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime t = 0;
    return TryEncodeTime(hour, min, sec, msec, t) ? t : 0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    TDateTime v = 0;
    return TryEncodeDateTime(year, month, day, hour, min, sec, msec, v) ? v : 0;
}

bool DateTimeToMSecs(TDateTime value, int64_t &msecs)
{
    const long double ms = static_cast<long double>(value) * MSecsPerDay;
    // Beyond this the millisecond count leaves 64 bits (the platform would raise).
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18L)
        return false;
    msecs = std::llrint(ms); // ties to even, as the platform's Round
    return true;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const TimeStamp ts = toTimeStamp(value);
    if (!validDay(ts)) {
        year = month = day = 0;
        return;
    }
    decodeDay(ts.date, year, month, day);
}

void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec)
{
    // No validity test is needed: an unusable value has time 0 and decodes as midnight. A day
    // outside the calendar still gives its time.
    const TimeStamp ts = toTimeStamp(value);
    int32_t t = ts.time;
    msec = t % 1000;
    t /= 1000;
    sec = t % 60;
    t /= 60;
    min = t % 60;
    hour = t / 60;
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec,
                    int &msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value)
{
    const TimeStamp ts = toTimeStamp(value);
    if (!validDay(ts))
        return 0;
    // Day 1, 0001-01-01, was a Monday and gives 2, so Sunday is 1 and Saturday 7.
    return static_cast<int>(ts.date % 7) + 1;
}

// Cuts without rounding to milliseconds, unlike DecodeDate: a value a hundredth of a millisecond
// short of midnight stays on its day here but decodes as the next one.
TDateTime DateOf(TDateTime value)
{
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return std::fabs(value - std::trunc(value));
}

TDateTime ReplaceTime(TDateTime date, TDateTime time)
{
    const double d = std::trunc(date);
    const double t = std::fabs(time - std::trunc(time));
    // Before day 0 the time is subtracted, to match how toTimeStamp reads negative values: day -1
    // at 06:00 is -1.25.
    return d >= 0 ? d + t : d - t;
}

TDateTime IncMonth(TDateTime value, int months)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    if (y == 0)
        return value;
    // Months are counted from year 0 with January as 0. 2023-01-31 plus 1 is 24277, which splits
    // into year 2023 and month 2; the day is cut to 28. A result outside years 1 to 9999 fails to
    // encode and returns the value unchanged.
    int64_t total = int64_t(y) * 12 + (m - 1) + months;
    const int ny = static_cast<int>(total / 12);
    const int nm = static_cast<int>(total % 12) + 1;
    TDateTime date = 0;
    if (!TryEncodeDate(ny, nm, std::min(d, DaysInMonth(ny, nm)), date))
        return value;
    return ReplaceTime(date, value);
}

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t UnixEpochDays = 25569;

// The C library reads the zone file on every conversion; the clock keeps the UTC offset of the
// current minute instead (every zone changes its offset on a minute boundary) and looks at the
// zone's sources (TZ, /etc/localtime) at most once a second.
class LocalClock
{
public:
    // Seconds east of UTC at Secs (Unix seconds).
    int32_t offsetAt(int64_t Secs)
    {
        const int64_t minute = floorDiv(Secs, 60);
        // Within a second that has already been checked, no lock is taken.
        if (Secs != m_checkedSecond.load(std::memory_order_relaxed))
            checkZone(Secs);
        const uint64_t packed = m_packed.load(std::memory_order_acquire);
        // The last test keeps a minute too large for 32 bits from matching a shortened one; such
        // times go to refresh on each call.
        if (int64_t(int32_t(packed >> 32)) == minute && minute == int32_t(minute))
            return int32_t(uint32_t(packed));
        return refresh(Secs);
    }

    // Changes whenever the offset is taken again (a new minute, a changed zone).
    uint64_t zoneStamp() const { return m_packed.load(std::memory_order_acquire); }

private:
    // Rounds down for a positive b, where plain division rounds toward zero: -1 second belongs to
    // minute -1, not 0.
    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

    // What decides the local zone. stat follows links, so pointing /etc/localtime at another file
    // shows as another inode or device, and rewriting it shows in the time of change.
    struct ZoneSources
    {
        bool tzSet = false;
        std::string tz;
        bool fileFound = false;
        dev_t dev = 0;
        ino_t ino = 0;
        timespec mtime{};

        bool operator==(const ZoneSources &o) const
        {
            return tzSet == o.tzSet && tz == o.tz && fileFound == o.fileFound && dev == o.dev &&
                   ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
                   mtime.tv_nsec == o.mtime.tv_nsec;
        }
    };

    static ZoneSources currentSources()
    {
        ZoneSources s;
        if (const char *tz = std::getenv("TZ")) {
            s.tzSet = true;
            s.tz = tz;
        }
        struct stat st
        {
        };
        if (::stat("/etc/localtime", &st) == 0) {
            s.fileFound = true;
            s.dev = st.st_dev;
            s.ino = st.st_ino;
            s.mtime = st.st_mtim;
        }
        return s;
    }

    void checkZone(int64_t Secs)
    {
        std::lock_guard lock(m_lock);
        // Tested again under the lock, since another thread may have done the check while this one
        // waited.
        if (m_checkedSecond.load(std::memory_order_relaxed) == Secs)
            return;
        ZoneSources sources = currentSources();
        if (!(sources == m_sources)) {
            // localtime_r need not look at TZ again by itself, so tzset has to run before the next
            // offset is taken.
            m_sources = std::move(sources);
            ::tzset();
            m_packed.store(0, std::memory_order_release); // no minute matches: taken again
        }
        m_checkedSecond.store(Secs, std::memory_order_relaxed);
    }

    int32_t refresh(int64_t Secs)
    {
        const time_t t = time_t(Secs);
        struct tm local
        {
        };
        // A failed conversion counts as UTC.
        const int32_t offset = localtime_r(&t, &local) ? int32_t(local.tm_gmtoff) : 0;
        const int64_t minute = floorDiv(Secs, 60);
        // Minute and offset go into one atomic word, so a reader cannot pair the minute of one
        // refresh with the offset of another.
        if (minute == int32_t(minute))
            m_packed.store(uint64_t(uint32_t(int32_t(minute))) << 32 | uint32_t(offset),
                           std::memory_order_release);
        return offset;
    }

    // The minute (high half) and its offset (low half), read without a lock.
    std::atomic<uint64_t> m_packed{0};
    std::atomic<int64_t> m_checkedSecond{std::numeric_limits<int64_t>::min()};
    std::mutex m_lock;
    // Guarded by m_lock after construction.
    ZoneSources m_sources = currentSources();
};

// Built on first use and shared by the threads, so one refresh serves them all.
LocalClock &localClock()
{
    static LocalClock clock;
    return clock;
}

} // namespace

TDateTime Now()
{
    return ReadClock().Local;
}

TClockReading ReadClock()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t secs = int64_t(ts.tv_sec);
    const int64_t ms = int64_t(ts.tv_nsec / 1000000);
    // The value of the last millisecond asked for on this thread, while the zone's offset stays.
    struct LastValue
    {
        int64_t secs = std::numeric_limits<int64_t>::min();
        int64_t ms = -1;
        uint64_t zone = 0;
        TDateTime value = 0;
    };
    thread_local LastValue last;
    LocalClock &clock = localClock();
    // The stamp is compared as well, so a zone change noticed by another thread within the same
    // millisecond discards the kept value.
    if (secs != last.secs || ms != last.ms || clock.zoneStamp() != last.zone) {
        const int64_t local = secs + clock.offsetAt(secs);
        // Brings the remainder into 0 to 86399 for times before 1970 too: local second -1 gives
        // 86399, and the day becomes 25568.
        const int64_t secOfDay = ((local % 86400) + 86400) % 86400;
        const int64_t days = (local - secOfDay) / 86400 + UnixEpochDays;
        last.secs = secs;
        last.ms = ms;
        // Taken after offsetAt, which may itself have changed the stamp.
        last.zone = clock.zoneStamp();
        last.value = ReplaceTime(double(days), double(secOfDay * 1000 + ms) / double(MSecsPerDay));
    }
    return {last.value, secs * 1000 + ms};
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

QDateTime dateTimeToQDateTime(TDateTime value)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    // Year 0 marks a value without a valid date and gives an invalid QDateTime.
    if (y == 0)
        return {};
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TDateTime qDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    // The date and time fields are taken as they stand, without converting from the value's time
    // zone. Years outside 1 to 9999 give 0, like an invalid value.
    const QDate d = value.date();
    const QTime t = value.time();
    TDateTime result = 0;
    if (!TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(),
                           result))
        return 0;
    return result;
}

QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings &settings)
{
    DateTimeFormatter f(value, settings);
    // An empty pattern means "c": the short date, then the long time unless it is midnight.
    f.append(pattern.isEmpty() ? QStringView(u"c") : pattern);
    return f.result();
}

QString FormatDateTime(QStringView pattern, TDateTime value)
{
    return FormatDateTime(pattern, value, FormatSettings());
}
