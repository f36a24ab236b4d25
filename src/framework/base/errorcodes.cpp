/*
 * Turns error codes between text, number and reply form, and sorts them into information, logged,
 * coloured and no-file errors. Parsing gives one int32 for both plain and dotted codes, and
 * formatting takes it apart again with the same base and factor of 100. The classification
 * functions combine fixed ranges with three process-wide lists that registration fills, and those
 * lists hold main codes, so a lookup reduces its code with ErrCodeMain first. The result texts
 * build on the formatter and on the information test.
 */
#include "errorcodes.h"

#include "errortexts.h"

#include "framework/text/charclasses.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/replytexts.h"

#include "platform/rtlstrings.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A process-wide list of main codes: filled by registration, read from any thread.
class CodeList
{
public:
    void add(int32_t mainCode)
    {
        // Search and insert share one exclusive lock, so two threads that register the same code
        // cannot both find it absent.
        std::unique_lock lock(m_mutex);
        if (std::find(m_codes.begin(), m_codes.end(), mainCode) == m_codes.end())
            m_codes.push_back(mainCode);
    }
    bool contains(int32_t mainCode) const
    {
        std::shared_lock lock(m_mutex);
        return std::find(m_codes.begin(), m_codes.end(), mainCode) != m_codes.end();
    }

private:
    mutable std::shared_mutex m_mutex;
    std::vector<int32_t> m_codes;
};

CodeList &infoCodes()
{
    // A local static is built on the first call, so registration also works from other static
    // initialisers, whatever their order.
    static CodeList list;
    return list;
}
CodeList &noErrFileCodes()
{
    static CodeList list;
    return list;
}
CodeList &noErrColourCodes()
{
    static CodeList list;
    return list;
}

// The largest major whose dotted code still fits an Integer.
constexpr int64_t kMaxDottedMajor =
    (int64_t(std::numeric_limits<int32_t>::max()) - cErrCodeDottedBase - 99) / 100;

// Decimal digits with an optional sign; the platform's hex forms ("$1F", "X12") are no codes.
bool tryDecimal(QStringView text, int32_t &value)
{
    return IsIntegerText(text) && TryStrToInt(text, value);
}

} // namespace

// "E12.5" gives major 12 and minor 5, so 10000000 + 1200 + 5 = 10001205, the same as "E12.05". A
// plain "101.7" gives 101, because what follows the dot is dropped.
int32_t ParseErrCode(QStringView Text, int32_t Default)
{
    QString text = Trim(UpperCase(Text));
    const bool dotted = text.startsWith(u'E');
    if (dotted)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(u'.');
    int32_t major = 0;
    if (!tryDecimal(dot < 0 ? QStringView(text) : QStringView(text).first(dot), major) ||
        major == -1)
        return Default;
    if (!dotted)
        return major;
    // Checked before the multiplication below, which is done in int32 and would overflow for a
    // larger major.
    if (major > kMaxDottedMajor || major < -kMaxDottedMajor)
        return Default;
    int32_t minor = 0;
    if (dot >= 0) {
        QStringView rest = QStringView(text).sliced(dot + 1);
        // Only the part up to a second dot counts, so "E12.5.9" also has minor 5. A bad minor
        // falls back to 0 and does not reject the code.
        const qsizetype second = rest.indexOf(u'.');
        if (second >= 0)
            rest = rest.first(second);
        if (!tryDecimal(rest, minor) || minor < 0 || minor > 99)
            minor = 0;
    }
    return cErrCodeDottedBase + major * 100 + minor;
}

QString FormatErrCode(int32_t Code, bool fBracket, bool fEmptyIfOK)
{
    if (fEmptyIfOK && Code <= cErrCodeInfo)
        return QString();
    QString text;
    if (Code < cErrCodeDottedFirst) {
        text = QString::number(Code);
    } else {
        // 10001205 leaves 1205, so major 12 and minor 5 are padded to "E012.05", or "[E012.05]:"
        // with the bracket.
        const int32_t rest = Code - cErrCodeDottedBase;
        text = u"E"_s + QString::number(rest / 100).rightJustified(3, u'0') + u'.' +
               QString::number(rest % 100).rightJustified(2, u'0');
    }
    return fBracket ? u'[' + text + u"]:"_s : text;
}

// 10001205 gives 12, as does a plain 12, so one list entry covers a major with all its minors as
// well as the plain code.
int32_t ErrCodeMain(int32_t Code)
{
    return Code < cErrCodeDottedFirst ? Code : (Code - cErrCodeDottedBase) / 100;
}

int32_t ErrCodeMainFromText(QStringView Text)
{
    return ErrCodeMain(ParseErrCode(Text, cErrCodeGenericText));
}

bool IsInfoCode(int32_t Code)
{
    if (Code <= cErrCodeInfo || (Code >= cErrCodeConnInfoFirst && Code <= cErrCodeConnInfoLast) ||
        (Code >= cErrCodeAppInfoFirst && Code <= cErrCodeAppInfoLast))
        return true;
    return infoCodes().contains(ErrCodeMain(Code));
}

bool IsUserAbortCode(int32_t Code)
{
    return Code == cErrCodeUserAbort;
}

bool IsErrLogCode(int32_t Code)
{
    return !(Code >= cErrCodeNoErrLogFirst && Code <= cErrCodeNoErrLogLast) && !IsInfoCode(Code);
}

bool IsNoErrFileCode(int32_t Code)
{
    return noErrFileCodes().contains(ErrCodeMain(Code));
}

bool IsErrorColourCode(int32_t Code)
{
    return Code != 0 && !IsInfoCode(Code) && !noErrColourCodes().contains(ErrCodeMain(Code));
}

void RegisterInfoCode(int32_t Code)
{
    infoCodes().add(ErrCodeMain(Code));
}

void RegisterInfoCodeStr(QStringView CodeText)
{
    RegisterInfoCode(ParseErrCode(CodeText, cErrCodeGenericText));
}

void RegisterNoErrFileCode(int32_t Code, bool fAlsoNoErrColor)
{
    noErrFileCodes().add(ErrCodeMain(Code));
    if (fAlsoNoErrColor)
        noErrColourCodes().add(ErrCodeMain(Code));
}

void RegisterNoErrFileCodeStr(QStringView CodeText, bool fAlsoNoErrColor)
{
    RegisterNoErrFileCode(ParseErrCode(CodeText, cErrCodeGenericText), fAlsoNoErrColor);
}

QString GetResultTextEx(int32_t Code, QStringView Detail, bool fCompose, bool fIncludePrefixOKERR)
{
    QString body;
    if (Code != 0) {
        // The code prefix goes on before the encoding, and information codes carry none: an
        // uncomposed "x" gives "ERR#[101]:x" for 101 but "ERR#x" for 800. For code 0 the detail is
        // ignored.
        QString detail = fCompose ? ComposeErrorText(Code, Detail) : Detail.toString();
        if (!IsInfoCode(Code))
            detail.prepend(FormatErrCode(Code, true, false));
        body = EncodeDollarHexHash(Trim(detail));
    }
    if (!fIncludePrefixOKERR)
        return body;
    QString result = Code == 0 ? u"OK"_s : u"ERR"_s;
    if (!body.isEmpty())
        result += u'#' + body;
    return result;
}

QString GetResultText(int32_t Code, QStringView Detail, bool fCompose)
{
    return GetResultTextEx(Code, Detail, fCompose || Detail.isEmpty(), true);
}

int32_t ResultTextErrCode(QStringView ResultText, int32_t Default)
{
    return ReplyErrorCode(ResultText, Default, 0);
}
