/*
 * Fills placeholders that stand between delimiters in a template. JoinData repeats onePass, which
 * splits the text and gives each enclosed piece to resolvePlaceholder; that one takes the value
 * from callbacks, linked sources or ProcessAtValue, then formats and wraps it. In multi-pass mode,
 * delimiters in data values are escaped with a marker until the last pass is over. The free
 * functions build a TJoinData for a single call, and CopyValuesJoined uses them to merge
 * name=value lists. Linked data is reached through pointers and has to stay alive during the join.
 */
#include "joindata.h"

#include "framework/formats/conditions.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/affixes.h"
#include "framework/text/formatbase.h"
#include "framework/text/generalutils.h"
#include "framework/text/hextext.h"
#include "framework/text/pieces.h"
#include "framework/text/stringlists.h"
#include "framework/text/textsearch.h"
#include "framework/text/uppercasetable.h"
#include "platform/datetime.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A value that keeps reproducing its own placeholder would repeat the passes without end.
constexpr int maxPasses = 10;

// Escapes of protected text: marker + 'd' stands for the delimiter, marker + 'm' for the marker.
constexpr char16_t escDelimiter = u'd';
constexpr char16_t escMarker = u'm';

// Searches the Unicode private use area for a character that the template does not hold. Values
// are not checked here, which is why protect also escapes the marker itself. If all are taken, the
// null result switches protection off.
QChar unusedMarker(QStringView text)
{
    for (char16_t c = 0xE000; c < 0xF900; ++c)
        if (!text.contains(QChar(c)))
            return QChar(c);
    return QChar();
}

// A date of the TWO piece; a text that does not read as a compact stamp counts as now.
TDateTime resolveDate(QStringView name, const TListObject *list, QStringView xmlText)
{
    if (SameText(name, u"NOW"))
        return Now();
    QString text;
    // A tag of that name in the XML text wins over the list, even when it is empty.
    if (PosExIC(u"<"_s + name.toString() + u">"_s, xmlText) > 0)
        GetXMLTagText(xmlText, name, {}, text);
    else
        ListValueByName(list, name, text);
    return CompactToDateTimeKind(text, 3, true);
}

// One body for both list classes, which share these two methods. out is left alone when the name
// is missing.
template <typename List> bool listValue(const List *list, QStringView name, QString &out)
{
    const int index = list->IndexOfName(name);
    if (index < 0)
        return false;
    out = list->GetValueFromIndex(index);
    return true;
}

} // namespace

// Built through the two clear methods, so a new object and a cleared one are in the same state.
TJoinData::TJoinData()
{
    ClearEvents();
    ClearData();
}

TJoinData::~TJoinData() = default;

void TJoinData::ClearEvents()
{
    OnGetValue = nullptr;
    OnGetValueObj = nullptr;
    OnPrepareValue = nullptr;
}

// Drops the linked sources and options and restores "%" as the delimiter. The callbacks stay;
// ClearEvents removes those.
void TJoinData::ClearData()
{
    UserObj = nullptr;
    Delimiter = u"%"_s;
    GetValueData = nullptr;
    JoinDataOptions = {};
    ValueListLink = nullptr;
    ValuesListZavinac = nullptr;
    XMLNodeLink = TALXMLNode();
    XMLDataLink = nullptr;
    SelfValueLink = nullptr;
    FmtValueOptions = {};
}

QString TJoinData::JoinData(QStringView msg, TJoinDataOptions aJoinDataOptions)
{
    // An fmtoptions tag in the XML data replaces the format options before anything is joined, and
    // they stay in the object afterwards. Without the tag the present options apply.
    if (XMLDataLink) {
        QString list;
        if (GetXMLTagTextEx(*XMLDataLink, u"fmtoptions", list, false, false, true))
            FmtValueOptions = FmtValueOptionsFromList(list);
    }
    JoinDataOptions = aJoinDataOptions;
    QString result = msg.toString();
    // Most values hold no placeholder: nothing to join.
    if (Delimiter.isEmpty() || !result.contains(Delimiter))
        return result;
    const bool multi = JoinDataOptions.testFlag(jdoMultiProcess);
    // Later passes expand placeholders of the template only: a value taken from the data is
    // inserted as it is, never read as a template again.
    m_marker = multi ? unusedMarker(msg) : QChar();
    // A single pass unless jdoMultiProcess is set. Otherwise the passes end once the text stops
    // changing, no delimiter is left or the limit is reached.
    for (int pass = 0; pass < maxPasses; ++pass) {
        QString next = onePass(result);
        const bool changed = next != result;
        result = std::move(next);
        if (!multi || !changed || !result.contains(Delimiter))
            break;
    }
    // Has to wait until the last pass is over, since the restored delimiters would otherwise be
    // read as placeholders.
    if (!m_marker.isNull())
        result = unprotect(result);
    m_marker = QChar();
    return result;
}

