/*
 * Checks a field value against a short "|"-separated code, fills an empty value with a default and
 * replaces a refused one. CheckValueByCode runs the whole path: it splits the code, works out the
 * default from the still untouched value, lets the prefixes and the empty-value rule decide, and
 * then runs the check of the kind, the forbidden list and the fallback to the default.
 * DefaultValueByCode and ApplyEmptyDefault offer the first two stages on their own. The pieces are
 * views into the caller's code text, so that text must stay alive and unchanged while they are in
 * use.
 */
#include "valuecodes.h"

#include "framework/formats/numberchecks.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/textlines.h"
#include "framework/text/textpadding.h"
#include "platform/rtlstrings.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString defaultFirstChars = u"0123456789PDGVZ"_s;

// The pieces of a code, split once. code: the whole code (its kind's prefixes consumed with
// those of kind).
struct CodePieces
{
    QStringView code;
    QStringView kind;
    QStringView p2;
    QStringView p3;
    QStringView p4;
    QStringView p5;
    QStringView p7;
};

// Pieces the code does not reach stay empty views, and text after the seventh piece is ignored.
// "0|1|9||||5,7" gives kind "0", p2 "1", p3 "9" and p7 "5,7"; the sixth piece is split off but not
// kept.
CodePieces codePieces(QStringView code)
{
    QStringView pieces[7];
    qsizetype start = 0;
    for (QStringView &piece : pieces) {
        const qsizetype end = code.indexOf(u'|', start);
        piece = code.sliced(start, (end < 0 ? code.size() : end) - start);
        if (end < 0)
            break;
        start = end + 1;
    }
    return {code, pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[6]};
}

bool isPrefix(QChar c)
{
    return c == u'*' || c == u'^' || c == u'~';
}

bool isEmptyValue(const QVariant &value)
{
    return VarToDataText(value).isEmpty();
}

