/*
 * Splits a line of values into cells at separators outside quotes, and joins cells into one line
 * again. ProcessText scans the text and hands each raw cell to endCell, which unquotes it where
 * needed and passes it to the virtual AddValue; the derived class trims or converts there before
 * the base stores it. The cells go to the list behind fDataLink, internal or the caller's, while
 * fDataCellOpts runs parallel to it and remembers which cells were quoted. Separator, qualifier
 * and options are plain fields and must be set before ProcessText. The free functions at the end
 * mostly wrap one such parse.
 */
#include "framework/text/valuelines.h"

#include "framework/text/textpadding.h"
#include "framework/text/textquoting.h"
#include "platform/rtlstrings.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// One bit per character of the count (at most 8) at p that is a or b.
inline unsigned eitherMask(const char16_t *p, qsizetype count, char16_t a, char16_t b)
{
#ifdef __SSE2__
    // The load reads 16 bytes, so only a full block of eight may come here; a shorter tail would
    // be read past its end.
    if (count == 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A matching character becomes 0xFFFF, which is -1 when signed and so survives the
        // saturating pack as 0xFF. The zero upper half leaves mask bits 8 to 15 clear.
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(a))),
                                          _mm_cmpeq_epi16(v, _mm_set1_epi16(short(b))));
        // Two equal bytes per character: pack them to one.
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(hits, _mm_setzero_si128())));
    }
#endif
    unsigned mask = 0;
    for (qsizetype i = 0; i < count; ++i)
        mask |= unsigned(p[i] == a || p[i] == b) << i;
    return mask;
}

// Unquote with a one-character qualifier, appended to out in one pass: blanks around the quotes
// go, doubled qualifiers inside become single (left to right, as a replace would).
void appendUnquoted(QStringView raw, QChar q, QString &out)
{
    const QStringView t = TrimView(raw);
    // A lone qualifier is both front and back, hence the size test. Text not enclosed on both
    // sides is appended as it stands, blanks included.
    if (t.size() < 2 || t.front() != q || t.back() != q) {
        out.append(raw);
        return;
    }
    const QStringView inner = t.sliced(1, t.size() - 2);
    qsizetype from = 0;
    // Each turn copies up to and including a qualifier, then skips its twin if one follows. For
    // a''b the first turn appends a' and sets from to 3, and the rest adds b, giving a'b. A single
    // qualifier inside is kept.
    for (qsizetype at = inner.indexOf(q); at >= 0; at = inner.indexOf(q, from)) {
        out.append(inner.sliced(from, at + 1 - from));
        from = at + 1 < inner.size() && inner[at + 1] == q ? at + 2 : at + 1;
    }
    out.append(inner.sliced(from));
}

} // namespace

// fDataLink points into the object itself, so a member-wise copy would still write to the source's
// list.
TValuesToDataBase::TValuesToDataBase() : fDataLink(&intData)
{}

void TValuesToDataBase::ClearValues()
{
    // Only the internal list is emptied; a linked list keeps its cells, which SplitValuesToList
    // relies on to append. An empty list is not swapped in, as that would throw away the spare
    // texts still held.
    if (!intData.isEmpty())
        recycleTexts(intData);
    fDataCellOpts.clear();
    fIsEmpty = true;
}

void TValuesToDataBase::AddValue(QString &&aValue, TDataCellOpts aOpts)
{
    // A quoted empty cell carries dcoOldHasTextQual and is therefore kept; only an unquoted one is
    // skipped.
    if (DataOptions.testFlag(vtdSkipEmptyNoTextQualCells) && !aOpts.testFlag(dcoOldHasTextQual) &&
        aValue.isEmpty())
        return;
    fDataLink->append(std::move(aValue));
    // A linked list may have held cells before; their options are empty.
    if (fDataCellOpts.size() + 1 != fDataLink->size())
        fDataCellOpts.resize(fDataLink->size() - 1);
    fDataCellOpts.append(aOpts);
}

QString TValuesToDataBase::GetValue(int index) const
{
    return fDataLink->value(index);
}

void TValuesToDataBase::ProcessText(QStringView aText)
{
    if (!DataOptions.testFlag(vtdDontEraseBefore))
        ClearValues();
    // An empty text still produces one empty cell through the last endCell, yet does not reset
    // fIsEmpty, so IsEmpty can be true while Count is 1.
    if (!aText.isEmpty())
        fIsEmpty = false;

    // Every qualifier toggles the quoted state; a separator outside it ends the cell. The
    // qualifier is tested first, so a separator equal to it never ends a cell. Only those two
    // characters are visited, found eight at a time.
    const char16_t q = TextQualifier.unicode();
    const char16_t s = ValuesSeparator.unicode();
    const char16_t *p = aText.utf16();
    const qsizetype n = aText.size();
    // A doubled qualifier toggles twice and so needs no look-ahead. In 'a'',b',c the state is
    // quoted again after index 3, the separator at 4 is passed over and the one at 7 ends the
    // cell.
    bool quoted = false;
    qsizetype cellStart = 0;
    for (qsizetype block = 0; block < n; block += 8) {
        // Clearing the lowest set bit visits the hits from left to right: 0b10010 gives block + 1,
        // then block + 4. The qMin keeps the last block inside the text.
        for (unsigned mask = eitherMask(p + block, qMin<qsizetype>(8, n - block), q, s); mask;
             mask &= mask - 1) {
            const qsizetype at = block + std::countr_zero(mask);
            if (p[at] == q) {
                quoted = !quoted;
            } else if (!quoted) {
                endCell(aText.sliced(cellStart, at - cellStart));
                cellStart = at + 1;
            }
        }
    }
    // What follows the last separator is a cell even when empty, so "a," gives two. An unclosed
    // quote takes the rest of the text into this cell.
    endCell(aText.sliced(cellStart));
}