QString TJoinData::onePass(const QString &text)
{
    // Pieces with an odd index lie between delimiters: "a%N%b" gives a, N, b. An even number of
    // pieces means that the last delimiter has no partner.
    const QStringList pieces = text.split(Delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QString out = pieces[0];
    for (qsizetype i = 1; i < pieces.size(); i += 2) {
        const bool closed = i + 1 < pieces.size();
        QString value;
        if (closed && !pieces[i].isEmpty() && resolvePlaceholder(pieces[i], value)) {
            out += value;
        } else {
            // An unresolved or unclosed piece is written back with its delimiters, so "50% off"
            // comes out unchanged.
            out += Delimiter + pieces[i];
            if (closed)
                out += Delimiter;
        }
        if (closed)
            out += pieces[i + 1];
    }
    // Works on the percent sign whatever the delimiter is. With the default delimiter, "5%%"
    // leaves the loop unchanged, as the empty piece is not resolved, and becomes "5%" here.
    if (JoinDataOptions.testFlag(jdoReplaceProcOnEnd))
        out.replace(u"%%"_s, u"%"_s);
    return out;
}

// Returning false makes onePass keep the placeholder as written. The order of steps matters:
// lookup, default, format, callback, override, protection, and last the prefix and suffix.
bool TJoinData::resolvePlaceholder(QStringView placeholder, QString &value)
{
    TFmtValueSet set;
    set.GetFmtFormat(placeholder);
    bool found = false;
    // True while value is text taken from the data. Its delimiters are then escaped, whereas those
    // in defaults and overrides may open placeholders for the next pass.
    bool fromData = false;
    if (set.FmtValueType == fvtProcessZavinac) {
        found = ProcessAtValue(value, set.xid, set.xpar, set.xdef, ValuesListZavinac,
                               XMLDataLink ? QStringView(*XMLDataLink) : QStringView());
    } else {
        if (set.xid.isEmpty())
            return false;
        // set is passed by reference, so a callback can also change the format and default used
        // below.
        GetValue(set, value, found);
        fromData = found;
        // A missing name can still count as found, with an empty value that then takes the
        // default. The id "X" does so under any options, which lets a placeholder write its
        // default alone.
        if (!found)
            found =
                JoinDataOptions.testFlag(jdoReplaceNonExistingAll) ||
                (JoinDataOptions.testFlag(jdoReplaceNonExistingWithDefault) && set.HasDefault) ||
                set.xid == u"X";
        if (found) {
            // Decoded ahead of the formatting, so that the format works on the real characters and
            // not on entities.
            if (fromData && JoinDataOptions.testFlag(jdoDecodeHTML) && value.contains(u'&'))
                DecodeHTMLTextVar(value);
            // The default belongs to the template, so it loses the data mark and placeholders in
            // it can be expanded by a later pass. It is still formatted below.
            if (value.isEmpty()) {
                value = set.xdef;
                fromData = false;
            }
            if (!set.xpar.isEmpty())
                FormatValueSpec(value, set.xpar, set.xdef, FmtValueOptions);
        }
    }
    // The callback may also reset found, hence the test after it.
    if (found && OnPrepareValue)
        OnPrepareValue(this, set, value, found);
    if (!found)
        return false;
    // The override replaces even what the format and the callback made of the value.
    if (set.HasOverride()) {
        value = set.valueoverrideifexists;
        fromData = false;
    }
    // Done before the prefix and suffix are added, so that delimiters in those two stay active for
    // the next pass.
    if (!m_marker.isNull())
        value = protect(value, fromData);
    // An empty value gets neither prefix nor suffix.
    if (!value.isEmpty())
        value = set.prefixifnotempty + value + set.suffixifnotempty;
    return true;
}

QString TJoinData::protect(QStringView value, bool fromData) const
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The marker is escaped in every value, from data or not, because unprotect would
        // otherwise read it and the character after it as an escape.
        if (value[i] == m_marker) {
            out += m_marker;
            out += QChar(escMarker);
        } else if (fromData && value.mid(i).startsWith(Delimiter)) {
            // With "%" as delimiter the data value "5%" becomes "5", the marker and "d", which
            // onePass does not split and unprotect turns back into "5%".
            out += m_marker;
            out += QChar(escDelimiter);
            // Together with the loop's own increment this skips the whole delimiter, which may be
            // longer than one character.
            i += Delimiter.size() - 1;
        } else {
            out += value[i];
        }
    }
    return out;
}