// Narrower than isEmptyValue: an assigned text of no characters is empty, yet not unassigned. The
// "^" prefix depends on this difference.
bool isUnassigned(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// A kind led by a prefix has no default text of its own: the prefix decides.
QString kindDefaultText(QStringView kind)
{
    if (SameText(kind, u"R"))
        return u"0"_s;
    if (SameText(kind, u"PR") || SameText(kind, u"PR2"))
        return u"0%"_s;
    if (SameText(kind, u"C"))
        return u"0.000"_s;
    if (SameText(kind, u"P") || SameText(kind, u"PD"))
        return u"0.00"_s;
    return {};
}

// The first character of the value (or "0" for an empty one) is allowed and the rest is a
// whole number.
bool checkLedNumber(QStringView text, QStringView allowed, bool unsigned64)
{
    const QChar first = text.isEmpty() ? QChar(u'0') : text[0];
    if (!allowed.contains(first))
        return false;
    // A leading digit is part of the number, any other leading character is a mark: with the
    // default set "P123" has "123" checked, "7" is checked whole and "A5" is refused at once.
    const QStringView rest = first.isDigit() ? text : text.mid(1);
    if (unsigned64)
        return CheckUInt64Text(rest, 0, std::numeric_limits<uint64_t>::max());
    // Just the verdict counts here; whatever the range check does to the copy is dropped.
    QString copy = rest.toString();
    return CheckIntTextRange(copy, {}, {});
}

bool isForbidden(QStringView text, QStringView list)
{
    // Without this exit an empty list would still split into one empty item, which could match an
    // empty value.
    if (list.isEmpty())
        return false;
    for (QStringView item : list.split(u','))
        if (DecodeDollarHex(item) == text)
            return true;
    return false;
}

// The kind check; known := false for a kind without one.
bool checkKind(const CodePieces &code, QVariant &value, bool &known, bool parseLoose,
               const QVariant &defaultVariant)
{
    const QStringView kind = code.kind;
    const QStringView p2 = code.p2;
    const QStringView p3 = code.p3;
    QString text = VarToDataText(value);
    bool ok = true;
    if (kind == u"@") {
        // Character i of p2 becomes character i of p3, or is deleted when p3 is shorter. The pairs
        // run one after another on the same text: with p2 "ab" and p3 "bc" the value "a" turns
        // into "b" and then into "c".
        for (qsizetype i = 0; i < p2.size(); ++i)
            text.replace(p2[i], i < p3.size() ? QString(p3[i]) : QString(), Qt::CaseInsensitive);
        value = text;
    } else if (kind == u"0") {
        ok = CheckIntVariant(value, p2, p3);
    } else if (kind == u"?0") {
        // The first character may be anything; the number starts at the second. On failure that
        // first character is replaced by "_".
        QString rest = text.mid(1);
        ok = CheckIntTextRange(rest, p2, p3);
        if (!ok)
            value = u"_"_s + rest;
    } else if (kind == u"R") {
        ok = CheckFloatVariant(value, {}, p2, parseLoose, p3);
    } else if (kind == u"PR") {
        ok = CheckPercentVariant(value, p2, p3, parseLoose);
    } else if (kind == u"PR2") {
        // The float check runs when the percent check fails, and gets the value as the percent
        // check left it.
        ok = CheckPercentVariant(value, p2, p3, parseLoose) ||
             CheckFloatVariant(value, {}, p2, parseLoose, p3);
    } else if (kind == u"C") {
        ok = CheckFloatVariant(value, u"C", {}, parseLoose, {});
    } else if (kind == u"CJ") {
        // A leading "*" is taken off for the check and put back afterwards, whatever the verdict.
        if (text.startsWith(u'*')) {
            QString rest = text.mid(1);
            ok = CheckFloatText(rest, u"C", {}, parseLoose, {});
            value = u"*"_s + rest;
        } else {
            ok = CheckFloatVariant(value, u"C", {}, parseLoose, {});
        }
    } else if (kind == u"P" || kind == u"PD") {
        ok = CheckFloatVariant(value, kind, {}, parseLoose, {});
    } else if (kind == u"L") {
        QStringList parts = text.split(u'#');
        // The loop does not stop at a bad part, so the later ones are still checked before the
        // list is joined again. Empty parts pass unchecked and keep their place.
        for (QString &part : parts)
            if (!part.isEmpty() && !CheckFloatText(part, u"P", {}, parseLoose, {}))
                ok = false;
        value = parts.join(u'#');
    } else if (kind == u"_0" || kind == u"_0H") {
        ok = checkLedNumber(text, DefaultIfEmpty(code.p5, defaultFirstChars), kind == u"_0H");
        if (!ok)
            value = defaultVariant;
    } else if (kind == u"T") {
        // This is a substring test: with p2 "ABC" both "B" and "AB" pass.
        ok = p2.contains(text);
        if (!ok) {
            const QStringView p4 = code.p4;
            const QChar c = !p4.isEmpty() ? p4[0] : (!p2.isEmpty() ? p2[0] : QChar(u' '));
            value = c == u' ' ? QString() : QString(c);
        }
    } else if (kind == u"D" || kind == u"D0") {
        if (!(kind == u"D0" && text == u"0")) {
            ok = CheckCompactDateRange(text, p2, p3);
            // Stored on both outcomes, so the value takes over what the range check left in text.
            value = text;
        }
    } else if (kind == u"TL") {
        // A missing maximum becomes -1, meaning no limit. With "TL|2|4" the value "abcdef" is
        // refused and cut to "abcd", while "a" is refused and becomes the default "__".
        const int minLength = StrToIntDef(p2, 0);
        const int maxLength = StrToIntDef(p3, -1);
        if (text.size() < minLength) {
            ok = false;
            value = defaultVariant;
        } else if (maxLength >= 0 && text.size() > maxLength) {
            ok = false;
            value = text.left(maxLength);
        }
    } else if (kind == u"XML") {
        ok = IsParsableXML(text, true);
        if (!ok)
            value = WrapInCData(text);
    } else {
        known = false;
    }
    return ok;
}

void defaultValue(const CodePieces &code, const QVariant &value, QString &defaultText,
                  QVariant &result)
{
    result = QVariant();
    if (code.code.isEmpty())
        return;
    const QStringView kind = code.kind;
    defaultText = code.p4.toString();
    if (defaultText.isEmpty())
        defaultText = kindDefaultText(kind);
    // An explicit default text, or that of the kind, wins over the branches below. "^" and "~" are
    // not literal here: they stand for unassigned and for an empty text.
    if (!defaultText.isEmpty()) {
        if (defaultText == u"^")
            result = QVariant();
        else if (defaultText == u"~")
            result = QString();
        else
            result = defaultText;
        return;
    }
    const QStringView p2 = code.p2;
    if (kind.startsWith(u'^') || kind.startsWith(u'*')) {
        result = QVariant();
    } else if (kind.startsWith(u'~') || kind == u"L") {
        result = QString();
    } else if (kind == u"@") {
        result = u"_"_s;
    } else if (kind == u"0" || kind == u"?0") {
        const QString number = QString::number(StrToIntDef(p2, 0));
        result = kind == u"0" ? number : u"_"_s + number;
    } else if (kind == u"CJ") {
        result = u"0"_s;
    } else if (kind == u"_0" || kind == u"_0H") {
        const QString allowed = DefaultIfEmpty(code.p5, defaultFirstChars);
        const QString text = VarToDataText(value);
        // Keeps the leading character of the value if it is allowed: with the default set "P12x"
        // gives "P0", while "X1" falls back to the first allowed character and gives "0".
        QChar first = text.isEmpty() ? QChar() : text[0];
        if (first.isNull() || !allowed.contains(first))
            first = allowed.isEmpty() ? QChar(u'0') : allowed[0];
        result = first == u'0' ? u"0"_s : QString(first) + u'0';
    } else if (kind == u"T") {
        if (p2.contains(VarToDataText(value)))
            result = QVariant();
        else
            result = p2.left(1).toString();
    } else if (kind == u"D" || kind == u"D0") {
        // Starts from a text that is no date, so the result is what the range check leaves in it.
        QString text = u"BADDATE"_s;
        if (!CheckCompactDateRange(text, p2, code.p3))
            result = text;
    } else if (kind == u"TL") {
        // The filler has just the minimum length, capped so that a huge number in the code cannot
        // demand a huge text.
        result = QString(qBound(0, StrToIntDef(p2, 0), 100000), u'_');
    } else if (kind == u"XML") {
        result = WrapInAsciiCData(VarToDataText(value));
    }
}

// The kind's prefixes are consumed from code.
bool applyEmptyDefault(CodePieces &code, QVariant &value, bool &handled, bool &skip)
{
    while (!code.kind.isEmpty() && isPrefix(code.kind[0])) {
        const QChar prefix = code.kind[0];
        // Code and kind lose the prefix together; ApplyEmptyDefault later derives the number of
        // consumed prefixes from the length of code.
        code.code = code.code.sliced(1);
        code.kind = code.kind.sliced(1);
        const bool accepted = prefix == u'^' ? isUnassigned(value) : isEmptyValue(value);
        if (accepted) {
            skip = true;
            return true;
        }
        // Nothing but prefixes was given, so a value that got this far is refused and emptied: "^"
        // with "5" ends as unassigned.
        if (code.kind.isEmpty()) {
            value = prefix == u'^' ? QVariant() : QVariant(QString());
            handled = true;
            skip = true;
            return false;
        }
    }
    if (!isEmptyValue(value))
        return true;
    QString defaultText;
    QVariant result;
    // The kind has lost its prefixes by now. For "^0|5" an assigned empty text therefore gets "5",
    // whereas the default of the full code would be unassigned.
    defaultValue(code, value, defaultText, result);
    value = result;
    handled = true;
    skip = true;
    return false;
}

} // namespace

