/*
 * Keeps one process-wide locale id and derives the font character set and the three format
 * settings from it. InitLocale does the work; InitLocaleFromSettings picks the id for it, and
 * EnsureThreadLocale runs it again when the id in force differs from the wanted one. The character
 * set comes in two lookups, from locale id to ANSI code page and from code page to character set.
 * A registered routine passes the decimal separator on to the amount formatting, so it has to be
 * set before an InitLocale that should reach it.
 */
#include "framework/base/localestartup.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/fileversion.h"
#include "framework/base/errorcodes.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/text/formatbase.h"
#include "platform/codepage.h"
#include "platform/rtlformat.h"
#include "platform/sysinfo.h"

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::atomic<bool> localeReported{false};

// One value for all threads, although EnsureThreadLocale speaks of the thread's locale.
std::atomic<uint32_t> localeId{CzechLCID};
std::atomic<uint8_t> fontCharset{1};

std::mutex routineMutex;
// A function's static is built on first use, so a routine can be registered or looked up during
// static initialisation, whatever order the source files start in.
TAmountSeparatorsRoutine &amountSeparatorsRoutine()
{
    static TAmountSeparatorsRoutine routine;
    return routine;
}

// Primary language (low 10 bits of the LCID) -> default ANSI code page.
struct LanguageCodePage
{
    uint16_t language;
    uint16_t codePage;
};
// 0x1A is absent because its code page depends on the sublanguage; LocaleAnsiCodePage settles it
// before searching here.
constexpr LanguageCodePage languageCodePages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x04, 936},  {0x05, 1250}, {0x06, 1252},
    {0x07, 1252}, {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252},
    {0x0D, 1255}, {0x0E, 1250}, {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},
    {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252}, {0x18, 1250}, {0x19, 1251},
    {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},  {0x1F, 1254}, {0x20, 1256},
    {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257}, {0x26, 1257},
    {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2D, 1252}, {0x2F, 1251}, {0x36, 1252},
    {0x38, 1252}, {0x3E, 1252}, {0x3F, 1251}, {0x41, 1252}, {0x43, 1254}, {0x44, 1251},
};

struct CodePageCharset
{
    uint16_t codePage;
    uint8_t charset;
};
constexpr CodePageCharset codePageCharsets[] = {
    {1252, 0},   {1250, 238}, {1251, 204}, {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178},
    {1257, 186}, {1258, 163}, {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
};

} // namespace

uint32_t UserDefaultLCID()
{
    return CzechLCID;
}

uint32_t SystemDefaultLCID()
{
    return CzechLCID;
}

uint32_t LocaleAnsiCodePage(uint32_t LCID)
{
    // The sublanguage sits above these ten bits: 0x0C1A gives language 0x1A and sublanguage 3,
    // hence 1251, while 0x081A has sublanguage 2 and gives 1250.
    const uint32_t language = LCID & 0x3FF;
    if (language == 0x1A) // Croatian and Bosnian Latin use 1250, Serbian Cyrillic 1251
        return ((LCID >> 10) & 0x3F) == 3 || ((LCID >> 10) & 0x3F) == 7 ? 1251 : 1250;
    if (language == 0x04) // Chinese: traditional for Taiwan, Hong Kong and Macao
        return (LCID == 0x0404 || LCID == 0x0C04 || LCID == 0x1404) ? 950 : 936;
    for (const LanguageCodePage &entry : languageCodePages)
        if (entry.language == language)
            return entry.codePage;
    return 0;
}

// Charset is left untouched when the code page is not listed, so the caller's preset value serves
// as the default.
bool CodePageToCharset(uint32_t CodePage, uint8_t &Charset)
{
    for (const CodePageCharset &entry : codePageCharsets) {
        if (entry.codePage == CodePage) {
            Charset = entry.charset;
            return true;
        }
    }
    return false;
}

void SetAmountSeparatorsRoutine(TAmountSeparatorsRoutine Routine)
{
    std::lock_guard guard(routineMutex);
    amountSeparatorsRoutine() = std::move(Routine);
}

uint32_t GetLocaleID()
{
    return localeId.load();
}

bool EnsureThreadLocale(uint32_t LCID, bool fReportError)
{
    const uint32_t current = GetLocaleID();
    if (current == LCID)
        return true;
    const bool first = !localeReported.exchange(true);
    LogNoDisplay(nullptr, fReportError && first ? cErrCodeLanguageMismatch : cErrCodeOK,
                 u"Chybný jazyk na systémovém účtu Windows ("_s + QString::number(current) +
                     u"), interně opraven na LCID ("_s + QString::number(LCID) + u')');
    InitLocale(LCID);
    // Read again rather than assumed, as another thread may have stored a different id meanwhile.
    return GetLocaleID() == LCID;
}

uint8_t DefaultFontCharset()
{
    return fontCharset.load();
}

void InitLocale(uint32_t LCID)
{
    // Stored before EnsureThreadLocale is called: that function calls back into InitLocale on a
    // mismatch, and the equal id is what ends the recursion.
    localeId.store(LCID);
    EnsureThreadLocale(LCID, false);

    uint8_t charset = 1;
    // The default locale 1029 keeps character set 1, not the 238 its code page 1250 would give;
    // 0x0419 goes through 1251 to 204.
    if (LCID != UserDefaultLCID()) {
        uint32_t codePage = LocaleAnsiCodePage(LCID);
        if (codePage == 0)
            codePage = uint32_t(ansiCodePage().number());
        CodePageToCharset(codePage, charset);
    }
    fontCharset.store(charset);

    InitFormatBaseSettings();
    FixDateSeparator(LCID, FormatSettings());
    FixDateSeparator(LCID, DataFormatSettings());
    FixDateSeparator(LCID, DisplayFormatSettings());

    // Copied under the lock and called outside it, so the routine may itself call
    // SetAmountSeparatorsRoutine without a deadlock.
    TAmountSeparatorsRoutine routine;
    {
        std::lock_guard guard(routineMutex);
        routine = amountSeparatorsRoutine();
    }
    if (routine)
        routine(QChar(), DisplayFormatSettings().DecimalSeparator);

    EnsureThreadLocale(LCID, false);
    // Comes last so that no earlier step overrides these separators; DisplayFormatSettings is left
    // out and keeps its own.
    for (TFormatSettings *settings : {&DataFormatSettings(), &FormatSettings()}) {
        settings->DecimalSeparator = u'.';
        settings->ThousandSeparator = QChar();
    }
    setLastSystemError(0);
}

void InitLocaleFromSettings()
{
    uint32_t lcid = CzechLCID;
    switch (ApplicationQZDefaults().DefaultLCIDInitType) {
    case lcidCzech:
        lcid = CzechLCID;
        break;
    case lcidUserDefault:
        lcid = UserDefaultLCID();
        break;
    case lcidSystemDefault:
        lcid = SystemDefaultLCID();
        break;
    case lcidFileLocaleInfo:
        lcid = AppLocale(UserDefaultLCID());
        break;
    case lcidDontTouch:
        lcid = GetLocaleID();
        break;
    }
    // The id chosen above is the default of the read, so it stays in force when the ini has no
    // override.
    lcid = uint32_t(IniReadIntegerDef(u"Application", u"OverrideLocaleID", int32_t(lcid), 0));
    InitLocale(lcid);
}

// The unit's start: the current locale once, so that the format settings are set before any
// other start-up code formats a value. Every program that links the base layer keeps it
// (src/CMakeLists.txt), whether or not it calls this unit.
extern "C" const bool tessmarLocaleStarted = (InitLocale(GetLocaleID()), true);
