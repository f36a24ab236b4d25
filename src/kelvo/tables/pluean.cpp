/*
 * Turns scanned codes into an identifier, a kind and an optional value such as a weight or price,
 * driven by a table of prefix rows. FindEANType picks the row, trying prefixes in table order and
 * the "*" row last, while TestEANType refuses rows by length, check digit or characters.
 * ProcessPLUIDEx then cuts out the id and value as the row prescribes, and the other Process
 * methods build on it. Card reader input comes in through ProcessMSRAndGetMSREAN, which strips the
 * sentinels, builds an "MSRn" code and runs it down the same path. InitDataAfter caches the "*"
 * row, on which these lookups depend.
 */
#include "kelvo/tables/pluean.h"

#include "kelvo/tables/tableoptions_p.h"

#include "framework/formats/numberformat.h"
#include "framework/text/eancodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/hextext.h"
#include "framework/text/pieces.h"
#include "framework/text/textsearch.h"
#include "framework/text/valueranges.h"
#include "kelvo/server/kelvoerrorcodes.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Indexed directly by TEANTyp, so the rows must keep the order of the enum. The first column is
// the code stored in I003.
const TEANTypInfo cEANTypInfos[] = {
    {u"", u"Nedefinováno, standardní PLU", u"Prodej PLU %ID%"},
    {u"1", u"Váha na 3 desetinná místa", u"Prodej váženého PLU %ID%, počet %VALC%"},
    {u"2", u"Váha na 2 desetinná místa", u"Prodej váženého PLU %ID%, počet %VALC%"},
    {u"3", u"Váha na 1 desetinná místo", u"Prodej váženého PLU %ID%, počet %VALC%"},
    {u"4", u"Cena na 2 desetinná místa", u"Prodej PLU %ID% za cenu %VALP%"},
    {u"5", u"Cena na 1 desetinná místo", u"Prodej PLU %ID% za cenu %VALP%"},
    {u"6", u"Cena bez desetinných míst", u"Prodej PLU %ID% za cenu %VALP%"},
    {u"S", u"Otevřít stůl", u"Otevření stolu %ID%"},
    {u"P", u"Otevřít pokoj", u"Otevření pokoje P%ID%"},
    {u"Z", u"Otevřít zák. účet", u"Otevření zák. účtu Z%ID%"},
    {u"UID2", u"Otevřít stůl/pokoj/účet dle ID2", u"Otevření účtu s ID2=%ID%"},
    {u"UID2S", u"Otevřít stůl dle ID2", u"Otevření stolu s ID2=%ID%"},
    {u"UID2P", u"Otevřít pokoj dle ID2", u"Otevření pokoje s ID2=%ID%"},
    {u"UID2Z", u"Otevřít zákaznický účet dle ID2", u"Otevření zákaznického účtu s ID2=%ID%"},
    {u"U", u"Přihlásit obsluhu", u"Přihlášení obsluhy kódem %ID%"},
    {u"O", u"Odhlásit obsluhu", u"Odhlášení obsluhy"},
    {u"M", u"Spustit makro", u"Provedení makra ID macro_%ID%"},
    {u"R", u"Provést slevu", u"Provedení rabatu (slevy / přirážky) ID %ID%%REBADD%"},
    {u"UNI", u"Obsluha, sleva, makro nebo účet",
     u"Přihlášení, sleva, makro nebo otevření účtu kódem (ID2) %ID%"},
    {u"UNIP", u"Obsluha, sleva, makro, účet nebo PLU",
     u"Přihlášení, sleva, makro, PLU nebo otevření účtu kódem (ID2) %ID%"},
    {u"PAY", u"Provést platbu", u"Provedení platby ID %ID%%REBADD%"},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(cEANTypInfos) == eanTypPay + 1);

