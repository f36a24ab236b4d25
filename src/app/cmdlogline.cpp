/*
 * Builds a log line of kind, code, label and text joined by semicolons in the caller's string.
 * AppendCmdLogLine and SetCmdLogLine differ only in where the line starts; both use putCmdLogLine,
 * which writes in place when label and text can stand as they are and otherwise appends piece by
 * piece. The in-place way relies on CmdLogCodeSize and PutCmdLogCode agreeing on a code's length.
 * PutPlainAsciiCmdLogField serves byte output apart from these and tests characters only, not
 * secrets.
 */
#include "app/cmdlogline.h"

#include "framework/base/logcompose.h"
#include "framework/base/logsecrets.h"
#include "framework/text/shortcopy.h"

#include <algorithm>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Whether the field is its own text: neither a line break to remove, nor quotes, nor a mask.
// FieldChars: its characters are known to be field characters.
Q_ALWAYS_INLINE bool plainLogField(QStringView Text, bool Free, bool FieldChars = false)
{
    // The scan of characters comes first, so ShowsLogSecret is asked only about a field that
    // passed it. A wrong true in Free or FieldChars lets the field into the line unchanged.
    return (FieldChars || std::all_of(Text.begin(), Text.end(), IsCmdLogFieldChar)) &&
           (Free || !ShowsLogSecret(Text));
}

// Text put at At; where the next character goes.
inline QChar *putText(QChar *At, QStringView Text)
{
    ShortCopy(At, Text.data(), size_t(Text.size()) * sizeof(QChar));
    return At + Text.size();
}

// Appends the field; most fields are their own text.
void appendLogField(QString &Line, QStringView Text, bool Free)
{
    if (plainLogField(Text, Free)) {
        ShortAppend(Line, Text);
        return;
    }
    Line += MaskedOneLineCSVField(Text);
}

} // namespace

qsizetype PutCmdLogCodeDigits(QChar *At, int32_t Code)
{
    // Widened before the sign is turned, as 2147483648 does not fit in int32_t.
    const int64_t value = Code;
    uint64_t rest = uint64_t(value < 0 ? -value : value);
    char16_t digits[24];
    qsizetype at = std::size(digits);
    do {
        digits[--at] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // Pads to five places, the minus counting as one: 42 gives "00042", -1 gives "0001" here and
    // "-0001" below, 1234567 stays.
    for (qsizetype width = std::size(digits) - at; width < (value < 0 ? 4 : 5); ++width)
        digits[--at] = u'0';
    if (value < 0)
        digits[--at] = u'-';
    const qsizetype size = qsizetype(std::size(digits)) - at;
    ShortCopy(At, digits + at, size_t(size) * sizeof(QChar));
    return size;
}

// Must count exactly what PutCmdLogCodeDigits writes, as putCmdLogLine sizes the line by it: -1
// gives 4 + 1 = 5, -2147483648 gives 10 + 1 = 11.
qsizetype CmdLogCodeSizeOfDigits(int32_t Code)
{
    const int64_t value = Code;
    uint64_t rest = uint64_t(value < 0 ? -value : value);
    qsizetype digits = 0;
    do {
        ++digits;
        rest /= 10;
    } while (rest != 0);
    return value < 0 ? std::max<qsizetype>(digits, 4) + 1 : std::max<qsizetype>(digits, 5);
}

bool PutPlainAsciiCmdLogField(QStringView Text, char *Out)
{
    const char16_t *text = Text.utf16();
    const qsizetype size = Text.size();
#ifdef __SSE2__
    // Eight characters at a time, the last eight ending at the end (over some of the eight
    // before).
    if (size >= 8) {
        const __m128i above = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi16(u'\r');
        const __m128i lf = _mm_set1_epi16(u'\n');
        const __m128i quote = _mm_set1_epi16(u'"');
        const __m128i semicolon = _mm_set1_epi16(u';');
        for (qsizetype at = 0;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, above), zero);
            const __m128i quoted = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, semicolon)));
            // Each character yields two mask bits, so 0xFFFF means that all eight are ASCII and
            // none is a line break, quote or semicolon.
            if (_mm_movemask_epi8(_mm_andnot_si128(quoted, ascii)) != 0xFFFF)
                return false;
            // Packing changes no value, as all are below 0x80 here; just eight bytes are stored,
            // which keeps within Out's room.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(Out + at), _mm_packus_epi16(v, v));
            if (at + 8 == size)
                return true;
            // For 13 characters the blocks start at 0 and 5; bytes 5 to 7 are written twice with
            // the same values.
            at = std::min(at + 8, size - 8);
        }
    }
#endif
    // Takes texts under eight characters, and all texts without SSE2; an empty one answers true.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i];
        if (u >= 0x80 || !IsCmdLogFieldChar(QChar(u)))
            return false;
        Out[i] = char(u);
    }
    return true;
}

void AppendCmdLogCode(QString &Line, int32_t Code)
{
    LogLineComposer line(Line, Line.size(), cCmdLogCodeMaxChars);
    line.advance(PutCmdLogCode(line.cursor(), Code));
}

QString FormatCmdLogCode(int32_t Code)
{
    QString text;
    AppendCmdLogCode(text, Code);
    return text;
}

QString CmdLogLine(QStringView Kind, int32_t Code, QStringView Label, QStringView Text)
{
    QString line;
    AppendCmdLogLine(line, Kind, Code, Label, Text);
    return line;
}

namespace {

// The line put at At of Line, whatever followed At dropped.
void putCmdLogLine(QString &Line, qsizetype At, QStringView Kind, int32_t Code, QStringView Label,
                   QStringView Text, uint32_t Facts)
{
    // The views must not point into Line: it is resized or cut before they are copied.
    const bool labelPlain =
        plainLogField(Label, (Facts & clfLabelFree) != 0, (Facts & clfLabelFieldChars) != 0);
    if (labelPlain && plainLogField(Text, (Facts & clfTextFree) != 0)) {
        // The usual line: put together in place, its size known before.
        Line.resize(At + Kind.size() + CmdLogCodeSize(Code) + Label.size() + Text.size() + 3);
        // Taken after the resize, which may move the characters. Kind "A", code 0, label "ab" and
        // text "xyz" need 1 + 5 + 2 + 3 and three semicolons, 14 in all, and every place is
        // written below.
        QChar *put = putText(Line.data() + At, Kind);
        *put++ = u';';
        put += PutCmdLogCode(put, Code);
        *put++ = u';';
        put = putText(put, Label);
        *put++ = u';';
        putText(put, Text);
        return;
    }
    // Cutting at At keeps the string's room for the next line.
    if (Line.size() != At)
        Line.truncate(At);
    Line.reserve(Line.size() + Kind.size() + Label.size() + Text.size() + 12);
    ShortAppend(Line, Kind);
    ShortAppend(Line, u";");
    AppendCmdLogCode(Line, Code);
    ShortAppend(Line, u";");
    // Found plain already or not: a label with a secret is searched again only here.
    appendLogField(Line, Label, labelPlain);
    ShortAppend(Line, u";");
    appendLogField(Line, Text, (Facts & clfTextFree) != 0);
}

} // namespace

void AppendCmdLogLine(QString &Line, QStringView Kind, int32_t Code, QStringView Label,
                      QStringView Text, uint32_t Facts)
{
    putCmdLogLine(Line, Line.size(), Kind, Code, Label, Text, Facts);
}

void SetCmdLogLine(QString &Line, QStringView Kind, int32_t Code, QStringView Label,
                   QStringView Text, uint32_t Facts)
{
    putCmdLogLine(Line, 0, Kind, Code, Label, Text, Facts);
}
