#include "framework/devices/prnlineformat.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/text/compatcodes.h"
#include "support/escposdecoder.h"
#include "support/loopbackpeer.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <QJsonArray>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString blanks(int Count)
{
    return QString(Count, u' ');
}

QString repeated(QChar C, int Count)
{
    return QString(Count, C);
}

// Compatibility codes set for one test.
[[nodiscard]] ScopedRestore lineFmtCompat(const QString &Codes)
{
    const QString saved = ActiveCompatCodes();
    SetCompatibilityCodes(Codes, 0);
    return ScopedRestore([saved] { SetCompatibilityCodes(saved, 0); });
}

// A receipt printer's escape set as the device table gives it; "$1E" is the record separator
// between the "on" and the "off" part.
const QString kLineFmtEscSet = u"<escseq>"
                               u"<init>#27#64#27#116#18$1E</init>"
                               u"<b>#27#69#1$1E#27#69#0</b>"
                               u"<u>#27#45#1$1E#27#45#0</u>"
                               u"<dh>#29#33#1$1E#29#33#0</dh>"
                               u"<dw>#29#33#16$1E#29#33#0</dw>"
                               u"<fb>#27#33#1$1E#27#33#0</fb>"
                               u"<cut>#10#10#29#86#66#0$1E</cut>"
                               u"<drawer1>#27#112#0#25#250$1E</drawer1>"
                               u"</escseq>"_s;

QString passed(QString Data, const QString &Options = {}, const QString &EscSet = kLineFmtEscSet)
{
    PrepareDeviceText(Data, Options, true, nullptr, -1, EscSet);
    return Data;
}

// The text of each printed line (text runs joined, commands left out).
QStringList printedLines(const QJsonArray &Commands)
{
    QStringList lines{QString()};
    for (const QJsonValue &v : Commands) {
        const QJsonArray c = v.toArray();
        const QString name = c.at(0).toString();
        if (name == u"text")
            lines.last() += c.at(1).toString();
        else if (name == u"LF")
            lines.append(QString());
    }
    return lines;
}

} // namespace

TEST(LineFormatter, LaysOutOneLineFromItsParts)
{
    struct Case
    {
        QString left, middle, right;
        int cutMode;
        bool trim;
        QString expected;
    };
    const QString nbsp(QChar(0xA0));
    const Case cases[] = {
        {u"Total"_s, {}, u"12.50"_s, 0, false, u"Total"_s + blanks(32) + u"12.50"_s},
        {u"<fb>Name"_s, {}, u"Price"_s, 0, false, u"<fb>Name"_s + blanks(47) + u"Price"_s},
        {u"<dw>Sum"_s, {}, u"9</dw>"_s, 0, false, u"<dw>Sum"_s + blanks(17) + u"9</dw>"_s},
        {{}, u"MENU"_s, {}, 0, false, blanks(19) + u"MENU"_s + blanks(19)},
        {u"A"_s, u"MID"_s, u"B"_s, 0, false, u"A"_s + blanks(18) + u"MID"_s + blanks(19) + u"B"_s},
        {{}, {}, {}, 0, false, blanks(42)},
        {{}, {}, u"R"_s, 0, false, blanks(41) + u"R"_s},
        // A left text longer than the line wraps after its last blank; the lines are padded.
        {repeated(u'a', 30) + u' ' + repeated(u'b', 19),
         {},
         {},
         0,
         false,
         repeated(u'a', 30) + blanks(12) + u"\r\n"_s + repeated(u'b', 19) + blanks(23)},
        {repeated(u'x', 50), {}, {}, 1, false, repeated(u'x', 42)},
        {repeated(u'x', 45), {}, u"12.50"_s, 1, false, repeated(u'x', 36) + u" 12.50"_s},
        // A non-breaking space is not trimmed.
        {u"  a&nbsp;"_s, {}, u"b  "_s, 0, true, u"a"_s + nbsp + blanks(39) + u"b"_s},
        // A left text reaching into the centred middle puts the middle on a line of its own.
        {repeated(u'L', 25), u"MID"_s, u"R"_s, 0, false,
         repeated(u'L', 25) + blanks(16) + u"R\r\n"_s + blanks(19) + u"MID"_s + blanks(20)},
        // Tags go in front of and behind the laid-out text.
        {u"<b>x"_s, {}, u"y</b>"_s, 0, false, u"<b>x"_s + blanks(40) + u"y</b>"_s},
    };
    for (const Case &c : cases) {
        TLineFormater f;
        f.CutMode = c.cutMode;
        f.TrimText = c.trim;
        const QString got = f.LineFormatOneQZ(c.left, c.middle, c.right);
        EXPECT_EQ(got, c.expected) << c.left.toStdString() << '|' << c.middle.toStdString() << '|'
                                   << c.right.toStdString();
    }
}