// Reader names and the sentinels used when a reader type gives none.
struct EanReaderDefaults
{
    QStringView start;
    QStringView end;
};
// The index is the reader number in "MSRn". Reader 0 has no defaults, so it works only if its
// table row supplies sentinels.
const std::array<EanReaderDefaults, cEANReaderCount> cEanReaderDefaults = {{
    {},
    {u"%B", u"^"},
    {u";", u"?"},
    {u"%", u"?"},
}};

bool eanStartsWithMSR(QStringView code)
{
    return code.startsWith(u"MSR", Qt::CaseInsensitive);
}

bool eanHasMaskChars(QStringView prefix)
{
    return prefix.contains(u'*') || prefix.contains(u'?') || prefix.contains(u'[');
}

// One leading sign is allowed, but a sign alone or an empty text is not an integer.
bool eanIsIntegerText(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.mid(1);
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// True for an empty text as well, so option "f" also refuses an empty code.
bool eanOnlyDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool eanHasDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Leading zeros removed while at least two characters remain.
QString eanWithoutLeadingZeros(QString text)
{
    qsizetype n = 0;
    while (n < text.size() - 1 && text[n] == u'0')
        ++n;
    return text.mid(n);
}

// The trimming of trimOpt and the zero removal of zeroOpt (trimmed again afterwards).
QString eanTrimAndStrip(QString text, QStringView opts, QStringView trimOpt, QStringView zeroOpt)
{
    // Trimming comes first because a leading blank would shield the zeros behind it: " 007" gives
    // "7". The second trim removes blanks that stood after the zeros, as in "00 12".
    const bool trim = detail::optionListHas(opts, trimOpt);
    if (trim)
        text = text.trimmed();
    if (detail::optionListHas(opts, zeroOpt))
        text = eanWithoutLeadingZeros(text);
    return trim ? text.trimmed() : text;
}

int eanReadInt(QStringView text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// "=" + a constant, or from (1-based after any "MSR" prefix; negative from the end) and count.
QString eanExtractPart(QStringView code, QStringView spec, int msrLen, bool restByDefault)
{
    if (spec.startsWith(u'='))
        return spec.mid(1).toString();
    const QStringView body = code.mid(std::min<qsizetype>(msrLen, code.size()));
    int from = eanReadInt(PieceGet(spec, u",", 1), 0);
    const QString countText = PieceGet(spec, u",", 2).trimmed();
    // Without a count the id takes the rest of the code and the value takes nothing. An empty
    // specification thus yields the whole code as id and no value.
    const qsizetype count = countText.isEmpty() ? (restByDefault ? -1 : 0)
                                                : eanReadInt(countText, restByDefault ? -1 : 0);
    // For "2812345678901", "3,5" starts at offset 2 and gives "12345", while "-4,3" starts at 13 -
    // 4 = 9 and gives "890". A negative start reaching before the front is moved to the first
    // character.
    qsizetype start = from > 0 ? from - 1 : from == 0 ? 0 : body.size() + from;
    if (start < 0)
        start = 0;
    if (start >= body.size())
        return {};
    return body.mid(start, count < 0 ? -1 : count).toString();
}

} // namespace

const TEANTypInfo &EANTypInfo(TEANTyp typ)
{
    return cEANTypInfos[typ];
}

// The search starts behind the undefined row, whose code is empty; empty and unknown codes both
// end as eanTypNone.
TEANTyp EANTypFromCode(QStringView code)
{
    for (int i = eanTypWeight3dec; i <= eanTypPay; ++i) {
        if (code.compare(cEANTypInfos[i].code, Qt::CaseInsensitive) == 0)
            return TEANTyp(i);
    }
    return eanTypNone;
}

TPLUEAN::TPLUEAN(ObjectRef aSender, bool aUseLocalTables) : TWObjectXMLLT(aSender, aUseLocalTables)
{
    fReloadDataType = rdtEAN;
    ReloadSet().InitReload(u"EAN", u"I001", {}, {});
}

// The cached index and id point into the rows being cleared, so they have to go with them.
void TPLUEAN::Clear()
{
    TWObjectXMLLT::Clear();
    fEANMainTypIndex = -1;
    fEANMainTYPI001ID.clear();
    fEANMainTypEnabled = false;
}

// Runs after each load, since the row positions may have changed. The first row with I008 equal to
// "*" becomes the main type. It is remembered even when disabled by "d", so FindEANType still
// keeps it out of the prefix search.
void TPLUEAN::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectXMLLT::InitDataAfter(fInitAfter, fInitAfterOpts);
    fEANMainTypIndex = -1;
    fEANMainTYPI001ID.clear();
    fEANMainTypEnabled = false;
    for (int i = 0; i < XCount(); ++i) {
        if (XGetFieldByIndex(i, u"I008", {}) == u"*") {
            fEANMainTypIndex = i;
            fEANMainTYPI001ID = XGet_ID_FromIndex(i);
            fEANMainTypEnabled = !HasOpt(i, u"d");
            return;
        }
    }
}

