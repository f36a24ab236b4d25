// The payment kinds (PAY) and the cash-register movement kinds (CASH): descriptions, options,
// the home-currency cash payment, change, cash-back and credit rules, and the units a payment
// kind may be used on. The payment table fills the payment captions after each load.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

class TFIDUBase;

// The rows live in the base class; this class adds the reading of their fields and two caches.
// Code that changes rows in a new way must also reach refreshCaches or Clear, or the caches go
// stale.
class TWPay : public TWObjectXMLLT
{
public:
    explicit TWPay(ObjectRef aSender);

    QString GetDescr(QStringView payid, QStringView fDef) const;
    QString GetDescrAndID(QStringView payid) const;
    QString GetOpt(QStringView payid) const;
    QString GetPayTerminalPar(QStringView payid) const;
    // True as soon as the terminal parameter in I011 is not empty; its content is not examined.
    bool IsPayTerminalPay(QStringView payid) const;

    bool IsRound(QStringView payid) const;
    bool IsExact(QStringView payid) const;
    bool IsCreditableRA(QStringView payid) const;
    bool IsCreditablePO(QStringView payid) const;
    bool IsNoEETPay(QStringView payid) const;
    bool IsEETNaslCerp(QStringView payid) const;

    // Lines id + NameValueSep + description joined by CR LF; cached per separator.
    QString GetDescrAll(QStringView NameValueSep, bool fForceCreate);
    // The first all-digit identifier, "0" when none.
    QString GetHotovostPayID();
    QString GetOpossitePayID(QStringView fForPayID, QStringView fDefPayID) const;
    // Not const, because looking up the default may fill the cash payment cache.
    QString GetBackPayID(QStringView fForPayID);
    QString GetCashBackOutPayID(QStringView fForPayID);
    // eMinPay is read from I003 and aMaxCashBack from I004, with 0 as the default for both.
    bool GetCashBackInfo(QStringView fForPayID, QString &OutPayID, long double &eMinPay,
                         long double &aMaxCashBack);
    // MaxPayAmount holds fDef after false, so it has a defined value whatever the result.
    bool GetMaxPayAmount(QStringView payid, long double PayCash, long double &MaxPayAmount,
                         long double fDef) const;
    bool GetCreditAddAmount(QStringView payid, long double PayCash, long double &CreditAmount,
                            long double fDef) const;
    QString GetFirstCreditCashInID() const;
    QString GetFirstCreditCashOutID() const;

    // The unit is only borrowed for the call, and null means allowed.
    bool IsOnFIDUAllowed(QStringView payid, const TFIDUBase *ffidu) const;
    bool IsOnFIDUAllowed(QStringView payid, const QString &ffidu) const;
    QString FmtInputPricePayID(QStringView num, QStringView payid, bool fmtAsPriceOut,
                               QStringView exchid) const;

    void Clear() override;
    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;

protected:
    void DoAfterUpdate(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;

private:
    void refreshCaches();
    bool payAmountLimit(QStringView payid, QStringView field, QStringView percentOpt,
                        bool roundToCents, long double PayCash, long double &Amount,
                        long double fDef) const;

    QString fDescrAll;
    // The separator fDescrAll was built with. Only one list is kept, so callers that alternate
    // separators rebuild it each time.
    QString fDescrAllSep;
    // Tells a list built from an empty table, which is empty too, from one not built yet.
    bool fDescrAllBuilt = false;
    // Empty means not searched yet; after a search it holds an id or the fallback 0.
    QString fHotovostPayID;
};

// Holds no state of its own and so needs no Clear or update hook: the answers are read from the
// inherited rows at each call.
class TWCash : public TWObjectXMLLT
{
public:
    explicit TWCash(ObjectRef aSender);

    QString GetDescr(QStringView id, QStringView fDef) const;
    QString GetOpt(QStringView id) const;
    QString GetPayID(QStringView id) const;
    QString GetPayIDByIndex(int index) const;
    QString GetPayExchID(QStringView id) const;
    bool IsCashOut(QStringView id) const;
    QString GetFirstCashOutID(bool fForUnit) const;
    QString GetFirstCashInID(bool fForUnit) const;
};
