/*
 * Rewrites a value in place as directed by a "$"-separated spec, and reads the "*"-separated field
 * pieces into a TFmtValueSet. FormatValueSpec takes the keyword from piece 3, finds its handler in
 * a table and hands it the value, spec, fallback and options in one KeywordCall; the table entry
 * then says whether piece 2 is applied as padding. A spec without a keyword goes to PadBySpec,
 * which reads pieces 1 and 2 in its own way. FormatDescrFieldValue maps fixed format names to the
 * same machinery or to direct number formatters.
 */
#include "valueformat.h"

#include "framework/formats/htmltext.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/taxcalc.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/affixes.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textpadding.h"
#include "framework/text/textquoting.h"
#include "framework/text/textreplace.h"
#include "platform/datetime.h"
#include "platform/rtlstrings.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A text of one NUL character stands for "no override", so that an empty override remains a real
// one.
const QString noOverride(1, QChar(0));

// Widths and blank counts beyond this are taken as no number: a stray digit run in a template
// must not allocate gigabytes.
constexpr int maxPadWidth = 100000;

int padNumber(QStringView text)
{
    // Zero is the common answer for no number, a negative one and one above the limit, and the
    // callers take it as "no padding": 100000 is accepted, 100001 gives 0.
    const int n = StrToIntDef(text, 0);
    return n > 0 && n <= maxPadWidth ? n : 0;
}

// The parameters of one spec, split once.
struct Spec
{
    // Keeps a view, so the spec text must outlive the object. For "d.m.yyy$$FMTDATE" piece 1 is
    // the mask, piece 2 the empty padding and piece 3 the keyword; piece 4 usually lists options.
    explicit Spec(QStringView text) : text(text) {}
    QString piece(int index) const { return PieceGet(text, u"$", index); }
    bool opt(QStringView item) const { return ItemInSepList(item, piece(4)); }
    // A missing or unreadable piece 7 gives the neutral factor 1.
    long double factor() const
    {
        long double f = 1;
        return TryStrToFloatLoose(piece(7), f) ? f : 1;
    }
    QStringView text;
};

// The padding is "width;options;character", right-aligned with blanks unless the options say
// otherwise. "8;char;*" fills up to 8 characters with "*", and "8;ascii;46" does so with ".", the
// character of code 46.
void applyPadding(QString &value, QStringView padSpec)
{
    const int width = padNumber(PieceGet(padSpec, u";", 1));
    if (width <= 0)
        return;
    const QString options = PieceGet(padSpec, u";", 2);
    const QString third = PieceGet(padSpec, u";", 3);
    QString pad = u" "_s;
    // The order ranks the options: "n", the no-break space, beats "char", which beats "ascii". A
    // "char" without a third part falls through to the later choices.
    if (ItemInSepList(u"n", options))
        pad = QString(QChar(0xA0));
    else if (ItemInSepList(u"char", options) && !third.isEmpty())
        pad = third;
    else if (ItemInSepList(u"ascii", options))
        pad = QString(QChar(char16_t(StrToIntDef(third, 32))));
    int align = 1;
    if (ItemInSepList(u"left", options))
        align = 0;
    else if (ItemInSepList(u"center", options))
        align = 2;
    value = AlignToWidth(value, width, align, ItemInSepList(u"cut", options) ? 1 : 0, pad);
}

bool readCompact(QStringView value, TDateTime &dt, const Spec &spec)
{
    // Options 4, 2 and 3 each switch off one flag of the compact date reader, in that argument
    // order; an empty option list leaves all three on.
    const bool noOptions = spec.piece(4).isEmpty();
    return TryCompactDate(value, dt, noOptions || !spec.opt(u"4"), noOptions || !spec.opt(u"2"),
                          noOptions || !spec.opt(u"3"), 1);
}

