#include "framework/base/localestartup.h"

#include "framework/base/appfolders.h"
#include "framework/base/basehooks.h"
#include "framework/base/inifiles.h"
#include "framework/text/formatbase.h"
#include "platform/rtlformat.h"
#include "support/appinistate.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Whatever the locale, values written to files, commands and the server use "." and no
// thousands separator; the display settings keep the program's Czech record.
TEST(LocaleStartup, DataSettingsUseThePointWhateverTheLocale)
{
    // The unit's start already ran InitLocale.
    EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
    EXPECT_EQ(FormatSettings().ThousandSeparator, QChar());

    QChar thousand = u'?', decimal = u'?';
    TBaseHooks hooks;
    hooks.AmountSeparators = [&](QChar t, QChar d) {
        thousand = t;
        decimal = d;
    };
    InstallBaseHooks(hooks);
    for (const uint32_t lcid : {1029u, 1033u, 1031u}) {
        SCOPED_TRACE(lcid);
        FormatSettings().DecimalSeparator = u',';
        DataFormatSettings().ThousandSeparator = u' ';
        InitLocale(lcid);
        EXPECT_EQ(GetLocaleID(), lcid);
        for (const TFormatSettings *fs : {&FormatSettings(), &DataFormatSettings()}) {
            EXPECT_EQ(fs->DecimalSeparator, u'.');
            EXPECT_EQ(fs->ThousandSeparator, QChar());
        }
        EXPECT_EQ(DisplayFormatSettings().DecimalSeparator, u',');
        EXPECT_EQ(DisplayFormatSettings().DateSeparator, u'.');
        EXPECT_EQ(thousand, QChar());
        EXPECT_EQ(decimal, u',');
        EXPECT_EQ(FloatToStr(1234.5L), u"1234.5"_s);
    }
    InstallBaseHooks({});
    InitLocale(1029);
}

// The font character set follows the locale's ANSI code page only for a locale other than the
// user's default.
TEST(LocaleStartup, FontCharsetFollowsAForeignLocale)
{
    struct Case
    {
        uint32_t lcid;
        uint8_t charset;
    };
    const Case cases[] = {
        {1029, 1},     // the user's default: the default character set
        {1033, 0},     // English, 1252
        {1045, 238},   // Polish, 1250
        {1049, 204},   // Russian, 1251
        {1032, 161},   // Greek, 1253
        {1041, 128},   // Japanese, 932
        {0x0404, 136}, // Chinese (Taiwan), 950
        {0x0C1A, 204}, // Serbian Cyrillic, 1251
        {0x041A, 238}, // Croatian, 1250
        {0x7F7F, 238}, // unknown: the ANSI code page (1250)
    };
    for (const Case &c : cases) {
        InitLocale(c.lcid);
        EXPECT_EQ(DefaultFontCharset(), c.charset) << c.lcid;
    }
    InitLocale(1029);
    EXPECT_EQ(DefaultFontCharset(), 1);
}

// The locale comes from the application defaults, unless [Application] OverrideLocaleID of the
// application ini names another; the default is not written back.
TEST(LocaleStartup, SettingsChooseTheLocale)
{
    ScratchDir dir;
    const auto keep = keepAppIni();
    TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    defaults.IniFileDefaultOverride = dir.path() + u"/"_s;
    InitAppIniName();
    const QString ini = GetAppIniFile();

    defaults.DefaultLCIDInitType = lcidCzech;
    InitLocaleFromSettings();
    EXPECT_EQ(GetLocaleID(), 1029u);
    EXPECT_FALSE(QFile::exists(ini));

    ASSERT_TRUE(IniWriteValue(u"Application", u"OverrideLocaleID", 1033, 0, ini));
    InitLocaleFromSettings();
    EXPECT_EQ(GetLocaleID(), 1033u);
    EXPECT_EQ(DefaultFontCharset(), 0);

    defaults.DefaultLCIDInitType = lcidDontTouch;
    ASSERT_TRUE(IniWriteValue(u"Application", u"OverrideLocaleID", u"x"_s, 0, ini));
    InitLocaleFromSettings();
    EXPECT_EQ(GetLocaleID(), 1033u) << "the current locale stays";

    InitLocale(1029);
}
