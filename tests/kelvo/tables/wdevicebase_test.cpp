/*
 * Checks how a device record, XML with numbered fields, turns into a TWDeviceBase and what the
 * device then makes of print text, node lists, time-outs and serial port settings. Records come
 * from fixture files through FixtureDevice or are built inline by deviceRecord, and
 * SetDeviceXMLData has to run before the values are asked for. Many expected strings repeat values
 * of the fixture files, so the two must change together. The answer-timing overrides and the
 * compatibility codes live outside the device, so the tests that alter them hold a ScopedRestore.
 */
#include "kelvo/tables/wdevicebase.h"

#include "framework/base/errorcodes.h"
#include "framework/base/printanswertiming.h"
#include "framework/devices/comparams.h"
#include "framework/devices/prndevset.h"
#include "framework/text/compatcodes.h"
#include "kelvo/tables/wmsgcontext.h"
#include "support/loggedcodes.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray deviceFixtureBytes(const QString &Name)
{
    return readFile(QDir(SimServer::sourceDir()).absoluteFilePath(u"tests/data/devices/"_s + Name));
}

QString deviceFixture(const QString &Name)
{
    return QString::fromUtf8(deviceFixtureBytes(Name));
}

// A device read from a fixture record.
struct FixtureDevice
{
    explicit FixtureDevice(const QString &Name) { device.SetDeviceXMLData(deviceFixture(Name)); }
    TWDeviceBase device;
};

// The answer-timing overrides read from a scratch kelvo.ini for one test, then put back.
[[nodiscard]] ScopedRestore deviceTimingIni(const QByteArray &PrintSection)
{
    // The captures copy the three values before the ini is read, so the lambda puts back the
    // earlier overrides and not the ones under test. The caller must keep the result in a
    // variable, as dropping it would undo the overrides at once.
    auto restore = [all = PrintAnswerTimingAll, lpt = PrintAnswerTimingLPT,
                    com = PrintAnswerTimingCOM] {
        PrintAnswerTimingAll = all;
        PrintAnswerTimingLPT = lpt;
        PrintAnswerTimingCOM = com;
    };
    ScratchDir dir;
    const QString ini = dir.filePath(u"kelvo.ini"_s);
    writeFile(ini, "[Print]\r\n" + PrintSection);
    ReadPrintAnswerTimingIni(ini);
    return ScopedRestore(restore);
}

// Values are pasted in without XML escaping, so they must not hold characters such as & or <. A
// left-out argument gives an empty element, not an absent one.
QString deviceRecord(const QString &Type, const QString &Driver, const QString &Pars = {},
                     const QString &Timeouts = {}, const QString &PrintServer = {})
{
    return u"<record><I001>1</I001><I007>"_s + Driver + u"</I007><I008>"_s + PrintServer +
           u"</I008><I009>"_s + Pars + u"</I009><I013>"_s + Type + u"</I013><I015>"_s + Timeouts +
           u"</I015></record>"_s;
}

} // namespace

TEST(WDeviceBase, FixturesAreWellFormed)
{
    for (const QString &name : {u"receipt.xml"_s, u"display.xml"_s, u"window.xml"_s}) {
        QString message;
        EXPECT_TRUE(xmllintAccepts(deviceFixtureBytes(name), &message))
            << name.toStdString() << ": " << message.toStdString();
    }
}

