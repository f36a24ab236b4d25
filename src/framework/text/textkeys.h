// Enumeration values read from their short lower-case names, and compact 64-bit keys of texts
// for fast comparison and lookup of names.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

enum TFieldsKindQZ { fkUndefined, fkString, fkFloat };

enum TFormatTypeQZ {
    ftNone,
    ftFormat,
    ftFormatFloat,
    ftFormatValue,
    ftJoinData,
    ftTextConvert,
    ftExpression
};

enum TFormatActionQZ { faNone, faCDataToText, faDelete };

enum TXMLNodeType {
    xntNone,
    xntElement,
    xntElementCData,
    xntAttribute,
    xntText,
    xntCData,
    xntComment,
    xntProcInstr,
    xntDocument,
    xntOther
};

// A set of node types.
class TXMLNodeTypes
{
public:
    constexpr TXMLNodeTypes() = default;
    constexpr TXMLNodeTypes(std::initializer_list<TXMLNodeType> types)
    {
        for (TXMLNodeType t : types)
            include(t);
    }
    constexpr bool contains(TXMLNodeType t) const { return (m_bits & bit(t)) != 0; }
    constexpr void include(TXMLNodeType t) { m_bits |= bit(t); }
    constexpr void exclude(TXMLNodeType t) { m_bits &= ~bit(t); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const TXMLNodeTypes &) const = default;

private:
    static constexpr uint32_t bit(TXMLNodeType t) { return uint32_t(1) << unsigned(t); }
    uint32_t m_bits = 0;
};

enum TImportRowAction { iraInsert, iraUpdate, iraUpdateOrInsert, iraDelete, iraDeleteEx };

struct TImportRowActionEx
{
    TImportRowAction ImportRowAction = iraInsert;
    QString MatchingFields;

    void ClearActionData();
};

// KeyKind: 0 cleared, 2 packed text, 3 checksums of the text.
struct TTextKey
{
    uint32_t KeyHigh = 0;
    uint64_t KeyLow = 0;
    uint8_t KeyLen = 0;
    uint8_t KeyKind = 0;
};

// The value whose name equals Text, ignoring case (the empty text names the first value);
// Default when no name does.
TFieldsKindQZ TextToFieldsKind(QStringView Text, TFieldsKindQZ Default);
TFormatTypeQZ TextToFormatType(QStringView Text, TFormatTypeQZ Default);
TFormatActionQZ TextToFormatAction(QStringView Text, TFormatActionQZ Default);
// Every node type whose name is an item of the comma list Text.
TXMLNodeTypes TextToXMLNodeTypes(QStringView Text);

// The key of the ASCII-lower-cased text: up to 8 characters packed, 9 to 12 packed in two
// parts (kind 2), longer texts by CRC-32 and CRC-64 (kind 3).
void MakeTextKey(QStringView Text, TTextKey &Key);
void ClearTextKey(TTextKey &Key);
// Two names are the same when their keys are equal and the texts are equal ignoring the case
// of ASCII letters: equal keys alone may come from different texts.
bool sameKeyedText(const TTextKey &KeyA, QStringView A, const TTextKey &KeyB, QStringView B);

// 0 for an empty text; up to 8 characters: the ANSI bytes packed big-endian; 9 to 16 digits
// below 2^56: value * 256 + length; otherwise the CRC-64 of the text.
int64_t TextToInt64Key(QStringView Text, bool LowerCase);
// -1, 0 or 1 by the unsigned keys of A and B (CS as they are, NC lower-cased); texts with equal
// keys are told apart by the texts themselves, so 0 means equal texts.
int CompareTextKeyCS(QStringView A, QStringView B);
int CompareTextKeyNC(QStringView A, QStringView B);
