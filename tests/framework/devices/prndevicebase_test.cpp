/*
 * Runs print jobs through TPrnDeviceVCL and checks the result text together with the bytes that
 * reached a peer on loopback. Simple jobs name a connection code and a target in ProcessDataEasy;
 * jobs with status checks pass a prnLanSet to ProcessDataExRaw, and the answers of a
 * PrnStatusPrinter decide their outcome. A result is OK or a message led by 0 or 1. Tests about
 * settings write a file and load it by ClearAndInit before the first job, and those about logging
 * listen on the global log meanwhile.
 */
#include "framework/devices/prndevicevcl.h"

#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "support/loopbackpeer.h"
#include "support/scratchdir.h"
#include "support/simserver.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The texts of the global log's lines while it lives.
struct PrnLoggedLines
{
    // The hook holds this object's address, so copying is disabled and the destructor must clear
    // the hook. It is a single slot set to null at the end, not restored, so only one such object
    // may live at a time.
    PrnLoggedLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t Code, const QString &,
                                      const QString &What) {
            lines.append(QString::number(Code) + u' ' + What);
        };
    }
    ~PrnLoggedLines() { GlobalLog().OnRawLog = nullptr; }
    PrnLoggedLines(const PrnLoggedLines &) = delete;
    PrnLoggedLines &operator=(const PrnLoggedLines &) = delete;
    QStringList lines;
};

// The third byte selects the query: 2 is answered with the Printer value, 4 with Paper.
const QByteArray kQueryPrinter("\x10\x04\x02", 3);
const QByteArray kQueryPaper("\x10\x04\x04", 3);

// A receipt printer on loopback answering the DLE EOT status queries with fixed bytes (a
// negative value: no answer).
class PrnStatusPrinter
{
public:
    PrnStatusPrinter(int Printer, int Paper)
    {
        // Both values are captured by copy because the responder outlives the constructor. The
        // whole block is scanned, since print data and several queries may arrive together; a
        // query counts only when its third byte is in the same block.
        peer.setResponder([Printer, Paper](const QByteArray &Block) {
            QByteArray answer;
            for (qsizetype at = Block.indexOf("\x10\x04"); at >= 0 && at + 2 < Block.size();
                 at = Block.indexOf("\x10\x04", at + 2)) {
                const int value = Block.at(at + 2) == 2 ? Printer : Paper;
                if (value >= 0)
                    answer.append(char(value));
            }
            return answer;
        });
    }
    // What came besides the status queries.
    QByteArray data() const
    {
        // Works on a copy, so received() still shows the queries. An empty result means that no
        // print data came.
        QByteArray bytes = peer.received();
        bytes.replace(kQueryPrinter, "");
        bytes.replace(kQueryPaper, "");
        return bytes;
    }
    LoopbackPeer peer;
};

// The two status arguments hold one character whose code is the kind of check to make before or
// after the data; an empty one makes no check there. The name and ID return in the messages, as
// "Bar" and "Bar [7]".
TPrnDevSet prnLanSet(const LoopbackPeer &Peer, const QString &StatusBefore,
                     const QString &StatusAfter = {})
{
    TPrnDevSet set;
    set.dvID = u"7"_s;
    set.dvName = u"Bar"_s;
    set.dvConType = u"LAN"_s;
    set.dvConPars = Peer.address();
    set.dvESCeopB = StatusBefore;
    set.dvESCeopE = StatusAfter;
    // Short answer time-out for the silent cases.
    set.dvTimeouts = u"-1#300"_s;
    return set;
}

// Kind 1 is the character with code 1, not the digit "1".
QString prnChar(int Code)
{
    return QString(QChar(Code));
}

} // namespace