TEST(WDeviceBase, ReadsTheRecordsFieldsAndOptions)
{
    FixtureDevice f(u"receipt.xml"_s);
    const TWDeviceBase &d = f.device;
    EXPECT_EQ(d.devID(), u"3"_s);
    EXPECT_EQ(d.DevIDName(), u"Pokladna 1"_s);
    EXPECT_EQ(d.DeviceNodes(), u"POS_,PNA_3"_s);
    EXPECT_EQ(d.devTemplate(), u"ACC"_s);
    EXPECT_EQ(d.devDriverType(), u"COM"_s);
    EXPECT_EQ(d.devCommParams(), u"COM3,9600,n,8,1"_s);
    EXPECT_EQ(d.devESCID(), u"2"_s);
    EXPECT_EQ(d.devEOFPaperB(), u"\x10\x04\x01"_s);
    EXPECT_EQ(d.devEOFPaperE(), u"\x10\x04\x04"_s);
    EXPECT_EQ(d.devType(), u"TJ"_s);
    EXPECT_EQ(d.DevTypeBase(), dbtPrinterJou);
    EXPECT_EQ(d.devTimeouts(), u"100#200#300#400"_s);
    EXPECT_EQ(d.devtypESCInit(), u"\x1B@"_s);
    EXPECT_EQ(d.devtypESCClose(), u"\x1Bi"_s);
    EXPECT_EQ(d.devtypESCOptions(), u"x"_s);
    // The first length, 40, is the width the separator lines below are built to.
    EXPECT_EQ(d.LineFormater().Lens.LensToText(), u"40,56,42"_s);
    EXPECT_EQ(d.LineFormater().CutMode, 1);
    EXPECT_TRUE(d.LineFormater().TrimText);
    EXPECT_TRUE(d.IgnoreEmptyLines());
    EXPECT_EQ(d.Separline(), QString(40, u'_') + u"\r\n"_s);
    EXPECT_EQ(d.SeparLineSect(), QString(40, u'=') + u"\r\n"_s);
    EXPECT_EQ(d.GetConTypeStrIDDev(), u"Serial COM3"_s);
    EXPECT_EQ(d.DevLogInfoText(),
              u"3;Pokladna 1;e,a1,8,b1,a3;COM;;COM3,9600,n,8,1;2;\x1B@;\x1Bi"_s);

    // The escape data goes on as an escseq element the print-text pass can apply.
    QString data = u"<b>x</b>"_s;
    PrepareDeviceText(data, u"1", false, nullptr, -1, d.devESCData());
    // E is a hex digit, so the literal is split after \x1B to keep the escape from swallowing it.
    // The bold pair becomes ESC E 1 before the x and ESC E 0 after it.
    EXPECT_EQ(data, u"\x1B"
                    u"E\x01x\x1B"
                    u"E"_s +
                        QChar(0));

    FixtureDevice plain(u"display.xml"_s);
    EXPECT_EQ(plain.device.LineFormater().Lens.LensToText(), u"42,56,42"_s);
    EXPECT_EQ(plain.device.LineFormater().CutMode, 0);
    EXPECT_EQ(plain.device.Separline(), QString());
}

// The text lacks its closing record tag, so the load fails as a whole: even the complete I001 of 4
// is not taken, and the values of device 3 are gone too. A good record can still be loaded into
// the same object afterwards.
TEST(WDeviceBase, BadRecordTextClearsThePreviousDevice)
{
    FixtureDevice f(u"receipt.xml"_s);
    ASSERT_EQ(f.device.devID(), u"3"_s);
    LoggedCodes logged;
    f.device.SetDeviceXMLData(u"<record><I001>4</I001>"_s);
    EXPECT_EQ(f.device.devID(), QString());
    EXPECT_EQ(f.device.devDriverType(), QString());
    EXPECT_EQ(f.device.devESCData(), u"<escseq/>"_s);
    EXPECT_EQ(f.device.DeviceXMLData(), u"<doc></doc>"_s);
    EXPECT_TRUE(logged.codes.contains(cErrCodeXmlLoad));

    // The same text again is not read again.
    const QString text = deviceFixture(u"display.xml"_s);
    f.device.SetDeviceXMLData(text);
    EXPECT_EQ(f.device.DeviceXMLData(), text);
    EXPECT_EQ(f.device.devID(), u"9"_s);
}

