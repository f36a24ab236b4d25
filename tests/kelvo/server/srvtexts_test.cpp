/*
 * Checks the texts exchanged with the server and written to the log: the command element, log
 * lines, system error replies and the errors read back out of replies. Most tests are tables that
 * compare a complete string, so a change of spacing or punctuation shows. Replies use "#" between
 * fields, with control characters between and inside records, and the error readers must find
 * codes and messages in these as well as in the bracketed system error form.
 */
#include "kelvo/server/srvtexts.h"

#include "support/qtprinters.h"
#include "support/xmllint.h"

#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SrvTexts, CommandElementEncodesInalAndTabAndKeepsParsablePar)
{
    struct Case
    {
        QString inal, tab, par, expected;
    };
    // INAL and TAB are encoded in any case, whereas PAR is encoded just when it does not parse as
    // XML. An empty TAB or PAR becomes an empty element.
    const Case cases[] = {
        {u"LOGOUT"_s, u""_s, u""_s, u"<cmd><INAL>LOGOUT</INAL><TAB/><PAR/></cmd>"_s},
        {u"A<B"_s, u"x&y"_s, u"plain text"_s,
         u"<cmd><INAL>A&#60;B</INAL><TAB>x&#38;y</TAB><PAR>plain text</PAR></cmd>"_s},
        // Well-formed elements travel as they are.
        {u"Q"_s, u"T"_s, u"<a x=\"1\">v</a><b/>"_s,
         u"<cmd><INAL>Q</INAL><TAB>T</TAB><PAR><a x=\"1\">v</a><b/></PAR></cmd>"_s},
        // A lone "<" or "&" makes PAR unparsable: all markup characters are encoded.
        {u"Q"_s, u""_s, u"1 < 2 \"&\" 'x' >"_s,
         u"<cmd><INAL>Q</INAL><TAB/><PAR>1 &#60; 2 &#34;&#38;&#34; &#39;x&#39; &#62;</PAR></cmd>"_s},
        // A text that already parses is sent raw, so the server reads the decoded "a&b".
        {u"Q"_s, u""_s, u"a&amp;b"_s, u"<cmd><INAL>Q</INAL><TAB/><PAR>a&amp;b</PAR></cmd>"_s},
    };
    for (const Case &c : cases) {
        const QString element = SrvCmdElement(c.inal, c.tab, c.par);
        EXPECT_EQ(element, c.expected) << c.par.toStdString();
        QString complaint;
        // Whatever path PAR took, the whole element must remain well-formed.
        EXPECT_TRUE(xmllintAccepts(element.toUtf8(), &complaint)) << complaint.toStdString();
    }
}

TEST(SrvTexts, PacketIdLogForm)
{
    EXPECT_EQ(PacketIdLogText(0), u"0:0.0"_s);
    // The upper 16 bits come first, then the two lower bytes: 1548 is 6 * 256 + 12, which gives
    // 7:6.12.
    EXPECT_EQ(PacketIdLogText((7u << 16) | 1548u), u"7:6.12"_s);
    EXPECT_EQ(PacketIdLogText(0xFFFFFFFFu), u"65535:255.255"_s);
}

