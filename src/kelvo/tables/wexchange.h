// The foreign currencies of the POS database, the EXCH table: exchange rates (a home amount
// for a quantity of foreign units), conversions both ways, descriptions, and rate updates
// written to EXCH and its copy CXEXCH.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

enum TExConvDir { ecdToHome, ecdToForeign };

class TWExchange : public TWObjectXML
{
public:
    explicit TWExchange(ObjectRef aSender);

    // Home amount of one foreign unit; 1 for an unknown currency or a rate that cannot be used.
    long double GetExKurz(QStringView idCurr) const;
    // False (kurz 1, logged) for a quantity or rate of 0.
    [[nodiscard]] bool TryGetExKurz(QStringView idCurr, long double &kurz) const;
    // The converted amount; False and the amount unchanged when the rate cannot be used.
    [[nodiscard]] bool TryExConvert(long double amount, QStringView idCurr, TExConvDir dir,
                                    long double &result) const;
    // Foreign amount to home amount.
    long double GetExPrice(long double fExchPrice, QStringView idCurr) const;
    QString GetExPrice(QStringView fExchPrice, QStringView idCurr) const;
    // Home amount to foreign amount.
    long double GetExPriceRE(long double fPrice, QStringView idCurr) const;
    QString GetExPriceR(long double fPrice, QStringView idCurr) const;
    QString GetExPriceR(QStringView fPrice, QStringView idCurr) const;

    QString GetExchangeRec(QStringView idCurr) const;
    QString GetCurrDescription(QStringView idCurr) const;
    QString GetCurrDescriptionComplet(QStringView idCurr) const;
    QString GetExDescription(QStringView idCurr) const;
    QString GetCurrSuffix(QStringView idCurr, QStringView def) const;

    // Writes the rate to EXCH and CXEXCH and reloads the currency's row.
    bool SetExchange(QStringView idCurr, long double fkurz, long double fkoef);
    // The script of SetExchange.
    static QString SetExchangeSQL(QStringView idCurr, long double fkurz, long double fkoef);
};
