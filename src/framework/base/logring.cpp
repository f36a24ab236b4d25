#include "framework/base/logring.h"

#include "framework/base/logcompose.h"
#include "framework/base/logsecrets.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/safeformat.h"
#include "framework/text/scratchtext.h"
#include "framework/text/shortcopy.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int cFileLineMaxChars = 1024;
constexpr QStringView cUsualStamp = u"YYYYMMDD HHNNSS ZZZ";
constexpr QStringView cUsualDelta = u"%.5d";

// The log's usual stamp, "YYYYMMDD HHNNSS ZZZ", and delta, "%.5d", are written digit by digit;
// any other pattern goes through FormatDateTime and the safe format.
constexpr auto cDigitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char16_t(u'0' + i / 10);
        pairs[size_t(2 * i + 1)] = char16_t(u'0' + i % 10);
    }
    return pairs;
}();

QChar *putDigits(QChar *At, int Value, int Width)
{
    int i = Width;
    for (; i >= 2; i -= 2, Value /= 100)
        std::memcpy(static_cast<void *>(At + i - 2), &cDigitPairs[size_t(2 * (Value % 100))],
                    2 * sizeof(QChar));
    if (i == 1)
        At[0] = QChar(char16_t(u'0' + Value % 10));
    return At + Width;
}

// "YYYYMMDD HHNNSS " of Time into At, and its milliseconds; false for a year of fewer digits.
bool putSecondStamp(QChar *At, TDateTime Time, int &Ms)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    DecodeDateTime(Time, y, mo, d, h, mi, sec, Ms);
    if (y < 1000)
        return false;
    At = putDigits(At, y, 4);
    At = putDigits(At, mo, 2);
    At = putDigits(At, d, 2);
    *At++ = u' ';
    At = putDigits(At, h, 2);
    At = putDigits(At, mi, 2);
    At = putDigits(At, sec, 2);
    *At = u' ';
    return true;
}

// The last usual stamp this thread wrote, and its second: lines come many a millisecond, and
// only a new second needs the calendar. Nothing in it needs destroying, so a line logged while
// the thread ends still finds it.
struct LastStamp
{
    int64_t Second = -1;
    int64_t Ms = -1;
    // The time value the stamp was last asked for (its bits): the lines of one millisecond
    // come with the same value, whose stamp stands already.
    uint64_t TimeBits = 0;
    QChar Text[cUsualStamp.size()];
};
thread_local LastStamp lastStamp;

uint64_t timeBits(TDateTime Time)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &Time, sizeof bits);
    return bits;
}

// The usual stamp of Time (Usual: the pattern is the usual one), as a view of the thread's last
// stamp or of Own (room for cUsualStamp.size() characters); empty when the pattern is another
// or the year has fewer digits.
QStringView usualLogTime(QChar *Own, bool Usual, TDateTime Time)
{
    if (!Usual)
        return {};
    LastStamp &last = lastStamp;
    if (last.Ms >= 0 && timeBits(Time) == last.TimeBits)
        return QStringView(last.Text, cUsualStamp.size());
    int64_t total = 0;
    if (!DateTimeToMSecs(Time, total))
        return {};
    int ms = 0;
    if (total < 0) {
        // The time of day of such a value does not follow its millisecond count.
        if (!putSecondStamp(Own, Time, ms))
            return {};
        putDigits(Own + 16, ms, 3);
        return QStringView(Own, cUsualStamp.size());
    }
    if (total != last.Ms) {
        if (total / 1000 != last.Second) {
            last.Ms = -1;
            if (!putSecondStamp(last.Text, Time, ms))
                return {};
            last.Second = total / 1000;
        }
        putDigits(last.Text + 16, int(total % 1000), 3);
        last.Ms = total;
    }
    last.TimeBits = timeBits(Time);
    return QStringView(last.Text, cUsualStamp.size());
}

// A time or delta part of the line: the usual pattern written in place, any other formatted.
struct LogLinePart
{
    char16_t Put[cUsualStamp.size()];
    // Only a pattern other than the usual one makes a text (few lines).
    std::optional<QString> Formatted;
    QStringView Text;

    QChar *put() { return reinterpret_cast<QChar *>(Put); }
};

