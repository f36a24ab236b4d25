/*
 * Replaces characters of a text by XML references and turns references back into characters. The
 * encoding functions reduce their flags to a mode from 0 to 6 and meet in encodeXML, which asks
 * escapeKind about each UTF-16 unit and returns an unchanged text early. The decoding functions
 * meet in DecodeEntities, which looks names up in either the HTML table or the five XML names and
 * leaves what it cannot read as it stands. The only shared data is the constant table, so calls do
 * not depend on each other.
 */
#include "framework/formats/xmlentities.h"

#include "framework/formats/xmlentities_p.h"
#include "platform/rtlstrings.h"

#include <algorithm>

namespace {

// Must stay sorted by character code, capitals before small letters, because htmlEntityCode
// searches it by halving. Case matters: "Dagger" is 8225 and "dagger" 8224. The name "apos" is not
// in it.
constexpr detail::HtmlEntity kHtmlEntities[] = {
    {u"AElig", 198},   {u"Aacute", 193},  {u"Acirc", 194},   {u"Agrave", 192},  {u"Alpha", 913},
    {u"Aring", 197},   {u"Atilde", 195},  {u"Auml", 196},    {u"Beta", 914},    {u"Ccedil", 199},
    {u"Chi", 935},     {u"Dagger", 8225}, {u"Delta", 916},   {u"ETH", 208},     {u"Eacute", 201},
    {u"Ecirc", 202},   {u"Egrave", 200},  {u"Epsilon", 917}, {u"Eta", 919},     {u"Euml", 203},
    {u"Gamma", 915},   {u"Iacute", 205},  {u"Icirc", 206},   {u"Igrave", 204},  {u"Iota", 921},
    {u"Iuml", 207},    {u"Kappa", 922},   {u"Lambda", 923},  {u"Mu", 924},      {u"Ntilde", 209},
    {u"Nu", 925},      {u"OElig", 338},   {u"Oacute", 211},  {u"Ocirc", 212},   {u"Ograve", 210},
    {u"Omega", 937},   {u"Omicron", 927}, {u"Oslash", 216},  {u"Otilde", 213},  {u"Ouml", 214},
    {u"Phi", 934},     {u"Pi", 928},      {u"Prime", 8243},  {u"Psi", 936},     {u"Rho", 929},
    {u"Scaron", 352},  {u"Sigma", 931},   {u"THORN", 222},   {u"Tau", 932},     {u"Theta", 920},
    {u"Uacute", 218},  {u"Ucirc", 219},   {u"Ugrave", 217},  {u"Upsilon", 933}, {u"Uuml", 220},
    {u"Xi", 926},      {u"Yacute", 221},  {u"Yuml", 376},    {u"Zeta", 918},    {u"aacute", 225},
    {u"acirc", 226},   {u"acute", 180},   {u"aelig", 230},   {u"agrave", 224},  {u"alefsym", 8501},
    {u"alpha", 945},   {u"amp", 38},      {u"and", 8743},    {u"ang", 8736},    {u"aring", 229},
    {u"asymp", 8776},  {u"atilde", 227},  {u"auml", 228},    {u"bdquo", 8222},  {u"beta", 946},
    {u"brvbar", 166},  {u"bull", 8226},   {u"cap", 8745},    {u"ccedil", 231},  {u"cedil", 184},
    {u"cent", 162},    {u"chi", 967},     {u"circ", 710},    {u"clubs", 9827},  {u"cong", 8773},
    {u"copy", 169},    {u"crarr", 8629},  {u"cup", 8746},    {u"curren", 164},  {u"dArr", 8659},
    {u"dagger", 8224}, {u"darr", 8595},   {u"deg", 176},     {u"delta", 948},   {u"diams", 9830},
    {u"divide", 247},  {u"eacute", 233},  {u"ecirc", 234},   {u"egrave", 232},  {u"empty", 8709},
    {u"emsp", 8195},   {u"ensp", 8194},   {u"epsilon", 949}, {u"equiv", 8801},  {u"eta", 951},
    {u"eth", 240},     {u"euml", 235},    {u"euro", 8364},   {u"exist", 8707},  {u"fnof", 402},
    {u"forall", 8704}, {u"frac12", 189},  {u"frac14", 188},  {u"frac34", 190},  {u"frasl", 8260},
    {u"gamma", 947},   {u"ge", 8805},     {u"gt", 62},       {u"hArr", 8660},   {u"harr", 8596},
    {u"hearts", 9829}, {u"hellip", 8230}, {u"iacute", 237},  {u"icirc", 238},   {u"iexcl", 161},
    {u"igrave", 236},  {u"image", 8465},  {u"infin", 8734},  {u"int", 8747},    {u"iota", 953},
    {u"iquest", 191},  {u"isin", 8712},   {u"iuml", 239},    {u"kappa", 954},   {u"lArr", 8656},
    {u"lambda", 955},  {u"lang", 9001},   {u"laquo", 171},   {u"larr", 8592},   {u"lceil", 8968},
    {u"ldquo", 8220},  {u"le", 8804},     {u"lfloor", 8970}, {u"lowast", 8727}, {u"loz", 9674},
    {u"lrm", 8206},    {u"lsaquo", 8249}, {u"lsquo", 8216},  {u"lt", 60},       {u"macr", 175},
    {u"mdash", 8212},  {u"micro", 181},   {u"middot", 183},  {u"minus", 8722},  {u"mu", 956},
    {u"nabla", 8711},  {u"nbsp", 160},    {u"ndash", 8211},  {u"ne", 8800},     {u"ni", 8715},
    {u"not", 172},     {u"notin", 8713},  {u"nsub", 8836},   {u"ntilde", 241},  {u"nu", 957},
    {u"oacute", 243},  {u"ocirc", 244},   {u"oelig", 339},   {u"ograve", 242},  {u"oline", 8254},
    {u"omega", 969},   {u"omicron", 959}, {u"oplus", 8853},  {u"or", 8744},     {u"ordf", 170},
    {u"ordm", 186},    {u"oslash", 248},  {u"otilde", 245},  {u"otimes", 8855}, {u"ouml", 246},
    {u"para", 182},    {u"part", 8706},   {u"permil", 8240}, {u"perp", 8869},   {u"phi", 966},
    {u"pi", 960},      {u"piv", 982},     {u"plusmn", 177},  {u"pound", 163},   {u"prime", 8242},
    {u"prod", 8719},   {u"prop", 8733},   {u"psi", 968},     {u"quot", 34},     {u"rArr", 8658},
    {u"radic", 8730},  {u"rang", 9002},   {u"raquo", 187},   {u"rarr", 8594},   {u"rceil", 8969},
    {u"rdquo", 8221},  {u"real", 8476},   {u"reg", 174},     {u"rfloor", 8971}, {u"rho", 961},
    {u"rlm", 8207},    {u"rsaquo", 8250}, {u"rsquo", 8217},  {u"sbquo", 8218},  {u"scaron", 353},
    {u"sdot", 8901},   {u"sect", 167},    {u"shy", 173},     {u"sigma", 963},   {u"sigmaf", 962},
    {u"sim", 8764},    {u"spades", 9824}, {u"sub", 8834},    {u"sube", 8838},   {u"sum", 8721},
    {u"sup", 8835},    {u"sup1", 185},    {u"sup2", 178},    {u"sup3", 179},    {u"supe", 8839},
    {u"szlig", 223},   {u"tau", 964},     {u"there4", 8756}, {u"theta", 952},   {u"thetasym", 977},
    {u"thinsp", 8201}, {u"thorn", 254},   {u"tilde", 732},   {u"times", 215},   {u"trade", 8482},
    {u"uArr", 8657},   {u"uacute", 250},  {u"uarr", 8593},   {u"ucirc", 251},   {u"ugrave", 249},
    {u"uml", 168},     {u"upsih", 978},   {u"upsilon", 965}, {u"uuml", 252},    {u"weierp", 8472},
    {u"xi", 958},      {u"yacute", 253},  {u"yen", 165},     {u"yuml", 255},    {u"zeta", 950},
    {u"zwj", 8205},    {u"zwnj", 8204},
};

// No name in the table is longer than the 8 letters of "thetasym", and "#x10FFFF" has 8 characters
// too, which puts the ";" 9 after the "&". The rest leaves room for a few leading zeros; a longer
// entry would need a larger span.
constexpr qsizetype kMaxRefSpan = 12; // the ";" lies at most this far after the "&"

bool isMarkup(char32_t c)
{
    return c == u'"' || c == u'&' || c == u'\'' || c == u'<' || c == u'>';
}

// Tab, LF, CR and 133 are left out on purpose of the ranges. Surrogates count as restricted, so in
// the modes that use this test a character above U+FFFF reaches the numeric branch of encodeXML,
// where its two halves are joined.
bool isRestricted(char32_t c)
{
    return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || (c >= 127 && c <= 132) ||
           (c >= 134 && c <= 159) || QChar::isSurrogate(c) || c >= 0xFFFE;
}

// DEL (127) is not plain here, whereas modes 5 and 6 of xmlEscapeKind keep everything below 128.
bool isPlainAscii(char32_t c)
{
    return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126);
}

