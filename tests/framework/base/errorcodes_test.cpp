/*
 * Pins down how an error code is held as one integer and what is decided from that integer: its
 * printed form, its main code, whether it counts as information, is logged or coloured, and the
 * result text built from it. A dotted code is stored as 10000000 + major * 100 + minor, so
 * E2010.01 is 10201001, and plain codes keep their own value. The tests are tables of boundary
 * values and depend on no order, but the registration test changes lists shared by the whole
 * process.
 */
#include "framework/base/errorcodes.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ErrorCodes, ParsesPlainAndDottedCodes)
{
    struct Case
    {
        QString text;
        int32_t expected;
    };
    // The second argument of ParseErrCode is what unusable text yields, here 2; "-1" yields it
    // too, although "-5" parses. A minor part that is no number from 0 to 99 becomes 0, so
    // E001.100 is 10000100. E21374835.99 gives 2147483599, which still fits an int32_t. E21374836
    // is refused as a whole, because its .99 would be 2147483699 and overflow.
    const Case cases[] = {
        {u"105"_s, 105},
        {u"  105 "_s, 105},
        {u"12.7"_s, 12},
        {u"-5"_s, -5},
        {u"-1"_s, 2},
        {u"X12"_s, 2},
        {u"$1F"_s, 2},
        {u"E0x1"_s, 2},
        {u""_s, 2},
        {u"E"_s, 2},
        {u"E001"_s, 10000100},
        {u"e001.1"_s, 10000101},
        {u"E001.01"_s, 10000101},
        {u"E001.100"_s, 10000100},
        {u"E001.x"_s, 10000100},
        {u"E001.-3"_s, 10000100},
        {u"E001.5.9"_s, 10000105},
        {u"E2010.1"_s, 10201001},
        {u" e3013.99 "_s, 10301399},
        {u"E21374835.99"_s, 2147483599},
        {u"E21374836"_s, 2},
        {u"E99999999"_s, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseErrCode(c.text, 2), c.expected) << c.text.toStdString();
}

TEST(ErrorCodes, FormatsCodesAndRoundTrips)
{
    struct Case
    {
        int32_t code;
        bool bracket, emptyIfOK;
        QString expected;
    };
    // The major part is padded to three digits and the minor to two. emptyIfOK blanks codes up to
    // 1, while 10000000 itself still prints as a plain number.
    const Case cases[] = {
        {10201001, true, false, u"[E2010.01]:"_s},
        {10000100, false, false, u"E001.00"_s},
        {10000102, true, true, u"[E001.02]:"_s},
        {10123456, false, false, u"E1234.56"_s},
        {105, true, true, u"[105]:"_s},
        {1, false, true, u""_s},
        {0, true, true, u""_s},
        {-3, false, true, u""_s},
        {1, false, false, u"1"_s},
        {-3, true, false, u"[-3]:"_s},
        {10000000, false, false, u"10000000"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatErrCode(c.code, c.bracket, c.emptyIfOK), c.expected) << c.code;

    for (int32_t code : {2, 105, 14001, 50001, 10000001, 10000100, 10201001, 10301399, 10600000})
        EXPECT_EQ(ParseErrCode(FormatErrCode(code, false, false), 2), code) << code;
}

TEST(ErrorCodes, MainCodes)
{
    EXPECT_EQ(ErrCodeMain(105), 105);
    EXPECT_EQ(ErrCodeMain(10000000), 10000000);
    // 10000001 is already dotted, with major 0, whereas 10000000 one line above is plain and comes
    // back unchanged.
    EXPECT_EQ(ErrCodeMain(10000001), 0);
    EXPECT_EQ(ErrCodeMain(10301305), 3013);
    EXPECT_EQ(ErrCodeMainFromText(u"E3013.05"), 3013);
    EXPECT_EQ(ErrCodeMainFromText(u"nonsense"), 2);
}

TEST(ErrorCodes, InformationAndLogRanges)
{
    struct Case
    {
        int32_t code;
        bool info, errLog, colour;
    };
    // Each row sits on an edge of a range: information is up to 1, 800 to 899 and 50000 to 59999.
    // Codes 40000 to 49999 are coloured as errors but stay out of the error log.
    const Case cases[] = {
        {-5, true, false, false},    {0, true, false, false},     {1, true, false, false},
        {2, false, true, true},      {799, false, true, true},    {800, true, false, false},
        {899, true, false, false},   {900, false, true, true},    {39999, false, true, true},
        {40000, false, false, true}, {49999, false, false, true}, {50000, true, false, false},
        {59999, true, false, false}, {60000, false, true, true},  {10000100, false, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsInfoCode(c.code), c.info) << c.code;
        EXPECT_EQ(IsErrLogCode(c.code), c.errLog) << c.code;
        EXPECT_EQ(IsErrorColourCode(c.code), c.colour) << c.code;
    }
    EXPECT_TRUE(IsUserAbortCode(104));
    // 10010400 is E104.00: the abort check compares the whole number, not the main code.
    EXPECT_FALSE(IsUserAbortCode(10010400));
}

TEST(ErrorCodes, RegistrationCoversTheMainCode)
{
    // Codes no table uses, so that the process-wide lists do not disturb other tests.
    RegisterInfoCodeStr(u"E7713");
    for (int32_t code : {ParseErrCode(u"E7713", 2), ParseErrCode(u"E7713.05", 2), 7713})
        EXPECT_TRUE(IsInfoCode(code)) << code;
    EXPECT_FALSE(IsInfoCode(ParseErrCode(u"E7714", 2)));
    EXPECT_FALSE(IsErrLogCode(7713));

    // The minor part is dropped on registration, so E7720.44 matches as well. The flag decides the
    // colour: true takes it away from 7720, false leaves it on 7721.
    RegisterNoErrFileCodeStr(u"E7720.3", true);
    RegisterNoErrFileCode(7721, false);
    RegisterNoErrFileCode(7721, false);
    EXPECT_TRUE(IsNoErrFileCode(ParseErrCode(u"E7720.44", 2)));
    EXPECT_FALSE(IsErrorColourCode(7720));
    EXPECT_TRUE(IsNoErrFileCode(7721));
    EXPECT_TRUE(IsErrorColourCode(7721));
    EXPECT_TRUE(IsErrLogCode(7721)); // the file list is asked separately
    EXPECT_FALSE(IsNoErrFileCode(7722));
}

TEST(ErrorCodes, ResultTexts)
{
    struct Case
    {
        int32_t code;
        QString detail;
        bool compose, prefix;
        QString expected;
    };
    // Details are trimmed, and "#" and "$" become "$23" and "$24", their hexadecimal character
    // values, because "#" separates the parts of a result. Information codes such as 50001 get no
    // bracketed number.
    const Case cases[] = {
        {0, u"ignored"_s, true, true, u"OK"_s},
        {0, u"ignored"_s, true, false, u""_s},
        {1, u" abc "_s, false, true, u"ERR#abc"_s},
        {1, u"  "_s, false, true, u"ERR"_s},
        {104, u""_s, true, true, u"ERR#[104]:Přerušeno uživatelem"_s},
        {14001, u"99999"_s, true, true, u"ERR#[14001]:Chybný port 99999"_s},
        {14001, u"99999"_s, true, false, u"[14001]:Chybný port 99999"_s},
        {14001, u"a#b"_s, false, true, u"ERR#[14001]:a$23b"_s},
        {50001, u"x#1$"_s, false, true, u"ERR#x$231$24"_s},
        {50001, u"x"_s, true, true, u"ERR#Nelze přihlásit uživatele\r\nx"_s},
        {10000100, u"x"_s, false, true, u"ERR#[E001.00]:x"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetResultTextEx(c.code, c.detail, c.compose, c.prefix), c.expected)
            << c.code << " " << c.detail.toStdString();

    // An empty detail brings in the composed text even with the last argument false; a given
    // detail is then used as it is.
    EXPECT_EQ(GetResultText(104, u"", false), u"ERR#[104]:Přerušeno uživatelem"_s);
    EXPECT_EQ(GetResultText(104, u"x", false), u"ERR#[104]:x"_s);
    EXPECT_EQ(GetResultText(0, u"", false), u"OK"_s);
}

TEST(ErrorCodes, ResultTextErrCode)
{
    EXPECT_EQ(ResultTextErrCode(u"ERR#[104]:Přerušeno uživatelem", 7), 104);
    EXPECT_EQ(ResultTextErrCode(GetResultText(14001, u"1", true), 7), 14001);
    // Only a plain number in the brackets is read back here; a dotted code gives the fallback 7.
    // Text that does not start with ERR, the empty one included, gives 0.
    EXPECT_EQ(ResultTextErrCode(u"ERR#[E001.00]:x", 7), 7);
    EXPECT_EQ(ResultTextErrCode(u"ERR#x", 7), 7);
    EXPECT_EQ(ResultTextErrCode(u"OK#[5]", 7), 0);
    EXPECT_EQ(ResultTextErrCode(u"", 7), 0);
}
