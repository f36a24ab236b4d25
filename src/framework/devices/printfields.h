// The columns of the text printer: each body line is a row of pieces separated by the character
// code 31, and piece i is printed in column i. A column has a left edge and either a right edge
// or a width (thousandths of the text area, -1 unset), a caption for the column-header row, an
// alignment, a value format and a running sum. At most 50 columns.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

inline constexpr int cPDFieldsMax = 50;
inline constexpr QChar cPDFieldSep = QChar(31);

// Alignments as the printer's text-alignment values.
inline constexpr int cPDAlignNone = -1;
inline constexpr int cPDAlignLeft = 0;
inline constexpr int cPDAlignRight = 2;
inline constexpr int cPDAlignCenter = 6;

struct TPDField
{
    int32_t fWidth = -1;
    int32_t fPosLeft = -1;
    int32_t fPosRight = -1;
    QString aFieldName;
    QString aCaption;
    QString aFieldFormat;
    // 0 none, 1 integer, 2 number, 3 amount, 4 count.
    uint8_t aSumType = 0;
    long double aSum = 0;
    int32_t aAlign = cPDAlignNone;

    void Clear();
    void Assign(const TPDField &Source) { *this = Source; }
    int32_t AlignWithDef(int32_t fDefAlign) const;
    // Setting one of right edge and width unsets the other.
    void SetPosRight(int32_t Value);
    void SetWidth(int32_t Value);
    int32_t EffectiveRight() const;
    int32_t EffectiveWidth() const;
    QString GetXML() const;
    void FillFromXMLNode(const TALXMLNode &xNode);
};

class TPDFields
{
public:
    TPDFields() = default;

    std::vector<TPDField> Fields;
    long double FontSizeKoef = 1;

    void Clear();
    int GetCount() const { return int(Fields.size()); }
    // Does nothing above 50; added entries are cleared.
    void SetCount(int Value);
    bool TestIndex(int index) const;
    bool TestIndexAdd(int index);

    QString GetCaption(int index) const;
    QString GetFieldName(int index) const;
    int32_t GetPosLeft(int index) const;
    int32_t GetPosRight(int index) const;
    int32_t GetWidth(int index) const;
    int32_t GetAlign(int index) const;
    uint8_t GetSumType(int index) const;
    QString GetFieldFormat(int index) const;
    void SetCaption(int index, const QString &Value);
    void SetFieldName(int index, const QString &Value);
    void SetFieldFormat(int index, const QString &Value);
    void SetPosLeft(int index, int32_t Value);
    void SetPosRight(int index, int32_t Value);
    void SetWidth(int index, int32_t Value);
    void SetAlign(int index, int32_t Value);
    void SetSumType(int index, uint8_t Value);
    int32_t AlignWithDef(int index, int32_t fDefAlign) const;

    void SetTextHeaderSeparated(QStringView Value);
    QString GetTextHeaderSeparated() const;

    bool HasSum() const;
    // Adds a printed text to the column's sum (type 1 as an integer, 2 to 4 as a number).
    void AddToSum(int index, QStringView Text);
    QString GetSumText(int index) const;
    QString GetTextSumSeparated() const;

    void FillFromStrings(QStringView atHeader, QStringView atPoss, QStringView atAligns,
                         QStringView atSums);
    // Lines "fieldname=sumtype".
    void FillSumType(QStringView fSumFieldsDefs, uint8_t fDefSumType);
    QString TextFromXMLData(QStringView xmldata) const;
    void ResizeToMaxWidth(int32_t fDstSize);

    // False (and the list unchanged) when the text does not parse.
    bool FillFromXML(QStringView aXmlData);
    QString GetXML() const;
};

// A whole align word (l/left, r/right, c/center); cPDAlignNone otherwise.
int32_t PDAlignFromWord(QStringView Text);
// "c"/"center" and the others by their first letter (case ignored); anything else: none.
int32_t PDAlignFromText(QStringView Text);