TEST(PrnDevice, CodesWithoutTransportAnswerText)
{
    ensureCoreApplication();
    TPrnDeviceVCL device(nullptr);
    struct Case
    {
        QString code;
        QString result;
    };
    // An unknown code is quoted back in brackets, even when empty. Lower-case "com" reaches its
    // transport just as a code in capitals does.
    const Case cases[] = {
        {u"NIC"_s, u"OK"_s},
        {u"INI"_s, u"1Připojení dle INI není podporováno [EP]"_s},
        {u"DEV"_s, u"1Připojení dle zařízení není podporováno [EP]"_s},
        {u""_s, u"1Neznámé připojení []"_s},
        {u"xyz"_s, u"1Neznámé připojení [xyz]"_s},
        {u"WST"_s, u"1Neznámé připojení [WST]"_s},
        // COM has its transport: "x" is no port.
        {u"com"_s, u"1Nelze otevřít port [x]<br>Zařízení COM [EP]"_s},
        // So have the parallel port and the plug-in: "x" is neither a device nor a plug-in.
        {u"LPT"_s, u"1Nelze otevřít port [x]<br>Zařízení LPT [EP]"_s},
        {u"DLL"_s, u"1Nelze načíst DLL \"x\"<br>Zařízení [EP]"_s},
        // Modules that are built in answer for themselves.
        {u"UDP"_s, u"1Chybná IP addresa a port [x]"_s},
        // WIN draws pages: a core application (a run without display) has no painter.
        {u"WIN"_s, u"1Připojení WIN není k dispozici [EP]"_s},
        // The print window has no display here: the document is dropped.
        {u"FRM"_s, u"OK"_s},
    };
    for (const Case &c : cases) {
        // One device serves all rows, so a failed connection must leave nothing behind that
        // changes the next answer.
        EXPECT_EQ(device.ProcessDataEasy(nullptr, c.code, u"x"_s, u"data"_s), c.result)
            << c.code.toStdString();
    }
    // A target that connects at once and fails at sending.
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"EML"_s, {}, u"data"_s),
              u"1Chybí cílová adresa [EP]"_s);
}

TEST(PrnDevice, LanJobSendsDeviceBytes)
{
    ensureCoreApplication();
    LoopbackPeer peer;
    TPrnDeviceVCL device(nullptr);
    // The job mixes accented text, a line end and a command that ends in a zero character, so its
    // length has to be carried along; stopping at the zero would lose the last byte.
    const QString data = u"Účet č. 1\r\n"_s + QChar(0x1D) + u"V"_s + QChar(0);
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"LAN"_s, peer.address(), data), u"OK"_s);
    // The accented letters go out as single bytes, Ú as DA and č as E8, while control characters
    // pass unchanged. The length 14 is given because the expected bytes end in zero, and \x65
    // stands for an "e" that would otherwise extend the hex escape before it. The peer may read
    // after the call returns, hence the wait.
    EXPECT_TRUE(LoopbackPeer::waitUntil(
        [&] { return peer.received() == QByteArray("\xDA\xE8\x65t \xE8. 1\r\n\x1DV\x00", 14); }));
}

TEST(PrnDevice, StatusResultTexts)
{
    ensureCoreApplication();
    // One row: the kind of check before sending, the two answers (negative for silence), the
    // result text and whether the data may go out.
    struct Case
    {
        const char *name;
        int kind;
        int printer;
        int paper;
        QString result;
        bool sent;
    };
    // Answers are read bit by bit: 36 is 32 + 4, paper out and cover open, and so gives two
    // messages. Kind 1 asks for printer and paper, kind 3 does not mind a silent paper query, and
    // kind 4 is content with an answer of 0.
    const Case cases[] = {
        {"ready", 1, 0x12, 0x00, u"OK"_s, true},
        {"paper near end", 1, 0x12, 0x0C, u"0Bar\r\nBlíží se konec papíru"_s, true},
        {"cover and paper", 1, 36, 0x00,
         u"1Bar\r\nTiskárna má otevřený kryt\r\nV tiskárně došel papír"_s, false},
        {"internal error", 3, 64, -1, u"1Bar\r\nTiskárna hlásí interní chybu"_s, false},
        {"offline kind ignores paper", 3, 0x12, -1, u"OK"_s, true},
        {"no answer", 1, -1, -1, u"1Bar\r\nNeodpovídá / není připravena"_s, false},
        {"paper query unanswered", 1, 0x12, -1, u"0Bar\r\nVrácena chybná data [délka]=0/1"_s,
         false},
        {"ready kind", 4, 0x00, -1, u"OK"_s, true},
        {"ready kind unanswered", 4, -1, -1, u"1Bar\r\nTiskárna není připravena (LAN)"_s, false},
        // A kind no level serves asks nothing.
        {"other kind", 11, -1, -1, u"OK"_s, true},
    };
    for (const Case &c : cases) {
        // A fresh printer and device for each row, so data() holds this row's bytes only.
        PrnStatusPrinter printer(c.printer, c.paper);
        TPrnDeviceVCL device(nullptr);
        EXPECT_EQ(
            device.ProcessDataExRaw(nullptr, prnLanSet(printer.peer, prnChar(c.kind)), u"tisk"_s),
            c.result)
            << c.name;
        // The leading digit alone does not tell whether the job was printed: paper near its end
        // gives 0 and prints, an unanswered paper query gives 0 and does not. Both text and bytes
        // are therefore compared.
        if (c.sent)
            EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return printer.data() == "tisk"; }))
                << c.name;
        else
            EXPECT_EQ(printer.data(), QByteArray()) << c.name;
    }
}

