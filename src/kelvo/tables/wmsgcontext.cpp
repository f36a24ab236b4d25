/*
 * Keeps one process-wide map of context texts, from id to text. The map is created at first use
 * with empty texts, apart from those the printing code needs. InitCTXT then fills the general ids
 * and InitPayCTXT the payment ids, both by asking a lookup passed in by the caller and offering
 * the built-in text as default. CtxtText reads the map, so its answer depends on which of the two
 * has run before.
 */
#include "kelvo/tables/wmsgcontext.h"

#include <QHash>

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// Plain pointers to literals let the tables be compile-time constants; a QString is built from
// them at each use.
struct TCtxtDef
{
    const char16_t *id;
    // Reaches the map through InitCTXT or InitPayCTXT, where the lookup may prefer another text;
    // startValues uses it directly for the ids in kPrintingIds.
    const char16_t *def;
    bool message; // looked up as a joined message, else as message data
};

// The general texts in their fill order; identifiers without a default start and stay empty
// until a message supplies them.
constexpr TCtxtDef kGeneral[] = {
    {u"ctxt_Wstat_Obrat", u"", false},
    {u"ctxt_Wstat_STORNO", u"", false},
    {u"ctxt_Wstat_REFUND", u"", false},
    {u"ctxt_Wstat_REFUND2", u"", false},
    {u"ctxt_Wstat_REFUNDAuto", u"", false},
    {u"ctxt_Wstat_REOPENUNIT", u"", false},
    {u"ctxt_Wstat_REFUNDUNIT", u"", false},
    {u"ctxt_Wstat_DeleteUNIT", u"", false},
    {u"prnCopyText", u"!!!KOPIE  ÚČTU NEPLATIT!!!", true},
    {u"prnCopyTextEx", u"---Tisk z konfigurátoru---", true},
    {u"STATCLEARED", u"Zpráva vynulována", true},
    {u"STATNOTCLEARED", u"Chyba tisku, zpráva nevynulována", true},
    {u"PRNSEPLINE", u"_", false},
    {u"PRNSEPLINESECT", u"=", false},
    {u"ctxtDomaciMenaG", u"Kč", false},
    {u"ctxtDomaciMenaD", u" Kč", false},
    {u"ctxtDIRECT", u"Přímý prodej", false},
    {u"ctxtSTORNO", u"", false},
    {u"ctxtREFUND", u"Refundace", false},
    {u"ctxtREFUND2", u"Reklamace", false},
    {u"ctxtREFUNDU", u"", false},
    {u"ctxtSUMA", u"", false},
    {u"ctxtAddStore", u"Skladový pohyb", false},
    {u"ctxtAddStoreTxt", u"", false},
    {u"ctxtSubStoreTxt", u"", false},
    {u"ctxtSetStore", u"", false},
    {u"ctxtImpStore", u"", false},
    {u"ctxtInvStore", u"", false},
    {u"ctxtProStore", u"", false},
    {u"ctxtStock", u"", false},
    {u"ctxtUnitTypeS", u"Stůl č.", false},
    {u"ctxtUnitTypeP", u"Pokoj č.", false},
    {u"ctxtUnitTypeZ", u"Zákazník č.", false},
    {u"ctxt_WStat_SumPrefix", u"", false},
    {u"ctxt_PrijatoMena", u"", false},
    {u"ctxt_Mena", u"", false},
    {u"ctxt_PrevKurz", u"", false},
    {u"ctxt_Prevod", u"", false},
    {u"ctxt_Zustatek", u"", false},
    {u"ctxt_StoreSet", u"", false},
    {u"ctxt_StorePrij", u"", false},
    {u"ctxt_StoreVyd", u"", false},
    {u"ctxt_StoreVyroba", u"", false},
    {u"ctxt_StockSet", u"", false},
    {u"ctxtHalfChar", u"%#halfcntkoef*%", false},
    {u"ctxt_Prijato", u"", false},
    {u"ctxtOrderWork", u"", false},
    {u"ctxtInvoicePrint", u"", false},
    {u"ctxtHOLD", u"HOLD", false},
    {u"ctxtUnitPart", u"rozúčtování", false},
    {u"ctxtUnitBadID", u"chybný účet", false},
    {u"ctxtCrdSet", u"", false},
    {u"ctxtCrdBonusPay", u"", false},
    {u"ctxtCrdBonusItem", u"", false},
    {u"ctxtCrdRebate", u"", false},
    {u"ctxtCrdOther", u"", false},
    {u"ctxtCrdPays", u"", false},
    {u"ctxtCrdOld", u"", false},
    {u"ctxtCrdCredit", u"", false},
    {u"ctxtCrdOldSub", u"(původní stav %I017*#$$FMTPRICE%)", false},
    {u"ctxt_PLUScaleMJ", u"", false},
    {u"ctxt_PLUManCntPrefix", u"", false},
    {u"ctxt_PLUEANCntPrefix", u"", false},
    {u"ctxt_TareInfoDSPI", u"", false},
    {u"ctxt_PLUNettoPrefix", u"", false},
    {u"ctxt_DoplatitRound", u"", false},
    {u"ctxtEETFormat", u"<fb>%EETINFO%</fb><linesep/>", false},
    {u"ctxtEETModeNormal", u"", false},
    {u"ctxtEETModeEasy", u"", false},
    {u"ctxtEETMode", u"", false},
    {u"ctxtEETDICPopl", u"", false},
    {u"ctxtEETDICPover", u"", false},
    {u"ctxtEETPlaceInfo", u"Provozovna/pokl./poř.č.účtu: %EETPLACEID*-%/%EETPOSID*-%/%EETBONNR*-%",
     false},
    {u"ctxtEETBKP", u"", false},
    {u"ctxtEETPKP", u"", false},
    {u"ctxtEETFIK", u"", false},
    {u"ctxtEETQRCODE", u"", false},
    {u"BONNUMBERUNIFMT", u"%FIDA%%EETIDABONSEP%%BONNUMBER%", false},
    {u"ESCQrCodeTemplate",
     u"\\#029\\#040\\#107\\#004\\#000\\#049\\#065\\#050\\#000\\#029\\#040\\#107\\#003\\#000\\#049"
     u"\\#067%SIZE%\\#029\\#040\\#107\\#003\\#000\\#049\\#069\\#051\\#029\\#040\\#107%LEN%\\#049"
     u"\\#080\\#048%DATA%\\#029\\#040\\#107\\#003\\#000\\#049\\#081\\#048",
     false},
    {u"ESCEANTemplate",
     u"\\#029\\#102\\#000\\#029\\#119\\#003\\#029\\#104\\#080\\#029\\#072\\#002\\#029\\#107"
     u"%EANTYPE%%LEN%%DATA%",
     false},
    {u"ctxtDPHName", u"", false},
    {u"ctxtDPHBase", u"", false},
    {u"ctxtDPHTax", u"", false},
    {u"ctxtDPHIncl", u"", false},
    {u"ctxtDPHSym", u"", false},
    {u"ctxtDPHRekapHeader", u"<linesep/>", false},
    {u"ctxtDPHRekapFooter", u"<linesep/>", false},
};