void formatDate(QString &value, const Spec &spec, QStringView fallback)
{
    TDateTime dt = 0;
    // Option 1 makes an empty value mean the current time. Otherwise an empty or unreadable value
    // is replaced by the fallback, which is inserted as it is, without the mask.
    if (value.compare(u"now", Qt::CaseInsensitive) == 0 || (value.isEmpty() && spec.opt(u"1"))) {
        dt = Now();
    } else if (value.isEmpty() || !readCompact(value, dt, spec)) {
        value = fallback.toString();
        return;
    }
    const TFormatSettings &fs = DisplayFormatSettings();
    QString mask = spec.piece(1);
    if (mask.isEmpty() || SameText(mask, u"LONG"))
        mask = fs.LongDateFormat + u' ' + fs.LongTimeFormat;
    else if (SameText(mask, u"SHORT"))
        mask = fs.ShortDateFormat + u' ' + fs.ShortTimeFormat;
    value = FormatDateTime(mask, dt, fs);
}

void formatReservation(QString &value, const Spec &spec, QStringView fallback)
{
    TDateTime dt = 0;
    // Whole days are compared, so a time earlier today still counts as today and just former days
    // get the fallback.
    if (!TryCompactDate(value, dt, true, false, false, 1) || std::floor(dt) < std::floor(Now())) {
        value = fallback.toString();
        return;
    }
    const TFormatSettings &fs = DisplayFormatSettings();
    if (std::floor(dt) == std::floor(Now())) {
        value = FormatDateTime(DefaultIfEmpty(spec.piece(1), u"h:nn"), dt, fs);
        return;
    }
    // A TDateTime counts days, hence the division by 24. With the default of 8 hours and a current
    // time of 20:00, 3:00 tomorrow is near and shown with its hour, while 5:00 tomorrow is shown
    // as day and month.
    const int hours = StrToIntDef(spec.piece(4), 8);
    if (dt > Now() + hours / 24.0)
        value = FormatDateTime(DefaultIfEmpty(spec.piece(2), u"d.m."), dt, fs);
    else
        value = FormatDateTime(DefaultIfEmpty(spec.piece(1), u"d. h:nn"), dt, fs);
}

// One replacement rule; mode "-" counts as matched when it replaced something.
bool ReplaceRule(QString &value, QStringView from, QStringView to, QStringView mode)
{
    if (mode == u"=") {
        // This mode respects case, unlike the two below.
        if (value != from)
            return false;
        value = to.toString();
        return true;
    }
    if (mode == u"-") {
        const QString replaced = FastReplace(value, from, to, rfReplaceAll | rfIgnoreCase);
        const bool changed = replaced != value;
        value = replaced;
        return changed;
    }
    // In the remaining modes the whole value must equal from, ignoring case; a mere occurrence
    // inside it is no match.
    if (!AnsiSameText(value, from))
        return false;
    value = to.toString();
    return true;
}

void formatReplace(QString &value, const Spec &spec, QStringView fallback)
{
    const QString from = spec.piece(1);
    const QString to = spec.piece(2);
    const QString itemSep = spec.piece(4);
    const QString mode = spec.piece(5);
    // With nothing to search for, the rule tests for emptiness instead, and piece 4 changes its
    // role from list separator to replacement text: mode 2 puts it in place of a filled value,
    // mode 1 puts piece 2 in place of an empty one.
    if (from.isEmpty()) {
        if (!value.isEmpty() && ItemInSepList(u"2", mode))
            value = itemSep;
        else if (value.isEmpty() && ItemInSepList(u"1", mode))
            value = to;
        return;
    }
    bool matched = false;
    if (itemSep.isEmpty()) {
        matched = ReplaceRule(value, from, to, mode);
    } else {
        // The two lists run in parallel and the first match ends the loop, so a replaced value is
        // not matched again. From "a,b", to "x,y" and separator "," turn "b" into "y".
        const int count = PieceCount(from, itemSep);
        for (int k = 1; k <= count && !matched; ++k)
            matched =
                ReplaceRule(value, PieceGet(from, itemSep, k), PieceGet(to, itemSep, k), mode);
    }
    // Without a mode an unmatched value stays as it was; the fallback needs a mode to be given.
    if (!matched && !mode.isEmpty())
        value = fallback.toString();
}

