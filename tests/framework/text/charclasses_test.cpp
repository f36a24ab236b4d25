/*
 * Checks the character classes, the tests and filters built on them, percent encoding and the
 * removal of diacritics. Classes are plain ASCII or sets of 256 codes, so many rows use characters
 * beyond that range to show that they never match by their low byte. Encoding is compared with
 * Python's own quote function, so that test needs a working interpreter. Diacritics are removed
 * through a byte table for the ANSI code page, which limits what can be converted.
 */
#include "framework/text/charclasses.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CharClasses, SingleCharacterClasses)
{
    struct Case
    {
        char16_t c;
        bool hex, digit, signOrDigit, alnum, ident;
    };
    const Case cases[] = {
        {u'0', true, true, true, true, true},           {u'9', true, true, true, true, true},
        {u'a', true, false, false, true, true},         {u'F', true, false, false, true, true},
        {u'g', false, false, false, true, true},        {u'Z', false, false, false, true, true},
        {u'_', false, false, false, false, true},       {u'+', false, false, true, false, false},
        {u'-', false, false, true, false, false},       {u'é', false, false, false, false, false},
        {u'\u0661', false, false, false, false, false}, // Arabic-Indic one is no ASCII digit
    };
    for (const Case &c : cases) {
        const QChar ch(c.c);
        EXPECT_EQ(IsHexDigitChar(ch), c.hex) << int(c.c);
        EXPECT_EQ(IsDigitChar(ch), c.digit) << int(c.c);
        EXPECT_EQ(IsSignOrDigitChar(ch), c.signOrDigit) << int(c.c);
        EXPECT_EQ(IsAsciiAlnumChar(ch), c.alnum) << int(c.c);
        EXPECT_EQ(IsIdentChar(ch), c.ident) << int(c.c);
    }
}

TEST(CharClasses, SetTestsIgnoreCodesAbove255)
{
    // The set has one bit for each code up to 255, so "é" (U+00E9) can be a member.
    TSysCharSet set = CharSetOf(u"ab\u00E9");
    set.set(0); // code 0 must not match U+0100 (whose low byte is 0)
    EXPECT_TRUE(AllCharsInSet(u"", set));
    EXPECT_TRUE(OnlyCharsInSet(u"abé", set));
    EXPECT_FALSE(AllCharsInSet(u"ab\u0100", set));
    // For an empty text the tests for all and for none both hold, while the tests for any do not.
    EXPECT_TRUE(NoCharsInSet(u"", set));
    // U+0161 has the low byte 0x61, the code of "a", which is in the set; cutting the code to a
    // byte would give a false match.
    EXPECT_TRUE(NoCharsInSet(u"xy\u0100\u0161", set));
    EXPECT_FALSE(AnyCharInSet(u"", set));
    EXPECT_FALSE(HasCharInSet(u"\u0161\u0100", set));
    EXPECT_TRUE(HasCharInSet(u"xxé", set));
}