bool TPLUEAN::HasOpt(int index, QStringView opt) const
{
    return detail::optionListHas(XGetFieldByIndex(index, u"I005", {}), opt);
}

// "MSR" and the reader digit do not count towards the length: "MSR1123456" measures 6.
int TPLUEAN::GetCodeLenForTest(QStringView EANcode)
{
    return int(EANcode.size()) - (eanStartsWithMSR(EANcode) ? 4 : 0);
}

// A false result has two meanings: with fErrCode still OK the row just does not fit and the next
// may be tried, otherwise the code itself is faulty.
bool TPLUEAN::TestEANType(int index, QStringView code, int32_t &fErrCode) const
{
    fErrCode = cErrCodeOK;
    const QString opts = XGetFieldByIndex(index, u"I005", {});
    const QString copy =
        detail::optionListHas(opts, u"c") ? code.trimmed().toString() : code.toString();
    const bool with13 = detail::optionListHas(opts, u"3");
    const bool with8 = detail::optionListHas(opts, u"4");
    const QString lengths = XGetFieldByIndex(index, u"I004", {}).trimmed();
    // The trimmed copy is measured, so that blanks around a code do not refuse it.
    const int len = GetCodeLenForTest(copy);
    // The length conditions are alternatives: option "3" allows 13, "4" allows 8, and I004 adds a
    // single length or a range list. With none of them set, any length passes.
    if (with13 || with8 || !lengths.isEmpty()) {
        bool whole = false;
        const int single = lengths.toInt(&whole);
        const bool passes = (len == 13 && with13) || (len == 8 && with8) ||
                            (whole && len == single) ||
                            (!lengths.isEmpty() && IntInRangeList(len, lengths));
        if (!passes)
            return false;
    }
    // Only lengths 13 and 8 are verified; with option "1" a code of another length goes through
    // without a check digit test.
    if ((len == 13 || len == 8) && detail::optionListHas(opts, u"1") && !IsEANCheckDigitOK(copy)) {
        fErrCode = cErrEANCheckDigit;
        return false;
    }
    // Option "b" demands an integer, "e" refuses any digit, and "f" refuses a code made of digits
    // alone.
    const bool broken = (detail::optionListHas(opts, u"b") && !eanIsIntegerText(copy)) ||
                        (detail::optionListHas(opts, u"e") && eanHasDigit(copy)) ||
                        (detail::optionListHas(opts, u"f") && eanOnlyDigits(copy));
    if (!broken)
        return true;
    // Only the row with id "*" reports bad characters as an error; for other rows it is a plain
    // mismatch, and the search goes on.
    if (XGet_ID_FromIndex(index) == u"*")
        fErrCode = cErrEANBadChars;
    return false;
}

