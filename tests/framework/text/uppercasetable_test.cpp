/*
 * Compares UpCaseChar for all 65,536 UTF-16 code units with Python and then with Qt, and checks
 * the ASCII link table and the comparisons SameTextByTable and SameCharIC. The mapping is one
 * character to one character, so a letter whose upper case is longer stays as it is.
 */
#include "framework/text/uppercasetable.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Python's str.upper as the peer: one character where that gives one, else the character itself.
TEST(UpperCaseTable, AgreesWithPythonUpper)
{
    const QByteArray out =
        pythonOutput(u"import sys\n"
                     u"t = []\n"
                     u"for c in range(65536):\n"
                     u"    u = chr(c).upper() if not 0xD800 <= c < 0xE000 else chr(c)\n"
                     u"    t.append(ord(u) if len(u) == 1 else c)\n"
                     u"sys.stdout.buffer.write(b''.join(x.to_bytes(2, 'little') for x in t))"_s);
    ASSERT_EQ(out.size(), 2 * 65536);
    int differences = 0;
    for (int c = 0; c < 65536; ++c) {
        // The uchar casts stop bytes of 0x80 and above from being sign-extended where char is
        // signed. The low byte comes first: 5A 01 gives U+015A.
        const char16_t expected = char16_t(uchar(out[2 * c]) | uchar(out[2 * c + 1]) << 8);
        // All differences are counted, but only the first ten are printed.
        if (UpCaseChar(char16_t(c)) != expected && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << ": " << int(UpCaseChar(char16_t(c)))
                          << " expected " << int(expected);
    }
    EXPECT_EQ(differences, 0);
}

// The table is filled only in the blocks that hold cased characters: Qt's own mapping must agree
// everywhere else too.
TEST(UpperCaseTable, AgreesWithQCharToUpper)
{
    int differences = 0;
    for (int c = 0; c < 65536; ++c) {
        const char16_t expected = QChar(char16_t(c)).toUpper().unicode();
        if (UpCaseChar(char16_t(c)) != expected && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << ": " << int(UpCaseChar(char16_t(c)))
                          << " expected " << int(expected);
    }
    EXPECT_EQ(differences, 0);
    bool linked[128] = {};
    for (int c = 0; c < 65536; ++c) {
        const char16_t up = QChar(char16_t(c)).toUpper().unicode();
        if (up != c && up < 128)
            linked[up] = true;
        if (up != c && c < 128)
            linked[c] = true;
    }
    for (int c = 0; c < 128; ++c)
        EXPECT_EQ(detail::gAsciiCaseLinked[c], linked[c]) << "U+" << std::hex << c;
}

TEST(UpperCaseTable, SameTextByTable)
{
    EXPECT_TRUE(SameTextByTable(u"Žluťoučký", u"ŽLUŤOUČKÝ"));
    // The sharp s is not expanded to SS, so these differ.
    EXPECT_FALSE(SameTextByTable(u"straße", u"STRASSE"));
    EXPECT_FALSE(SameTextByTable(u"ab", u"abc"));
    EXPECT_TRUE(SameCharIC(u'ě', u'Ě'));
}

} // namespace
