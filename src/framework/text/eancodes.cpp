#include "eancodes.h"

#include "framework/text/charclasses.h"
#include "framework/text/formatbase.h"
#include "platform/rtlstrings.h"

namespace {

// (10 - sum mod 10) mod 10 over the digits before the last, weighted 3, 1, 3, ... from the
// right.
int eanCheckDigit(QStringView digits)
{
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 2; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10;
}

// The GS1 price weightings: the product's units digit (3), units plus tens (5+), units minus
// tens (2-, 5-), all modulo 10.
int weightTimes3(int d)
{
    return d * 3 % 10;
}
int weightPlus(int factor, int d)
{
    const int p = d * factor;
    return (p % 10 + p / 10) % 10;
}
int weightMinus(int factor, int d)
{
    const int p = d * factor;
    return (p % 10 - p / 10 + 10) % 10;
}

} // namespace

bool IsEANCheckDigitOK(QStringView Text)
{
    if ((Text.size() != 8 && Text.size() != 13) || !IsDigitsText(Text))
        return false;
    return Text.back().unicode() - u'0' == eanCheckDigit(Text);
}

bool NormEANCode(QString &Code, bool FixCheckDigit, bool Force13, bool AllowShort)
{
    QStringView digits = TrimView(Code);
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    uint64_t value = 0;
    if (!TryDigitsToUInt64(digits, value))
        return false;
    QString form = QString::number(value);
    if (!Force13 && (form.size() == 8 || (form.size() < 8 && AllowShort))) {
        form = form.rightJustified(8, u'0');
        if (FixCheckDigit)
            form.back() = QChar(u'0' + eanCheckDigit(form));
        Code = form;
        return true;
    }
    if (form.size() > 13)
        return false;
    const bool had13 = form.size() == 13;
    form = form.rightJustified(13, u'0');
    if (FixCheckDigit && had13)
        form.back() = QChar(u'0' + eanCheckDigit(form));
    Code = form;
    return true;
}

bool IsGS1PriceCheckDigitOK(QStringView Text)
{
    if ((Text.size() != 5 && Text.size() != 6) || !IsDigitsText(Text))
        return false;
    int d[6] = {};
    for (qsizetype i = 0; i < Text.size(); ++i)
        d[i] = Text[i].unicode() - u'0';
    if (Text.size() == 5) {
        // 2-, 2-, 3, 5-; the check digit is the units digit of the sum times 3.
        const int sum =
            weightMinus(2, d[1]) + weightMinus(2, d[2]) + weightTimes3(d[3]) + weightMinus(5, d[4]);
        return d[0] == sum * 3 % 10;
    }
    // 5+, 2-, 5-, 5+, 2-; the check digit is the digit whose 5- weighting gives the difference
    // of the sum to the next multiple of ten.
    const int sum = weightPlus(5, d[1]) + weightMinus(2, d[2]) + weightMinus(5, d[3]) +
                    weightPlus(5, d[4]) + weightMinus(2, d[5]);
    return weightMinus(5, d[0]) == (10 - sum % 10) % 10;
}