QString TJoinData::unprotect(QStringView text) const
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Reads marker and code as a pair. A marker at the very end has no code and is copied as
        // it is.
        if (text[i] == m_marker && i + 1 < text.size()) {
            out += text[i + 1] == escDelimiter ? Delimiter : QString(m_marker);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Asks OnGetValue, then OnGetValueObj, then the linked sources. Setting stop ends the search
// there, so stop without found makes the name a missing one.
void TJoinData::GetValue(TFmtValueSet &set, QString &value, bool &found)
{
    found = false;
    bool stop = false;
    if (OnGetValue)
        OnGetValue(this, set, value, found, stop);
    if (!found && !stop && OnGetValueObj)
        OnGetValueObj(this, set, value, found, stop);
    if (!stop)
        GetValueFromSources(set, value, found);
}

// The first source that knows the name wins: the object's own value, the XML node, the XML text,
// then the list. A name in the XML therefore hides the same name in the list.
void TJoinData::GetValueFromSources(TFmtValueSet &set, QString &value, bool &found)
{
    if (!found && SelfValueLink && SameText(set.xid, u"_SELF")) {
        value = *SelfValueLink;
        found = true;
    }
    if (!found && XMLNodeLink)
        found = NodeChildTextIfFound(XMLNodeLink, set.xid, value);
    if (!found && XMLDataLink) {
        if (JoinDataOptions.testFlag(jdoUseRawGetField))
            found = XMLTextField(*XMLDataLink, set.xid, value, set.xdef, 3);
        else
            found = GetXMLTagTextEx(*XMLDataLink, set.xid, value, false, false, true, set.xdef);
    }
    if (!found)
        found = ListValueByName(ValueListLink, set.xid, value);
}

// A null list, or one of another class, makes both casts null and gives false with out unchanged.
bool ListValueByName(const TListObject *list, QStringView name, QString &out)
{
    if (const auto *strings = dynamic_cast<const TStringList *>(list))
        return listValue(strings, name, out);
    if (const auto *map = dynamic_cast<const TStringListObj *>(list))
        return listValue(map, name, out);
    return false;
}

// Each call works on its own TJoinData, so no options or links carry over from one join to the
// next.
QString JoinDataFull(QStringView msg, const QString *xmlData, const TListObject *strings,
                     TJoinDataOptions options, const TFmtValueGetValue &onGetValue,
                     const TFmtValueGetValueObj &onGetValueObj,
                     const TFmtValuePrepareValue &onPrepareValue, QStringView delimiter)
{
    TJoinData join;
    join.XMLDataLink = xmlData;
    join.ValueListLink = strings;
    join.OnGetValue = onGetValue;
    join.OnGetValueObj = onGetValueObj;
    join.OnPrepareValue = onPrepareValue;
    join.Delimiter = delimiter.toString();
    return join.JoinData(msg, options);
}

QString JoinDataObj(QStringView msg, const QString *xmlData, const TListObject *listObject,
                    TJoinDataOptions options)
{
    return JoinDataFull(msg, xmlData, listObject, options, nullptr, nullptr, nullptr);
}

QString JoinDataStrings(QStringView msg, const QString *xmlData, const TStringList *strings,
                        TJoinDataOptions options)
{
    return JoinDataObj(msg, xmlData, strings, options);
}

void JoinDataStrings(QStringView msg, const QString *xmlData, const TStringList *strings,
                     QString &out, TJoinDataOptions options)
{
    // The result is complete before out is assigned, so msg may be a view of out.
    out = JoinDataObj(msg, xmlData, strings, options);
}

// A null or empty list leaves the placeholders in the text, even under options that would replace
// missing names.
QString JoinWithList(QStringView text, const TStringList *strings, TJoinDataOptions options)
{
    // Without a "%" a join gives the text back (see TJoinData::JoinData), so no join is built.
    if (!strings || strings->Count() == 0 || !text.contains(u'%'))
        return text.toString();
    return JoinDataObj(text, nullptr, strings, options);
}

namespace {

// Names equal to the list (SameStrings) have equal upper-cased code units, so equal keys; the
// top bit marks a name, and a line without a separator has the key 1.
uint32_t copyJoinedNameKey(QStringView name)
{
    // The units are upper-cased so that names differing only in case share a key. Different names
    // may collide, so an equal key is only a hint and the text has to be compared as well.
    uint32_t h = 2166136261u;
    for (const QChar c : name)
        h = (h ^ UpCaseChar(c.unicode())) * 16777619u;
    return h | 0x80000000u;
}

// A short scan: QStringView::contains goes through the general substring search.
bool copyJoinedHasChar(QStringView text, QChar c)
{
    return std::find(text.begin(), text.end(), c) != text.end();
}

uint32_t copyJoinedLineKey(const QString &line, QChar separator)
{
    const qsizetype p = line.indexOf(separator);
    return p < 0 ? 1u : copyJoinedNameKey(QStringView(line).first(p));
}

// The lines of a plain list, unsorted, keyed by name: IndexOfName with one integer compare for
// each line of another name.
class CopyJoinedIndex
{
public:
    // Holds a reference to the list, which must outlive the index. Meanwhile lines may be changed
    // only through put and add, or keys and lines no longer match.
    explicit CopyJoinedIndex(TStringList &list) : m_list(list)
    {
        m_keys.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            m_keys.push_back(copyJoinedLineKey(list.Get(i), list.NameValueSeparator()));
    }

    int indexOfName(QStringView name) const
    {
        const QChar separator = m_list.NameValueSeparator();
        // A name in a line ends at the first separator, so a name that contains one cannot be
        // found by key and is left to the list's own search.
        if (copyJoinedHasChar(name, separator))
            return m_list.IndexOfName(name);
        const uint32_t key = copyJoinedNameKey(name);
        const qsizetype n = name.size();
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] != key)
                continue;
            // Confirms the hit on the text. For "AB" the line "AB=1" passes: it is longer than 2,
            // has the separator at index 2 and none before it, and the names agree. The length
            // test also guards the access at n.
            const QString s = m_list.Get(int(i));
            if (s.size() > n && s.at(n) == separator &&
                !copyJoinedHasChar(QStringView(s).first(n), separator) &&
                m_list.SameStrings(QStringView(s).first(n), name))
                return int(i);
        }
        return -1;
    }

    // Put keeps the name as the list compares it, and with it the key.
    void put(int index, const QString &line) { m_list.Put(index, line); }
    // Line and key are both appended, which keeps them aligned only while the list adds at its
    // end; sorted lists are therefore excluded by the caller.
    void add(const QString &line)
    {
        m_list.Add(line);
        m_keys.push_back(copyJoinedLineKey(line, m_list.NameValueSeparator()));
    }