TEST(WDeviceBase, DeviceTypesAndLocalUse)
{
    struct TypeCase
    {
        QString code;
        TDeviceBaseType type;
    };
    // Codes are trimmed and matched without regard to case; an unknown or empty code gives
    // dbtNone.
    const TypeCase types[] = {
        {u" TJ "_s, dbtPrinterJou}, {u"tko"_s, dbtPrinterKitPna}, {u"id2"_s, dbtID2Reader},
        {u"PC"_s, dbtPriceChecker}, {u"xx"_s, dbtNone},           {u""_s, dbtNone},
    };
    for (const TypeCase &c : types)
        EXPECT_EQ(DeviceBaseTypeFromCode(c.code), c.type) << c.code.toStdString();

    struct LocalCase
    {
        QString type, driver, printServer;
        bool localOnly;
    };
    // TO, CD and DD are local even with a LAN driver and a print server named. For T the driver
    // decides: COM and opos are local when no print server is named, and a server of one blank
    // counts as none.
    const LocalCase cases[] = {
        {u"T"_s, u""_s, u""_s, false},         {u"TO"_s, u"LAN"_s, u"SRV"_s, true},
        {u"CD"_s, u"LAN"_s, u"SRV"_s, true},   {u"DD"_s, u"LAN"_s, u"SRV"_s, true},
        {u"SET"_s, u"COM"_s, u"SRV"_s, false}, {u"T"_s, u"COM"_s, u" "_s, true},
        {u"T"_s, u"opos"_s, u""_s, true},      {u"T"_s, u"LAN"_s, u""_s, false},
    };
    for (const LocalCase &c : cases) {
        TWDeviceBase d;
        d.SetDeviceXMLData(deviceRecord(c.type, c.driver, {}, {}, c.printServer));
        EXPECT_EQ(d.IsLocalOnlyType(), c.localOnly)
            << c.type.toStdString() << ' ' << c.driver.toStdString();
    }
}

TEST(WDeviceBase, ServesTheNodesOfItsList)
{
    // The codes are saved before they are emptied, because node matching depends on them and the
    // expectations below are for no code set.
    const auto keep = [saved = ActiveCompatCodes()] { SetCompatibilityCodes(saved, 0); };
    const ScopedRestore restore(keep);
    SetCompatibilityCodes({}, 0);
    FixtureDevice f(u"receipt.xml"_s);
    // The list is "POS_,PNA_3": "POS_" covers POS_2 as a prefix, while PNA_3 does not let PNA_1
    // in.
    EXPECT_TRUE(f.device.CheckIsForNode(u"POS_2"));
    EXPECT_TRUE(f.device.CheckIsForNode(u"PNA_3"));
    EXPECT_FALSE(f.device.CheckIsForNode(u"PNA_1"));
    EXPECT_FALSE(f.device.CheckIsForNode(u"XYZ"));
    FixtureDevice all(u"display.xml"_s);
    EXPECT_TRUE(all.device.CheckIsForNode(u"PNA_1"));
}