void makeLogTime(LogLinePart &Part, const detail::LogFileLineFormat &Format, TDateTime Time)
{
    Part.Text =
        usualLogTime(Part.put(), Format.UsualStamp || Format.DateTimeFormat == cUsualStamp, Time);
    if (!Part.Text.isEmpty())
        return;
    Part.Text = Part.Formatted.emplace(FormatDateTime(Format.DateTimeFormat, Time));
}

// "%.5d" for a delta below 100000 ms, else the safe format.
void makeLogDelta(LogLinePart &Part, const detail::LogFileLineFormat &Format, int64_t Ms)
{
    if (Ms >= 0 && Ms < 100000 && (Format.UsualDelta || Format.DeltaTimeFormat == cUsualDelta)) {
        // Five digits as a digit and two pairs.
        const int ms = int(Ms);
        Part.Put[0] = char16_t(u'0' + ms / 10000);
        std::memcpy(&Part.Put[1], &cDigitPairs[size_t(2 * (ms / 100 % 100))], 2 * sizeof(QChar));
        std::memcpy(&Part.Put[3], &cDigitPairs[size_t(2 * (ms % 100))], 2 * sizeof(QChar));
        Part.Text = QStringView(Part.Put, 5);
        return;
    }
    Part.Text = Part.Formatted.emplace(SafeFormat(Format.DeltaTimeFormat, {qint64(Ms)}));
}

// Text with CR LF written as CR, into At (room for Text.size() characters); answers the
// characters written.
qsizetype putCrLfAsCr(QChar *At, QStringView Text)
{
    QChar *put = At;
    qsizetype from = 0;
    for (qsizetype at = Text.indexOf(u'\r'); at >= 0; at = Text.indexOf(u'\r', at + 1)) {
        if (at + 1 >= Text.size() || Text[at + 1] != u'\n')
            continue;
        ShortCopy(put, Text.data() + from, size_t(at + 1 - from) * sizeof(QChar));
        put += at + 1 - from;
        from = at + 2;
    }
    ShortCopy(put, Text.data() + from, size_t(Text.size() - from) * sizeof(QChar));
    return put + (Text.size() - from) - At;
}

// The text trimmed of blanks and control characters at both ends, CR LF written as CR.
void appendTrimmedCR(QString &Out, QStringView Text)
{
    LogLineComposer line(Out, Out.size(), Text.size());
    line.advance(putCrLfAsCr(line.cursor(), TrimView(Text)));
}

// Characters that the file line's escaping changes: controls but TAB, CR and LF, and "$".
bool isCtlEscaped(char16_t U)
{
    return (U < 32 && U != 9 && U != 10 && U != 13) || U == u'$';
}

#ifdef __SSE2__
// The characters of V that the escaping changes.
__m128i ctlEscapedMask(__m128i V)
{
    const __m128i below32 = _mm_set1_epi16(31);
    const __m128i zero = _mm_setzero_si128();
    const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(V, below32), zero);
    const __m128i kept = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(V, _mm_set1_epi16(9)), _mm_cmpeq_epi16(V, _mm_set1_epi16(10))),
        _mm_cmpeq_epi16(V, _mm_set1_epi16(13)));
    return _mm_or_si128(_mm_andnot_si128(kept, control),
                        _mm_cmpeq_epi16(V, _mm_set1_epi16(short(u'$'))));
}
#endif

#ifdef __SSE2__
// The characters of V below 32 or "$": a superset of what the escaping changes and of CR, found
// with fewer steps; a block with any is looked at closely.
__m128i controlOrDollarMask(__m128i V)
{
    return _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(V, _mm_set1_epi16(31)), _mm_setzero_si128()),
                        _mm_cmpeq_epi16(V, _mm_set1_epi16(short(u'$'))));
}
#endif

bool needsCtlEscapes(QStringView Line)
{
    const char16_t *p = Line.utf16();
    const qsizetype n = Line.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time: every line is looked at, and few need anything.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(ctlEscapedMask(v)) != 0)
            return true;
    }
    // The rest as the last eight, over characters already looked at.
    if (i < n && n >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 8));
        return _mm_movemask_epi8(ctlEscapedMask(v)) != 0;
    }
#endif
    for (; i < n; ++i) {
        if (isCtlEscaped(p[i]))
            return true;
    }
    return false;
}

