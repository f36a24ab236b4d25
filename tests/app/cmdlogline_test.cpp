#include "app/cmdlogline.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CmdLogLine, CodesInFiveDigitsWithTheMinusInFront)
{
    struct Case
    {
        int32_t code;
        QString text;
    } cases[] = {{0, u"00000"_s},
                 {104, u"00104"_s},
                 {14006, u"14006"_s},
                 {-1, u"-0001"_s},
                 {-12345, u"-12345"_s},
                 {10001234, u"10001234"_s},
                 {INT32_MIN, u"-2147483648"_s}};
    for (const Case &c : cases)
        EXPECT_EQ(FormatCmdLogCode(c.code), c.text) << c.code;
}

TEST(CmdLogLine, FieldsLoseLineBreaksAndAreQuotedWhenNeeded)
{
    EXPECT_EQ(CmdLogLine(u"CMD", 104, u"A=1;2", u"[104]:line\r\none"),
              u"CMD;00104;\"A=1;2\";[104]:lineone"_s);
    EXPECT_EQ(CmdLogLine(u"CMD", 0, u"say \"hi\"", u"OK"), u"CMD;00000;\"say \"\"hi\"\"\";OK"_s);
    EXPECT_EQ(CmdLogLine(u"END", 0, u"Konec", u""), u"END;00000;Konec;"_s);
}
