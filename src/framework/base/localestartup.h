// The locale set-up of the program: the locale id (LCID) the framework works with, the font
// character set derived from it, and the format settings: the display settings follow the
// program's fixed records, every value written to files, commands and the server uses "." and
// no thousands separator. The machine's locale is never consulted.
#pragma once

#include <QChar>

#include <cstdint>
#include <functional>

// Stores the LCID and sets the thread locale, the font character set, the format settings and
// the amount separators from it (see the source for the steps).
void InitLocale(uint32_t LCID);
// Chooses the LCID by the application default DefaultLCIDInitType, lets [Application]
// OverrideLocaleID of the application ini replace it, and runs InitLocale.
void InitLocaleFromSettings();
// The LCID of the last InitLocale.
uint32_t GetLocaleID();
// When the thread's locale (the framework's locale id, GetLocaleID) differs from LCID: logs it
// (code 120 the first time with fReportError), sets it to LCID and reloads the format settings.
// Answers whether it equals LCID now.
bool EnsureThreadLocale(uint32_t LCID, bool fReportError);

// The font character set for printer and screen fonts: 1 (the default character set), or the
// character set of the locale's ANSI code page when the locale is not the user's default.
uint8_t DefaultFontCharset();

// The locale ids of the user's and the system's default locale: the program's own locale,
// Czech (1029), as the machine's locale is never read.
uint32_t UserDefaultLCID();
uint32_t SystemDefaultLCID();
// The default ANSI code page of a locale id (0 when unknown), and the font character set of a
// code page (false when it has none).
uint32_t LocaleAnsiCodePage(uint32_t LCID);
bool CodePageToCharset(uint32_t CodePage, uint8_t &Charset);

// The amount formatting's separators (thousands, decimal) live in a higher layer, which
// registers this routine; InitLocale calls it with the character 0 and the display decimal
// separator.
using TAmountSeparatorsRoutine =
    std::function<void(QChar ThousandSeparator, QChar DecimalSeparator)>;
void SetAmountSeparatorsRoutine(TAmountSeparatorsRoutine Routine);