// Characters that no XML 1.0 document may hold, not even as a reference.
bool isForbiddenInXml(char32_t c)
{
    return (c < 32 && c != 9 && c != 10 && c != 13) || (c >= 0xD800 && c <= 0xDFFF) ||
           c == 0xFFFE || c == 0xFFFF;
}

// Writes the code in decimal: U+20AC becomes "&#8364;".
void appendNumericRef(QString &out, char32_t code)
{
    out += u"&#";
    out += QString::number(code);
    out += u';';
}

// Expects one of the five characters of isMarkup: with named set, any other would come out as
// "&gt;".
void appendMarkupRef(QString &out, char16_t c, bool named)
{
    if (!named) {
        appendNumericRef(out, c);
        return;
    }
    switch (c) {
    case u'"':
        out += u"&quot;";
        break;
    case u'&':
        out += u"&amp;";
        break;
    case u'\'':
        out += u"&apos;";
        break;
    case u'<':
        out += u"&lt;";
        break;
    default:
        out += u"&gt;";
        break;
    }
}

int htmlEntityCode(QStringView name)
{
    const auto *end = std::end(kHtmlEntities);
    // Finds the first entry that is not less than the name. That may be a different name or the
    // end, hence the test for equality after it.
    const auto *it = std::lower_bound(std::begin(kHtmlEntities), end, name,
                                      [](const detail::HtmlEntity &e, QStringView n) {
                                          return QStringView(e.name).compare(n) < 0;
                                      });
    if (it == end || QStringView(it->name) != name)
        return -1;
    return it->code;
}

