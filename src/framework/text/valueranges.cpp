/*
 * Parses range lists into a tree and tests values against it. SetRange splits the text at ";" into
 * groups that must all hold, each group at "," into alternatives, and each alternative at "&" into
 * ranges that must all hold. ValueInRange walks the same tree down to the virtual ValueInRangeOne,
 * which picks the value or sub-value with the range's prefix and compares it. Bounds and values
 * are both held as TUniValueBase, which sorts a text into integer, float or plain text, and only
 * equal types are compared. Options that affect parsing must be set before SetRange.
 */
#include "valueranges.h"

#include "charclasses.h"
#include "formatbase.h"
#include "textsearch.h"
#include "valuelines.h"

#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A leading non-digit before a rest of digits, "." and "," is the prefix.
QString detectPrefix(QStringView value)
{
    if (value.isEmpty() || IsDigitChar(value.front()))
        return QString();
    // "P12" gives P, while "AB1" gives none. A single non-digit has an empty rest and passes as a
    // prefix here; SetValue drops it again when no number follows.
    for (QChar c : value.mid(1))
        if (!IsDigitChar(c) && c != u'.' && c != u',')
            return QString();
    return value.first(1).toString();
}

// Cut toward zero, held within the 64-bit range (no value for NaN).
int64_t truncToInt64(long double x)
{
    if (std::isnan(x))
        return 0;
    // The limits are tested before the cast because converting a floating value outside the target
    // range is undefined. 1e19 becomes INT64_MAX and -2.7 becomes -2.
    if (x >= 9223372036854775807.0L)
        return INT64_MAX;
    if (x <= -9223372036854775808.0L)
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

QString prefixOf(QStringView aValuePrefix)
{
    // "?" asks for detection, but a number has no text to detect a prefix in, so it means no
    // prefix.
    return aValuePrefix == u"?" ? QString() : aValuePrefix.toString();
}

template <typename T> int compareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareUniValues(const TUniValueBase &a, const TUniValueBase &b)
{
    // Only the type of a is looked at; the caller must have checked that b has the same one.
    switch (a.fValueType) {
    case uvtInt64:
        return compareValues(a.fValInt64, b.fValInt64);
    case uvtExtended:
        return compareValues(a.fValEx, b.fValEx);
    case uvtString:
        break;
    }
    return CompareStr(a.fValStr, b.fValStr);
}

// The parts of one level of the grammar: split with the apostrophe as qualifier, each trimmed.
QStringList splitLevel(QStringView text, QChar separator)
{
    // Enclosing apostrophes are removed at each level. So 'a;b' comes through the ";" split as one
    // part a;b, but 'a,b' is already bare when the "," split runs and becomes two alternatives.
    QStringList parts;
    SplitQuotedToArray(text, parts, u'\'', separator);
    for (QString &part : parts)
        part = Trim(part);
    return parts;
}

bool stripLeading(QStringView &text, QChar c)
{
    if (!text.startsWith(c))
        return false;
    text = text.mid(1);
    return true;
}

bool looksLikeMask(QStringView body)
{
    return body.contains(u'*') || body.contains(u'?') ||
           (body.contains(u'[') && body.contains(u']'));
}

} // namespace

void TUniValueBase::Clear()
{
    *this = TUniValueBase();
}

void TUniValueBase::SetValue(QStringView aValue, QStringView aValuePrefix)
{
    fValuePrefix = aValuePrefix == u"?" ? detectPrefix(aValue) : aValuePrefix.toString();
    fValStr = aValue.toString();
    // A given prefix that the text does not start with is not cut off, and the whole text is then
    // tried as a number.
    fValStrNoPrefix =
        aValue.startsWith(fValuePrefix) ? aValue.mid(fValuePrefix.size()).toString() : fValStr;
    int64_t i = 0;
    long double x = 0;
    // Integer is tried before float, so "5" is uvtInt64 and "5.5" uvtExtended. Either way both
    // numeric fields are filled.
    if (TryStrToInt64(fValStrNoPrefix, i)) {
        fValueType = uvtInt64;
        fValInt64 = i;
        fValEx = static_cast<long double>(i);
    } else if (TryStrToFloat(fValStrNoPrefix, x)) {
        fValueType = uvtExtended;
        fValEx = x;
        fValInt64 = truncToInt64(x);
    } else {
        fValueType = uvtString;
        fValInt64 = 0;
        fValEx = 0;
        // A prefix counts only before a number. "ABC" with the prefix "A" leaves "BC", so the
        // value becomes plain text without a prefix.
        fValuePrefix.clear();
        fValStrNoPrefix = fValStr;
    }
}

