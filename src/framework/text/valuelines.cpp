#include "framework/text/valuelines.h"

#include "framework/text/textpadding.h"
#include "framework/text/textquoting.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

TValuesToDataBase::TValuesToDataBase() : fDataLink(&intData)
{}

void TValuesToDataBase::ClearValues()
{
    intData.clear();
    fDataCellOpts.clear();
    fIsEmpty = true;
}

void TValuesToDataBase::AddValue(const QString &aValue, TDataCellOpts aOpts)
{
    if (DataOptions.testFlag(vtdSkipEmptyNoTextQualCells) && !aOpts.testFlag(dcoOldHasTextQual) &&
        aValue.isEmpty())
        return;
    fDataLink->append(aValue);
    fDataCellOpts.resize(fDataLink->size());
    fDataCellOpts.last() = aOpts;
}

QString TValuesToDataBase::GetValue(int index) const
{
    return fDataLink->value(index);
}

void TValuesToDataBase::ProcessText(QStringView aText)
{
    if (!DataOptions.testFlag(vtdDontEraseBefore))
        ClearValues();
    if (!aText.isEmpty())
        fIsEmpty = false;

    // Every qualifier toggles the quoted state and only a separator outside it ends a cell, so
    // a separator counts when the qualifiers before it pair up. A separator equal to the
    // qualifier only ever toggles.
    const QChar q = TextQualifier;
    const QChar s = ValuesSeparator;
    qsizetype cellStart = 0;
    qsizetype nextQ = aText.indexOf(q);
    qsizetype sep = s == q ? -1 : aText.indexOf(s);
    while (sep >= 0) {
        if (nextQ >= 0 && nextQ < sep) {
            const qsizetype close = aText.indexOf(q, nextQ + 1);
            if (close < 0)
                break;
            nextQ = aText.indexOf(q, close + 1);
            if (close > sep)
                sep = aText.indexOf(s, close + 1);
            continue;
        }
        endCell(aText.sliced(cellStart, sep - cellStart));
        cellStart = sep + 1;
        sep = aText.indexOf(s, cellStart);
    }
    endCell(aText.sliced(cellStart));
}

void TValuesToDataBase::endCell(QStringView raw)
{
    if (DataOptions.testFlag(vtdNullWithoutQuoteAsNullString) && raw == u"NULL") {
        AddValue(QString(QChar(0)), {});
    } else if (!DataOptions.testFlag(vtdDontProcessQualifier) && !raw.isEmpty() &&
               raw[0] == TextQualifier) {
        AddValue(Unquote(raw, QStringView(&TextQualifier, 1)), dcoOldHasTextQual);
    } else {
        AddValue(raw.toString(), {});
    }
}

bool TValuesToDataBase::GetValueEx(int index, QString &data, TGetFieldOpts aGetFieldOpts) const
{
    Q_UNUSED(aGetFieldOpts); // out of range never raises here, with or without gfoNoException
    if (index < 0 || index >= Count()) {
        data.clear();
        return false;
    }
    data = GetValue(index);
    return true;
}

int32_t TValuesToDataBase::ValueInt(QStringView name, int32_t def) const
{
    for (const QString &cell : std::as_const(*fDataLink)) {
        if (cell == name)
            return StrToIntDef(cell, def);
    }
    return def;
}

QString TValuesToDataBase::GetSepText() const
{
    QString result;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0)
            result += ValuesSeparator;
        result += GetValueWithTQ(i);
    }
    return result;
}

void TValuesToDataBase::FillStrings(QStringList &strings, bool aIncludeTextQualifier) const
{
    if (!aIncludeTextQualifier) {
        if (&strings != fDataLink)
            strings = *fDataLink;
        return;
    }
    QStringList quoted;
    quoted.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        quoted.append(GetValueWithTQ(i));
    strings = quoted;
}

void TValuesToDataBase::FillStrArray(QStringList &strarray, bool aIncludeTextQualifier) const
{
    FillStrings(strarray, aIncludeTextQualifier);
}

void TValuesToDataBase::SetDataLink(QStringList *aDataLink)
{
    fDataLink = aDataLink ? aDataLink : &intData;
}

TDataCellOpts TValuesToDataBase::DataCellOpt(int index) const
{
    return fDataCellOpts.value(index);
}

void TValuesToData::AddValue(const QString &aValue, TDataCellOpts aOpts)
{
    QString value = aValue;
    if (ToTextFieldStyles.testFlag(ttfsTrim) && !isNoValueText(value))
        value = Trim(value);
    if (ToTextFieldStyles.testFlag(ttfsConvertCRLF))
        value.replace(u"\r\n"_s, u"\r"_s);
    TValuesToDataBase::AddValue(value, aOpts);
}

QString TValuesToData::GetValueWithTQ(int index) const
{
    return QuoteCellIfNeeded(GetValue(index), ToTextFieldStyles, ValuesSeparator,
                             DataCellOpt(index).testFlag(dcoOldHasTextQual), TextQualifier);
}

QString QuoteCellIfNeeded(QStringView Text, TToTextFieldStyles Styles, QChar Sep, bool HadQualifier,
                          QChar Qualifier)
{
    if (Styles.testFlag(ttfsTxtQNever))
        return Text.toString();
    const bool mustQuote = Text.contains(Qualifier) || Text.contains(Sep) || Text.contains(u'\r') ||
                           Text.contains(u'\n');
    bool quote = mustQuote;
    if (Styles.testFlag(ttfsTxtQAsOriginal))
        quote = quote || HadQualifier;
    else
        quote = quote || Styles.testFlag(ttfsTxtQAlways) ||
                (!Styles.testFlag(ttfsNoTxtQOnSpace) && Text.contains(u' '));
    return quote ? QuoteWithQualifier(Text, QStringView(&Qualifier, 1)) : Text.toString();
}

void SplitValuesToList(QStringView Text, QStringList &List, QChar Separator, QChar TextQualifier,
                       TValuesToDataOptions DataOptions)
{
    TValuesToData values;
    values.ValuesSeparator = Separator;
    values.TextQualifier = TextQualifier;
    values.DataOptions = DataOptions;
    values.SetDataLink(&List);
    values.ProcessText(Text);
}

void SplitValuesToArray(QStringView Text, QStringList &StrArray, QChar Separator,
                        QChar TextQualifier, TValuesToDataOptions DataOptions)
{
    TValuesToData values;
    values.ValuesSeparator = Separator;
    values.TextQualifier = TextQualifier;
    values.DataOptions = DataOptions;
    values.ProcessText(Text);
    values.FillStrArray(StrArray, false);
}

void SplitQuotedToArray(QStringView Text, QStringList &Items, QChar Qualifier, QChar Separator)
{
    SplitValuesToArray(Text, Items, Separator, Qualifier, {});
}

void StringsToStrArray(const QStringList &Strings, QStringList &StrArray)
{
    StrArray = Strings;
}

QString StrArrayItemDef(const QStringList &Items, int Index, const QString &Default)
{
    return (Index >= 0 && Index < Items.size()) ? Items.at(Index) : Default;
}