void formatPiece(QString &value, const Spec &spec, QStringView fallback)
{
    QString sep = spec.piece(1);
    // An empty separator means "#", unless option 1 is set: then nothing is cut, and option 2
    // added to it puts the fallback in place of the value.
    if (sep.isEmpty()) {
        if (spec.opt(u"1")) {
            if (spec.opt(u"2"))
                value = fallback.toString();
            return;
        }
        sep = u"#"_s;
    }
    // Piece 2 is "index,count", each 1 when missing: "2,3" asks for three pieces from the second
    // on.
    const QString at = spec.piece(2);
    const int index = StrToIntDef(PieceGet(at, u",", 1), 1);
    const int count = StrToIntDef(PieceGet(at, u",", 2), 1);
    value = PiecesSigned(value, sep, index, count);
    if (spec.opt(u"T"))
        value = Trim(value);
}

void formatTrim(QString &value, const Spec &spec)
{
    const QString options = spec.piece(4);
    // Without options piece 1 is ignored and both ends are trimmed.
    if (options.isEmpty()) {
        value = Trim(value);
        return;
    }
    const QString chars = spec.piece(1);
    // The characters to strip come from piece 1, or are those up to code 32 when it is empty.
    // "0$$TRIM$L" turns "0070" into "70".
    const auto trimmed = [&](QChar c) {
        return chars.isEmpty() ? c.unicode() <= 32 : chars.contains(c);
    };
    qsizetype begin = 0;
    qsizetype end = value.size();
    if (ItemInSepList(u"L", options))
        while (begin < end && trimmed(value[begin]))
            ++begin;
    // Bounded by begin, so a value made up entirely of trimmed characters ends as an empty text.
    if (ItemInSepList(u"R", options))
        while (end > begin && trimmed(value[end - 1]))
            --end;
    value = value.mid(begin, end - begin);
}

void formatCopy(QString &value, const Spec &spec)
{
    const int from = StrToIntDef(spec.piece(1), 1);
    const int count = StrToIntDef(spec.piece(2), int(value.size()));
    value = CopyTextRel(value, from, count);
    // Has to precede the removal of zeros, which stops at the first other character: " 007"
    // becomes "007" and then "7". A value of zeros alone ends empty.
    if (spec.opt(u"T"))
        value = Trim(value);
    if (spec.opt(u"0")) {
        qsizetype zeros = 0;
        while (zeros < value.size() && value[zeros] == u'0')
            ++zeros;
        value.remove(0, zeros);
    }
}

void formatXml(QString &value, const Spec &spec)
{
    const QString how = spec.piece(1);
    const QString arg = spec.piece(2);
    if (SameText(how, u"DECODE"))
        value = DecodeEntities(value, arg == u"1");
    else if (SameText(how, u"ENCODE"))
        value = EncodeXMLText(value, true, arg == u"1");
    else
        value = EncodeXMLMode(value, StrToIntDef(arg, 0), false);
}

void formatXmlTag(QString &value, const Spec &spec)
{
    const QString name = spec.piece(1);
    const QString options = spec.piece(2);
    const QString attribs = spec.piece(4);
    if (options.isEmpty()) {
        value = XMLTagEncodedShort(name, value, attribs);
        return;
    }
    const auto has = [&](QStringView item) { return ItemInSepList(item, options); };
    // The text is encoded here under options 2 and 3, before the tag is built around it. Options 5
    // and 4 switch their flags off, whereas 6 switches its flag on.
    const QString text = EncodeXMLText(value, has(u"2"), has(u"3"));
    value = XMLTagCore(name, text, attribs, false, has(u"6"), !has(u"5"), !has(u"4"));
}