void TUniValueBase::SetValue(int64_t aValue, QStringView aValuePrefix)
{
    // Here the full text is built from the prefix: 12 with "P" gives "P12".
    fValuePrefix = prefixOf(aValuePrefix);
    fValueType = uvtInt64;
    fValInt64 = aValue;
    fValEx = static_cast<long double>(aValue);
    fValStrNoPrefix = QString::number(aValue);
    fValStr = fValuePrefix + fValStrNoPrefix;
}

void TUniValueBase::SetValue(long double aValue, QStringView aValuePrefix)
{
    fValuePrefix = prefixOf(aValuePrefix);
    // A whole number stays uvtExtended, so the base ValueInRangeOne finds 5.0 set this way outside
    // 1-10, whose bounds are integers.
    fValueType = uvtExtended;
    fValEx = aValue;
    fValInt64 = truncToInt64(aValue);
    fValStrNoPrefix = FloatToDataText(aValue);
    fValStr = fValuePrefix + fValStrNoPrefix;
}

void TUniValue::Clear()
{
    SubItemValues.clear();
    Value.SetValue(QStringView(), u"?");
}

void ClearUniValue(TUniValue &aValue)
{
    aValue.Clear();
}

void SetUniValueFromText(TUniValue &aValue, QStringView Text, QStringView Prefix)
{
    aValue.SubItemValues.clear();
    aValue.Value.SetValue(Text, Prefix);
}

// The link points back to the TRangeCompare that owns the tree and is not owned here. It stays
// valid because that class cannot be copied.
TRangeOne::TRangeOne(TRangeCompare *aRangeCompareLink) : fRangeCompareLink(aRangeCompareLink)
{}

void TRangeOne::Clear()
{
    fRangePrefix.clear();
    fRangeSet = false;
    fNegative = false;
    fRngFrom.Clear();
    fRngTo.Clear();
    fIsMask = false;
}

TRangeOneOr::TRangeOneOr(TRangeCompare *aRangeCompareLink) : fRangeCompareLink(aRangeCompareLink)
{}

TRangeOneAnd::TRangeOneAnd(TRangeCompare *aRangeCompareLink) : fRangeCompareLink(aRangeCompareLink)
{}

TRangeCompare::TRangeCompare()
{
    // During construction this virtual call reaches TRangeCompare::Clear, not an override in a
    // derived class.
    Clear();
}

TRangeCompare::~TRangeCompare() = default;

void TRangeCompare::Clear()
{
    // With the text empty, ValueInRange and HasRangeSubTypDefined answer before they look at the
    // groups still held; ItemsRangeSet keeps reporting those groups.
    intfRangeListStr.clear();
    UserObject = nullptr;
}

