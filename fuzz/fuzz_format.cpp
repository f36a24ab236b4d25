// The Format engine and SafeFormat, float masks and float texts, and attribute values of the
// value formats, which read back as they were written. Input: pattern \0 argument kinds and
// values \0 float mask.
#include "fuzzsupport.h"

#include "framework/formats/valueformat.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/safeformat.h"
#include "platform/rtlformat.h"

#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One argument per character of spec: its code picks the kind and gives the value.
std::vector<FormatArg> argumentsOf(const QString &spec)
{
    // The code unit modulo 7 picks the kind: "b" is 98, 98 % 7 is 0, so it gives the integer 98 -
    // 100 = -2, while "a" is 97, leaves 6 and takes the default branch. Only the first 16
    // characters count.
    std::vector<FormatArg> args;
    for (const QChar c : spec.left(16)) {
        const int v = c.unicode();
        switch (v % 7) {
        case 0:
            args.emplace_back(v - 100);
            break;
        case 1:
            // A code unit is below 2^16, so the shifted value stays below 2^56 and fits a long
            // long.
            args.emplace_back(static_cast<long long>(v) << 40);
            break;
        case 2:
            args.emplace_back(static_cast<long double>(v) / 7.0L - 3.0L);
            break;
        case 3:
            args.emplace_back(u"text"_s.repeated(v % 5));
            break;
        case 4:
            args.emplace_back(QChar(c));
            break;
        case 5:
            // Here v is at least 5, so this is a huge but finite number, at most a sixth of the
            // largest long double.
            args.emplace_back(std::numeric_limits<long double>::max() / (v + 1));
            break;
        default:
            // Close to the smallest int; adding a value that is never negative cannot overflow.
            args.emplace_back(std::numeric_limits<int>::min() + v);
            break;
        }
    }
    return args;
}

long double valueOf(const QString &text)
{
    long double value = 0;
    if (TryStrToFloat(text, value))
        return value;
    // Text that is no number still gives a value: a large one for an odd length, a small negative
    // one for an even length.
    return text.size() % 2 ? 1234567.891L : -0.0005L;
}

// The text as an XML attribute can hold it: characters XML forbids even as references go.
QString xmlHoldable(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A proper surrogate pair is copied whole and its low half skipped; a lone half falls
        // through and is dropped below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text.sliced(i, 2);
            ++i;
            continue;
        }
        if ((c < 32 && c != 9 && c != 10 && c != 13) || QChar::isSurrogate(c) || c >= 0xFFFE)
            continue;
        out += QChar(c);
    }
    return out;
}

// The formatter rewrites value in place, so the original text stays at hand for the comparison.
void attributeRoundTrip(const QString &text, QStringView spec)
{
    QString value = text;
    FormatValueSpec(value, spec);
    const qsizetype open = value.indexOf(u'"');
    fuzz::require(open >= 0 && value.endsWith(u'"') && value.size() > open + 1,
                  "an attribute value is quoted");
    // Whatever stands before the first quote is skipped: for n="ab" the size is 6 and open is 2,
    // so two characters from index 3 are taken. The size check above keeps this length from going
    // negative.
    const QStringView inner = QStringView(value).sliced(open + 1, value.size() - open - 2);
    for (const QChar c : inner)
        fuzz::require(c != u'\t' && c != u'\n' && c != u'\r' && c != u'<' && c != u'"',
                      "an attribute value holds tab, a line break or markup raw");
    // Both sides are filtered alike, so a character XML cannot hold may get lost without failing
    // the check.
    fuzz::require(xmlHoldable(DecodeXMLText(inner)) == xmlHoldable(text),
                  "an attribute value reads back as it was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    const std::vector<FormatArg> args = argumentsOf(parts[1]);

    QString result;
    QString error;
    const TFormatSettings &fs = FormatSettings();
    if (!TryFormat(parts[0], args, fs, result, &error))
        fuzz::require(!error.isEmpty(), "a refused pattern tells why");
    (void)SafeFormat(parts[0], args);
    (void)SafeFormatFS(parts[0], {}, fs);

    // The third part serves twice, as the mask and as the source of the number.
    const long double value = valueOf(parts[2]);
    (void)TryFormatFloat(parts[2], value, fs, result);
    (void)SafeFormatFloat(parts[2], value, fs);
    (void)SafeFormatFloat(parts[0], -value, fs);
    for (const TFloatFormat f : {ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency})
        (void)FloatToStrF(value, f, 18, fuzz::pickOf(parts[1], 20));
    (void)FloatToStr(value);
    (void)StrToFloatDef(parts[0], 0);

    attributeRoundTrip(parts[0], u"$$TOXMLFIELD");
    attributeRoundTrip(parts[0], u"n$$XMLATTR$1");
    return 0;
}
