// Range lists ("1-10,!5;P1-P5", "A*", "a-") parsed once and matched against values that may
// carry a one-character prefix and prefixed sub-values.
#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TUniValueType { uvtString, uvtInt64, uvtExtended };

struct TUniValueBase
{
    QString fValuePrefix;
    TUniValueType fValueType = uvtString;
    QString fValStr;         // as written, prefix included
    QString fValStrNoPrefix; // without the prefix
    int64_t fValInt64 = 0;   // floats cut toward zero
    long double fValEx = 0;

    void Clear();
    // aValuePrefix "?" finds the prefix: a leading non-digit before a numeric rest.
    void SetValue(QStringView aValue, QStringView aValuePrefix);
    void SetValue(int64_t aValue, QStringView aValuePrefix);
    void SetValue(long double aValue, QStringView aValuePrefix);
    void SetValue(int aValue, QStringView aValuePrefix) { SetValue(int64_t(aValue), aValuePrefix); }
    void SetValue(double aValue, QStringView aValuePrefix)
    {
        SetValue(static_cast<long double>(aValue), aValuePrefix);
    }
};

struct TUniValue
{
    TUniValueBase Value;
    QList<TUniValueBase> SubItemValues; // one per further prefix

    // Sub-values removed, Value set from the empty text with prefix "?".
    void Clear();
};

void ClearUniValue(TUniValue &aValue);
// Sub-values removed, Value set from Text with Prefix ("?" finds it).
void SetUniValueFromText(TUniValue &aValue, QStringView Text, QStringView Prefix);

enum TRangeOption {
    roIgnoreMask = 0x1,            // mask characters are taken literally
    roEmptyRangeResultFalse = 0x2, // an empty range list matches nothing
    roEmptyValueResultFalse = 0x4, // an empty value is outside
};
Q_DECLARE_FLAGS(TRangeOptions, TRangeOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRangeOptions)

class TRangeCompare;

// One range: a single value, from-to bounds or a mask.
class TRangeOne
{
public:
    explicit TRangeOne(TRangeCompare *aRangeCompareLink);
    virtual ~TRangeOne() = default;
    virtual void Clear();

    const TUniValueBase &RangeFrom() const { return fRngFrom; }
    const TUniValueBase &RangeTo() const { return fRngTo; }
    const QString &RangePrefix() const { return fRangePrefix; }

    TRangeCompare *fRangeCompareLink;
    QString fRangePrefix;
    bool fRangeSet = false;
    bool fNegative = false;
    TUniValueBase fRngFrom;
    TUniValueBase fRngTo;
    bool fIsMask = false;
};

// One alternative: ranges joined by "&", all of which must hold.
class TRangeOneOr
{
public:
    explicit TRangeOneOr(TRangeCompare *aRangeCompareLink);
    virtual ~TRangeOneOr() = default;

    TRangeCompare *fRangeCompareLink;
    std::vector<std::unique_ptr<TRangeOne>> fRangesAnd;
    bool fRangeSet = false;
    bool fNegative = false;
    bool fOrNotForce = false; // "|": a negated alternative counts as an ordinary one
};

// One group: alternatives joined by ",".
class TRangeOneAnd
{
public:
    explicit TRangeOneAnd(TRangeCompare *aRangeCompareLink);
    virtual ~TRangeOneAnd() = default;

    TRangeCompare *fRangeCompareLink;
    std::vector<std::unique_ptr<TRangeOneOr>> fRangesOr;
    bool fRangeSet = false;
};

// May supply the value for a range whose prefix neither the value nor its sub-values carry;
// a supplied pointer must stay valid until the test returns.
using TGetValueForPrefix = std::function<void(TRangeOne *RangeOne, const TUniValue &aValue,
                                              const TUniValueBase *&pUniValueBase)>;

class TRangeCompare
{
public:
    TRangeCompare();
    virtual ~TRangeCompare();
    TRangeCompare(const TRangeCompare &) = delete;
    TRangeCompare &operator=(const TRangeCompare &) = delete;

    // The per-range test; derived matchers add their own shorthands and call this one.
    virtual bool ValueInRangeOne(TRangeOne *aRangeOne, const TUniValue &aValue);
    // Empties the list text and UserObject; the parsed groups stay until the next SetRange.
    virtual void Clear();

    // Parses the list; true when at least one group was parsed.
    bool SetRange(QStringView aRangeListStr);
    bool ValueInRange(const TUniValue &aValue);
    bool ValueInRange(QStringView aValue);
    bool ValueInRange(QStringView aValue, QStringView aRangeListStr);
    bool HasRangeSubTypDefined(QStringView aSubTyp) const;

    TRangeOptions RangeOptions() const { return fRangeOptions; }
    void SetRangeOptions(TRangeOptions aOptions) { fRangeOptions = aOptions; }
    bool ItemsRangeSet() const { return !fRanges.empty(); }
    const TGetValueForPrefix &OnGetValueForPrefix() const { return fOnGetValueForPrefix; }
    void SetOnGetValueForPrefix(TGetValueForPrefix aEvent)
    {
        fOnGetValueForPrefix = std::move(aEvent);
    }

    void *UserObject = nullptr; // for the owner's use; never freed here

protected:
    TRangeOptions fRangeOptions;
    QString intfRangeListStr;
    std::vector<std::unique_ptr<TRangeOneAnd>> fRanges;
    TGetValueForPrefix fOnGetValueForPrefix;

private:
    bool parseRange(TRangeOne &range, QStringView text) const;
    bool parseAlternative(TRangeOneOr &alternative, QStringView text);
    bool parseGroup(TRangeOneAnd &group, QStringView text);
    bool alternativeHolds(TRangeOneOr &alternative, const TUniValue &aValue);
    bool groupHolds(TRangeOneAnd &group, const TUniValue &aValue);
};

// A one-shot test of an integer value without prefix against a range list.
bool IntInRangeList(int64_t aValue, QStringView aRangeListStr, TRangeOptions aRangeOptions = {});