TEST(PrnDevice, ReadinessTestSendsNothing)
{
    ensureCoreApplication();
    PrnStatusPrinter printer(0x12, 0x00);
    TPrnDeviceVCL device(nullptr);
    EXPECT_EQ(device.ProcessDataExRaw(nullptr, prnLanSet(printer.peer, prnChar(4)),
                                      cPrnDeviceReadyTestData.toString()),
              u"OK"_s);
    // The test data is a marker that is not printed. Compared with received(), not data(), to show
    // that exactly one printer query went out, with no paper query and no text.
    EXPECT_EQ(printer.peer.received(), kQueryPrinter);
}

TEST(PrnDevice, StatusAfterSending)
{
    ensureCoreApplication();
    {
        PrnStatusPrinter printer(0x12, 0x00);
        TPrnDeviceVCL device(nullptr);
        EXPECT_EQ(
            device.ProcessDataExRaw(nullptr, prnLanSet(printer.peer, {}, prnChar(1)), u"tisk"_s),
            u"OK"_s);
        // The order matters: the data first, then the printer query, then the paper query.
        EXPECT_TRUE(LoopbackPeer::waitUntil(
            [&] { return printer.peer.received() == "tisk" + kQueryPrinter + kQueryPaper; }));
    }
    {
        // The printed data is not confirmed: the job must not be repeated.
        PrnStatusPrinter silent(-1, -1);
        TPrnDeviceVCL device(nullptr);
        // The same silence before sending gives a result led by 1; once the data is out it is led
        // by 0.
        EXPECT_EQ(
            device.ProcessDataExRaw(nullptr, prnLanSet(silent.peer, {}, prnChar(4)), u"tisk"_s),
            u"0Tisk nebyl potvrzen tiskárnou"_s);
    }
    {
        // A device that goes away after the data.
        PrnStatusPrinter leaving(-1, -1);
        // The peer closes after the first block, so the status check meets a lost connection,
        // which has to read the same as silence.
        leaving.peer.setCloseAfterBlock(true);
        TPrnDeviceVCL device(nullptr);
        EXPECT_EQ(
            device.ProcessDataExRaw(nullptr, prnLanSet(leaving.peer, {}, prnChar(1)), u"tisk"_s),
            u"0Tisk nebyl potvrzen tiskárnou"_s);
    }
    {
        // An error the printer reports after printing.
        PrnStatusPrinter paperOut(32, 0);
        TPrnDeviceVCL device(nullptr);
        EXPECT_EQ(
            device.ProcessDataExRaw(nullptr, prnLanSet(paperOut.peer, {}, prnChar(3)), u"tisk"_s),
            u"1Bar\r\nV tiskárně došel papír Bar [7]"_s);
    }
}