// The display stays at 250 whether 100000 bytes or none are sent. The record's call time-outs come
// on top, 250 + 100 + 200 + 400 = 950, and pieces that are negative or not numbers add nothing.
TEST(WDeviceBase, PrintServerTimeout)
{
    struct Case
    {
        const char *name;
        QByteArray ini;
        QString record;
        int64_t size;
        uint32_t timeout;
    };
    // The override results fit base + factor * (size / 1024 + 1) with a whole-number division. For
    // 4000 bytes that is 3 + 1 = 4, so "500,2.5" gives 500 + 10 = 510; 8192 bytes give 9 * 0.5 =
    // 4.5 and 10240 bytes 11 * 0.5 = 5.5, the two halves that show the rounding. A negative factor
    // adds nothing.
    const Case cases[] = {
        {"COM at 9600 baud", "", deviceRecord(u"T"_s, u"COM"_s, u"COM1,9600"_s), 4000, 31000},
        {"COM below 1200 baud", "", deviceRecord(u"T"_s, u"COM"_s, u"COM1,300"_s), 4000, 147000},
        {"display", "", deviceRecord(u"D"_s, u"LAN"_s), 100000, 250},
        {"LPT", "", deviceRecord(u"T"_s, u"LPT"_s), 60000, 17000},
        {"COM override", "PrintServerAnswerTimingOverride_COM=500,2.5\r\n",
         deviceRecord(u"T"_s, u"COM"_s), 4000, 510},
        // A missing factor counts as 0, not as -1.
        {"COM override without factor", "PrintServerAnswerTimingOverride_COM=500\r\n",
         deviceRecord(u"T"_s, u"COM"_s), 4000, 500},
        {"LPT override with negative factor", "PrintServerAnswerTimingOverride_LPT=3,-5\r\n",
         deviceRecord(u"T"_s, u"LPT"_s), 900000, 3},
        // Halves round to the even integer: 4.5 -> 4, 5.5 -> 6.
        {"general override", "PrintServerAnswerTimingOverride=2000,0.5\r\n",
         deviceRecord(u"T"_s, u"LAN"_s), 8192, 2004},
        {"general override 2", "PrintServerAnswerTimingOverride=2000,0.5\r\n",
         deviceRecord(u"T"_s, u"LAN"_s), 10240, 2006},
        {"general override without factor", "PrintServerAnswerTimingOverride=2000\r\n",
         deviceRecord(u"T"_s, u"LAN"_s), 10240, 2000},
        // The third time-out piece is not added.
        {"call time-outs", "", deviceRecord(u"D"_s, u"LAN"_s, {}, u"100#200#300#400"_s), 0, 950},
        {"bad call time-outs", "", deviceRecord(u"D"_s, u"LAN"_s, {}, u"x#-5"_s), 0, 250},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so the overrides of one case do not reach the next.
        const auto timing = deviceTimingIni(c.ini);
        TWDeviceBase d;
        d.SetDeviceXMLData(c.record);
        EXPECT_EQ(d.CalculatePrintServerTimeout(c.size), c.timeout) << c.name;
    }
}

TEST(WDeviceBase, CopyAndClearedMarks)
{
    ResetCtxtTexts();
    FixtureDevice f(u"receipt.xml"_s);
    QString data = u"<COPY/>x<cleared/>"_s;
    f.device.ReplaceCopyText(data, 2, true, u"Kopie<sep/>%COPYNRP%", false);
    // <sep/> fills the line to the receipt's width of 40: 5 letters, 33 blanks and the 2
    // characters of "2.". The last argument is false, so the cleared mark stays in the text.
    EXPECT_EQ(data, u"Kopie"_s + QString(33, u' ') + u"2.\r\nx<cleared/>"_s);

    data = u"a<copy/>b<cleared/>"_s;
    f.device.ReplaceCopyText(data, -1, true, u"<b></b>", true);
    // A copy text of tags without characters leaves no line behind, and with true as the last
    // argument the cleared mark goes too.
    EXPECT_EQ(data, u"ab"_s);

    data = u"<cleared/>"_s;
    f.device.ReplaceClearedText(data, u"Vynulováno");
    EXPECT_EQ(data, u"Vynulováno"_s + QString(30, u' ') + u"\r\n"_s);

    // The print window puts the copy mark itself.
    FixtureDevice window(u"window.xml"_s);
    data = u"<copy/>x"_s;
    window.device.ReplaceCopyText(data, 1, true, u"Kopie", true);
    EXPECT_EQ(data, u"<copy/>x"_s);
}

TEST(WDeviceBase, FinishesPrintData)
{
    FixtureDevice f(u"receipt.xml"_s);
    QString data = u"a<br>\r\n<LINESEP/><linesepsect/>b"_s;
    f.device.FinishPrintData(data, false);
    // A <br> followed by a line break counts as one break, not two, and each separator mark brings
    // its own line end.
    EXPECT_EQ(data, u"a\r\n"_s + QString(40, u'_') + u"\r\n"_s + QString(40, u'=') + u"\r\nb"_s);

    // Without alignment sequences the formatter lays the lines out.
    data = u"<b>A<sep/>B</b>"_s;
    f.device.TextCharESCLineAndBRProcessWithLineProcessDetect(data, false, true);
    // A and B take one column each, which leaves 38 of the 40 for blanks; the bold sequences do
    // not count toward the width.
    EXPECT_EQ(data, u"\x1B"
                    u"E\x01"_s +
                        u"A"_s + QString(38, u' ') + u"B"_s +
                        u"\x1B"
                        u"E"_s +
                        QChar(0));
    FixtureDevice display(u"display.xml"_s);
    data = u"A<sep/>B"_s;
    display.device.TextCharESCLineAndBRProcessWithLineProcessDetect(data, false, false);
    EXPECT_EQ(data, u"A<sep/>B"_s);
}