// Returns 1 with the row in index, 0 when the code is refused with fErrCode set, and -1 when no
// row takes it. The first fitting row wins, so a row "28" must stand before a row "2" to see codes
// beginning with 28, unless the tests of "2" refuse them.
int TPLUEAN::FindEANType(QStringView code, int &index, int &msrLen, int32_t &fErrCode) const
{
    fErrCode = cErrCodeOK;
    msrLen = eanStartsWithMSR(code) ? 4 : 0;
    for (int i = 0; i < XCount(); ++i) {
        if (i == fEANMainTypIndex || HasOpt(i, u"d"))
            continue;
        const QString prefix = XGetFieldByIndex(i, u"I008", {});
        // A plain prefix counts only with 1 to 4 characters, so a row with an empty or longer one
        // matches nothing. Prefixes with mask characters have no such limit.
        const bool matches = eanHasMaskChars(prefix)
                                 ? MatchesMaskText(code, prefix)
                                 : prefix.size() >= 1 && prefix.size() <= 4 &&
                                       code.startsWith(prefix, Qt::CaseInsensitive);
        if (!matches)
            continue;
        if (TestEANType(i, code, fErrCode)) {
            index = i;
            return 1;
        }
        // A wrong check digit ends the search, so that a misread code is not picked up by a later,
        // looser row.
        if (fErrCode == cErrEANCheckDigit || fErrCode == cErrEANValueCheckDigit)
            return 0;
    }
    // An error left by a row in the loop must not accompany the -1 result, which callers treat as
    // success.
    fErrCode = cErrCodeOK;
    if (fEANMainTypIndex < 0 || !fEANMainTypEnabled)
        return -1;
    // The main type takes every code whose check digit and characters are right.
    (void)TestEANType(fEANMainTypIndex, code, fErrCode);
    // Only the error code counts, not the result of the test: a length the main row does not list
    // leaves the code OK, and the row is still taken.
    if (fErrCode != cErrCodeOK)
        return 0;
    index = fEANMainTypIndex;
    return 1;
}

// EANcode is both input and output: the scanned code goes in and the id comes out. If no row takes
// the code, it stays as it is, with type eanTypNone and value 1, and the result is true. In that
// case eanopts is not written either.
bool TPLUEAN::ProcessPLUIDEx(QString &EANcode, QString &valstrcast2, long double &value,
                             TEANTyp &eantyp, int32_t &fErrCode, QString &eanopts) const
{
    value = 1;
    valstrcast2.clear();
    eantyp = eanTypNone;
    fErrCode = cErrCodeOK;
    int index = -1, msrLen = 0;
    const int found = FindEANType(EANcode, index, msrLen, fErrCode);
    if (found < 0)
        return true;
    if (found == 0)
        return false;
    eanopts = XGetFieldByIndex(index, u"I005", {});
    QString code = detail::optionListHas(eanopts, u"c") ? EANcode.trimmed() : EANcode;
    // The main type has no parts to cut out: the whole code is the id, the type stays eanTypNone
    // and the value 1.
    if (index != fEANMainTypIndex) {
        eantyp = EANTypFromCode(XGetFieldByIndex(index, u"I003", {}));
        QString id = eanExtractPart(code, XGetFieldByIndex(index, u"I006", {}), msrLen, true);
        QString val = eanExtractPart(code, XGetFieldByIndex(index, u"I007", {}), msrLen, false);
        // With "g" the value carries its own check digit in front, so it must have 5 or 6
        // characters. Once verified, that digit is cut off and 4 or 5 remain for the number.
        if (detail::optionListHas(eanopts, u"g") && !val.isEmpty()) {
            if ((val.size() != 5 && val.size() != 6) || !IsGS1PriceCheckDigitOK(val)) {
                fErrCode = cErrEANValueCheckDigit;
                return false;
            }
            val.remove(0, 1);
        }
        val = eanTrimAndStrip(val, eanopts, u"7", u"h");
        code = id;
        valstrcast2 = val;
        switch (eantyp) {
        case eanTypWeight3dec:
        case eanTypWeight2dec:
        case eanTypWeight1dec: {
            // Indexed by the distance from the first weight type, which requires the three enum
            // values to follow each other. "01234" gives 1.234, 12.34 or 123.4.
            const long double divisors[] = {1000, 100, 10};
            value = StrToFloatLooseDef(val, 0) / divisors[eantyp - eanTypWeight3dec];
            break;
        }
        case eanTypPrice:
        case eanTypPricex10:
        case eanTypPricex100: {
            // The price is read as a whole number, and text that is not one counts as 0. "01250"
            // gives 12.5, 125 or 1250, depending on the type.
            const long double divisors[] = {100, 10, 1};
            bool ok = false;
            const qlonglong whole = val.trimmed().toLongLong(&ok);
            value = (ok ? static_cast<long double>(whole) : 0) / divisors[eantyp - eanTypPrice];
            break;
        }
        default:
            // Replaces the preset 1 here as well, so after a success it remains only where the
            // main row or no row took the code.
            value = StrToFloatLooseDef(val, 0);
            break;
        }
    }
    EANcode = eanTrimAndStrip(code, eanopts, u"6", u"2");
    // An empty id is an error unless option "9" permits it. EANcode has already been overwritten
    // at this point.
    if (EANcode.isEmpty() && !detail::optionListHas(eanopts, u"9")) {
        fErrCode = cErrEANEmptyResult;
        return false;
    }
    return true;
}

