/*
 * Works out the tax part of net and gross amounts and formats converted amounts as text. The
 * settings are process-wide atomics read during each calculation, so a change takes effect without
 * a restart. FormatTaxText parses its texts and passes them to TaxConvert, which picks the net or
 * the gross path; the gross path uses either a coefficient or a division.
 */
#include "framework/formats/taxcalc.h"

#include "framework/formats/numberformat.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<uint8_t> gAmountRoundMode{1};
std::atomic<uint8_t> gCoefRoundMode{1};
std::atomic<bool> gCoefUnrounded{false};
std::atomic<uint8_t> gOptionBits{0};

// Must equal the bit that OptionBitsFromList gives its third name, 1 << 2.
constexpr uint8_t kUseCoefBit = 4; // "tuc4"

} // namespace

uint8_t TaxAmountRoundMode()
{
    return gAmountRoundMode;
}

void SetTaxAmountRoundMode(uint8_t mode)
{
    gAmountRoundMode = mode;
}

uint8_t TaxCoefRoundMode()
{
    return gCoefRoundMode;
}

void SetTaxCoefRoundMode(uint8_t mode)
{
    gCoefRoundMode = mode;
}

bool TaxCoefUnrounded()
{
    return gCoefUnrounded;
}

void SetTaxCoefUnrounded(bool value)
{
    gCoefUnrounded = value;
}

uint8_t TaxOptionBits()
{
    return gOptionBits;
}

void SetTaxOptionBits(uint8_t bits)
{
    gOptionBits = bits;
}

uint8_t OptionBitsFromList(QStringView list)
{
    // The position fixes the bit, so the order must not change: a list with tuc4 and daes gives 4
    // + 32 = 36.
    static const QStringView names[] = {u"rntt", u"nopt", u"tuc4", u"rnet", u"dadn", u"daes"};
    uint8_t bits = 0;
    for (int i = 0; i < int(std::size(names)); ++i)
        if (ItemInSepList(names[i], list))
            bits |= uint8_t(1u << i);
    return bits;
}

long double TaxPartCoef(long double rate)
{
    if (rate <= 0)
        return 0;
    // Rate 21 gives 21 / 121 = 0.17355..., which mode 1 rounds to 0.1736.
    const long double coef = rate / (rate + 100);
    return TaxCoefUnrounded() ? coef : RoundByMode(TaxCoefRoundMode(), -4, coef);
}

long double TaxFromGross(bool useCoef, long double rate, long double amount)
{
    long double tax = 0;
    // The two ways can differ: 1000 at rate 21 gives 1000 * 0.1736 = 173.60 here, but 1000 - 1000
    // / 1.21 = 173.55 by division.
    if (useCoef)
        tax = amount * TaxPartCoef(rate);
    else if (rate > 0)
        tax = amount - amount / ((rate + 100) / 100);
    return RoundByMode(TaxAmountRoundMode(), -2, tax);
}

long double TaxFromGrossCfg(long double rate, long double amount)
{
    const bool useCoef =
        CompatSwitch(cc_6a1) ? !TaxCoefUnrounded() : (TaxOptionBits() & kUseCoefBit) != 0;
    return TaxFromGross(useCoef, rate, amount);
}

long double TaxFromNet(long double rate, long double amount)
{
    return RoundByMode(TaxAmountRoundMode(), -2, amount * rate / 100);
}

long double TaxConvert(QStringView mode, long double rate, long double amount)
{
    if (SameText(mode, u"EI"))
        return amount + TaxFromNet(rate, amount);
    // Subtracts the rounded tax, so that net and tax add up to the gross amount; IEM divides
    // directly and keeps its decimals.
    if (SameText(mode, u"IE"))
        return amount - TaxFromGrossCfg(rate, amount);
    if (SameText(mode, u"IEM"))
        return amount / (rate + 100) * 100;
    if (SameText(mode, u"ET"))
        return TaxFromNet(rate, amount);
    if (SameText(mode, u"IT"))
        return TaxFromGrossCfg(rate, amount);
    return amount;
}

QString FormatTaxText(QStringView value, QStringView rateText, QStringView modeAndDecimals,
                      QStringView fallback, QStringView decSep, bool check)
{
    long double amount = 0;
    if (!TryStrToFloatLoose(value, amount)) {
        if (check)
            return fallback.toString();
        // Without check an unreadable value counts as 0.
        amount = 0;
    }
    const QString mode = PieceGet(modeAndDecimals, u",", 1);
    const int decimals = PieceInt(modeAndDecimals, u",", 2, 2);
    const long double result = TaxConvert(mode, StrToFloatLoose(rateText), amount);
    // A rate of -100 divides by zero in IEM.
    if (!std::isfinite(result))
        return fallback.toString();
    QString out;
    FormatFloatSep(decSep, decimals, 0, out, 1, result);
    return out;
}