// Kept apart from the HTML table, which lacks "apos" and would accept names that plain XML does
// not define.
int xmlEntityCode(QStringView name)
{
    if (name == u"quot")
        return 34;
    if (name == u"apos")
        return 39;
    if (name == u"amp")
        return 38;
    if (name == u"lt")
        return 60;
    if (name == u"gt")
        return 62;
    return -1;
}

// The code point of the body of a numeric reference (the text after "&#"), -1 when it does
// not read as a character.
int64_t numericRefCode(QStringView body)
{
    int64_t value = -1;
    if (body.startsWith(u'x')) {
        const QStringView digits = body.mid(1);
        // Eight hex digits are at most 0xFFFFFFFF, so the 64-bit value cannot overflow or turn
        // negative before the range test at the end.
        if (digits.isEmpty() || digits.size() > 8)
            return -1;
        value = 0;
        for (const QChar ch : digits) {
            const int d = hexDigitValue(ch);
            if (d < 0)
                return -1;
            // For "x41" the value goes from 0 to 4 and then to 4 * 16 + 1 = 65, the letter "A".
            value = value * 16 + d;
        }
    } else {
        int32_t v = 0;
        if (!TryStrToInt(body, v))
            return -1;
        value = v;
    }
    return value >= 0 && value <= 0x10FFFF ? value : -1;
}

} // namespace

