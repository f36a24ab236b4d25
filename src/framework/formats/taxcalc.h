// VAT parts of amounts, with the process-wide VAT settings that the global configuration fills
// after each load.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Rounding modes of RoundByMode: 0 none, 1 half up, 2 banker's, 3 toward zero, 4 away.
uint8_t TaxAmountRoundMode(); // amounts (ROUNDTYPE / TAX), default 1
void SetTaxAmountRoundMode(uint8_t mode);
uint8_t TaxCoefRoundMode(); // coefficient (ROUNDTYPE / TAXKOEF), default 1
void SetTaxCoefRoundMode(uint8_t mode);
// Under compatibility code "6a1": the coefficient is not rounded and not used for the tax.
bool TaxCoefUnrounded();
void SetTaxCoefUnrounded(bool value);
// Bit i: the i-th of "rntt", "nopt", "tuc4", "rnet", "dadn", "daes" (bit 2: use the coefficient).
uint8_t TaxOptionBits();
void SetTaxOptionBits(uint8_t bits);
uint8_t OptionBitsFromList(QStringView list);

// rate / (rate + 100), rounded to 4 decimals unless the coefficient is unrounded; 0 for a
// rate <= 0.
long double TaxPartCoef(long double rate);
// The tax in a gross amount, rounded to 2 decimals.
long double TaxFromGross(bool useCoef, long double rate, long double amount);
long double TaxFromGrossCfg(long double rate, long double amount);
long double TaxFromNet(long double rate, long double amount);
// "EI" net to gross, "IE" gross to net, "IEM" gross to net unrounded, "ET" tax of a net
// amount, "IT" tax of a gross amount (any case); other modes give the amount.
long double TaxConvert(QStringView mode, long double rate, long double amount);
// FMTTAX: modeAndDecimals is "mode,decimals" (decimals default 2); with check a value that
// is no number, and any result that is no finite number, gives the fallback.
QString FormatTaxText(QStringView value, QStringView rateText, QStringView modeAndDecimals,
                      QStringView fallback, QStringView decSep, bool check);
