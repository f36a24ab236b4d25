// The value-line parser: one line of values split into cells at a separator, honouring a text
// qualifier around cells, and the cells written back as one line.
#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

enum TValuesToDataOption {
    vtdDontProcessQualifier = 0x1,
    vtdDontEraseBefore = 0x2,
    vtdNullWithoutQuoteAsNullString = 0x4,
    vtdSkipEmptyNoTextQualCells = 0x8,
};
Q_DECLARE_FLAGS(TValuesToDataOptions, TValuesToDataOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TValuesToDataOptions)

enum TDataCellOpt {
    dcoOldHasTextQual = 0x1,
};
Q_DECLARE_FLAGS(TDataCellOpts, TDataCellOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDataCellOpts)

enum TGetFieldOpt {
    gfoNoException = 0x1,
};
Q_DECLARE_FLAGS(TGetFieldOpts, TGetFieldOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetFieldOpts)

enum TToTextFieldStyle {
    ttfsTrim = 0x1,
    ttfsConvertCRLF = 0x2,
    ttfsNoTxtQOnSpace = 0x4,
    ttfsTxtQAlways = 0x8,
    ttfsTxtQNever = 0x10,
    ttfsTxtQAsOriginal = 0x20,
};
Q_DECLARE_FLAGS(TToTextFieldStyles, TToTextFieldStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TToTextFieldStyles)

class TValuesToDataBase
{
public:
    TValuesToDataBase();
    virtual ~TValuesToDataBase() = default;
    TValuesToDataBase(const TValuesToDataBase &) = delete;
    TValuesToDataBase &operator=(const TValuesToDataBase &) = delete;

    virtual void ClearValues();
    // Takes the text over, so that a parsed cell moves into the list.
    virtual void AddValue(QString &&aValue, TDataCellOpts aOpts);
    // Out of range: the empty text.
    virtual QString GetValue(int index) const;
    virtual QString GetValueWithTQ(int index) const = 0;

    void ProcessText(QStringView aText);
    // False (data empty) when index is outside 0..Count-1; no exception is raised either way.
    [[nodiscard]] bool GetValueEx(int index, QString &data, TGetFieldOpts aGetFieldOpts = {}) const;
    int32_t ValueInt(QStringView name, int32_t def) const;
    QString GetSepText() const;
    void FillStrings(QStringList &strings, bool aIncludeTextQualifier) const;
    void FillStrArray(QStringList &strarray, bool aIncludeTextQualifier) const;
    // nullptr links the internal list again.
    void SetDataLink(QStringList *aDataLink);
    // texts is emptied; the storage of its texts serves the next cells parsed.
    void recycleTexts(QStringList &texts);

    bool IsEmpty() const { return fIsEmpty; }
    int Count() const { return int(fDataLink->size()); }
    QString Values(int index) const { return GetValue(index); }
    QString ValuesWithTQ(int index) const { return GetValueWithTQ(index); }
    TDataCellOpts DataCellOpt(int index) const;
    QStringList *DataLink() const { return fDataLink; }

    QChar ValuesSeparator = u',';
    QChar TextQualifier = u'\'';
    TValuesToDataOptions DataOptions;

protected:
    void endCell(QStringView raw);
    // An empty text, with the storage of an earlier cell where one is free.
    QString takeSpareText();

    bool fIsEmpty = true;
    QList<TDataCellOpts> fDataCellOpts;
    QStringList intData;
    QStringList *fDataLink = nullptr;
    QStringList fSpareTexts;
    qsizetype fSpareNext = 0;
};

class TValuesToData : public TValuesToDataBase
{
public:
    void AddValue(QString &&aValue, TDataCellOpts aOpts) override;
    QString GetValueWithTQ(int index) const override;

    TToTextFieldStyles ToTextFieldStyles;
};

// One cell as written back. A text holding the separator, the qualifier or a line break is
// quoted unless ttfsTxtQNever is set, so that the line parses back to the same cells.
QString QuoteCellIfNeeded(QStringView Text, TToTextFieldStyles Styles, QChar Sep, bool HadQualifier,
                          QChar Qualifier);

// Appends the cells of Text to List (List is not cleared).
void SplitValuesToList(QStringView Text, QStringList &List, QChar Separator = u',',
                       QChar TextQualifier = u'\'', TValuesToDataOptions DataOptions = {});
// StrArray becomes the plain cell values of Text.
void SplitValuesToArray(QStringView Text, QStringList &StrArray, QChar Separator = u',',
                        QChar TextQualifier = u'\'', TValuesToDataOptions DataOptions = {});
void SplitQuotedToArray(QStringView Text, QStringList &Items, QChar Qualifier = u'\'',
                        QChar Separator = u',');
void StringsToStrArray(const QStringList &Strings, QStringList &StrArray);
QString StrArrayItemDef(const QStringList &Items, int Index, const QString &Default);
