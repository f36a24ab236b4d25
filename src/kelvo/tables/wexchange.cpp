/*
 * Converts amounts between the home currency and the foreign currencies of the table, and builds
 * display texts from the same rows. Each conversion goes through TryGetExKurz, which reduces a row
 * to the home amount of one foreign unit; TryExConvert multiplies or divides by that factor, and
 * the number and text variants wrap it. A rate change is written to the database first and the row
 * is then read back from there, so memory follows the database.
 */
#include "kelvo/tables/wexchange.h"

#include "framework/base/log.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/text/formatbase.h"
#include "framework/text/textquoting.h"

#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// A field of the currency as a number: "1" for a missing field, 1 for a text that does not read.
long double exchFieldNumber(const TWExchange &t, QStringView idCurr, QStringView field)
{
    return StrToFloatLooseDef(t.XGetField(idCurr, field, u"1"), 1);
}

QString exchAmountText(long double value)
{
    QString out;
    FormatAmount(out, value);
    return out;
}

} // namespace

TWExchange::TWExchange(ObjectRef aSender) : TWObjectXML(aSender)
{
    fReloadDataType = rdtWExch;
    ReloadSet().InitReload(u"EXCH", u"I001", {}, {});
}

// I004 is the home amount for I003 foreign units: 25 for 100 units gives a kurz of 0.25. An
// unknown currency is no failure here; it returns true with a kurz of 1.
bool TWExchange::TryGetExKurz(QStringView idCurr, long double &kurz) const
{
    kurz = 1;
    if (!XExists(idCurr))
        return true;
    const long double rate = exchFieldNumber(*this, idCurr, u"I004");
    const long double quantity = exchFieldNumber(*this, idCurr, u"I003");
    // A rate of 0 is refused as well as a quantity of 0, because TryExConvert divides by the kurz
    // when it converts to the foreign currency.
    if (rate == 0 || quantity == 0) {
        Log(fCDBConOrAppModule, 0,
            u"EXCH %1: kurz %2 za %3, převod nelze provést"_s.arg(
                idCurr.toString(), FloatToDataText(rate), FloatToDataText(quantity)));
        return false;
    }
    kurz = rate / quantity;
    return true;
}

long double TWExchange::GetExKurz(QStringView idCurr) const
{
    long double kurz = 1;
    (void)TryGetExKurz(idCurr, kurz);
    return kurz;
}

bool TWExchange::TryExConvert(long double amount, QStringView idCurr, TExConvDir dir,
                              long double &result) const
{
    long double kurz = 1;
    const bool ok = TryGetExKurz(idCurr, kurz);
    // With a kurz of 0.25, 200 foreign units become 50 at home and 50 at home become 200 foreign.
    // After a failure kurz is 1, so both directions leave the amount as it was.
    result = dir == ecdToHome ? amount * kurz : amount / kurz;
    return ok;
}

long double TWExchange::GetExPrice(long double fExchPrice, QStringView idCurr) const
{
    long double result = fExchPrice;
    (void)TryExConvert(fExchPrice, idCurr, ecdToHome, result);
    return result;
}

QString TWExchange::GetExPrice(QStringView fExchPrice, QStringView idCurr) const
{
    return exchAmountText(GetExPrice(StrToFloatLooseDef(fExchPrice, 1), idCurr));
}

long double TWExchange::GetExPriceRE(long double fPrice, QStringView idCurr) const
{
    long double result = fPrice;
    (void)TryExConvert(fPrice, idCurr, ecdToForeign, result);
    return result;
}

QString TWExchange::GetExPriceR(long double fPrice, QStringView idCurr) const
{
    return exchAmountText(GetExPriceRE(fPrice, idCurr));
}

QString TWExchange::GetExPriceR(QStringView fPrice, QStringView idCurr) const
{
    return GetExPriceR(StrToFloatLooseDef(fPrice, 1), idCurr);
}

QString TWExchange::GetExchangeRec(QStringView idCurr) const
{
    return XGet(idCurr);
}

QString TWExchange::GetCurrDescription(QStringView idCurr) const
{
    return XGetField(idCurr, u"I002", {});
}

QString TWExchange::GetCurrDescriptionComplet(QStringView idCurr) const
{
    const int i = XGet_Index_FromID(idCurr);
    if (i < 0)
        return {};
    QString rate;
    FormatNumberTextComma(XGetFieldByIndex(i, u"I004", {}), false, {}, rate);
    // With I003 = 100 and I002 = Yen the text is "100 Yen = " followed by the rate.
    return XGetFieldByIndex(i, u"I003", {}) + u' ' + XGetFieldByIndex(i, u"I002", {}) + u" = "_s +
           rate;
}

QString TWExchange::GetExDescription(QStringView idCurr) const
{
    const int i = XGet_Index_FromID(idCurr);
    if (i < 0)
        return {};
    return idCurr.toString() + u'|' + XGetFieldByIndex(i, u"I002", {}) + u'|' +
           XGetFieldByIndex(i, u"I003", {}) + u'|' +
           FormatAmountText(XGetFieldByIndex(i, u"I004", {}));
}

QString TWExchange::GetCurrSuffix(QStringView idCurr, QStringView def) const
{
    const int i = XGet_Index_FromID(idCurr);
    if (i < 0)
        return def.toString();
    const QString suffix = XGetFieldByIndex(i, u"I006", {});
    // The caller's default serves only an unknown currency; a known one without a suffix shows its
    // own id.
    return suffix.isEmpty() ? idCurr.toString() : suffix;
}

QString TWExchange::SetExchangeSQL(QStringView idCurr, long double fkurz, long double fkoef)
{
    // The id goes in as a literal only, also in the SET list.
    const QString id = QuoteApos(idCurr);
    QString list = u"I001="_s + id;
    // The values are narrowed to double because QVariant has no long double type.
    AddSetClause(list, u"I004", QVariant(double(fkurz)), afOnlyStrTypeWithApostroph);
    AddSetClause(list, u"I003", QVariant(double(fkoef)), afOnlyStrTypeWithApostroph);
    const QString tail = list + u" WHERE I001="_s + id + u';';
    // Both statements share one tail, so EXCH and CXEXCH get the same rate and quantity.
    return u"UPDATE EXCH SET "_s + tail + u"\r\nUPDATE CXEXCH SET "_s + tail;
}

bool TWExchange::SetExchange(QStringView idCurr, long double fkurz, long double fkoef)
{
    const bool result = RunScriptWO(SetExchangeSQL(idCurr, fkurz, fkoef));
    // Runs after a failed script too, so the row in memory is refreshed from the database in
    // either case.
    UpdateRecordIDFromDB(idCurr);
    return result;
}