std::span<const detail::HtmlEntity> detail::htmlEntityTable()
{
    return kHtmlEntities;
}

// Modes 0, 1, 2 and 5 each apply one test: markup, restricted characters, all but plain ASCII, and
// all from 128 up. Modes 3, 4 and 6 put the markup test in front of 1, 2 and 5. It has to come
// first, since "&" is also plain ASCII and would be kept otherwise. "é" (233) is kept in mode 3
// and numeric in mode 4.
detail::XmlEscape detail::xmlEscapeKind(char32_t c, int mode)
{
    using enum XmlEscape;
    switch (mode) {
    case 0:
        return isMarkup(c) ? Markup : Keep;
    case 1:
        return isRestricted(c) ? Numeric : Keep;
    case 2:
        return isPlainAscii(c) ? Keep : Numeric;
    case 3:
        return isMarkup(c) ? Markup : isRestricted(c) ? Numeric : Keep;
    case 4:
        return isMarkup(c) ? Markup : isPlainAscii(c) ? Keep : Numeric;
    case 5:
        return c < 128 ? Keep : Numeric;
    default: // 6
        return isMarkup(c) ? Markup : c < 128 ? Keep : Numeric;
    }
}

namespace {

// Tab, LF and CR in an attribute value would read back as blanks: references there.
detail::XmlEscape escapeKind(char16_t c, int mode, bool attrValue)
{
    // Tested before the mode, as mode 0 and mode 4 would both keep these three.
    if (attrValue && (c == u'\t' || c == u'\n' || c == u'\r'))
        return detail::XmlEscape::Numeric;
    return detail::xmlEscapeKind(c, mode);
}

// The position of the first character that needs encoding; the size when there is none.
qsizetype firstToEncode(QStringView text, int mode, bool attrValue)
{
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n &&
           escapeKind(text[first].unicode(), mode, attrValue) == detail::XmlEscape::Keep)
        ++first;
    return first;
}

// Copies the unchanged start in one piece and decides unit by unit from there. The cut cannot
// split a surrogate pair, because in every mode both halves get the same answer.
QString encodeXML(QStringView text, int mode, bool named, bool attrValue)
{
    const qsizetype n = text.size();
    const qsizetype first = firstToEncode(text, mode, attrValue);
    if (first == n)
        return text.toString();

    QString out;
    // A guess at the growth, not a limit: the string grows further when many characters need
    // references.
    out.reserve(n + n / 4 + 16);
    out.append(text.left(first));
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (escapeKind(c, mode, attrValue)) {
        case detail::XmlEscape::Keep:
            out += QChar(c);
            break;
        case detail::XmlEscape::Markup:
            appendMarkupRef(out, c, named);
            break;
        case detail::XmlEscape::Numeric: {
            char32_t code = c;
            // Joins a pair into one code point and steps over its second half: D83D DE00 becomes
            // "&#128512;". Two separate references to surrogates would not be allowed in XML.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, text[++i].unicode());
            // Control characters and lone surrogates that reach this point are dropped from the
            // output, as even a reference to them would make the document ill-formed.
            if (!isForbiddenInXml(code))
                appendNumericRef(out, code);
            break;
        }
        }
    }
    return out;
}

} // namespace

QString EncodeXMLMode(QStringView text, int mode, bool named)
{
    // An unknown mode returns the text unencoded; without this test xmlEscapeKind would treat it
    // as mode 6.
    if (mode < 0 || mode > 6)
        return text.toString();
    return encodeXML(text, mode, named, false);
}

