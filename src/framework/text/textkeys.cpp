/*
 * Turns short names into enumeration values and texts into compact integer keys. The name readers
 * for single values share one case-blind search whose index is cast straight to the enumeration.
 * Keys come in two forms: a struct with length and kind, checked by sameKeyedText, and a single
 * 64-bit number, ordered by compareKeyed. In both, the texts decide when the keys agree.
 */
#include "framework/text/textkeys.h"

#include "framework/text/bytearrays.h"
#include "framework/text/formatbase.h"
#include "framework/text/hashing.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// The index of the name that equals Text ignoring case, -1 when none does.
template <size_t N> int nameIndex(QStringView Text, const QStringView (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (SameText(Text, names[i]))
            return int(i);
    }
    return -1;
}

// The index of a name is its enumeration value, so each list must keep the order of its
// enumeration in the header; a name inserted in one alone shifts those after it.
constexpr QStringView kFieldsKindNames[] = {u"", u"text", u"float"};
constexpr QStringView kFormatTypeNames[] = {
    u"", u"format", u"formatfloat", u"formatvalue", u"joindata", u"textconvert", u"expression"};
constexpr QStringView kFormatActionNames[] = {u"", u"cdatatotext", u"delete"};
constexpr QStringView kXMLNodeTypeNames[] = {u"",         u"element", u"elementcdata", u"attribute",
                                             u"text",     u"cdata",   u"comment",      u"procinstr",
                                             u"document", u"other"};

// The order is by key, not alphabetical: long texts sort by checksum. Keys compare unsigned, since
// as signed numbers those with the top bit set would sort below zero.
int compareKeyed(QStringView A, QStringView B, bool lowerCase)
{
    const int byKey = CompareUInt64(uint64_t(TextToInt64Key(A, lowerCase)),
                                    uint64_t(TextToInt64Key(B, lowerCase)));
    if (byKey != 0)
        return byKey;
    // Equal keys from different texts (checksums, characters outside the code page) are told
    // apart by the texts, so that the order stays total and 0 means the same text.
    const int byText = lowerCase ? CompareStr(LowerCase(A), LowerCase(B)) : CompareStr(A, B);
    return (byText > 0) - (byText < 0);
}

} // namespace

TFieldsKindQZ TextToFieldsKind(QStringView Text, TFieldsKindQZ Default)
{
    const int i = nameIndex(Text, kFieldsKindNames);
    return i < 0 ? Default : TFieldsKindQZ(i);
}

TFormatTypeQZ TextToFormatType(QStringView Text, TFormatTypeQZ Default)
{
    const int i = nameIndex(Text, kFormatTypeNames);
    return i < 0 ? Default : TFormatTypeQZ(i);
}

TFormatActionQZ TextToFormatAction(QStringView Text, TFormatActionQZ Default)
{
    const int i = nameIndex(Text, kFormatActionNames);
    return i < 0 ? Default : TFormatActionQZ(i);
}

TXMLNodeTypes TextToXMLNodeTypes(QStringView Text)
{
    TXMLNodeTypes types;
    for (size_t i = 0; i < std::size(kXMLNodeTypeNames); ++i) {
        if (ItemInSepList(kXMLNodeTypeNames[i], Text, u","))
            types.include(TXMLNodeType(i));
    }
    return types;
}

void TImportRowActionEx::ClearActionData()
{
    ImportRowAction = iraInsert;
    MatchingFields.clear();
}

// MakeTextKey does not write kind 0, so a cleared key differs even from the key of an empty text,
// which has kind 2.
void ClearTextKey(TTextKey &Key)
{
    Key = TTextKey{};
}

void MakeTextKey(QStringView Text, TTextKey &Key)
{
    const QString s = LowerCase(Text);
    const qsizetype n = s.size();
    Key.KeyLen = uint8_t(n);
    if (n <= 8) {
        Key.KeyKind = 2;
        Key.KeyHigh = 0;
        Key.KeyLow = uint64_t(TextToInt64PackedBE(s));
    } else if (n <= 12) {
        Key.KeyKind = 2;
        // Ten characters put the first 2 in KeyHigh and the last 8 in KeyLow.
        Key.KeyHigh = TextToUInt32PackedBE(QStringView(s).first(n - 8));
        Key.KeyLow = uint64_t(TextToInt64PackedBE(QStringView(s).last(8)));
    } else {
        Key.KeyKind = 3;
        Key.KeyHigh = CRC32OfText(s);
        Key.KeyLow = uint64_t(CRC64OfText(s));
    }
}

bool sameKeyedText(const TTextKey &KeyA, QStringView A, const TTextKey &KeyB, QStringView B)
{
    // Integers first: the text comparison runs only when all four fields agree.
    return KeyA.KeyHigh == KeyB.KeyHigh && KeyA.KeyLow == KeyB.KeyLow &&
           KeyA.KeyLen == KeyB.KeyLen && KeyA.KeyKind == KeyB.KeyKind && SameText(A, B);
}

int64_t TextToInt64Key(QStringView Text, bool LowerCase)
{
    const qsizetype n = Text.size();
    if (n == 0)
        return 0;
    const QString s = LowerCase ? ::LowerCase(Text) : Text.toString();
    if (n <= 8)
        return TextToInt64PackedBE(s);
    uint64_t value = 0;
    // The length in the low byte keeps leading zeros apart: "000000042" gives 42 * 256 + 9 =
    // 10761, "0000000042" gives 10762. A value below 2^56 leaves room for that byte.
    if (n <= 16 && TryDigitsToUInt56(s, value))
        return int64_t(value * 256 + uint64_t(n));
    return CRC64OfText(s);
}

int CompareTextKeyCS(QStringView A, QStringView B)
{
    return compareKeyed(A, B, false);
}

int CompareTextKeyNC(QStringView A, QStringView B)
{
    return compareKeyed(A, B, true);
}
