/*
 * Runs a text through a chain of conversions picked by keyword, and encodes the names and values
 * of name=value lists for XML. ConvertTextByKeywords cuts its list at commas, looks each item up
 * with findKeyword in a static table and overwrites the text with the result, so every conversion
 * works on the output of the one before and the order of the items matters. The two list functions
 * share encodeNameValues and differ in the encoder they hand to it.
 */
#include "textkeywords.h"

#include "framework/formats/xmlentities.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/hashing.h"
#include "framework/text/hextext.h"
#include "framework/text/pieces.h"
#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "platform/rtlstrings.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QString convertEncoding(const QString &Text, QStringView Param)
{
    QByteArray result;
    // For a parameter "a;b" piece 1, a, is the source encoding and piece 2, b, the target. The
    // text goes in as locale bytes, and the converted bytes are read back as locale characters.
    ConvertBufferEncoding(TextToLocaleChars(Text), result, PieceGet(Param, u";", 1),
                          PieceGet(Param, u";", 2), TEncoding::ANSI(), false);
    // The length goes along because the converted bytes may hold zeros, as UTF-16 does.
    return LocaleCharsToText(result.constData(), int(result.size()));
}

uint32_t keyOf(QStringView Param)
{
    int32_t key = 0;
    // A parameter that does not read as a signed 32-bit number gives key 0 without any report. A
    // negative one wraps: -1 becomes 4294967295.
    return TryStrToInt(Trim(Param), key) ? uint32_t(key) : 0;
}

// Two hex digits per ANSI byte of the text.
QString toHexAnsi(const QString &Text)
{
    // Latin-1 turns each byte into the one character of the same code, 0 to 255, so the hex
    // conversion gets the bytes and not the original characters.
    return StringToHexA(QString::fromLatin1(TextToLocaleChars(Text)));
}

using Conversion = std::function<QString(const QString &Text, QStringView Param)>;

struct Keyword
{
    QStringView name;
    Conversion convert;
};

const Keyword *findKeyword(QStringView Name)
{
    // Built at the first call and kept, so the returned pointer stays valid after the function
    // ends.
    static const Keyword table[] = {
        {u"ENCODING", convertEncoding},
        {u"TOXMLTXT", [](const QString &t, QStringView) { return EncodeDollarHexSafe(t); }},
        {u"TOXMLTXTA", [](const QString &t, QStringView) { return EncodeDollarHexAnsi(t); }},
        {u"FROMXMLTXT", [](const QString &t, QStringView) { return DecodeDollarHex(t); }},
        {u"HEXTXTTOA", [](const QString &t, QStringView) { return RecodeDollarHex(t, false); }},
        {u"HEXTXTTOU", [](const QString &t, QStringView) { return RecodeDollarHex(t, true); }},
        {u"TOTWINCHARS", [](const QString &t, QStringView) { return ToTwinChars(t); }},
        {u"FROMTWINCHARS", [](const QString &t, QStringView) { return FromTwinChars(t); }},
        {u"STRINGTOHEX", [](const QString &t, QStringView) { return StringToHex(t); }},
        {u"HEXTOSTRING", [](const QString &t, QStringView) { return HexToWideText(t); }},
        {u"STRINGTOHEXA", [](const QString &t, QStringView) { return toHexAnsi(t); }},
        {u"HEXTOSTRINGA", [](const QString &t, QStringView) { return HexToAnsiText(t); }},
        {u"ENCODEXML", [](const QString &t, QStringView) { return EncodeXMLMarkup(t); }},
        {u"DECODEXML", [](const QString &t, QStringView) { return DecodeXMLText(t); }},
        {u"ENCODEHTML", [](const QString &t, QStringView) { return EncodeXMLAll(t); }},
        {u"DECODEHTML", [](const QString &t, QStringView) { return DecodeHTMLText(t); }},
        {u"ENCODEHTMLONLY",
         [](const QString &t, QStringView) { return EncodeXMLText(t, false, true); }},
        {u"ENCODEBASE64", [](const QString &t, QStringView) { return EncodeBase64Text(t); }},
        {u"DECODEBASE64", [](const QString &t, QStringView) { return DecodeBase64Text(t); }},
        {u"ENCODETXT",
         [](const QString &t, QStringView p) { return ScrambleToTwinChars(t, keyOf(p)); }},
        {u"DECODETXT",
         [](const QString &t, QStringView p) { return UnscrambleTwinChars(t, keyOf(p)); }},
        {u"ENCODETXT64",
         [](const QString &t, QStringView p) { return ScrambleToBase64(t, keyOf(p)); }},
        {u"DECODETXT64",
         [](const QString &t, QStringView p) { return UnscrambleBase64(t, keyOf(p)); }},
    };
    for (const Keyword &k : table) {
        if (SameText(k.name, Name))
            return &k;
    }
    return nullptr;
}