// One keyword's work on the value: the spec, the fallback text and the options.
struct KeywordCall
{
    // A reference to the caller's text: handlers change it in place, so whatever they still need
    // from the old value must be read before they assign.
    QString &value;
    QStringView keyword;
    const Spec &spec;
    QStringView fallback;
    TFmtValueOptions options;
};

// The numbers formatted into out; value takes out.
using NumberFormat = void (*)(const KeywordCall &k, QString &out);

void keyAsInt(const KeywordCall &k)
{
    int64_t n = 0;
    // The fallback is tried when the value is no whole number, and 0 when neither is: "abc" with
    // fallback "7" gives "7". A readable value is also normalised, "007" to "7".
    if (!TryStrToInt64(k.value, n) && !TryStrToInt64(k.fallback, n))
        n = 0;
    k.value = QString::number(n);
}

void keyDate(const KeywordCall &k)
{
    // The incoming value plays no part; the result is the current time in the mask of piece 1.
    k.value = FormatDateTime(k.spec.piece(1), Now());
}

void keyDbDate(const KeywordCall &k)
{
    // A "." or ":" is taken as the sign of a value already in display form, which is left as it
    // is.
    if (k.value.isEmpty() || k.value.contains(u'.') || k.value.contains(u':'))
        return;
    const QString how = k.spec.piece(1);
    if (SameText(how, u"D"))
        k.value = CompactToDisplayDate(k.value);
    else if (SameText(how, u"T"))
        k.value = CompactToDisplayTime(k.value);
    else
        k.value = CompactToDisplayDateTime(k.value);
}

void keyEan(const KeywordCall &k)
{
    if (!FormatEANValue(k.value, k.spec.piece(4)))
        k.value = k.fallback.toString();
}

template <NumberFormat Format> void keyNumber(const KeywordCall &k)
{
    // The formatters read k.value while they fill out, so the result needs a text of its own until
    // they are done.
    QString out;
    Format(k, out);
    k.value = out;
}

void fmtPrice(const KeywordCall &k, QString &out)
{
    FormatNumberTextComma(k.value, k.spec.opt(u"1"), k.fallback, out, k.spec.factor());
}

void fmtPriceRounded(const KeywordCall &k, QString &out)
{
    // The value is rounded to a whole number before the factor comes into play.
    FormatAmountComma(out, k.spec.factor(), RoundToWhole(StrToFloatLoose(k.value)));
}

void fmtPriceNoEmpty(const KeywordCall &k, QString &out)
{
    FormatPriceNoEmpty(k.value, out, k.spec.factor());
}

void fmtPriceNoZero(const KeywordCall &k, QString &out)
{
    FormatPriceNoZero(k.value, out, k.spec.factor());
}

void fmtFloat(const KeywordCall &k, QString &out)
{
    FormatFloat8Trim(out, FirstWordToFloatDef(k.value, 0));
}

void fmtNumber(const KeywordCall &k, QString &out)
{
    const Spec &spec = k.spec;
    FormatNumberSpec(k.value, spec.piece(2), spec.piece(1), spec.factor(), spec.piece(6),
                     spec.piece(5), k.fallback, spec.opt(u"1"), out);
}

void keyPriceAfterDecimals(const KeywordCall &k)
{
    QString out;
    fmtPrice(k, out);
    k.value = TrimZerosAfter(out, u",");
}

// FMTCOUNT, and FMTCOUNTX with its mark after a count.
void keyCount(const KeywordCall &k)
{
    QString out;
    // Three decimals can be asked for by option 2 of the spec or by the caller through
    // fvoCount3des.
    FormatCountText(k.value, out, k.spec.opt(u"3"),
                    k.spec.opt(u"2") || k.options.testFlag(fvoCount3des), k.spec.factor());
    k.value = out;
    // The mark follows a count that produced text, so an empty result does not end up as a lone
    // "x".
    if (k.keyword == u"FMTCOUNTX" && !k.value.isEmpty())
        k.value += DefaultIfEmpty(k.spec.piece(5), u"x");
}