bool TPLUEAN::ProcessPLUIDPLU(QString &EANcode, long double &value, TEANTyp &eantyp,
                              int32_t &fErrCode) const
{
    QString valstr, opts;
    return ProcessPLUIDEx(EANcode, valstr, value, eantyp, fErrCode, opts);
}

bool TPLUEAN::ProcessPLUIDALL(QString &EANcode, QString &valstrcast2, TEANTyp &eantyp,
                              int32_t &fErrCode) const
{
    long double value = 0;
    QString opts;
    return ProcessPLUIDEx(EANcode, valstrcast2, value, eantyp, fErrCode, opts);
}

// Keeps only the id; a weight or price contained in the code is dropped.
bool TPLUEAN::GetPLUIDFromPLUEANCcode(QString &EANcode, int32_t &fErrCode) const
{
    long double value = 0;
    TEANTyp typ = eanTypNone;
    return ProcessPLUIDPLU(EANcode, value, typ, fErrCode);
}

// At most one of the two overrides is filled, depending on the type. aCntInput is written only for
// weights, so the caller must set it beforehand.
bool TPLUEAN::ProcessPLUIDPLUUpdateData(QString &EANcode, QString &countoverride,
                                        QString &priceoverride, TEANTyp &eantyp, int32_t &fErrCode,
                                        TCntInputType &aCntInput) const
{
    countoverride.clear();
    priceoverride.clear();
    long double value = 0;
    const bool result = ProcessPLUIDPLU(EANcode, value, eantyp, fErrCode);
    switch (eantyp) {
    case eanTypWeight3dec:
    case eanTypWeight2dec:
    case eanTypWeight1dec: {
        QString count;
        // Keeps as many decimals as the type carries: 3, 2 or 1.
        FormatAmountDec(3 - (eantyp - eanTypWeight3dec), count, value);
        FormatNumberTextDec(count, 5, true, countoverride, 0);
        aCntInput = cipEAN;
        break;
    }
    case eanTypPrice:
    case eanTypPricex10:
    case eanTypPricex100:
        FormatAmount(priceoverride, value);
        break;
    default:
        break;
    }
    return result;
}

// Gives an empty id both when no row fits and when the code is refused, as the error is not passed
// on.
QString TPLUEAN::GetEANI001id(QStringView EANcode) const
{
    int index = -1, msrLen = 0;
    int32_t err = cErrCodeOK;
    return FindEANType(EANcode, index, msrLen, err) == 1 ? XGet_ID_FromIndex(index) : QString();
}