void DefaultValueByCode(QStringView code, const QVariant &value, QString &defaultText,
                        QVariant &result)
{
    defaultValue(codePieces(code), value, defaultText, result);
}

bool ApplyEmptyDefault(QString &code, QVariant &value, bool &handled, bool &skip)
{
    CodePieces pieces = codePieces(code);
    const bool result = applyEmptyDefault(pieces, value, handled, skip);
    // Must come last, because pieces holds views into code. The loop stops at the prefix that
    // accepts: "*^0" with an empty value is shortened to "^0".
    code.remove(0, code.size() - pieces.code.size());
    return result;
}

bool CheckValueByCode(QStringView code, QVariant &value, bool &known, bool parseLoose,
                      bool &handled)
{
    known = true;
    handled = false;
    bool result = false;
    try {
        const CodePieces pieces = codePieces(code);
        QString defaultText;
        QVariant defaultVariant;
        // Has to precede the steps that change value, since the defaults of "_0", "T" and "XML"
        // are built from the original one. It also uses the unstripped kind, so a prefix still
        // decides the default.
        defaultValue(pieces, value, defaultText, defaultVariant);
        CodePieces kindCode = pieces;
        bool skip = false;
        result = applyEmptyDefault(kindCode, value, handled, skip);
        if (skip)
            return result;
        result = checkKind(kindCode, value, known, parseLoose, defaultVariant);
        if (known && result && isForbidden(VarToDataText(value), pieces.p7))
            result = false;
        // An explicit default overrides the correction made by the kind check: "0|1|9|5" turns a
        // refused "20" into "5". Without one, a correction that is not empty is kept.
        if (!result && (isUnassigned(value) || isEmptyValue(value) || !pieces.p4.isEmpty()))
            value = defaultVariant;
    } catch (const std::exception &) {
    }
    return result;
}

bool CheckValueByCodeSimple(QStringView code, QVariant &value, bool parseLoose)
{
    bool known = false;
    bool handled = false;
    return CheckValueByCode(code, value, known, parseLoose, handled);
}