void keyCountNoEmpty(const KeywordCall &k)
{
    // A blank value is emptied here and never reaches the formatter.
    if (TrimView(k.value).isEmpty()) {
        k.value.clear();
        return;
    }
    QString out;
    FormatCountText(k.value, out, false, k.options.testFlag(fvoCount3des), k.spec.factor());
    k.value = out;
}

void keyTax(const KeywordCall &k)
{
    const Spec &spec = k.spec;
    k.value = FormatTaxText(k.value, spec.piece(1), spec.piece(2), k.fallback,
                            DefaultIfEmpty(spec.piece(5), u"."), spec.piece(4) == u"1");
}

// IF and IFNOT: the value equal to piece 1 chooses piece 2 or 4.
void keyIf(const KeywordCall &k)
{
    const bool equal = SameText(k.value, k.spec.piece(1));
    // Piece 2 is taken when IF finds equality or IFNOT finds none, piece 4 otherwise. With
    // "A$yes$IF$no" the value "a" gives "yes", since case is ignored; with IFNOT in its place it
    // gives "no".
    QString chosen = k.spec.piece((k.keyword == u"IF") == equal ? 2 : 4);
    const QString placeholder = k.spec.piece(5);
    if (!placeholder.isEmpty())
        chosen.replace(placeholder, k.value);
    k.value = chosen;
}

void keyIfLength(const KeywordCall &k)
{
    // Piece 1 lists the accepted lengths; a value of another length is replaced by the fallback.
    if (!ItemInSepList(QString::number(k.value.size()), k.spec.piece(1)))
        k.value = k.fallback.toString();
}

// The formatters that take the value, the spec and the fallback.
template <void (*Format)(QString &, const Spec &, QStringView)>
void keyWithFallback(const KeywordCall &k)
{
    Format(k.value, k.spec, k.fallback);
}

// The formatter is a template argument, so the instance is a plain function of the one signature
// the keyword table can hold.
template <void (*Format)(QString &, const Spec &)> void keyWithSpec(const KeywordCall &k)
{
    Format(k.value, k.spec);
}

template <QString (*Quote)(QStringView)> void keyQuoted(const KeywordCall &k)
{
    k.value = Quote(k.value);
}

void keyToXmlField(const KeywordCall &k)
{
    k.value = XMLAttrValueQuoted(k.value);
}

void keyXmlAttr(const KeywordCall &k)
{
    k.value = XMLAttrText(k.spec.piece(1), k.value, ItemInSepList(u"1", k.spec.piece(2)));
}

struct KeywordEntry
{
    QStringView name;
    void (*run)(const KeywordCall &k);
    bool padding; // the padding step follows
};

