// The VAT rates (TAX): the rates by row, the default tax, the zero-rate taxes and those whose
// zero lines are not printed, and the tax names and symbols by tax number for receipts.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QList>
#include <QString>
#include <QStringView>

class TWTax : public TWObjectXMLLT
{
public:
    explicit TWTax(ObjectRef aSender);

    // By row index; ten built-in rates after Clear.
    QList<long double> Taxes;

    int DefaultTaxIndex() const { return FDefaultTaxIndex; }
    const QString &DefaultTaxID() const { return FDefaultTaxID; }
    const QString &ZeroTaxIDs() const { return FZeroTaxIDs; }
    const QString &TaxNoPrintZeroIDs() const { return FTaxNoPrintZeroIDs; }
    // Piece n (from 1, separator 0x1E) belongs to the tax number n.
    const QString &DPHNamesSep() const { return FDPHNamesSep; }
    const QString &DPHSymbolsSep() const { return FDPHSymbolsSep; }

    // An unknown tax gives the default tax's rate, 0 without one.
    long double GetTaxValue(QStringView taxid) const;
    long double PriceAddTax(long double pricenotax, QStringView taxid) const;
    bool CheckTaxOption(QStringView opt, QStringView taxid) const;
    bool CheckTaxOptionByIndex(QStringView opt, int index) const;

    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;
    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;

private:
    long double taxRateAt(int index) const;

    int FDefaultTaxIndex = -1;
    QString FDefaultTaxID;
    QString FZeroTaxIDs;
    QString FTaxNoPrintZeroIDs;
    QString FDPHNamesSep;
    QString FDPHSymbolsSep;
};
