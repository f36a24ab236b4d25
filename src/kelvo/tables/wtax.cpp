/*
 * Keeps the VAT rates in a list parallel to the XML rows: a tax id gives a row index, and the
 * index gives the rate. InitDataAfter derives the rates, the default tax and the id, name and
 * symbol lists from the rows, while Clear puts built-in rates in place. The rates also travel in
 * the reload lines, as one line besides those of the base class.
 */
#include "kelvo/tables/wtax.h"

#include "framework/base/log.h"
#include "framework/formats/numberformat.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textpadding.h"
#include "framework/text/valuelines.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kTaxListSep = u"\x1E";
// Tax numbers are small; a larger one would only blow up the lists with empty pieces.
constexpr int32_t kTaxMaxListNumber = 9999;

void taxAddUniqueId(QString &list, const QString &id)
{
    if (!ItemInSepList(id, list))
        AddWithSep(list, id, list.isEmpty(), false, u",");
}

} // namespace

TWTax::TWTax(ObjectRef aSender) : TWObjectXMLLT(aSender, false)
{
    fReloadDataType = rdtWTax;
    ReloadSet().InitReload(u"TAX", u"I001", {}, {});
    Clear();
}

void TWTax::Clear()
{
    TWObjectXMLLT::Clear();
    Taxes = {21, 15, 10, 0, 0, 0, 0, 0, 0, 0};
    FDefaultTaxIndex = -1;
    FDefaultTaxID.clear();
    FZeroTaxIDs.clear();
    FTaxNoPrintZeroIDs.clear();
    FDPHNamesSep.clear();
    FDPHSymbolsSep.clear();
}

long double TWTax::taxRateAt(int index) const
{
    // An index outside the list, such as the -1 of a missing default tax, gives the rate 0.
    return index >= 0 && index < Taxes.size() ? Taxes[index] : 0;
}

long double TWTax::GetTaxValue(QStringView taxid) const
{
    const int i = XGet_Index_FromID(taxid);
    if (i >= 0)
        return taxRateAt(i);
    Log(this, 0, u"Unknown tax: "_s + taxid.toString());
    return taxRateAt(FDefaultTaxIndex);
}

long double TWTax::PriceAddTax(long double pricenotax, QStringView taxid) const
{
    // The rate is a percentage: 199 at rate 21 gives 199 * 121 / 100 = 240.79, rounded to 241.
    return RoundToWhole(pricenotax * (GetTaxValue(taxid) + 100) / 100);
}

bool TWTax::CheckTaxOption(QStringView opt, QStringView taxid) const
{
    return XCheckFieldOption(opt, taxid, u"I005");
}

bool TWTax::CheckTaxOptionByIndex(QStringView opt, int index) const
{
    return XCheckFieldOptionByIndex(opt, index, u"I005");
}

void TWTax::SaveReloadLines(QStringList &lines) const
{
    TWObjectXMLLT::SaveReloadLines(lines);
    QString line;
    bool first = true;
    for (long double rate : Taxes) {
        QString text;
        FormatAmountDec(8, text, rate);
        AddWithSep(line, text, first, false, u";");
        first = false;
    }
    PushReloadLine(lines, line);
}

void TWTax::LoadReloadLines(QStringList &lines)
{
    // The base class takes its lines first, in the order they were saved, and then the line of the
    // rates is next.
    TWObjectXMLLT::LoadReloadLines(lines);
    QString line;
    PopReloadLine(lines, line);
    QStringList pieces;
    SplitValuesToArray(line, pieces, u';', u'\'');
    // A piece that cannot be read becomes 0 instead of being dropped, so the rates after it keep
    // their indexes.
    Taxes.clear();
    for (const QString &piece : pieces)
        Taxes.append(FirstWordToFloatDef(piece, 0));
}

void TWTax::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectXMLLT::InitDataAfter(fInitAfter, fInitAfterOpts);
    Taxes.clear();
    FDefaultTaxIndex = -1;
    FZeroTaxIDs.clear();
    FTaxNoPrintZeroIDs.clear();
    // A refreshed row may have dropped its name or symbol: the lists start over every time.
    FDPHNamesSep.clear();
    FDPHSymbolsSep.clear();
    for (int i = 0; i < XCount(); ++i) {
        const QString id = XGet_ID_FromIndex(i);
        const long double rate = XGetFieldEByIndex(i, u"I003", 0);
        // Appended before the skip further down, so that Taxes[i] stays the rate of row i, which
        // GetTaxValue relies on.
        Taxes.append(rate);
        if (rate == 0)
            taxAddUniqueId(FZeroTaxIDs, id);
        // When several rows carry this option, the last one becomes the default.
        if (CheckTaxOptionByIndex(u"1", i))
            FDefaultTaxIndex = i;
        if (CheckTaxOptionByIndex(u"2", i))
            taxAddUniqueId(FTaxNoPrintZeroIDs, id);
        int32_t n = 0;
        // Only an id that is a number from 1 to 9999 can name a piece; other taxes keep their rate
        // but get no entry in the name and symbol lists.
        if (!TryStrToInt(id, n) || n <= 0 || n > kTaxMaxListNumber)
            continue;
        QString name = XGetFieldByIndex(i, u"I002", {});
        // Tax 2 without a name and symbol is listed as "DPH 2" and "2".
        if (name.isEmpty())
            name = u"DPH "_s + id;
        QString symbol = XGetFieldByIndex(i, u"I006", {});
        if (symbol.isEmpty())
            symbol = id;
        FDPHNamesSep = PieceSet(FDPHNamesSep, kTaxListSep, n, name);
        FDPHSymbolsSep = PieceSet(FDPHSymbolsSep, kTaxListSep, n, symbol);
    }
    // Without a marked row the first one is the default; without rows the index stays -1 and the
    // id empty.
    if (FDefaultTaxIndex < 0 && XCount() > 0)
        FDefaultTaxIndex = 0;
    FDefaultTaxID = FDefaultTaxIndex >= 0 ? XGet_ID_FromIndex(FDefaultTaxIndex) : QString();
}
