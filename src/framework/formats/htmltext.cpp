/*
 * Handles tagged text with plain string searches and builds no tree. findTagElement locates an
 * element's head and its nearest closing tag; GetTagElement cuts the text from that,
 * ReplaceXMLElement replaces the range, and GetTagAttr reads an attribute out of the head. The
 * functions ending in Def fall back to the default only when the lookup fails, so an attribute
 * that is present but empty stays empty. No state is kept between calls.
 */
#include "framework/formats/htmltext.h"

#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/affixes.h"
#include "framework/text/charclasses.h"
#include "framework/text/textconcat.h"
#include "framework/text/textquoting.h"
#include "framework/text/textsearch.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

// Lower case one UTF-16 unit at a time, so that positions in the copy match the original.
QString lowerUnits(QStringView s)
{
    // QString::toLower may change the length, as for U+0130, which becomes two units. Mapping unit
    // by unit keeps the size, so the loop fills the whole uninitialised buffer.
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = QChar(QChar::toLower(s[i].unicode()));
    return out;
}

// Callers tell three results apart: pos -1 for no element, len 0 for a head without its closing
// tag, and a positive len for a range that can be cut or replaced.
struct TagElement
{
    qsizetype pos = -1; // 0-based start of the head, -1 when not found
    qsizetype headLen = 0;
    qsizetype len = 0; // whole element, 0 when it is not closed
    bool selfClosing = false;
};

TagElement findTagElement(QStringView text, QStringView tagName, qsizetype from = 0)
{
    TagElement e;
    // The character after the name has to be one of these three, so that "b" does not match
    // "<br>". The earliest hit of the three searches wins.
    for (QStringView end : {u">", u" ", u"/"}) {
        // PosExText counts from 1 and gives 0 for no match, so the -1 turns its result into a
        // 0-based index or -1.
        const qsizetype p = PosExText(detail::concat({u"<", tagName, end}), text, from + 1) - 1;
        if (p >= 0 && (e.pos < 0 || p < e.pos))
            e.pos = p;
    }
    if (e.pos < 0)
        return e;
    // The head ends at the first ">", even inside quotes, so an attribute value must carry that
    // character encoded.
    const qsizetype gt = text.indexOf(u'>', e.pos);
    if (gt < 0) {
        // A head that is never ended counts as not found.
        e.pos = -1;
        return e;
    }
    e.headLen = gt + 1 - e.pos;
    e.selfClosing = text.mid(e.pos, e.headLen).contains(u"/>");
    if (e.selfClosing) {
        e.len = e.headLen;
        return e;
    }
    const QString closeTag = detail::concat({u"</", tagName, u">"});
    // gt is 0-based, so gt + 2 is the 1-based position just after ">". For "<b>x</b>" gt is 2, the
    // search starts at 4, close becomes 4, and len is 4 + 4 - 0 = 8.
    const qsizetype close = PosExText(closeTag, text, gt + 2) - 1;
    if (close >= 0)
        e.len = close + closeTag.size() - e.pos;
    return e;
}

// One pass, so that a name holding "%VALUE%" is not filled in again.
QString fillRowTemplate(QStringView rowTemplate, QStringView name, QStringView value)
{
    QString row;
    qsizetype i = 0;
    while (i < rowTemplate.size()) {
        const QStringView at = rowTemplate.mid(i);
        // The steps of 6 and 7 below are the lengths of "%NAME%" and "%VALUE%" and have to change
        // with them.
        if (at.startsWith(u"%NAME%", Qt::CaseInsensitive)) {
            row += name;
            i += 6;
        } else if (at.startsWith(u"%VALUE%", Qt::CaseInsensitive)) {
            row += value;
            i += 7;
        } else {
            row += rowTemplate[i++];
        }
    }
    return row;
}

} // namespace

QString HTMLTagsToText(QStringView html, QStringView brReplacement)
{
    QString out;
    out.reserve(html.size());
    QString pending; // an open tag, "<" included
    bool inTag = false;
    for (const QChar c : html) {
        if (c == u'<') {
            // A second "<" shows that the first one was ordinary text, so what was collected is
            // given back: "a<b<i>c" becomes "a<bc".
            if (inTag)
                out += pending;
            pending = u"<"_s;
            inTag = true;
        } else if (c == u'>' && inTag) {
            inTag = false;
            if (pending.size() == 1) {
                // The longest accepted form is "<br /", 5 characters without its ">". As slashes
                // are removed before the comparison, "</br>" is replaced too.
                out += u"<>";
            } else if (!brReplacement.isEmpty() && pending.size() <= 5) {
                QString name = pending.mid(1);
                name.remove(u'/');
                if (SameText(Trim(name), u"br"))
                    out += brReplacement;
            }
            pending.clear();
        } else if (inTag) {
            pending += c;
        } else {
            out += c;
        }
    }
    if (inTag)
        out += pending;
    return out;
}