// Adding or removing an entry stops the build until this number is changed with it.
static_assert(std::size(kGeneral) == 87);

// Separate from kGeneral because InitPayCTXT fills these through a lookup of its own. Both tables
// share one map, so an id must not appear in both.
constexpr TCtxtDef kPay[] = {
    {u"_SUMA", u"Placeno", false},      {u"_ACC", u"Součet", false},
    {u"_BACK", u"Vrátit", false},       {u"_ROUND", u"Zaokrouhlení", false},
    {u"_OVER", u"Přeplatek", false},    {u"_OFF", u"Doplatit", false},
    {u"_CASHBACK", u"CashBack", false},
};

static_assert(std::size(kPay) == 7);

// The printing code's texts hold their defaults from the start.
constexpr const char16_t *kPrintingIds[] = {u"PRNSEPLINE", u"PRNSEPLINESECT", u"ESCQrCodeTemplate",
                                            u"ESCEANTemplate"};

// Works in two steps: each known id gets an empty text, then the ids in kPrintingIds get their
// defaults. PRNSEPLINE therefore starts as "_", while ctxtREFUND starts empty although it has a
// default.
QHash<QString, QString> startValues()
{
    QHash<QString, QString> values;
    for (const TCtxtDef &d : kGeneral)
        values.insert(QString::fromUtf16(d.id), QString());
    for (const TCtxtDef &d : kPay)
        values.insert(QString::fromUtf16(d.id), QString());
    for (const TCtxtDef &d : kGeneral) {
        for (const char16_t *p : kPrintingIds) {
            // The views compare the characters; comparing the bare pointers would compare
            // addresses.
            if (QStringView(d.id) == QStringView(p))
                values.insert(QString::fromUtf16(d.id), QString::fromUtf16(d.def));
        }
    }
    return values;
}

QHash<QString, QString> &values()
{
    // Built at the first call, so code that runs during static initialisation can already use it.
    // The map has no lock: filling it while another thread reads needs synchronisation by the
    // callers.
    static QHash<QString, QString> v = startValues();
    return v;
}

} // namespace

// Without a callback the default is the answer; with one, the callback alone decides and may
// return an empty text.
QString GetCtxtText(const QString &id, const QString &def, const TCtxtLookup &callback)
{
    return callback ? callback(id, def) : def;
}

// Overwrites the general texts on each call and leaves the payment texts alone. A lookup may
// itself read CtxtText, as messages with SYS$ names do; it then sees new texts for ids earlier in
// kGeneral and the previous ones for later ids, so the order of the table matters.
void InitCTXT(const TCtxtLookup &dataLookup, const TCtxtLookup &msgLookup)
{
    for (const TCtxtDef &d : kGeneral) {
        const QString id = QString::fromUtf16(d.id);
        values()[id] =
            GetCtxtText(id, QString::fromUtf16(d.def), d.message ? msgLookup : dataLookup);
    }
}

// Takes a single lookup and does not read the message flag, which is false throughout kPay.
void InitPayCTXT(const TCtxtLookup &payLookup)
{
    for (const TCtxtDef &d : kPay) {
        const QString id = QString::fromUtf16(d.id);
        values()[id] = GetCtxtText(id, QString::fromUtf16(d.def), payLookup);
    }
}

// An unknown id gives an empty string, the same as a known id not yet filled. Case counts:
// "ctxtAddStore" is found, "ctxtADDSTORE" is not.
QString CtxtText(QStringView id)
{
    return values().value(id.toString());
}

// Drops what both fill functions stored, so InitCTXT and InitPayCTXT have to run again before the
// texts are complete.
void ResetCtxtTexts()
{
    values() = startValues();
}