TEST(WDeviceBase, PrnDevSetFromRecord)
{
    TPrnDevSet set;
    // Starts as true so that the check for false below proves the call writes the flag.
    set.dvConvertTextAndESC = true;
    const QString xml = deviceFixture(u"receipt.xml"_s);
    ASSERT_TRUE(PrnDevSetFromDeviceXML(xml, set));
    EXPECT_EQ(set.dvRawXMLData, xml);
    EXPECT_EQ(set.dvID, u"3"_s);
    EXPECT_EQ(set.dvName, u"Pokladna 1"_s);
    EXPECT_EQ(set.dvPrintOptions, u"e,a1,8,b1,a3"_s);
    EXPECT_EQ(set.dvConType, u"COM"_s);
    EXPECT_EQ(set.dvConPars, u"COM3,9600,n,8,1"_s);
    EXPECT_EQ(set.dvESCeopB, u"\x10\x04\x01"_s);
    EXPECT_EQ(set.dvESCeopE, u"\x10\x04\x04"_s);
    EXPECT_EQ(set.dvTimeouts, u"100#200#300#400"_s);
    EXPECT_TRUE(set.dvESCData.startsWith(u"<escseq>"));
    EXPECT_FALSE(set.dvConvertTextAndESC);
    // A record without I001 gives false, yet its name still lands in the set, so false does not
    // mean that the set is untouched.
    EXPECT_FALSE(PrnDevSetFromDeviceXML(u"<record><I002>x</I002></record>"_s, set));
    EXPECT_EQ(set.dvName, u"x"_s);
}

// A serial card reader's record gives the port settings, its sentinels kept in the frame and,
// with option "a3", hex data events; a network device gives none.
TEST(WDeviceBase, ComPortParsOfSerialDevices)
{
    TWDeviceBase reader;
    reader.SetDeviceXMLData(u"<record><I001>4</I001><I005>x,a3</I005><I007>COM</I007>"
                            u"<I009>COM3,19200,e,7,2</I009><I013>M</I013><escseq><init>%B</init>"
                            u"<close>?</close></escseq></record>"_s);
    TComPortPars pars;
    // The same object goes through all three devices, so each call has to replace what was there
    // before, starting with this text.
    pars.StartCode = u"old"_s;
    ASSERT_TRUE(reader.InitComPortPars(pars));
    TComParams expected;
    expected.SetComParamsFromStr(u"COM3,19200,e,7,2");
    EXPECT_EQ(pars.ComParams, expected);
    EXPECT_EQ(pars.StartCode, u"%B"_s);
    EXPECT_EQ(pars.EndCode, u"?"_s);
    EXPECT_EQ(pars.ComPortParsOpts, cppoIncludeStartAndEndCode | cppoStdEventDataBinToHex);

    TWDeviceBase scale;
    scale.SetDeviceXMLData(deviceRecord(u"V"_s, u"com"_s, u"COM1,9600"_s));
    ASSERT_TRUE(scale.InitComPortPars(pars));
    EXPECT_EQ(pars.ComPortParsOpts, TComPortParsOpts());
    EXPECT_TRUE(pars.StartCode.isEmpty());

    TWDeviceBase network;
    network.SetDeviceXMLData(deviceRecord(u"T"_s, u"LAN"_s, u"10.0.0.5:9100"_s));
    EXPECT_FALSE(network.InitComPortPars(pars));
    // A refused device still resets the port settings to their defaults, so nothing of the scale's
    // COM1 is left.
    EXPECT_EQ(pars.ComParams, TComParams());
}