bool TRangeCompare::parseRange(TRangeOne &range, QStringView text) const
{
    range.Clear();
    // The first "!" of an alternative was already taken by parseAlternative, so this one is
    // usually found after "&": 1-9&!5 accepts 7 and rejects 5.
    range.fNegative = stripLeading(text, u'!');
    const bool literal = stripLeading(text, u'$');
    if (text.isEmpty())
        return false;
    // "$" switches masks off for one range as roIgnoreMask does for the list. Bounds are still
    // split: $A*-C runs from the text A* to C.
    if (!literal && !(fRangeOptions & roIgnoreMask) && looksLikeMask(text)) {
        range.fIsMask = true;
        range.fRngFrom.SetValue(text, u"?");
    } else {
        // The first "-" wins and ".." is looked for only without one. In "10..20" the split is at
        // 2 and skip is 2, giving 10 and 20. A text with neither becomes both bounds, an exact
        // match.
        qsizetype split = text.indexOf(u'-');
        qsizetype skip = 1;
        if (split < 0) {
            split = text.indexOf(u"..");
            skip = 2;
        }
        if (split >= 0) {
            range.fRngFrom.SetValue(text.first(split), u"?");
            range.fRngTo.SetValue(text.mid(split + skip), u"?");
        } else {
            range.fRngFrom.SetValue(text, u"?");
            range.fRngTo.SetValue(text, u"?");
        }
    }
    // The lower bound decides the prefix, so P1-P5 and P1-5 are both ranges for P.
    range.fRangePrefix = range.fRngFrom.fValuePrefix;
    // A bare "-" leaves both bounds empty and is dropped by the caller.
    range.fRangeSet = !range.fRngFrom.fValStr.isEmpty() || !range.fRngTo.fValStr.isEmpty();
    return range.fRangeSet;
}

bool TRangeCompare::parseAlternative(TRangeOneOr &alternative, QStringView text)
{
    // The markers are read in this order: |!5 sets both flags, whereas in !|5 the bar stays in the
    // range text.
    alternative.fOrNotForce = stripLeading(text, u'|');
    alternative.fNegative = stripLeading(text, u'!');
    for (const QString &part : splitLevel(text, u'&')) {
        auto range = std::make_unique<TRangeOne>(this);
        if (parseRange(*range, part))
            alternative.fRangesAnd.push_back(std::move(range));
    }
    alternative.fRangeSet = !alternative.fRangesAnd.empty();
    return alternative.fRangeSet;
}

bool TRangeCompare::parseGroup(TRangeOneAnd &group, QStringView text)
{
    for (const QString &part : splitLevel(text, u',')) {
        auto alternative = std::make_unique<TRangeOneOr>(this);
        // Empty parts are not stored, which matters for groupHolds: in ",!5" the exclusion is at
        // index 0 and counts as leading.
        if (parseAlternative(*alternative, part))
            group.fRangesOr.push_back(std::move(alternative));
    }
    group.fRangeSet = !group.fRangesOr.empty();
    return group.fRangeSet;
}

bool TRangeCompare::SetRange(QStringView aRangeListStr)
{
    fRanges.clear();
    intfRangeListStr = aRangeListStr.toString();
    for (const QString &part : splitLevel(aRangeListStr, u';')) {
        if (part.isEmpty())
            continue;
        auto group = std::make_unique<TRangeOneAnd>(this);
        if (parseGroup(*group, part))
            fRanges.push_back(std::move(group));
    }
    return ItemsRangeSet();
}

bool TRangeCompare::ValueInRangeOne(TRangeOne *aRangeOne, const TUniValue &aValue)
{
    if (!aRangeOne)
        return false;
    const TUniValueBase *value = nullptr;
    // The value itself is tried first, then the first sub-value with the prefix; case is ignored.
    // The handler is asked only when both fail.
    if (SameText(aValue.Value.fValuePrefix, aRangeOne->fRangePrefix)) {
        value = &aValue.Value;
    } else {
        for (const TUniValueBase &sub : aValue.SubItemValues)
            if (SameText(sub.fValuePrefix, aRangeOne->fRangePrefix)) {
                value = &sub;
                break;
            }
    }
    if (!value && fOnGetValueForPrefix)
        fOnGetValueForPrefix(aRangeOne, aValue, value);
    // This fails a negated range too, as fNegative is applied only in the last step.
    if (!value)
        return false;

    bool inside;
    // fIsMask was fixed by parseRange, so turning roIgnoreMask off later has no effect on literal
    // ranges until the next SetRange.
    if (aRangeOne->fIsMask && !(fRangeOptions & roIgnoreMask)) {
        inside = MatchesMaskText(value->fValStr + u'.', aRangeOne->fRngFrom.fValStr + u'.');
    } else if (value->fValueType != aRangeOne->fRngFrom.fValueType ||
               value->fValueType != aRangeOne->fRngTo.fValueType) {
        inside = false;
    } else {
        // An empty bound is open: for "a-" the value "b" only has to pass the lower one.
        inside = (aRangeOne->fRngFrom.fValStr.isEmpty() ||
                  compareUniValues(*value, aRangeOne->fRngFrom) >= 0) &&
                 (aRangeOne->fRngTo.fValStr.isEmpty() ||
                  compareUniValues(*value, aRangeOne->fRngTo) <= 0);
    }
    return inside != aRangeOne->fNegative;
}

