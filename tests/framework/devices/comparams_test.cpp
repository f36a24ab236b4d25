/*
 * Checks the serial port settings: parsing them from comma-separated text and writing them back,
 * turning port numbers into names, computing the send timeout, and copying and clearing the port
 * parameter object. The parsing tests feed loosely written or invalid text and expect fixed
 * fallbacks, not errors. The port number is not part of the parsed settings, so it is read from
 * the same text separately and passed in when writing.
 */
#include "framework/devices/comparams.h"

#include "framework/devices/comportname.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ComParams, ParameterTextReadsAndWritesBack)
{
    // Missing or unreadable fields fall back to 9600, n, 8, 1, so stop bits 3 become 1 and parity
    // x becomes none. In 1$2C5 the comma is written as its hex code, since a plain one would end
    // the field; it reads as 1.5. Options are separated by semicolons in the text but by commas
    // once parsed, so 2;1 is held as 2,1 and written back as 2;1.
    struct Case
    {
        QString text;
        TComPortBaudRate baud;
        TComPortParity parity;
        TComPortDataBits bits;
        TComPortStopBits stop;
        TComPortHWHandshaking hw;
        TComPortSWHandshaking sw;
        QString options;
        bool onDemand;
        QString written; // ComParamsToStr of the text's port number
    } cases[] = {
        {u"COM3,19200,e,7,2,rtscts;xonxoff,1"_s, br19200, cpeven, databits7, stopbits2, hhrtscts,
         shxonxoff, u"1"_s, true, u"COM3,19200,e,7,2,rtscts;xonxoff,1"_s},
        {u""_s, br9600, cpnone, databits8, stopbits1, hhnone, shnone, u""_s, false,
         u"COM256,9600,n,8,1"_s},
        {u"COM1"_s, br9600, cpnone, databits8, stopbits1, hhnone, shnone, u""_s, false,
         u"COM1,9600,n,8,1"_s},
        // Unknown rates fall back to 9600; letters and digits by their first character.
        {u"COM2, 14400 ,Odd,5x, 1.5 , NONERTSON ,2;1"_s, br9600, cpodd, databits5, stopbits1_5,
         hhnonertson, shnone, u"2,1"_s, true, u"COM2,9600,o,5,1.5,nonertson,2;1"_s},
        {u"COM4,56000,MARK,9,1$2C5"_s, br56000, cpmark, databits9, stopbits1_5, hhnone, shnone,
         u""_s, false, u"COM4,56000,m,9,1.5"_s},
        {u"COM5,115200,space,6,3,xonxoff"_s, br115200, cpspace, databits6, stopbits1, hhnone,
         shxonxoff, u""_s, false, u"COM5,115200,s,6,1,xonxoff"_s},
        {u"COM6,1200,x,,2"_s, br1200, cpnone, databits8, stopbits2, hhnone, shnone, u""_s, false,
         u"COM6,1200,n,8,2"_s},
        // The last hardware word of the list order wins, whatever the text's order.
        {u"COM7,57600,n,8,1,dtrdsrrtson;rtscts,"_s, br57600, cpnone, databits8, stopbits1,
         hhdtrdsrrtson, shnone, u""_s, false, u"COM7,57600,n,8,1,dtrdsrrtson"_s},
        {u"COM8,38400,n,8,1,nonertsdtronx;nonertsdtron"_s, br38400, cpnone, databits8, stopbits1,
         hhnonertsdtronx, shnone, u""_s, false, u"COM8,38400,n,8,1,nonertsdtronx"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TComParams p;
        p.ComPortParity = cpspace; // every field is set, none kept from before
        p.SetComParamsFromStr(c.text);
        EXPECT_EQ(p.ComPortBaudRate, c.baud);
        EXPECT_EQ(p.ComPortParity, c.parity);
        EXPECT_EQ(p.ComPortDataBits, c.bits);
        EXPECT_EQ(p.ComPortStopBits, c.stop);
        EXPECT_EQ(p.ComPortHWHandshaking, c.hw);
        EXPECT_EQ(p.ComPortSWHandshaking, c.sw);
        EXPECT_EQ(p.ComOptions, c.options);
        EXPECT_EQ(p.ConnectOnDemand(), c.onDemand);
        // Text without a usable port gives number 0, which is written as COM256.
        const QString written = p.ComParamsToStr(ComPortNrFromParams(c.text));
        EXPECT_EQ(written, c.written);
        TComParams again;
        again.SetComParamsFromStr(written);
        // Compares the parsed objects, not the texts, because writing normalises spaces, case and
        // fallback values.
        EXPECT_EQ(again, p) << "round trip of " << written.toStdString();
    }
}

TEST(ComParams, PortNumbersAndNames)
{
    // Number 0 stands for an unusable port: COM300, COMx and COM-1 all give it, and its name is
    // COM256. COM255 is still accepted, as is a bare 3.
    struct Case
    {
        QString text;
        int32_t nr;
        QString name;
    } cases[] = {
        {u"com12"_s, 12, u"COM12"_s},  {u" COM 7 "_s, 7, u"COM7"_s},
        {u"COM300"_s, 0, u"COM256"_s}, {u"COM255"_s, 255, u"COM255"_s},
        {u"COMx"_s, 0, u"COM256"_s},   {u"3"_s, 3, u"COM3"_s},
        {u"COM-1"_s, 0, u"COM256"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComPortNrFromText(c.text), c.nr) << c.text.toStdString();
        // The added rate makes sure the name is taken only from the part before the comma.
        EXPECT_EQ(ComPortNameFromParams(c.text + u",9600"_s), c.name) << c.text.toStdString();
    }
    // With true the name becomes the Windows device path, which ports above COM9 need in order to
    // be opened.
    EXPECT_EQ(ComPortName(3, true), u"\\\\.\\COM3"_s);
}

TEST(ComParams, SendTimeoutGrowsWithBytesAndShrinksWithRate)
{
    // The expected values are 1000 ms plus 12 bit times per byte: 1000 bytes at 9600 give 12000000
    // / 9600 = 1250, so 2250 in total. Fractions are dropped (104.17 becomes 104), a negative
    // count acts like 0, and the 2^31 row needs 64-bit arithmetic.
    struct Case
    {
        TComPortBaudRate baud;
        int64_t bytes;
        int64_t ms;
    } cases[] = {
        {br9600, 1000, 2250},   {br9600, 0, 1000},  {br1200, 100, 2000},
        {br115200, 1000, 1104}, {br9600, -5, 1000}, {br1200, int64_t(1) << 31, 21474837480},
    };
    for (const Case &c : cases) {
        TComParams p;
        p.ComPortBaudRate = c.baud;
        EXPECT_EQ(p.CalcSendTimeout(c.bytes), c.ms) << c.bytes;
    }
}

TEST(ComPortPars, ClearAndAssign)
{
    TComPortPars pars;
    EXPECT_EQ(pars.ComReciveBufSize, 16777216);
    EXPECT_EQ(pars.HandleType, dhtNone);
    pars.ComParams.ComPortBaudRate = br19200;
    pars.ComPortParsOpts = cppoOverTimer | cppoIncludeStartAndEndCode;
    pars.StartCode = u"\x02"_s;
    pars.EndCode = u"\r"_s;
    pars.HandleType = dhtStdDataEvent;
    int calls = 0;
    // Counts through a reference, so a call made on the copy shows up here.
    pars.OnDataEventObj = [&calls](uint8_t, const QString &) { ++calls; };
    TComPortPars copy;
    copy.Assign(pars);
    EXPECT_EQ(copy.ComParams.ComPortBaudRate, br19200);
    EXPECT_EQ(copy.EndCode, u"\r"_s);
    // Stops the test if the callback was not copied, because the next line calls it.
    ASSERT_TRUE(bool(copy.OnDataEventObj));
    copy.OnDataEventObj(1, {});
    EXPECT_EQ(calls, 1);
    copy.Clear();
    EXPECT_EQ(copy.ComParams, TComParams());
    EXPECT_FALSE(copy.ComPortParsOpts);
    EXPECT_TRUE(copy.StartCode.isEmpty());
    EXPECT_FALSE(bool(copy.OnDataEventObj));
    // Clearing leaves the buffer size at its 16 MiB default, not at zero.
    EXPECT_EQ(copy.ComReciveBufSize, 16777216);
}