// Text into At (room for Text.size() characters); Escaped: whether it needs the escaping.
void putSeen(QChar *At, QStringView Text, bool &Escaped)
{
    const char16_t *p = Text.utf16();
    const qsizetype n = Text.size();
    auto *put = reinterpret_cast<char16_t *>(At);
#ifdef __SSE2__
    if (n >= 8) {
        __m128i seen = _mm_setzero_si128();
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            seen = _mm_or_si128(seen, controlOrDollarMask(v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(put + i), v);
        }
        // The rest as the last eight, over characters already put.
        if (i < n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 8));
            seen = _mm_or_si128(seen, controlOrDollarMask(v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(put + n - 8), v);
        }
        // A control character may be one the escaping leaves (TAB, CR, LF).
        Escaped = _mm_movemask_epi8(seen) != 0 && needsCtlEscapes(Text);
        return;
    }
#endif
    bool escaped = false;
    for (qsizetype i = 0; i < n; ++i) {
        put[i] = p[i];
        escaped = escaped || isCtlEscaped(p[i]);
    }
    Escaped = escaped;
}

// A part of the usual width is copied as a block of that size.
template <qsizetype Width> void putPart(LogLineComposer &Put, QStringView Part)
{
    if (Part.size() != Width) {
        Put.append(Part);
        return;
    }
    std::memcpy(Put.cursor(), Part.data(), Width * sizeof(QChar));
    Put.advance(Width);
}

// A part written in place is digits and blanks.
bool partNeedsCtlEscapes(const LogLinePart &Part)
{
    return Part.Formatted && !Part.Formatted->isNull() && needsCtlEscapes(Part.Text);
}

// Whether the time and delta parts with their separators need the escaping.
bool headNeedsCtlEscapes(const detail::LogFileLineFormat &Format, const LogLinePart &Time,
                         const LogLinePart &Delta)
{
    return partNeedsCtlEscapes(Time) || partNeedsCtlEscapes(Delta) ||
           (!Format.PlainSepars &&
            (needsCtlEscapes(Format.DeltaSepar) || needsCtlEscapes(Format.DateTimeSepar)));
}

// putCrLfAsCr that also tells whether the text written needs the escaping: one pass over the
// text of a line, which most often has neither.
qsizetype putCrLfAsCrSeen(QChar *At, QStringView Text, bool &Escaped)
{
    const char16_t *p = Text.utf16();
    const qsizetype n = Text.size();
    auto *put = reinterpret_cast<char16_t *>(At);
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8, put += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // A block with a control character or "$" goes character by character.
        if (_mm_movemask_epi8(controlOrDollarMask(v)) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(put), v);
    }
    // The rest as the last eight, over characters already put, when no block stopped the run.
    if (i < n && i + 8 > n && n >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 8));
        if (_mm_movemask_epi8(controlOrDollarMask(v)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(put + (n - 8 - i)), v);
            put += n - i;
            i = n;
        }
    }
#endif
    bool escaped = false;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        *put++ = c;
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        else
            escaped = escaped || isCtlEscaped(c);
    }
    Escaped = escaped;
    return put - reinterpret_cast<char16_t *>(At);
}

// Text into Target, whose buffer is kept when it is its own and large enough.
void copyInto(QString &Target, QStringView Text)
{
    SetLogTextSize(Target, Text.size());
    ShortCopy(Target.data(), Text.data(), size_t(Text.size()) * sizeof(QChar));
}

} // namespace