private:
    TStringList &m_list;
    // One key per line, in line order.
    std::vector<uint32_t> m_keys;
};

// Lists whose names and values are read from their lines and whose Add appends.
bool copyJoinedPlainList(const TStringList &list)
{
    // Compares the exact dynamic type, so a class derived from either one takes the general path,
    // where its own overrides apply.
    return typeid(list) == typeid(TStringList) || typeid(list) == typeid(TStringListQZ);
}

} // namespace

// Lines of src replace those of the same name in dest, and new names are added. With resolve, a
// value is joined first with src and then with dest, which by then holds the lines already copied
// in this call.
void CopyValuesJoined(const TStringList *src, TStringList *dest, bool clearDest, bool resolve)
{
    if (!dest)
        return;
    // Comes before the test of src, so a null src still empties dest. When clearing, the two must
    // be different lists.
    if (clearDest)
        dest->Clear();
    if (!src)
        return;
    const QChar srcSeparator = src->NameValueSeparator();
    const bool sameSeparator = srcSeparator == dest->NameValueSeparator();
    // The key index needs lines that stay in place, which a sorted dest does not promise, so that
    // case uses the lists' own methods.
    if (!copyJoinedPlainList(*src) || !copyJoinedPlainList(*dest) || dest->Sorted()) {
        for (int i = 0; i < src->Count(); ++i) {
            const QString name = src->GetName(i);
            QString value = src->GetValueFromIndex(i);
            // A value without a placeholder stays as it is, and so may its whole line.
            const bool joined = resolve && value.contains(u'%');
            if (joined)
                value = JoinWithList(JoinWithList(value, src, jdoOptions11), dest, jdoOptions11);
            // The source line is reused whole only if nothing was joined, both lists use the same
            // separator and the line has one. Otherwise dest builds the line with its own
            // separator.
            const QString line = !joined && sameSeparator && src->Get(i).contains(srcSeparator)
                                     ? src->Get(i)
                                     : dest->JoinNameValue(name, value);
            const int at = dest->IndexOfName(name);
            if (at >= 0)
                dest->Put(at, line);
            else
                dest->Add(line);
        }
        return;
    }
    // The same steps on the lines themselves, without copying names and values.
    CopyJoinedIndex index(*dest);
    for (int i = 0; i < src->Count(); ++i) {
        // A local copy that keeps the name and value views below valid while dest changes.
        const QString srcLine = src->Get(i);
        const qsizetype p = srcLine.indexOf(srcSeparator);
        const QStringView name = p >= 0 ? QStringView(srcLine).first(p) : QStringView();
        const QStringView value = p >= 0 ? QStringView(srcLine).sliced(p + 1) : QStringView();
        const bool joined = resolve && copyJoinedHasChar(value, u'%');
        QString line;
        if (joined)
            line = dest->JoinNameValue(
                name, JoinWithList(JoinWithList(value, src, jdoOptions11), dest, jdoOptions11));
        else
            line = sameSeparator && p >= 0 ? srcLine : dest->JoinNameValue(name, value);
        const int at = index.indexOfName(name);
        if (at >= 0)
            index.put(at, line);
        else
            index.add(line);
    }
}

