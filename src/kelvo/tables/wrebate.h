// The rebates and surcharges (REB): a percentage or an amount, a discount or a surcharge, for
// items, for the sum or both, by hand or automatic; what a rebate is worth for a sum and how it
// reads on a receipt.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

enum TRebateType { garManual, garAutoPay, garAutoItem, garPayRebate };

class TWRebate : public TWObjectXMLLT
{
public:
    explicit TWRebate(ObjectRef aSender);

    QString GetRebName(QStringView rebid, QStringView fDef) const;
    QString GetRebOptions(QStringView rebid) const;
    QString GetRebOptionsByIndex(int ix) const;
    QString GetRebRebDep(QStringView rebid) const;
    bool CheckOptionReb(QStringView opt, QStringView rebid) const;

    bool IsRebateForItem(QStringView rebid) const;
    bool IsRebateForSuma(QStringView rebid) const;
    bool IsProc(QStringView rebid) const;
    bool IsNegative(QStringView rebid) const;
    bool IsCreditRebate(QStringView rebid) const;
    bool IsRebateForItemOnly(QStringView rebid) const;
    bool IsRebateForSumaOnly(QStringView rebid) const;
    bool IsRebateAutomatic(QStringView rebid) const;

    // The identifiers of the automatic kind joined by 0x1E.
    QString GetAutoRebates(TRebateType fRebateType) const;

    long double GetRebValueWithSign(QStringView rebid, long double fDefault) const;
    long double GetRebValueWithSign(int index, long double fDefault) const;
    long double GetRebValueForSuma(QStringView rebid, long double fGetForSuma,
                                   long double fDefault) const;
    long double GetRebValueForSuma(int index, long double fGetForSuma, long double fDefault) const;
    long double GetRebValueForBonus(QStringView rebid, long double fDefault,
                                    long double fDefaultByProc) const;
    // PRebValOverride, when given, replaces the stored value.
    QString GetRebValueFullStr(QStringView rebid, const long double *PRebValOverride) const;
    QString GetRebInfoText(QStringView rebid, const long double *PRebValOverride) const;

private:
    int rebIndexOf(QStringView rebid) const;
    bool rebOption(QStringView opt, int index) const;
    long double rebSignedValue(int index, long double fDefault,
                               const long double *PRebValOverride) const;
};
