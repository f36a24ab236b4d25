// The platform's formatting engine: Format with its "%" placeholders, FormatFloat with its
// digit masks, FloatToStrF and FloatToStr, and the reading of float texts. Numbers are turned
// into decimal digits once (FloatToDecimal) and rounded half away from zero on those digits,
// never by printf; the Linux locale is never consulted.
#pragma once

#include "platform/formatsettings.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The process-wide display settings (Czech: decimal ",", thousands U+00A0 by default). Filled
// at start-up by the framework; read by every routine that is given no settings of its own.
TFormatSettings &FormatSettings();

// One argument of Format, built implicitly from the value (the platform's array of const).
class FormatArg
{
public:
    enum class Kind : uint8_t { Integer, Int64, UInt64, Extended, String, Char, Pointer, Boolean };

    FormatArg(int v) : m_kind(Kind::Integer), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Int64), m_int(v) {}
    FormatArg(long long v) : m_kind(Kind::Int64), m_int(v) {}
    // A 32-bit unsigned value goes as a 64-bit integer, as the platform passes Cardinal.
    FormatArg(unsigned v) : m_kind(Kind::Int64), m_int(int64_t(v)) {}
    FormatArg(unsigned long v) : m_kind(Kind::UInt64), m_int(int64_t(v)) {}
    FormatArg(unsigned long long v) : m_kind(Kind::UInt64), m_int(int64_t(v)) {}
    FormatArg(float v) : m_kind(Kind::Extended), m_float(v) {}
    FormatArg(double v) : m_kind(Kind::Extended), m_float(v) {}
    FormatArg(long double v) : m_kind(Kind::Extended), m_float(v) {}
    FormatArg(bool v) : m_kind(Kind::Boolean), m_int(v ? 1 : 0) {}
    FormatArg(QChar v) : m_kind(Kind::Char), m_int(v.unicode()) {}
    FormatArg(char16_t v) : m_kind(Kind::Char), m_int(v) {}
    FormatArg(const QString &v) : m_kind(Kind::String), m_text(v) {}
    FormatArg(QStringView v) : m_kind(Kind::String), m_text(v.toString()) {}
    FormatArg(const char16_t *v) : m_kind(Kind::String), m_text(QStringView(v).toString()) {}
    // 8-bit texts are taken as ANSI.
    FormatArg(const QByteArray &v);
    FormatArg(const void *v) : m_kind(Kind::Pointer), m_int(int64_t(reinterpret_cast<uintptr_t>(v)))
    {}
    FormatArg(std::nullptr_t) : m_kind(Kind::Pointer), m_int(0) {}
    FormatArg(const char *) = delete; // say whether the bytes are ANSI (QByteArray) or text

    Kind kind() const { return m_kind; }
    int64_t intValue() const { return m_int; }
    long double floatValue() const { return m_float; }
    const QString &textValue() const { return m_text; }

private:
    Kind m_kind;
    int64_t m_int = 0;
    long double m_float = 0;
    QString m_text;
};

// A view of the arguments of one call: Format(u"%s: %d"_s, {name, count}).
class FormatArgs
{
public:
    FormatArgs() = default;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
    // The list lives until the end of the call's full expression, which is all a call needs.
    FormatArgs(std::initializer_list<FormatArg> args) : m_data(args.begin()), m_size(args.size())
    {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    FormatArgs(const std::vector<FormatArg> &args) : m_data(args.data()), m_size(args.size())
    {}
    FormatArgs(const QList<FormatArg> &args) : m_data(args.constData()), m_size(size_t(args.size()))
    {}

    size_t size() const
    {
        return m_size;
    }
    const FormatArg &operator[](size_t i) const
    {
        return m_data[i];
    }

private:
    const FormatArg *m_data = nullptr;
    size_t m_size = 0;
};

// Placeholders: "%" [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision may be "*" (taken from the next argument, which must be an integer) and type is one
// of d u x e f g n m p s (either case); "%%" is a "%". d/u/x take integers (precision: minimum
// digits), e/f/g/n/m floats, s texts and characters (precision: maximum length), p pointers.
// False, with a message in *Error, for an unknown placeholder, a missing argument or an argument
// of the wrong kind; Result is then undefined.
[[nodiscard]] bool TryFormat(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS,
                             QString &Result, QString *Error = nullptr);
// The same, giving Fmt itself when the formatting fails.
QString Format(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS);
QString Format(QStringView Fmt, FormatArgs Args);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Decimal digits of a float: Value = 0.Digits * 10^Exponent. Digits holds up to 18 digit
// characters and a terminating 0; empty digits mean zero (Exponent 0). Exponent is
// kFloatRecInf for an infinity and kFloatRecNaN for a value that is not a number.
struct TFloatRec
{
    int Exponent = 0;
    bool Negative = false;
    char Digits[21] = {};
};
inline constexpr int kFloatRecInf = 0x7FFF;
inline constexpr int kFloatRecNaN = -0x8000;

// Rounds Value to at most Precision significant digits (1..18) and at most Decimals digits after
// the decimal point, half away from zero on the decimal digits. A value that is exactly a double
// starts from the double's shortest round-trip digits, any other from 18 significant digits of
// the long double, so that 2.675 with two decimals gives 2.68 either way.
void FloatToDecimal(TFloatRec &Result, long double Value, int Precision, int Decimals);

// ffGeneral: shortest of fixed and scientific with Precision significant digits, Digits the
// minimum exponent digits; ffExponent: "d.ddd…E+ddd" with Precision digits; ffFixed: Digits
// decimals; ffNumber: the same with thousands separators; ffCurrency: as ffNumber with the
// settings' currency string and formats. Infinity and NaN give "INF", "-INF" and "NAN".
QString FloatToStrF(long double Value, TFloatFormat Format, int Precision, int Digits,
                    const TFormatSettings &FS);
QString FloatToStrF(long double Value, TFloatFormat Format, int Precision, int Digits);
// ffGeneral with 15 significant digits.
QString FloatToStr(long double Value, const TFormatSettings &FS);
QString FloatToStr(long double Value);

// Masks of up to three ";"-sections (positive; negative; zero), each made of "0" (digit or
// zero), "#" (digit or nothing), "." (decimal separator of FS), "," (thousands grouping),
// "E+" "E-" "e+" "e-" with up to four "0" (scientific), and literals (quoted with " or ', or
// any other character). An empty mask gives FloatToStr. False only for an unterminated quote.
[[nodiscard]] bool TryFormatFloat(QStringView Pattern, long double Value, const TFormatSettings &FS,
                                  QString &Result);
QString FormatFloat(QStringView Pattern, long double Value, const TFormatSettings &FS);
QString FormatFloat(QStringView Pattern, long double Value);

// Float text as the platform reads it: optional blanks, a sign, digits with at most one decimal
// separator of FS (at least one digit), an optional exponent "E"/"e" with a sign and digits,
// optional trailing blanks. No thousands separators, no "INF"/"NAN", no hex; out of range fails.
[[nodiscard]] bool TryStrToFloat(QStringView S, long double &Value, const TFormatSettings &FS);
[[nodiscard]] bool TryStrToFloat(QStringView S, long double &Value);
[[nodiscard]] bool TryStrToFloat(QStringView S, double &Value, const TFormatSettings &FS);
[[nodiscard]] bool TryStrToFloat(QStringView S, double &Value);
long double StrToFloatDef(QStringView S, long double Default, const TFormatSettings &FS);
long double StrToFloatDef(QStringView S, long double Default);