// Has the parameters of an OnPrepareValue callback. The parentheses keep a value together as one
// operand: with "1+2" for A, "2*%A%" becomes "2*(1+2)", which is 6 and not 4.
void WrapInParentheses(TJoinData *, TFmtValueSet &, QString &fValue, bool &ReplaceValue)
{
    // A missing value gives "()", so that the formula fails instead of losing an operand.
    ReplaceValue = true;
    fValue = u'(' + fValue + u')';
}

void FormatValueByFmtPiece(QString &value, QStringView piece, TFmtValueOptions options)
{
    QString text = StripAffixText(piece, u"%");
    // A piece without "#" is a bare format. The dummy name gives the parser a complete
    // placeholder, and that name is not looked up here.
    if (!text.contains(u'#'))
        text.prepend(u"DUMMY*#"_s);
    TFmtValueSet set;
    set.GetFmtFormat(text);
    if (set.FmtValueType == fvtProcessZavinac) {
        // No list or XML is supplied, and the result is not checked: an id that ProcessAtValue
        // does not know leaves value as it was.
        ProcessAtValue(value, set.xid, set.xpar, set.xdef, nullptr, {});
    } else if (!set.xpar.isEmpty()) {
        FormatValueSpec(value, set.xpar, set.xdef, options);
    }
    if (!value.isEmpty())
        value = set.prefixifnotempty + value + set.suffixifnotempty;
}

// The ids are compared with exact case, and an unknown one gives false. A false result does not
// promise an untouched value, because CALC writes the default before it calculates.
bool ProcessAtValue(QString &value, QStringView id, QStringView params, QStringView def,
                    const TListObject *valueList, QStringView xmlText)
{
    try {
        if (id == u"DATE") {
            value = FormatDateTime(params, Now());
        } else if (id == u"HEX") {
            value = HexToWideText(params);
        } else if (id == u"HEXA") {
            value = HexToAnsiText(params);
        } else if (id == u"GUID") {
            value = NewGUIDText(0);
        } else if (id == u"CALC") {
            // Set first, so a formula that cannot be calculated yields the default and still
            // counts as resolved.
            value = def.toString();
            long double number = 0;
            // A list that is not a TStringList is passed on as null. The first "$" piece is the
            // formula; the second and third go to the number formatting.
            if (CalcFormula(PieceGet(params, u"$", 1), number,
                            dynamic_cast<const TStringList *>(valueList), false, xmlText)) {
                QString text;
                FormatAmountDec(8, text, number);
                FormatNumberSpec(text, PieceGet(params, u"$", 2), PieceGet(params, u"$", 3), 1, {},
                                 {}, {}, false, value);
            }
        } else if (id == u"TWO") {
            // DATEDIFF is the one operation accepted here. "DATEDIFF$fmt$A$B" gives B minus A,
            // written with fmt.
            if (!SameText(PieceGet(params, u"$", 1), u"DATEDIFF"))
                return false;
            const TDateTime a = resolveDate(PieceGet(params, u"$", 3), valueList, xmlText);
            const TDateTime b = resolveDate(PieceGet(params, u"$", 4), valueList, xmlText);
            value = FormatDateTime(PieceGet(params, u"$", 2), b - a);
        } else {
            return false;
        }
        return true;
    } catch (const std::exception &) {
        // A failed conversion or calculation counts as unresolved, so a join keeps the placeholder
        // in its text instead of breaking off.
        return false;
    }
}