void TValuesToDataBase::endCell(QStringView raw)
{
    // Tested on the raw text, before unquoting, so 'NULL' in qualifiers stays an ordinary text.
    // The result holds one zero character and is thus not an empty cell.
    if (DataOptions.testFlag(vtdNullWithoutQuoteAsNullString) && raw == u"NULL") {
        AddValue(QString(QChar(0)), {});
        return;
    }
    QString text = takeSpareText();
    // The qualifier must be the very first character; after a leading blank the quotes stay part
    // of the text.
    if (!DataOptions.testFlag(vtdDontProcessQualifier) && !raw.isEmpty() &&
        raw[0] == TextQualifier) {
        appendUnquoted(raw, TextQualifier, text);
        AddValue(std::move(text), dcoOldHasTextQual);
    } else {
        text.append(raw);
        AddValue(std::move(text), {});
    }
}

void TValuesToDataBase::recycleTexts(QStringList &texts)
{
    // The swap hands over the list with its texts; the previous spares land in texts and are
    // dropped by the clear.
    fSpareTexts.swap(texts);
    texts.clear();
    fSpareNext = 0;
}

QString TValuesToDataBase::takeSpareText()
{
    if (fSpareNext >= fSpareTexts.size())
        return {};
    QString text = std::move(fSpareTexts[fSpareNext++]);
    // A text someone else still holds has no storage to lend.
    if (!text.isDetached())
        return {};
    // resize(0) keeps the allocated storage, which clear() would release.
    text.resize(0);
    return text;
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

// Quoting is left to GetValueWithTQ. No cells and a single unquoted empty cell both give the empty
// text.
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
    // Built apart, because strings may be the linked list that GetValueWithTQ is still reading.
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
    // The list stays the caller's and must outlive its use here. Options stored for earlier cells
    // are not touched.
    fDataLink = aDataLink ? aDataLink : &intData;
}

TDataCellOpts TValuesToDataBase::DataCellOpt(int index) const
{
    return fDataCellOpts.value(index);
}

// Trimming runs before the base method's empty test, so a cell of blanks can be skipped as empty.
// Unquoting is already done by then, so blanks inside the quotes are trimmed too.
void TValuesToData::AddValue(QString &&aValue, TDataCellOpts aOpts)
{
    if (ToTextFieldStyles.testFlag(ttfsTrim) && !isNoValueText(aValue))
        aValue = Trim(aValue);
    if (ToTextFieldStyles.testFlag(ttfsConvertCRLF))
        aValue.replace(u"\r\n"_s, u"\r"_s);
    TValuesToDataBase::AddValue(std::move(aValue), aOpts);
}

QString TValuesToData::GetValueWithTQ(int index) const
{
    return QuoteCellIfNeeded(GetValue(index), ToTextFieldStyles, ValuesSeparator,
                             DataCellOpt(index).testFlag(dcoOldHasTextQual), TextQualifier);
}

QString QuoteCellIfNeeded(QStringView Text, TToTextFieldStyles Styles, QChar Sep, bool HadQualifier,
                          QChar Qualifier)
{
    // This style wins over all others, even for a text that would not parse back to the same cell.
    if (Styles.testFlag(ttfsTxtQNever))
        return Text.toString();
    const bool mustQuote = Text.contains(Qualifier) || Text.contains(Sep) || Text.contains(u'\r') ||
                           Text.contains(u'\n');
    bool quote = mustQuote;
    // ttfsTxtQAsOriginal shuts out both ttfsTxtQAlways and the blank rule: a b is then quoted only
    // if it had been before, whereas with no styles its blank is enough.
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
    // Without a separator or a qualifier the text is its one cell (a command's one parameter).
    if (!DataOptions && !Text.contains(Separator) && !Text.contains(TextQualifier)) {
        // The options have to be empty for this shortcut, since they could drop an empty cell or
        // replace NULL.
        StrArray = QStringList{Text.toString()};
        return;
    }
    // The parse fills the object's own list, so StrArray changes only after Text has been read to
    // its end.
    TValuesToData values;
    values.ValuesSeparator = Separator;
    values.TextQualifier = TextQualifier;
    values.DataOptions = DataOptions;
    values.ProcessText(Text);
    values.FillStrArray(StrArray, false);
}

void SplitQuotedToArray(QStringView Text, QStringList &Items, QChar Qualifier, QChar Separator)
{
    // Qualifier and separator stand in the opposite order in the two signatures.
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