// Names are compared whole and with case, so the order of the entries does not matter. The entries
// without padding (COPY, FMTTAX, FMTDATERES, PIECE and REPLACE) read piece 2 as a parameter of
// their own: a REPLACE that inserts "5" would otherwise also be padded to width 5.
constexpr KeywordEntry kKeywords[] = {
    {u"ASINT", keyAsInt, true},
    {u"COPY", keyWithSpec<formatCopy>, false},
    {u"DATE", keyDate, true},
    {u"DBDATE", keyDbDate, true},
    {u"EAN", keyEan, true},
    {u"FMTPRICE", keyNumber<fmtPrice>, true},
    {u"FMTPRICER", keyNumber<fmtPriceRounded>, true},
    {u"FMTPRICENOE", keyNumber<fmtPriceNoEmpty>, true},
    {u"FMTPRICENOZ", keyNumber<fmtPriceNoZero>, true},
    {u"FMTPRICEAD", keyPriceAfterDecimals, true},
    {u"FMTCOUNT", keyCount, true},
    {u"FMTCOUNTX", keyCount, true},
    {u"FMTCOUNTNOE", keyCountNoEmpty, true},
    {u"FLOAT", keyNumber<fmtFloat>, true},
    {u"FMTNUMBER", keyNumber<fmtNumber>, true},
    {u"FMTTAX", keyTax, false},
    {u"FMTDATE", keyWithFallback<formatDate>, true},
    {u"FMTDATERES", keyWithFallback<formatReservation>, false},
    {u"IF", keyIf, true},
    {u"IFNOT", keyIf, true},
    {u"IFLEN", keyIfLength, true},
    {u"PIECE", keyWithFallback<formatPiece>, false},
    {u"REPLACE", keyWithFallback<formatReplace>, false},
    {u"TRIM", keyWithSpec<formatTrim>, true},
    {u"TODBVALUE", keyQuoted<QuoteApos>, true},
    {u"TOCSVFIELD", keyQuoted<CSVQuoteAlways>, true},
    {u"TOXMLFIELD", keyToXmlField, true},
    {u"XML", keyWithSpec<formatXml>, true},
    {u"XMLTAG", keyWithSpec<formatXmlTag>, true},
    {u"XMLATTR", keyXmlAttr, true},
};

// The keywords (an unknown one leaves the value); false when the padding step is not due.
bool applyKeyword(QString &value, QStringView keyword, const Spec &spec, QStringView fallback,
                  TFmtValueOptions options)
{
    for (const KeywordEntry &entry : kKeywords) {
        if (entry.name == keyword) {
            entry.run({value, keyword, spec, fallback, options});
            return entry.padding;
        }
    }
    // An unknown keyword still lets the padding of piece 2 run.
    return true;
}

} // namespace

void TFmtValueSet::Clear()
{
    HasDefault = false;
    FmtValueType = fvtStandard;
    xid.clear();
    xpar.clear();
    xdef.clear();
    prefixifnotempty.clear();
    suffixifnotempty.clear();
    valueoverrideifexists = noOverride;
}

bool TFmtValueSet::HasOverride() const
{
    return valueoverrideifexists != noOverride;
}

// Reads "id*default*prefix*suffix*override#parameter", where the parts from the default on may be
// missing. "name*none*(*)#x" gives xid "NAME", xdef "none", the prefix "(", the suffix ")" and
// xpar "x".
void TFmtValueSet::GetFmtFormat(QStringView thispiece)
{
    // Comes first, so a reused object keeps nothing from the piece before, even when the new one
    // is empty.
    Clear();
    if (thispiece.isEmpty())
        return;
    QStringView body = thispiece;
    if (thispiece[0] == u'#' || thispiece[0] == u'@') {
        FmtValueType = thispiece[0] == u'#' ? fvtGetMsgType : fvtProcessZavinac;
        // Behind a leading "#" or "@" at most 100 characters are read; a piece without such a mark
        // is not limited.
        body = thispiece.mid(1, 100);
    }
    // The parameter is cut off before the "*" split, so it may itself contain "*".
    const qsizetype hash = body.indexOf(u'#');
    if (hash >= 0) {
        xpar = body.mid(hash + 1).toString();
        body = body.left(hash);
    }
    const int parts = PieceCount(body, u"*", true);
    xid = UpperCase(PieceGet(body, u"*", 1));
    if (parts < 2)
        return;
    // Set apart from xdef, so that an empty default can be told from none.
    HasDefault = true;
    xdef = PieceGet(body, u"*", 2);
    if (parts < 3)
        return;
    prefixifnotempty = PieceGet(body, u"*", 3);
    suffixifnotempty = PieceGet(body, u"*", 4);
    if (parts >= 5)
        valueoverrideifexists = PieceGet(body, u"*", 5);
}

TFmtValueOptions FmtValueOptionsFromList(QStringView list)
{
    return ItemInSepList(u"C3", list) ? TFmtValueOptions(fvoCount3des) : TFmtValueOptions();
}