bool TRangeCompare::alternativeHolds(TRangeOneOr &alternative, const TUniValue &aValue)
{
    bool all = true;
    for (const auto &range : alternative.fRangesAnd)
        if (!ValueInRangeOne(range.get(), aValue)) {
            all = false;
            break;
        }
    // The sign covers the whole "&" chain: !1-5 with 3 finds all true and returns false.
    return all != alternative.fNegative;
}

bool TRangeCompare::groupHolds(TRangeOneAnd &group, const TUniValue &aValue)
{
    bool result = false;
    // The loop goes on after a hit, since a later exclusion can still reject. In 1-10,!5 the value
    // 5 passes the first alternative and fails at the second, and 12 matches neither. In 1-10,|!5
    // the second is an ordinary alternative, so 12 is accepted.
    for (size_t i = 0; i < group.fRangesOr.size(); ++i) {
        TRangeOneOr &alternative = *group.fRangesOr[i];
        if (alternative.fNegative && !alternative.fOrNotForce) {
            // An exclusion: the value lying in its ranges fails the group at once; a leading
            // exclusion lets every other value in.
            if (!alternativeHolds(alternative, aValue))
                return false;
            if (i == 0)
                result = true;
        } else if (!result) {
            result = alternativeHolds(alternative, aValue);
        }
    }
    return result;
}

bool TRangeCompare::ValueInRange(const TUniValue &aValue)
{
    if (intfRangeListStr.isEmpty())
        return !(fRangeOptions & roEmptyRangeResultFalse);
    // Reached only with a non-empty list, so roEmptyRangeResultFalse is decided first when both
    // are empty.
    if (aValue.Value.fValStr.isEmpty())
        return !(fRangeOptions & roEmptyValueResultFalse);
    // For "1-10;P1-P5" the value must lie in 1-10 and also have a P value from 1 to 5, as its own
    // sub-value or from the handler.
    for (const auto &group : fRanges)
        if (!groupHolds(*group, aValue))
            return false;
    return true;
}

bool TRangeCompare::ValueInRange(QStringView aValue)
{
    TUniValue value;
    value.Value.SetValue(aValue, u"?");
    return ValueInRange(value);
}

bool TRangeCompare::ValueInRange(QStringView aValue, QStringView aRangeListStr)
{
    // The new list replaces the stored one and stays in force after the call.
    SetRange(aRangeListStr);
    return ValueInRange(aValue);
}

bool TRangeCompare::HasRangeSubTypDefined(QStringView aSubTyp) const
{
    // An empty aSubTyp finds ranges without a prefix, but not once Clear has emptied the list
    // text.
    if (intfRangeListStr.isEmpty())
        return false;
    for (const auto &group : fRanges)
        for (const auto &alternative : group->fRangesOr)
            for (const auto &range : alternative->fRangesAnd)
                if (SameText(range->fRangePrefix, aSubTyp))
                    return true;
    return false;
}

bool IntInRangeList(int64_t aValue, QStringView aRangeListStr, TRangeOptions aRangeOptions)
{
    TRangeCompare compare;
    // Set before the list, because parseRange reads roIgnoreMask while parsing.
    compare.SetRangeOptions(aRangeOptions);
    compare.SetRange(aRangeListStr);
    TUniValue value;
    value.Value.SetValue(aValue, u"");
    return compare.ValueInRange(value);
}