TEST(PrnDevice, LongDataSkipsStatusAfterAndCallsEvent)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString config = dir.filePath(u"printconfig.xml"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lowers the limit for long data to 10 bytes, so that the 11 characters sent below exceed it.
    file.write("<printconfig><answer_longdatabytes>10</answer_longdatabytes></printconfig>");
    file.close();

    PrnStatusPrinter printer(0x12, 0x00);
    TPrnDeviceVCL device(nullptr);
    device.ClearAndInit(config, {});
    EXPECT_EQ(device.StdLongDataDef(), 10);
    QStringList events;
    // The handler receives the job's result text, and must be called once for this job.
    device.SetOnLongDataBeforeSend(
        [&](ObjectRef, const QString &Result) { events.append(Result); });
    EXPECT_EQ(
        device.ProcessDataExRaw(nullptr, prnLanSet(printer.peer, {}, prnChar(1)), u"01234567890"_s),
        u"OK"_s);
    EXPECT_EQ(events, QStringList{u"OK"_s});
    // Kind 1 after sending would add two queries; the bare data shows that the check was skipped,
    // although this printer would have answered.
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return printer.peer.received() == "01234567890"; }));
}

TEST(PrnDevice, KeptConnectionBetweenJobs)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString config = dir.filePath(u"printconfig.xml"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This option makes the device keep its connection open after a job.
    file.write("<printconfig><tcp_options>1</tcp_options></printconfig>");
    file.close();

    // The peers are declared before the device, so the device and its kept connection go first at
    // the end of the test.
    LoopbackPeer first;
    LoopbackPeer second;
    TPrnDeviceVCL device(nullptr);
    device.ClearAndInit(config, {});
    // The same address in another spelling. The second job must still use the open connection, so
    // the addresses cannot be compared as plain text.
    const QString sameAddress = u"127.000.0.1:"_s + QString::number(first.port());
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"LAN"_s, first.address(), u"a"_s), u"OK"_s);
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"LAN"_s, sameAddress, u"b"_s), u"OK"_s);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return first.received() == "ab"; }));
    EXPECT_EQ(first.connections(), 1);

    // A job for another address gives up the kept connection. Going back to the first peer has to
    // connect anew, which makes its count 2.
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"LAN"_s, second.address(), u"c"_s), u"OK"_s);
    EXPECT_EQ(device.ProcessDataEasy(nullptr, u"LAN"_s, first.address(), u"d"_s), u"OK"_s);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return first.received() == "abd"; }));
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return second.received() == "c"; }));
    EXPECT_EQ(first.connections(), 2);
}

TEST(PrnDevice, SettingsFileWithoutRootKeepsDefaults)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString config = dir.filePath(u"printconfig.xml"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A declaration and a comment but no root element, so there is nothing to read settings from.
    file.write("<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
    file.close();

    TPrnDeviceVCL device(nullptr);
    // Created just before the load, so the lines collected come from reading the settings file.
    PrnLoggedLines logged;
    device.ClearAndInit(config, {});
    EXPECT_EQ(device.StdLongDataDef(), 10000);
    // The bad file is reported exactly once, and loading goes on with the default limit of 10000.
    EXPECT_TRUE(logged.lines.filter(u"Chybný soubor"_s).size() == 1)
        << logged.lines.join(u'\n').toStdString();
}

TEST(PrnDevice, ParameterPasswordsNeverLogged)
{
    ensureCoreApplication();
    TPrnDeviceVCL device(nullptr);
    PrnLoggedLines logged;
    // Nothing is expected to listen on port 1, so the job fails without an FTP server, after the
    // parameters have been logged.
    const QString result = device.ProcessDataEasy(
        nullptr, u"FTP"_s, u"127.0.0.1:1,/in,user,=Heslo42,f.txt"_s, u"data"_s);
    EXPECT_EQ(result, u"1Nelze odeslat [EP]"_s);
    const QString all = logged.lines.join(u'\n');
    // The password runs to the parameter's end: a "," in it would cut it.
    EXPECT_TRUE(all.contains(u"Device init FTP 127.0.0.1:1,/in,user,*** EP"_s))
        << all.toStdString();
    // Searches all collected lines, not just the one about the device's start, because a later
    // error message could quote the parameters too.
    EXPECT_FALSE(all.contains(u"Heslo42"_s)) << all.toStdString();
}