void encodeNameValues(TStringList *List, bool Names, bool Values,
                      const std::function<QString(QStringView)> &Encode)
{
    if (!List)
        return;
    for (int i = 0; i < List->Count(); ++i) {
        const QString line = List->Get(i);
        // The first separator splits the line: with "=" as separator, "a=b=c" has the name a and
        // the value b=c. A line without one counts as a name with no value.
        const qsizetype eq = line.indexOf(List->NameValueSeparator());
        const QStringView name = eq < 0 ? QStringView(line) : QStringView(line).first(eq);
        const QStringView value = eq < 0 ? QStringView() : QStringView(line).sliced(eq + 1);
        // Only what is encoded is made anew; the rest stays a view of the line.
        const QString newName = Names ? Encode(name) : QString();
        const QString newValue = Values && eq >= 0 ? Encode(value) : QString();
        // These views point into line, newName or newValue, so all three must live until Put has
        // its text.
        const QStringView nameOut = Names ? QStringView(newName) : name;
        const QStringView valueOut = Values && eq >= 0 ? QStringView(newValue) : value;
        // A line the encoding leaves as it is stays (a sorted list still refuses the change).
        if (nameOut == name && valueOut == value && !List->Sorted())
            continue;
        // A line that had no separator goes back as the bare name; joining would add a separator
        // to it.
        List->Put(i, eq < 0 ? nameOut.toString() : List->JoinNameValue(nameOut, valueOut));
    }
}

} // namespace

void ConvertTextByKeywords(QString &Text, QStringView Keywords)
{
    // The cut at commas comes first, so a parameter cannot contain a comma.
    for (QStringView item : Keywords.split(u',')) {
        if (item.isEmpty())
            continue;
        const qsizetype colon = item.indexOf(u':');
        const QStringView name = colon < 0 ? item : item.left(colon);
        QStringView param = colon < 0 ? QStringView() : item.mid(colon + 1);
        // A second colon ends the parameter: "ENCODING:a;b:c" passes "a;b" and drops the rest.
        const qsizetype further = param.indexOf(u':');
        if (further >= 0)
            param = param.left(further);
        if (const Keyword *k = findKeyword(Trim(name)))
            Text = k->convert(Text, param);
    }
}

QString ConvertedText(QStringView Text, QStringView Keywords)
{
    QString text = Text.toString();
    ConvertTextByKeywords(text, Keywords);
    return text;
}

void NameValuesXMLEncodeEx(TStringList *List, bool Names, bool Values, bool All)
{
    // With All false this is the same encoding as the keyword ENCODEHTMLONLY.
    encodeNameValues(List, Names, Values,
                     [All](QStringView t) { return EncodeXMLText(t, All, true); });
}

void NameValuesXMLEncode(TStringList *List, bool Names, bool Values)
{
    encodeNameValues(List, Names, Values, [](QStringView t) { return EncodeXMLMarkup(t); });
}
