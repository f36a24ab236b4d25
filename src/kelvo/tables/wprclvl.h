// The price levels of the POS database, the PRCLVL table: how the price of each level above
// the product's own (level 1) is derived, and a product's price at a level.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

class TWPrcLvl : public TWObjectXML
{
public:
    explicit TWPrcLvl(ObjectRef aSender);

    QString XGetIx(int fPriceLevelIndex) const;
    bool XExistIx(int fPriceLevelIndex) const;
    QString GetOpt(int fPriceLevelIndex) const;
    // "1" and every level of the table, comma-separated.
    QString GetActualPriceLevels() const;
    // fI006: the product's stored prices of levels 2 and up, "#"-separated; fPLURebDepStr its
    // rebate departments.
    long double GetPriceFromPriceLevel(long double fI005Price, QStringView fI006,
                                       int fPriceLevelIndex, QStringView fPLURebDepStr) const;

private:
    bool LevelApplies(int level, QStringView rebdeps) const;
    long double PriceForLevel(int &counter, QStringView stored, QStringView rebdeps, int level,
                              long double base) const;
};