namespace detail {

void LogFileLineFormat::settle()
{
    UsualStamp = DateTimeFormat == cUsualStamp;
    UsualDelta = DeltaTimeFormat == cUsualDelta;
    PlainSepars = !needsCtlEscapes(DeltaSepar) && !needsCtlEscapes(DateTimeSepar);
}

bool LogFileLineFormat::Stable() const
{
    // Other patterns go through the date and number formatting, which read settings.
    return (DateTimeFormat.isEmpty() || DateTimeFormat == cUsualStamp) &&
           (DeltaTimeFormat.isEmpty() || DeltaTimeFormat == cUsualDelta);
}

int64_t logDeltaMs(TDateTime Delta)
{
    // Lines of one millisecond have none (most lines of a busy run).
    if (Delta == 0)
        return 0;
    return int64_t(std::llround(double(Delta) * double(MSecsPerDay)));
}

void appendLogLineText(QString &Out, QStringView What, qsizetype MaxChars, LogTextOptions Options,
                       bool WhatFree)
{
    const bool crLfAsCr = Options.testFlag(LogTextOption::CrLfAsCr);
    const auto decoded = [crLfAsCr](QStringView Text) {
        QString text = Text.toString();
        if (crLfAsCr)
            text.replace(u"\r\n"_s, u"\r"_s);
        return DecodeDollarHex(text);
    };
    std::optional<ScratchText> masked;
    QStringView text = What;
    // A text without a secret is its own mask (most lines).
    if (Options.testFlag(LogTextOption::Mask) && !WhatFree && ShowsLogSecret(What)) {
        // Masked whole and then cut: a cut through a secret would keep its first characters.
        copyInto(masked.emplace().text(), What);
        MaskLogSecrets(masked->text());
        text = masked->text();
    }
    const QStringView cut = text.left(MaxChars);
    if (!Options.testFlag(LogTextOption::DecodeHex)) {
        if (crLfAsCr)
            appendTrimmedCR(Out, cut);
        else
            ShortAppend(Out, TrimView(cut));
        return;
    }
    if (!Options.testFlag(LogTextOption::Mask)) {
        Out += Trim(decoded(cut));
        return;
    }
    // A secret written with escapes shows only once decoded, and the cut may split it: the
    // whole text is decoded and masked, then cut where the decoded cut ends.
    QString whole = decoded(text);
    MaskLogSecrets(whole);
    if (cut.size() < text.size())
        whole.truncate(decoded(cut).size());
    Out += Trim(whole);
}

QString formatLogFileLine(const LogFileLineFormat &Format, QStringView What, QStringView Prefix,
                          bool Encode, bool Mask, TDateTime Delta, TDateTime Time)
{
    QString line;
    formatLogFileLineInto(line, Format, What, Prefix, Encode, Mask, LogLineFree::None, Delta, Time);
    return line;
}

void formatLogFileLineInto(QString &Out, const LogFileLineFormat &Format, QStringView What,
                           QStringView Prefix, bool Encode, bool Mask, LogLineFree Free,
                           TDateTime Delta, TDateTime Time)
{
    LogLinePart time;
    if (!Format.DateTimeFormat.isEmpty())
        makeLogTime(time, Format, Time);
    LogLinePart delta;
    if (!Format.DeltaTimeFormat.isEmpty())
        makeLogDelta(delta, Format, logDeltaMs(Delta));
    const bool whatFree = Free != LogLineFree::None;
    // Most texts are put in as they are: trimmed, CR LF as CR. A text with a secret or "$"
    // escapes to decode takes the long road.
    const bool plainText = !Format.DecodeHexTxt && (!Mask || whatFree || !ShowsLogSecret(What));
    const QStringView cut = What.left(cFileLineMaxChars);
    // Most texts have nothing to trim.
    const bool trimmed = !cut.isEmpty() && cut.front().unicode() > 32 && cut.back().unicode() > 32;
    const QStringView text = trimmed ? cut : TrimView(cut);
    QString &line = Out;
    qsizetype at = 0;
    // The prefix and the text as the caller searched them: the start of What, whole.
    bool searched = false;
    // Whether the line from the prefix on needs the escaping.
    bool escaped = false;
    {
        LogLineComposer put(line, 0,
                            time.Text.size() + Format.DeltaSepar.size() + delta.Text.size() +
                                Format.DateTimeSepar.size() + Prefix.size() +
                                (plainText ? text.size() : 0));
        if (!Format.DateTimeFormat.isEmpty()) {
            putPart<cUsualStamp.size()>(put, time.Text);
            put.append(Format.DeltaSepar);
        }
        if (!Format.DeltaTimeFormat.isEmpty()) {
            putPart<5>(put, delta.Text);
            put.append(Format.DateTimeSepar);
        }
        at = put.size();
        // Looked at for the escaping as they are put in.
        putSeen(put.cursor(), Prefix, escaped);
        put.advance(Prefix.size());
        if (plainText) {
            bool textEscaped = false;
            const qsizetype written = putCrLfAsCrSeen(put.cursor(), text, textEscaped);
            put.advance(written);
            escaped = escaped || textEscaped;
            searched = Free == LogLineFree::PrefixWhat && text.data() == What.data() &&
                       written == text.size();
        }
    }
    if (!plainText) {
        LogTextOptions options = LogTextOption::CrLfAsCr;
        options.setFlag(LogTextOption::DecodeHex, Format.DecodeHexTxt);
        options.setFlag(LogTextOption::Mask, Mask);
        // Found to show a secret already, or not searched when nothing is masked.
        appendLogLineText(line, What, cFileLineMaxChars, options, whatFree);
        escaped = needsCtlEscapes(QStringView(line).sliced(at));
    }
    // The prefix and the text masked together too: a secret may run from one into the other.
    // Put in place; only a tail that shows one is masked apart.
    if (Mask && !searched && ShowsLogSecret(QStringView(line).sliced(at))) {
        ScratchText tail;
        ShortAppend(tail.text(), QStringView(line).sliced(at));
        MaskLogSecrets(tail.text());
        line.truncate(at);
        ShortAppend(line, tail.text());
        escaped = needsCtlEscapes(QStringView(line).sliced(at));
    }
    if (Encode && (escaped || headNeedsCtlEscapes(Format, time, delta)))
        line = EncodeDollarHexCtlEx(line, false);
}

// ---- LogLineRing

const QString &LogLineRing::Line::text() const
{
    if (!Formatted) {
        Text = formatLogFileLine(*Format, What, Prefix, true, false, Delta, Time);
        Formatted = true;
    }
    return Text;
}

void LogLineRing::grow()
{
    std::rotate(m_lines.begin(), m_lines.begin() + m_head, m_lines.end());
    m_head = 0;
    m_lines.emplace_back();
}

// Every line of the ring comes here: put in its callers.
Q_ALWAYS_INLINE LogLineRing::Line &LogLineRing::next(int Capacity)
{
    const qsizetype capacity = std::max(Capacity, 1);
    const qsizetype slots = slotCount();
    if (m_count >= capacity) {
        // Drop the oldest lines (never more than the storage holds, so no division).
        const qsizetype drop = m_count - capacity + 1;
        m_head += drop;
        if (m_head >= slots)
            m_head -= slots;
        m_count -= drop;
    }
    if (m_count == slots)
        grow();
    qsizetype at = m_head + m_count;
    if (at >= slotCount())
        at -= slotCount();
    ++m_count;
    return m_lines[size_t(at)];
}

void LogLineRing::add(QStringView Line, int Capacity)
{
    LogLineRing::Line &slot = next(Capacity);
    slot.Format.reset();
    copyInto(slot.Text, Line);
    slot.Formatted = true;
}

void LogLineRing::addTaking(QString &Line, int Capacity)
{
    LogLineRing::Line &slot = next(Capacity);
    slot.Format.reset();
    slot.Text.swap(Line);
    slot.Formatted = true;
}

const QString &LogLineRing::add(const std::shared_ptr<const LogFileLineFormat> &Format,
                                QStringView What, QStringView Prefix, TDateTime Delta,
                                TDateTime Time, int Capacity)
{
    LogLineRing::Line &slot = next(Capacity);
    if (slot.Format != Format)
        slot.Format = Format;
    // Into the slot's own buffers, which stay from its earlier lines.
    copyInto(slot.What, What);
    if (!Prefix.isEmpty() || !slot.Prefix.isEmpty())
        copyInto(slot.Prefix, Prefix);
    slot.Delta = Delta;
    slot.Time = Time;
    if (!slot.Text.isNull())
        slot.Text.clear();
    slot.Formatted = false;
    return slot.What;
}

QStringList LogLineRing::lines() const
{
    QStringList out;
    out.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        out.append(m_lines[size_t((m_head + i) % slotCount())].text());
    return out;
}

QStringList LogLineRing::take()
{
    QStringList out = lines();
    if (m_count > 0)
        m_taken = m_lines[size_t((m_head + m_count - 1) % slotCount())];
    m_lines.clear();
    m_head = 0;
    m_count = 0;
    return out;
}

QString LogLineRing::last() const
{
    if (m_count > 0)
        return m_lines[size_t((m_head + m_count - 1) % slotCount())].text();
    return m_taken.text();
}

} // namespace detail