QString EncodeXMLAttrValue(QStringView text, bool escapeNonASCII)
{
    // Markup is written as numbers here, "&" as "&#38;", because named is false. Both quote
    // characters are covered, so the value fits between either kind.
    return encodeXML(text, escapeNonASCII ? 4 : 0, false, true);
}

QString EncodeXMLText(QStringView text, bool escapeMarkup, bool escapeNonASCII)
{
    // The two flags give mode 4 for both, 0 for markup alone and 2 for non-ASCII alone; with
    // neither set the text is returned as it is.
    if (escapeMarkup)
        return EncodeXMLMode(text, escapeNonASCII ? 4 : 0, false);
    if (escapeNonASCII)
        return EncodeXMLMode(text, 2, false);
    return text.toString();
}

QString EncodeXMLAll(QStringView text)
{
    return EncodeXMLText(text, true, true);
}

void EncodeXMLAllVar(QString &text)
{
    // The new string is complete before it is assigned, so the view of the old text stays valid
    // while it is read.
    text = EncodeXMLAll(text);
}

QString EncodeXMLMarkup(QStringView text)
{
    return EncodeXMLText(text, true, false);
}

void EncodeXMLMarkupVar(QString &text)
{
    // A text with nothing to encode keeps its storage.
    if (firstToEncode(text, 0, false) == text.size())
        return;
    text = EncodeXMLMarkup(text);
}

// Makes a single pass and does not look again at what it has decoded: "&amp;lt;" gives "&lt;", not
// "<". In "a&lt;b" amp is 1 and semi 4, the body is "lt", and copying goes on at index 5, giving
// "a<b".
QString DecodeEntities(QStringView text, bool fullTable)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();

    QString out;
    out.reserve(text.size());
    qsizetype copied = 0; // text before this index is already in out
    while (amp >= 0) {
        // Only the next kMaxRefSpan characters are looked at, so long texts stay linear.
        const qsizetype rel = text.mid(amp + 1, kMaxRefSpan).indexOf(u';');
        const qsizetype semi = rel < 0 ? -1 : amp + 1 + rel;
        // Unless a reference is recognised, the search resumes right after this "&", so one that
        // follows closely is still found: "&&lt;" gives "&<".
        qsizetype next = amp + 1;
        // Also false when no ";" was found, since semi is then -1.
        if (semi > amp) {
            const QStringView body = text.mid(amp + 1, semi - amp - 1);
            int64_t code = -1;
            if (body.startsWith(u'#'))
                code = numericRefCode(body.mid(1));
            else if (!body.isEmpty())
                code = fullTable ? htmlEntityCode(body) : xmlEntityCode(body);
            if (code >= 0) {
                // Brings along all text since the last decoded reference, including any "&" that
                // was passed over.
                out.append(text.mid(copied, amp - copied));
                // A code above U+FFFF does not fit one QChar and is stored as a high and a low
                // surrogate, in that order.
                if (code > 0xFFFF) {
                    out += QChar(QChar::highSurrogate(char32_t(code)));
                    out += QChar(QChar::lowSurrogate(char32_t(code)));
                } else {
                    out += QChar(char16_t(code));
                }
                copied = next = semi + 1;
            }
        }
        amp = text.indexOf(u'&', next);
    }
    // Adds what follows the last decoded reference; if none was decoded, copied is still 0 and
    // this is the whole text.
    out.append(text.mid(copied));
    return out;
}

QString DecodeHTMLText(QStringView text)
{
    return DecodeEntities(text, true);
}

QString DecodeXMLText(QStringView text)
{
    // Names outside the five of XML stay in the text: "&nbsp;" is returned unchanged, while
    // numeric references are decoded as in HTML.
    return DecodeEntities(text, false);
}

void DecodeHTMLTextVar(QString &text)
{
    // Without an "&" there is nothing to decode, and the string is neither copied nor reassigned.
    if (text.contains(u'&'))
        text = DecodeHTMLText(text);
}

void DecodeXMLTextVar(QString &text)
{
    if (text.contains(u'&'))
        text = DecodeXMLText(text);
}