QString ReplaceXMLElement(QStringView text, QStringView tagName, QStringView replacement)
{
    QString out = text.toString();
    qsizetype from = 0;
    for (;;) {
        // An unclosed element has len 0 and offers no range to replace, so it ends the loop.
        const TagElement e = findTagElement(out, tagName, from);
        if (e.pos < 0 || e.len == 0)
            break;
        out.replace(e.pos, e.len, replacement.toString());
        // Go on after the replacement: one holding such an element must not be replaced again.
        from = e.pos + replacement.size();
    }
    return out;
}

// False does not mean that the tag is missing, since an ordinary element gives it too; test out
// for that. An unclosed element leaves out empty unless headOnly is set.
bool GetTagElement(QStringView text, QStringView tagName, QString &out, bool headOnly)
{
    const TagElement e = findTagElement(text, tagName);
    if (e.pos < 0) {
        out.clear();
        return false;
    }
    if (headOnly || e.selfClosing)
        out = text.mid(e.pos, e.headLen).toString();
    else
        out = text.mid(e.pos, e.len).toString();
    return e.selfClosing;
}

void GetTagInnerText(QStringView text, QStringView tagName, QString &out)
{
    // Cleared before text is read, so text must not be a view of out.
    out.clear();
    const QString lt = lowerUnits(text);
    const QString lg = lowerUnits(tagName);
    if (lt.contains(detail::concat({u"<", lg, u" />"})) ||
        lt.contains(detail::concat({u"<", lg, u"/>"})))
        return;
    qsizetype open = lt.indexOf(detail::concat({u"<", lg, u">"}));
    const qsizetype blank = lt.indexOf(detail::concat({u"<", lg, u" "}));
    // Takes whichever form comes first, the bare tag or the one with attributes.
    if (open < 0 || (blank >= 0 && blank < open))
        open = blank;
    if (open < 0)
        return;
    const qsizetype gt = lt.indexOf(u'>', open);
    if (gt < 0)
        return;
    const qsizetype close = lt.indexOf(detail::concat({u"</", lg, u">"}), gt + 1);
    if (close < 0)
        return;
    out = text.mid(gt + 1, close - gt - 1).toString();
}

// The bare form is preferred even when a tag with attributes stands earlier. indexOf gives -1 for
// no match, which the + 1 turns into 0.
qsizetype TagPos(QStringView text, QStringView tagName)
{
    const qsizetype p = text.indexOf(detail::concat({u"<", tagName, u">"}));
    if (p >= 0)
        return p + 1;
    return text.indexOf(detail::concat({u"<", tagName, u" "})) + 1;
}

QString FirstTagText(QStringView text)
{
    return CopyMarkedText(text, u"<", u">");
}

bool ContainsTag(QStringView text)
{
    return !FirstTagText(text).isEmpty();
}

qsizetype TagNameLength(QStringView text)
{
    if (!text.startsWith(u'<'))
        return 0;
    qsizetype end = 1;
    while (end < text.size() && text[end] != u' ' && text[end] != u'/' && text[end] != u'>')
        ++end;
    if (end == text.size())
        return 0;
    // end is the 0-based index of the terminator and thereby also the 1-based position of the last
    // name character: "<br>" gives 3.
    return IsValidIdentDotted(text.mid(1, end - 1), true) ? end : 0;
}

// Can be called repeatedly on the same rest until tag comes back empty. A later "<" moves the
// start, so "a<b<i>c" splits into "a<b", "<i>" and "c".
void SplitAtFirstTag(QString &rest, QString &tag, QString &before)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'<') {
            start = i;
        } else if (rest[i] == u'>' && start >= 0) {
            if (i == start + 1) {
                start = -1; // "<>" is text
                continue;
            }
            before = rest.left(start);
            tag = rest.mid(start, i - start + 1);
            // Assigned last, because before and tag are cut from the old rest.
            rest = rest.mid(i + 1);
            return;
        }
    }
    before = rest;
    tag.clear();
    rest.clear();
}