uint8_t RoundModeFromList(QStringView list, uint8_t def)
{
    // Relies on RoundModeName returning an empty text after the last mode, which ends the loop. If
    // the list names several modes, the one with the lowest number wins, not the first in the
    // list.
    for (uint8_t i = 0; !RoundModeName(i).isEmpty(); ++i) {
        if (ItemInSepList(RoundModeName(i), list, u","))
            return i;
    }
    return def;
}

void FormatValueSpec(QString &value, QStringView spec, QStringView fallback,
                     TFmtValueOptions options)
{
    if (spec.isEmpty())
        return;
    const Spec parts(spec);
    const QString keyword = parts.piece(3);
    if (keyword.isEmpty()) {
        value = PadBySpec(value, spec);
        return;
    }
    if (applyKeyword(value, keyword, parts, fallback, options))
        applyPadding(value, parts.piece(2));
}

// Piece 1 is an optional "C" (cut), an optional "R" (right) and a number of blanks, piece 2 the
// width. "R2$6" sets "abc" right in 6 characters and adds two blanks, 8 in all; "CR2$6" keeps the
// last 6 of these.
QString PadBySpec(QStringView value, QStringView spec)
{
    QString lead = PieceGet(spec, u"$", 1);
    // Noted before the prefixes are cut off, because a lone "R" leaves the same empty text and
    // must not count as an empty piece.
    const bool emptyLead = lead.isEmpty();
    // "C" has to be looked for first: in "RC3" it would stay in the number, which then counts as 0
    // blanks.
    const bool cut = CutPrefixText(lead, u"C");
    const bool right = CutPrefixText(lead, u"R");
    const int blanks = padNumber(lead);
    const int width = padNumber(PieceGet(spec, u"$", 2));
    const QString aligned =
        width > 0 ? AlignToWidth(value, width, right ? 1 : 0, 0, u" ") : value.toString();
    QString out;
    if (right) {
        out = aligned + QString(blanks, u' ');
        if (cut && width > 0)
            out = out.right(width);
    } else {
        out = QString(blanks, u' ') + aligned;
        // On the left side an empty piece 1 cuts as well: "$4" shortens "abcdef" to "abcd".
        if ((cut || emptyLead) && width > 0)
            out.truncate(width);
    }
    return out;
}

// Formats by a fixed name instead of a spec; a name not listed here leaves the value alone. The
// flag apply matters just for the price and count names: false sends them through the keyword
// table, true through the price mask.
void FormatDescrFieldValue(QString &value, QStringView fmt, bool apply)
{
    QString out;
    if (fmt == u"HTMLTOTEXT") {
        value = HTMLTagsToText(value, u"\r\n");
    } else if (fmt == u"P") {
        value = FormatAmountText(value);
    } else if (fmt == u"PD") {
        FormatNumberTextDec(value, 5, true, out, 0);
        value = out;
    } else if (fmt == u"C") {
        FormatCountAuto(out, StrToFloatLoose(value));
        value = out;
    } else if (fmt == u"FMTDATETIME") {
        FormatValueSpec(value, u"d.m.yyy h:nn:ss$$FMTDATE");
    } else if (fmt == u"FMTDATE") {
        FormatValueSpec(value, u"d.m.yyy$$FMTDATE");
    } else if (fmt == u"FMTPRICE" || fmt == u"FMTCOUNT" || fmt == u"FMTPRICENOE" ||
               fmt == u"FMTCOUNTNOE") {
        if (!apply) {
            FormatValueSpec(value, u"$$"_s + fmt.toString());
            return;
        }
        // The two names ending in "NOE" keep an empty value empty instead of passing it to the
        // mask.
        if (fmt.endsWith(u"NOE") && value.isEmpty())
            return;
        // The mask gets 2 for the price names and 3 for the count names.
        value = FormatPriceMask(value, fmt.startsWith(u"FMTPRICE") ? 2 : 3);
    }
}