TEST(CharClasses, ControlCharacterTests)
{
    EXPECT_TRUE(NoControlChars(u"abc \u007F"));
    EXPECT_FALSE(NoControlChars(u"a\tb"));
    // The explicit length keeps the NUL inside the view; without it the view would end after "a"
    // and the check would find nothing.
    EXPECT_FALSE(NoControlChars(QStringView(u"a\0b", 3)));
    // Unlike NoControlChars, this test accepts tab, CR and LF. Bytes from 0x80 up are fine as
    // well, although a signed char makes them negative and thus smaller than a blank.
    struct Case
    {
        QByteArray text;
        bool bad;
    };
    const Case cases[] = {
        {"ok\t\r\n", false}, {QByteArray("\x00", 1), true},
        {"\x08", true},      {"\x0B", true},
        {"\x0C", true},      {"\x0E", true},
        {"\x1F", true},      {"\x7F\x80\xFF", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasBadControlCharsA(c.text), c.bad) << c.text.toHex().toStdString();
}

TEST(CharClasses, NameAndNumberTexts)
{
    // An empty text passes only IsIdentChars, which has no character to object to. Dotted
    // identifiers allow a single dot, and neither part may start with a digit. Plain names also
    // take "." and "-" anywhere but not "+", so "-" is a plain name yet no integer, as a sign
    // needs digits behind it.
    struct Case
    {
        const char16_t *text;
        bool identChars, nameOrStar, nameNoStar, ident, identDot, plainName, integer, digits;
    };
    // clang-format off
    const Case cases[] = {
        // text    identChars nameOrStar noStar ident identDot plain integer digits
        {u"",      true,  false, false, false, false, false, false, false},
        {u"*",     false, true,  false, false, false, false, false, false},
        {u"abc_1", true,  true,  true,  true,  true,  true,  false, false},
        {u"1abc",  true,  true,  true,  false, false, true,  false, false},
        {u"_x",    true,  true,  true,  true,  true,  true,  false, false},
        {u"a.b",   false, false, false, false, true,  true,  false, false},
        {u"a.1b",  false, false, false, false, false, true,  false, false},
        {u"a.b.c", false, false, false, false, false, true,  false, false},
        {u".b",    false, false, false, false, false, true,  false, false},
        {u"a-b",   false, false, false, false, false, true,  false, false},
        {u"a b",   false, false, false, false, false, false, false, false},
        {u"č",     false, false, false, false, false, false, false, false},
        {u"5",     true,  true,  true,  false, false, true,  true,  true},
        {u"-5",    false, false, false, false, false, true,  true,  false},
        {u"+05",   false, false, false, false, false, false, true,  false},
        {u"-",     false, false, false, false, false, true,  false, false},
        {u"+",     false, false, false, false, false, false, false, false},
        {u"12a",   true,  true,  true,  false, false, true,  false, false},
        {u"1-2",   false, false, false, false, false, true,  false, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        const std::string t = QStringView(c.text).toString().toStdString();
        EXPECT_EQ(IsIdentChars(c.text), c.identChars) << t;
        EXPECT_EQ(IsNameOrStar(c.text, true), c.nameOrStar) << t;
        EXPECT_EQ(IsNameOrStar(c.text, false), c.nameNoStar) << t;
        EXPECT_EQ(IsValidIdentDotted(c.text, false), c.ident) << t;
        EXPECT_EQ(IsValidIdentDotted(c.text, true), c.identDot) << t;
        EXPECT_EQ(IsPlainNameChars(c.text), c.plainName) << t;
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << t;
        EXPECT_EQ(IsDigitsText(c.text), c.digits) << t;
    }
}

TEST(CharClasses, FiltersReplaceOrKeepClasses)
{
    const TSysCharSet vowels = CharSetOf(u"aeiou");
    // The last flag turns the meaning round: true replaces the characters outside the set, false
    // those inside it. U+0101 lies above 255, so it counts as outside in both calls.
    EXPECT_EQ(FilterCharSet(u"banana\u0101", vowels, u"<>", true), u"<>a<>a<>a<>"_s);
    EXPECT_EQ(FilterCharSet(u"banana\u0101", vowels, u"", false), u"bnn\u0101"_s);
    EXPECT_EQ(ReplaceControlChars(u"a\tb\r\n\x01", u"."), u"a.b..."_s);
    QString r;
    ReplaceControlChars(u"a\x1F", u"", r);
    EXPECT_EQ(r, u"a"_s);
    // With false, tab, CR and LF survive and only the code 1 is replaced; with true they are all
    // replaced.
    EXPECT_EQ(ReplaceCtlChars(u"a\tb\r\n\x01", false, u"?"), u"a\tb\r\n?"_s);
    EXPECT_EQ(ReplaceCtlChars(u"a\tb\r\n\x01", true, u"?"), u"a?b???"_s);
    // DEL (0x7F) is not treated as a control character here, and the tab is spared.
    EXPECT_EQ(ControlCharsToUnderscore(u"x\x07y\tz\x7F"), u"x_y\tz\x7F"_s);
    // The flag decides whether signs are kept along with the digits.
    EXPECT_EQ(KeepDigitChars(u"+42-7 kč", u"", true), u"+42-7"_s);
    EXPECT_EQ(KeepDigitChars(u"+42-7", u"_", false), u"_42_7"_s);
    EXPECT_EQ(KeepAlnumChars(u"Žluť 1_a", u"."), u".lu..1.a"_s);
}

TEST(CharClasses, PercentEncodeMatchesPythonQuoteForAscii)
{
    // Python's quote with "\" safe encodes the same printable ASCII characters, except "~"
    // which FTP paths get encoded here.
    QString ascii;
    for (char16_t c = 32; c < 127; ++c) {
        if (c != u'~')
            ascii.append(QChar(c));
    }
    // Four backslashes in this literal are two in the Python source and thus one safe character.
    // Giving safe explicitly also drops Python's default of "/", so the slash is encoded on both
    // sides. Writing to stdout directly avoids a trailing newline that would break the comparison.
    const QByteArray expected = pythonOutput(
        u"import sys, urllib.parse\nsys.stdout.write(urllib.parse.quote(sys.stdin.read(), safe='\\\\'))"_s,
        {}, ascii.toUtf8());
    EXPECT_EQ(PercentEncode(ascii, u'_'), QString::fromUtf8(expected));

    EXPECT_EQ(PercentEncode(u"~\x7F\\", u'_'), u"%7E\x7F\\"_s);
    // Tab, "ř" and "€" are each swapped for the fallback character.
    EXPECT_EQ(PercentEncode(u"a\tř€b", u'_'), u"a___b"_s);
    // The fallback is itself encoded when it is not a plain character, so "?" comes out as "%3F".
    EXPECT_EQ(PercentEncode(u"ř", u'?'), u"%3F"_s);
    EXPECT_EQ(PercentEncode(u"ř", QChar(0xE9)), u"%E9"_s);
}

TEST(CharClasses, DiacriticsTableChangesTheListedBytes)
{
    // Collecting every byte that differs from its index also catches entries changed by mistake,
    // which spot checks would miss.
    QList<int> changed;
    for (int b = 0; b < 256; ++b) {
        if (diacriticsTable()[size_t(b)] != b)
            changed.append(b);
    }
    QList<int> expected = {0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
                           0xA3, 0xA5, 0xAA, 0xAF, 0xB3, 0xB9, 0xBA, 0xBC, 0xBE, 0xBF};
    // The upper range consists of accented letters except 0xD7, 0xDF and 0xF7, which are "×", "ß"
    // and "÷" in Windows-1250 and have to stay.
    for (int b = 0xC0; b <= 0xFE; ++b) {
        if (b != 0xD7 && b != 0xDF && b != 0xF7)
            expected.append(b);
    }
    EXPECT_EQ(changed, expected);
    // These bytes are "Č", "ř", "Ů" and "Ł", mapped to the codes of "C", "r", "U" and "L".
    EXPECT_EQ(diacriticsTable()[0xC8], 0x43);
    EXPECT_EQ(diacriticsTable()[0xF8], 0x72);
    EXPECT_EQ(diacriticsTable()[0xD9], 0x55);
    EXPECT_EQ(diacriticsTable()[0xA3], 0x4C);
}

TEST(CharClasses, RemoveDiacriticsThroughTheAnsiCodePage)
{
    EXPECT_EQ(RemoveDiacritics(u"Příliš žluťoučký kůň úpěl ďábelské ódy"),
              u"Prilis zlutoucky kun upel dabelske ody"_s);
    // The text passes through the code page first, so "ñ" becomes "?" although it has a plain base
    // letter. Characters that the page has but the table leaves alone, such as "€", come back
    // unchanged.
    EXPECT_EQ(RemoveDiacritics(u"ŁĐŐŰ ß×÷ €„ ñ\u05D0"), u"LDOU ß×÷ €„ ??"_s);
    QString s = u"Čau"_s;
    RemoveDiacriticsInPlace(s);
    EXPECT_EQ(s, u"Cau"_s);
    QString r;
    RemoveDiacritics(u"ä", r);
    EXPECT_EQ(r, u"a"_s);
}