bool GetTagAttr(QStringView text, QStringView tagName, QStringView attrName, QString &out)
{
    out.clear();
    QString head;
    // Only the head is asked for, so attributes of an element without a closing tag can be read as
    // well.
    GetTagElement(text, tagName, head, true);
    if (head.isEmpty())
        return false;
    // The leading blank keeps "x" from matching the end of a longer name such as "max".
    const QString key = detail::concat({u" ", attrName, u"="});
    const qsizetype p = PosExText(key, head);
    if (p == 0)
        return false;
    // For the head <pos x="5"> the key is found at 5 and has 3 characters, so start is 5 - 1 + 3 =
    // 7, the opening quote.
    const qsizetype start = p - 1 + key.size(); // 0-based, after "="
    if (start >= head.size())
        return false;
    if (head[start] == u'"') {
        out = ExtractQuotedAt(head, u'"', start + 1);
        return true;
    }
    // An unquoted value stops at a slash too, so a value holding a blank, "/" or ">" has to be in
    // double quotes.
    qsizetype end = start;
    while (end < head.size() && head[end] != u' ' && head[end] != u'/' && head[end] != u'>')
        ++end;
    out = head.mid(start, end - start);
    return true;
}

void GetTagAttrDef(QStringView text, QStringView tagName, QStringView attrName, QString &out,
                   QStringView def)
{
    if (!GetTagAttr(text, tagName, attrName, out))
        out = def.toString();
}

// On failure out keeps its old content, unlike in GetTagAttr, which clears it first.
bool GetAttrInText(QStringView text, QStringView attrName, QString &out)
{
    const QString key = detail::concat({u" ", attrName, u"=\""});
    const qsizetype p = PosExText(key, text);
    if (p == 0)
        return false;
    const qsizetype start = p - 1 + key.size();
    const qsizetype end = text.indexOf(u'"', start);
    if (end < 0)
        return false;
    out = text.mid(start, end - start).toString();
    return true;
}

void GetAttrInTextDef(QStringView text, QStringView attrName, QStringView def, QString &out)
{
    if (!GetAttrInText(text, attrName, out))
        out = def.toString();
}

void GetFirstTagAttrDef(QStringView text, QStringView attrName, QStringView def, QString &out)
{
    GetAttrInTextDef(FirstTagText(text), attrName, def, out);
}

// A null list returns before any separator is written, whereas an empty list with a wrapTag still
// yields rowSep and the wrapping element.
QString NameValueRows(const TStringList *list, QStringView wrapTag, QStringView rowTag,
                      QStringView rowTemplate, bool encode, QStringView rowSep, bool sepAtEnd)
{
    if (!list)
        return {};
    QString rows;
    for (int i = 0; i < list->Count(); ++i) {
        QString name = list->Names(i);
        QString value = list->ValueFromIndex(i);
        // Encoding happens before the template is filled, so that markup in the template itself
        // stays intact.
        if (encode) {
            EncodeXMLAllVar(name);
            EncodeXMLAllVar(value);
        }
        QString row = fillRowTemplate(rowTemplate, name, value);
        if (!rowTag.isEmpty())
            row = XMLTagRawShort(rowTag, row);
        rows += row;
        rows += rowSep;
    }
    QString out =
        wrapTag.isEmpty() ? rows : detail::concat({rowSep, XMLTagRawShort(wrapTag, rows)});
    // Each row already ends with rowSep, so without a wrapTag this doubles the last one: rows r1
    // and r2 with ";" give "r1;r2;;".
    if (sepAtEnd)
        out += rowSep;
    return out;
}

// The vertical default comes before the horizontal one. Both are plain ints, so swapped arguments
// would still compile.
void AlignFromWords(QStringView hWord, QStringView vWord, int &hAlign, int defaultV, int defaultH,
                    int &vAlign)
{
    if (SameText(hWord, u"center"))
        hAlign = 1;
    else if (SameText(hWord, u"right"))
        hAlign = 2;
    else if (SameText(hWord, u"left"))
        hAlign = 0;
    else
        hAlign = defaultH;

    if (SameText(vWord, u"middle"))
        vAlign = 1;
    else if (SameText(vWord, u"bottom"))
        vAlign = 2;
    else if (SameText(vWord, u"top"))
        vAlign = 0;
    else
        vAlign = defaultV;
}