TEST(SrvTexts, ExchangeLogLines)
{
    const uint32_t id = (7u << 16) | 1548u;
    const QString longText = QString(120, u'a');
    struct Case
    {
        QString line, expected;
    };
    // L gives the full length even though the text is cut after 100 characters. Type 9 is logged
    // as binary: PUT keeps its parts joined by "=", while the other block shows just its name and
    // the size of the rest, 3 for "abc". That literal is split because a hex escape would swallow
    // the letters a, b and c. The packet count and the error appear in the last line when they are
    // set.
    const Case cases[] = {
        {SendCmdResLogText(u"T", u"ECHO", u"x"), u"SendCMDRes T,ECHO,x"_s},
        {SendCmdResLogText(u"", u"", u""), u"SendCMDRes ,,"_s},
        {SendLogText(u"<cmd/>", 1, id), u"Send L=6 PID[7:6.12]1:<cmd/>"_s},
        {SendLogText(longText, 3, 0), u"Send L=120 PID[0:0.0]3:"_s + longText.left(100)},
        {SendLogText(u"data\x1e"
                     "abc",
                     9, 0),
         u"Send L=8 PID[0:0.0]9:BIN DATA 3"_s},
        {SendLogText(u"PUT\x1eNAME\x1eX", 9, 0), u"Send L=10 PID[0:0.0]9:BIN PUT=NAME=X"_s},
        {SendLogText(u"", 4, 0), u"Send L=0 PID[0:0.0]4:"_s},
        {ReceiveLogText(u"OK#", 0x10001u), u"AppTCP Data L=3 PID[1:0.1] OK#"_s},
        {ReceiveLogText(longText, 0), u"AppTCP Data L=120 PID[0:0.0] "_s + longText.left(100)},
        {ExchangeDoneLogText(0x10001u, 0, 5, {}), u"PID[1:0.1] done  reslen:5"_s},
        {ExchangeDoneLogText(0x10001u, 2, 0, u"Timeout 3"),
         u"PID[1:0.1] done  PktCntAfter: 2 reslen:0 Error:Timeout 3"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.line, c.expected);
}

TEST(SrvTexts, SystemErrorReplyComposesTheTableTextAndAddsOnlyWhenAsked)
{
    TErr err;
    const QString lost = ConnectionLostReply(&err, nullptr, u"5");
    EXPECT_EQ(lost, u" SYSTEM ERROR! [11025]"_s + ComposeErrorText(11025, u"5"));
    EXPECT_TRUE(lost.contains(u"přerušeno.\r\n5\r\n"_s)) << lost.toStdString();
    // The reply for a lost connection is just composed; the error object passed in stays empty.
    EXPECT_TRUE(err.NoError());

    // The final argument asks for the error to be recorded in err as well as returned as text.
    const QString timeout = SystemErrorReply(&err, nullptr, 11026, u"detail", true);
    EXPECT_TRUE(timeout.startsWith(u" SYSTEM ERROR! [11026]"_s));
    EXPECT_EQ(err.XLastError(), 11026);
    // Dotted codes keep their "E" form in the reply.
    EXPECT_TRUE(SystemErrorReply(nullptr, nullptr, 10400201, u"", false)
                    .startsWith(u" SYSTEM ERROR! [E4002.01]"_s));
}

TEST(SrvTexts, ReplyErrorTextsReadRecordsSystemErrorsAndErr)
{
    struct Case
    {
        QString reply;
        int32_t code;
        QString text;
    };
    // In the first case "$23" decodes to "#", so "first$231" reads "first#1"; the second record
    // has an empty message and is skipped. E4002 becomes 10000000 + 4002 * 100 = 10400200. A
    // bracket without a number gives code 0 but keeps the message, and "ERR" counts in upper case
    // alone. The literals are split because a hex escape takes in any hex digits that follow it.
    const Case cases[] = {
        // Field 5 holds records; field 2 of each non-empty record is a message.
        {u"ERR#x#y#z#1\x1f"
         u"first$231\x1e"
         u"2\x1f\x1e"
         u"3\x1fthird"_s,
         0, u"first#1|third"_s},
        {u" SYSTEM ERROR! [11026]Server neodpověděl"_s, 11026, u"Server neodpověděl"_s},
        {u" SYSTEM ERROR! [E4002]Soubor"_s, 10400200, u"Soubor"_s},
        {u" SYSTEM ERROR! [abc]Něco"_s, 0, u"Něco"_s},
        {u"ERR#[12]:Chyba#more"_s, 0, u"[12]:Chyba"_s},
        {u"err#lower case"_s, 0, u""_s},
        {u"OK#data"_s, 0, u""_s},
    };
    for (const Case &c : cases) {
        // Starts at -1, so the zero expected for uncoded replies must really be written.
        int32_t code = -1;
        QString text;
        ReplyErrorTexts(c.reply, code, text, u"|");
        EXPECT_EQ(code, c.code) << c.reply.toStdString();
        EXPECT_EQ(text, c.text) << c.reply.toStdString();
        EXPECT_EQ(ReplyErrorText(c.reply, u"|"), c.text);
    }
}

TEST(SrvTexts, AddReplyErrorsUsesFoundOrDefaultCode)
{
    TErr err;
    // A good reply records nothing, even with a default code at hand.
    AddReplyErrors(&err, u"OK#fine", 14005);
    EXPECT_TRUE(err.NoError());
    // With no code in the reply and a default of 0 there is nothing to record, although the reply
    // is an error.
    AddReplyErrors(&err, u"ERR#nothing coded", 0);
    EXPECT_TRUE(err.NoError());
    AddReplyErrors(&err, u"ERR#Příkaz selhal", 14005);
    EXPECT_EQ(err.XLastError(), 14005);
    // A code found in the reply wins over the default.
    AddReplyErrors(&err, u" SYSTEM ERROR! [11026]Timeout", 14005);
    EXPECT_EQ(err.XLastError(), 11026);
}