TEST(LineFormatter, LaysOutTextsBySeparatorMarkup)
{
    const auto keep = lineFmtCompat({});
    struct Case
    {
        QString text;
        QString expected;
    };
    const QString ab = u"a"_s + blanks(40) + u"b"_s;
    const Case cases[] = {
        {u"Total<sep/>12.50"_s, u"Total"_s + blanks(32) + u"12.50"_s},
        {u"A<sepc/>MID<sep/>B"_s, u"A"_s + blanks(18) + u"MID"_s + blanks(19) + u"B"_s},
        {u"a<SEP/>b<br>a<sep/>b"_s, ab + u"\r\n"_s + ab},
        // Layout switched off stays off for the following lines, up to the switch back on; the
        // switch tags go whatever their case.
        {u"<sep0/>raw<sep/>x\r\nnext<sep/>y"_s, u"raw<sep/>x\r\nnext<sep/>y"_s},
        {u"<SEP0/>raw\r\n<Sep1/>a<sep/>b"_s, u"raw\r\n"_s + ab},
        {u"<sepno/>keep<sep/>x"_s, u"keep<sep/>x"_s},
        {u"<fmtno/>a<sep/>b<br>c"_s, u"<fmtno/>a<sep/>b\r\nc"_s},
        {u"<linesep/>\r\na<sep/>b"_s, u"<linesep/>\r\n"_s + ab},
    };
    TLineFormater f;
    for (const Case &c : cases)
        EXPECT_EQ(f.LineFormatLightQZ(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(f.TextLogoFormat(u"Logo"), u"Logo"_s);
    EXPECT_EQ(f.TextLogoFormat(u"a<sep/>b"), ab);

    const auto j6 = lineFmtCompat(u"j6"_s);
    EXPECT_EQ(f.LineFormatLightQZ(u"<sep0/>a<sep/>b\r\n<sepno/>x<sep/>y"),
              u"<sep0/>"_s + ab + u"\r\nx<sep/>y"_s);
}

TEST(LineFormatter, LaysOutPartsOfSeveralLines)
{
    TLineFormater f;
    EXPECT_EQ(f.LineFormatQZ(u"A<br>B", {}, u"1<br>2<br>3"),
              f.LineFormatOneQZ(u"A", {}, u"1") + u"\r\n"_s + f.LineFormatOneQZ(u"B", {}, u"2") +
                  u"\r\n"_s + f.LineFormatOneQZ({}, {}, u"3"));
}

TEST(LineFormatter, LineLengths)
{
    TLineLengths lens;
    lens.SetLensFromText(u"40,x,0", 42, 56, 42);
    EXPECT_EQ(lens.LensToText(), u"40,56,42"_s);
    EXPECT_EQ(lens.MinLen(), 40);
    EXPECT_EQ(lens.MaxLen(), 56);
    struct Case
    {
        QString text;
        int width;
    };
    const Case cases[] = {
        {u"plain"_s, 40},
        {u"<fb>x"_s, 56},
        {u"<fc>x"_s, 42},
        {u"<fa><fb>x"_s, 40},
        // Font tags are tested with their case.
        {u"<FB>x"_s, 40},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lens.WidthForText(c.text, 7), c.width) << c.text.toStdString();
    lens = TLineLengths{0, 0, 0};
    EXPECT_EQ(lens.WidthForText(u"x", 7), 7);
}

TEST(PrintTextPass, MarkupBecomesTheDevicesEscapeSequences)
{
    const auto keep = lineFmtCompat({});
    struct Case
    {
        QString markup;
        QString decoded;
    };
    const Case cases[] = {
        {u"<b>Total</b>"_s, uR"([["bold",1],["text","Total"],["bold",0]])"_s},
        {u"<B>x</B>"_s, uR"([["bold",1],["text","x"],["bold",0]])"_s},
        {u"<b />x<b.end/>"_s, uR"([["bold",1],["text","x"],["bold",0]])"_s},
        {u"<u>u</u>"_s, uR"([["underline",1],["text","u"],["underline",0]])"_s},
        {u"<dh>A</dh><dw>B</dw>"_s,
         uR"([["size",1,2],["text","A"],["size",1,1],["size",2,1],["text","B"],["size",1,1]])"_s},
        {u"x<cut/>"_s, uR"([["text","x"],["LF"],["LF"],["cut","partial",0]])"_s},
        {u"x<cutraw/>"_s, uR"([["text","x"],["cut","partial",0]])"_s},
        {u"<drawer1/>"_s, uR"([["drawer",0]])"_s},
        // The code page the init sequence selects decodes the OEM bytes of the text.
        {u"<init/>Žluťoučký kůň"_s, uR"([["init"],["codepage",18],["text","Žluťoučký kůň"]])"_s},
        {u"a<br>b"_s, uR"([["text","a"],["CR"],["LF"],["text","b"]])"_s},
        // Tags without an escape sequence stay in the text.
        {u"<xx>y</xx>"_s, uR"([["text","<xx>y</xx>"]])"_s},
        {u"a<sp/>b<nbsp/>c&nbsp;d</sp>"_s, u"[[\"text\",\"a b\u00a0c\u00a0d\"]]"_s},
        {u"<sect_header/><copy/>x<cleared/>"_s, uR"([["text","x"]])"_s},
        {u"<hr/>"_s, u"[[\"text\",\""_s + repeated(u'_', 42) + u"\"]]"_s},
        {u"<linesepsect/>"_s, u"[[\"text\",\""_s + repeated(u'=', 42) + u"\"]]"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeEscPosText(DeviceBytesFromText(passed(c.markup)), u"cp852"_s), c.decoded)
            << c.markup.toStdString();
    }
}

TEST(PrintTextPass, SpecialEscapeElementsReplaceBreaksAndBlanks)
{
    const auto keep = lineFmtCompat({});
    struct Case
    {
        QString escSet;
        QString expected;
    };
    const Case cases[] = {
        // The single character 0 means nothing: every line break goes.
        {u"<escseq><crlf>#0</crlf></escseq>"_s, u"ab cd"_s},
        {u"<escseq><crlf>#10</crlf></escseq>"_s, u"a\nb cd"_s},
        {u"<escseq><CRLF></CRLF><space>#95</space></escseq>"_s, u"a\r\nb_cd"_s},
        {u"<escseq><nbsp>#32</nbsp></escseq>"_s, u"a\r\nb cd"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(passed(u"a<br>b cd"_s, u"1"_s, c.escSet), c.expected) << c.escSet.toStdString();
    EXPECT_EQ(passed(u"x&nbsp;y"_s, u"1"_s, u"<escseq><nbsp>#0</nbsp></escseq>"_s), u"xy"_s);
    // A text that does not parse changes nothing.
    EXPECT_EQ(passed(u"<b>x</b>"_s, u"1"_s, u"<escseq><b>"_s), u"<b>x</b>"_s);
}

TEST(PrintTextPass, OldTagFormsUnderQ9)
{
    const auto keep = lineFmtCompat(u"q9"_s);
    const QString set = u"<escseq><b>#66$1E#98</b></escseq>"_s;
    EXPECT_EQ(passed(u"<b />x</b><b.end/>"_s, u"1"_s, set), u"Bxb<b.end/>"_s);
}

TEST(PrintTextPass, LaidOutReceiptLinesAreExactlyThePrintersWidth)
{
    const auto keep = lineFmtCompat({});
    TLineFormater f;
    const QString receipt = u"<b>Pizza Margherita<sep/>189,00</b>\r\n"
                            u"Cola<sepc/>2x<sep/>60,00\r\n"
                            u"<fb>Celkem k úhradě<sep/>249,00</fb>\r\n"
                            u"<sepc/>Děkujeme<sep/>\r\n"
                            u"Espresso<sepc/>3 x 45,00<sep/>135,00"_s;
    const QJsonArray decoded =
        decodeEscPos(DeviceBytesFromText(passed(f.LineFormatLightQZ(receipt))), u"cp852"_s);
    const QStringList lines = printedLines(decoded);
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    const int widths[] = {42, 42, 56, 42, 42};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i].size(), widths[i]) << lines[i].toStdString();
    EXPECT_TRUE(lines[2].startsWith(u"Celkem k úhradě"));
    EXPECT_EQ(lines[3].trimmed(), u"Děkujeme"_s);
}

TEST(PrintTextPass, DeviceJobConvertsMarkupWhenTheSetAsks)
{
    ensureCoreApplication();
    const auto keep = lineFmtCompat({});
    LoopbackPeer peer;
    TPrnDeviceVCL device(nullptr);
    TPrnDevSet set;
    set.dvID = u"7"_s;
    set.dvName = u"Bar"_s;
    set.dvConType = u"LAN"_s;
    set.dvConPars = peer.address();
    set.dvESCData = kLineFmtEscSet;
    set.dvConvertTextAndESC = true;
    EXPECT_EQ(
        device.ProcessDataExRaw(nullptr, set, u"<init/><b>Účet</b><ean>12345670</ean><cut/>"_s),
        u"OK"_s);
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] {
        return peer.received().endsWith(QByteArray("\x1D\x56\x42\x00", 4));
    })) << peer.received().toHex().toStdString();
    EXPECT_EQ(decodeEscPosText(peer.received(), u"cp852"_s),
              uR"([["init"],["codepage",18],["bold",1],["text","Účet"],["bold",0],)"
              uR"(["hri_font",0],["module_width",3],["bar_height",80],["hri_pos",2],)"
              uR"(["barcode","EAN8","12345670"],["LF"],["LF"],["cut","partial",0]])"_s);

    // Without the flag the markup goes out as it is.
    LoopbackPeer plain;
    set.dvConPars = plain.address();
    set.dvConvertTextAndESC = false;
    EXPECT_EQ(device.ProcessDataExRaw(nullptr, set, u"<b>x</b>"_s), u"OK"_s);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return plain.received() == "<b>x</b>"; }));
}