QString TPLUEAN::GetEANPar(QStringView eani001, QStringView fparid) const
{
    return XGetField(eani001, fparid, {});
}

int TPLUEAN::GetEANParI(QStringView eani001, QStringView fparid, int fDefValue) const
{
    return eanReadInt(GetEANPar(eani001, fparid), fDefValue);
}

// Tries the readers in ascending order, finding the row of each by looking up "MSRn" as if it had
// been scanned. On success msrean holds the built code, not the id extracted from it. After a
// false result it may still hold the last attempt.
bool TPLUEAN::ProcessMSRAndGetMSREAN(QStringView hidstr, QString &msrean) const
{
    msrean.clear();
    QString input = hidstr.toString();
    for (int n = 0; n < cEANReaderCount; ++n) {
        const QString reader = u"MSR"_s + QString::number(n);
        const QString id = GetEANI001id(reader);
        const int i = XGet_Index_FromID(id);
        if (id.isEmpty() || i < 0 || XGetFieldByIndex(i, u"I003", {}).isEmpty() || HasOpt(i, u"d"))
            continue;
        const QString opts = XGetFieldByIndex(i, u"I005", {});
        if (detail::optionListHas(opts, u"c"))
            input = input.trimmed();
        const QString sentinels = XGetFieldByIndex(i, u"I007", {});
        // I007 replaces both defaults at once: if only one sentinel is given there, the other is
        // empty and does not fall back to the default.
        const QString start = sentinels.isEmpty() ? cEanReaderDefaults[n].start.toString()
                                                  : DecodeEscText(PieceGet(sentinels, u",", 1));
        const QString end = sentinels.isEmpty() ? cEanReaderDefaults[n].end.toString()
                                                : DecodeEscText(PieceGet(sentinels, u",", 2));
        const bool oneEnough = detail::optionListHas(opts, u"8");
        // Both sentinels are required, or at least one with option "8". A row with neither is
        // skipped, since otherwise any typed text would pass as a card.
        if ((start.isEmpty() || end.isEmpty()) &&
            !(oneEnough && (!start.isEmpty() || !end.isEmpty())))
            continue;
        if (!start.isEmpty() && !input.startsWith(start, Qt::CaseInsensitive))
            continue;
        // For reader 1, "%B1234^NAME" gives from 2 and to 6, so data is "1234" and the code
        // becomes "MSR11234". Without an end sentinel the data runs to the end of the input.
        const qsizetype from = start.size();
        const qsizetype to =
            end.isEmpty() ? input.size() : input.indexOf(end, from, Qt::CaseInsensitive);
        if (to < 0)
            continue;
        const QString data = input.mid(from, to - from);
        if (data.isEmpty() && !detail::optionListHas(opts, u"9"))
            continue;
        msrean = reader + data;
        // Works on a copy so that msrean keeps the full code. If processing refuses it, the next
        // reader gets its turn.
        QString code = msrean, valstr, eanopts;
        long double value = 0;
        TEANTyp typ = eanTypNone;
        int32_t err = cErrCodeOK;
        if (ProcessPLUIDEx(code, valstr, value, typ, err, eanopts))
            return true;
    }
    return false;
}

// Offers a reader kind only if some enabled login row exists for it: a prefix beginning with "MSR"
// yields the MSR entry, any other the standard one.
void TPLUEAN::FillUserHWReaders(TStringListQZ &strings) const
{
    for (int i = 0; i < XCount(); ++i) {
        if (HasOpt(i, u"d") || EANTypFromCode(XGetFieldByIndex(i, u"I003", {})) != eanTypLogin)
            continue;
        if (XGetFieldByIndex(i, u"I008", {}).startsWith(u"MSR"))
            strings.SetValue(u"MSR"_s, u"Čtečka s emul. kláv MSR"_s);
        else
            strings.SetValue(u"STD"_s, u"Čtečka s emul. kláv."_s);
    }
}
