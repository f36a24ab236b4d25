// The family's print device alone, and the server module printing through it against the
// simulator: jobs on devices of this computer (a TCP device), jobs through the server (packet
// types 5 and 7), print answers, PRINTLAST, repeated prints and the printer power state.
#include "kelvo/devices/kelvoprndevices.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/devices/wintisk.h"
#include "framework/text/compatcodes.h"
#include "framework/text/dollarescapes.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/tables/appmodule.h"
#include "kelvo/tables/wdevicebasetypes.h"
#include "platform/paths.h"
#include "support/loopbackpeer.h"
#include "support/peerservers.h"
#include "support/refusingport.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One connect attempt without a pause, so a device that is off fails at once.
const QByteArray kQuickTcp = "<printconfig><tcp_connect_trycnt>1</tcp_connect_trycnt>"
                             "<tcp_connect_trypause>0</tcp_connect_trypause></printconfig>";

// Builds a device record as the simulated server hands it out. An empty PrintServer makes a device
// that this computer prints on itself; a filled one sends its jobs through the server. The
// arguments go in unescaped, so they must not hold characters that are special in XML.
QString kelvoDevRecord(const QString &Id, const QString &Address, const QString &Options = {},
                       const QString &PrintServer = {})
{
    return u"<record><I001>"_s + Id + u"</I001><I002>Tiskárna "_s + Id +
           u"</I002><I004>TESSMAR</I004><I005>"_s + Options +
           u"</I005><I006>ACC</I006><I007>LAN</I007><I008>"_s + PrintServer + u"</I008><I009>"_s +
           Address + u"</I009><I013>T</I013></record>"_s;
}

// Questions of the session: answered from the list (then No); someone is there to answer.
struct KelvoPrnDialogs
{
    // Replaces three callbacks of the default interaction. Two of them capture this object, so it
    // must stay in place as long as the hooks are installed.
    explicit KelvoPrnDialogs(QList<bool> Answers, bool Attended = true)
    {
        TSessionInteraction ui = DefaultSessionInteraction();
        // With Attended false the session reports that nobody can answer, and a failed print is
        // then repeated by count instead of by question.
        ui.UserCanAnswer = [Attended] { return Attended; };
        ui.AskYesNoErr = [this, Answers](const QString &Msg, bool Default) {
            asked << Msg;
            defaults << Default;
            // The current question is already in the list, so the first one takes answer 0. Once
            // the answers run out the result is false, which ends a repeat loop.
            return asked.size() <= Answers.size() ? Answers.at(asked.size() - 1) : false;
        };
        ui.ShowError = [this](int32_t Code, const QString &Msg) {
            shown << QString::number(Code) + u':' + Msg;
        };
        InstallKelvoServerHooks({.Interaction = ui});
    }
    // The installed callbacks point into this object, so they have to go with it. Since this
    // clears the hooks altogether, two instances must not overlap; the repeat test therefore gives
    // each one its own block.
    ~KelvoPrnDialogs() { InstallKelvoServerHooks({}); }
    QStringList asked;
    QList<bool> defaults;
    QStringList shown;
};

// Runs each test with the family's device installed and the program folder pointed at a scratch
// folder. Tests of the device alone use only err and dir; the others call connectTo first, which
// creates the module.
class KelvoPrinting : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void SetUp() override { InstallPrnDeviceKelvo(); }
    void TearDown() override
    {
        // The module goes while the device factory is still in place. The factory and the
        // compatibility codes belong to the whole process and would otherwise carry over into the
        // next test.
        module.reset();
        SetAppPrnDeviceFactory(nullptr);
        ClearCompatibilityCodes();
    }

    // The session of this program on the simulator with the devices and extra scenario keys.
    void connectTo(SimServer &Sim)
    {
        ASSERT_TRUE(Sim.isRunning()) << Sim.errorOutput().toStdString();
        module = std::make_unique<TAppModule>(&err, nullptr, ctTessmar);
        // The node name and the simulator's address have to be known before DataModuleInit, which
        // connects with them.
        module->SetTCPNode(u"TESSMAR"_s);
        module->SetIPAddress(Sim.address());
        int32_t errNr = -1;
        ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
        // The module itself names its settings folder, so the file can only be written once the
        // module exists, and it must be there before the first job.
        writeFile(module->GetPrnSettingsDir() + u"printconfig.xml"_s, kQuickTcp);
    }
    // Puts the simulator's JSON together as text. Extra is inserted as it is right after the
    // device list, so it must begin with a comma and hold complete keys. The fixed rule answers OK
    // to SETCONFIG and INSCONFIG, so that writing a setting succeeds.
    static QString scenario(const QStringList &Records, const QString &Extra = {})
    {
        QJsonArray devices;
        for (const QString &r : Records) {
            // The id is cut out of the record's I001 element, so the key of each device cannot
            // differ from the id inside its record.
            const QString id = r.section(u"<I001>"_s, 1).section(u"</I001>"_s, 0, 0);
            devices.append(QJsonArray{id, r});
        }
        return u"{\"devices\": "_s +
               QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact)) + Extra +
               u", \"rules\": [{\"match\": {\"inal_re\": \"^(SET|INS)CONFIG$\"}, "
               "\"reply\": \"OK\"}]}"_s;
    }
    // Picks the print packets out of everything the simulator has recorded. A job printed by this
    // computer leaves no entry here, which is how the tests tell the two ways apart. The list
    // covers the simulator's whole life, so counts add up within a test.
    static QList<QJsonObject> printJobs(const SimServer &Sim)
    {
        QList<QJsonObject> jobs;
        for (const QJsonObject &r : Sim.records()) {
            const int type = r.value(u"type"_s).toInt();
            if (type == 5 || type == 7)
                jobs << r;
        }
        return jobs;
    }

    // The order of declaration matters: appDir reads the path of dir in its initializer, and
    // module is given a pointer to err and must be destroyed before it.
    ScratchDir dir;
    ScopedEnv appDir{"TESSMAR_APPDIR", dir.path().toUtf8()};
    TErr err;
    std::unique_ptr<TAppModule> module;
};

} // namespace

TEST_F(KelvoPrinting, DeviceRefusesAMissingOrBrokenRecord)
{
    LoopbackPeer peer;
    TPrnDeviceKelvo device(&err);
    // No text at all, white space only, a record that is never closed, and one whose bare
    // ampersand is not valid XML.
    const QString records[] = {
        {},
        u"  \r\n"_s,
        u"<record><I001>1</I001><I007>LAN</I007><I009>"_s + peer.address() + u"</I009>"_s,
        u"<record>a & b</record>"_s,
    };
    for (const QString &r : records)
        EXPECT_EQ(device.ProcessDataKelvo(nullptr, u"x"_s, r, false),
                  u"0Chybí nebo chybné parametry"_s)
            << r.toStdString();
    // The third record names this peer's address, so zero connections prove that the job was
    // refused before any attempt to print.
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(KelvoPrinting, OptionY3TurnsAFailureIntoOK)
{
    writeFile(dir.filePath(u"printconfig.xml"_s), kQuickTcp);
    TPrnDeviceKelvo device(&err);
    // The first path holds the connection settings, the second the page settings. The device has
    // no module here, so this call is what brings in the single quick connect attempt.
    device.ClearAndInit(dir.filePath(u"printconfig.xml"_s), dir.filePath(u"printfonts.ini"_s));
    const RefusingPort closed;
    const QString off = closed.address();
    // Both jobs fail on the same refusing port, and y3 is the one difference between them. The
    // answer can still be told from a plain OK by its ending.
    EXPECT_EQ(
        device.ProcessDataKelvo(nullptr, u"x"_s, kelvoDevRecord(u"1"_s, off, u"a1,y3"_s), false),
        u"OK#Y3PrnDevice"_s);
    EXPECT_TRUE(
        device.ProcessDataKelvo(nullptr, u"x"_s, kelvoDevRecord(u"1"_s, off, u"a1"_s), false)
            .startsWith(u"1Nelze se připojit na IP:["_s));
}

TEST_F(KelvoPrinting, FileFolderAndStoredPasswordsOfTheFamily)
{
    TPrnDeviceKelvo device(&err);
    device.ClearAndInit(dir.filePath(u"none.xml"_s), {});
    EXPECT_EQ(device.FilDefWriteDir(),
              IncludeTrailingPathDelimiter(UsrDatDir()) + u"PrnData/Printer_Global/"_s);
    EXPECT_TRUE(QDir::isAbsolutePath(device.FilDefWriteDir()));
    QString plain;
    // A leading = marks a stored password as plain text, and the rest is taken literally. The
    // scrambled form is used in the next test.
    device.DecodeStoredParam(u"=heslo", plain);
    EXPECT_EQ(plain, u"heslo"_s);
}

TEST_F(KelvoPrinting, FamilyPasswordStaysMaskedWhileItsJobRuns)
{
    const auto keep = saveSetting(KelvoFamilyKey, SetKelvoFamilyKey);
    // Must come before the password is scrambled below, because scrambling and the device's
    // decoding have to use the same key.
    SetKelvoFamilyKey(24680);
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root + u"/tisky"_s);
    FtpPeer peer(root, u"pos"_s, u"Heslo12tajne"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // The FTP target is one comma-separated field: address, folder, user, scrambled password and
    // file name. It is escaped twice, first for commas within a value and then for the XML record.
    const QString pars = JoinCommaEscaped({peer.address(), u"tisky"_s, u"pos"_s,
                                           ScrambleTwinCharsKelvo(u"Heslo12tajne"), u"job.txt"_s});
    const QString record = u"<record><I001>F1</I001><I002>Archiv</I002><I007>FTP</I007><I009>"_s +
                           pars.toHtmlEscaped() + u"</I009><I013>T</I013></record>"_s;
    TPrnDeviceKelvo device(&err);
    device.ClearAndInit(dir.filePath(u"none.xml"_s), {});
    // A line with the plain password, as any line logged during the job might hold it.
    QStringList probes;
    // Runs for each raw log line during the job. It masks a fresh line each time and appends the
    // logged text, so a failure shows at which step the password was not covered.
    GlobalLog().OnRawLog = [&probes](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                     const QString &What) {
        QString probe = u"PASS Heslo12tajne"_s;
        MaskLogSecrets(probe);
        probes << probe + u" at: "_s + What;
    };
    const QString result = device.ProcessDataKelvo(nullptr, u"účet"_s, record, false);
    // The hook writes into a local list and must be gone before that list is.
    GlobalLog().OnRawLog = nullptr;
    // The job logged in with the password decoded by the server's key.
    EXPECT_EQ(result, u"OK"_s) << result.toStdString();
    EXPECT_TRUE(QFile::exists(root + u"/tisky/job.txt"_s));
    // Without this check a job that logged nothing would pass the loop untested.
    ASSERT_FALSE(probes.isEmpty());
    for (const QString &probe : probes)
        EXPECT_TRUE(probe.startsWith(u"PASS *** at: "_s)) << probe.toStdString();
    // After the job the same line comes through unchanged, so the password is registered for
    // masking only while the job needs it.
    QString after = u"PASS Heslo12tajne"_s;
    MaskLogSecrets(after);
    EXPECT_EQ(after, u"PASS Heslo12tajne"_s);
}

TEST_F(KelvoPrinting, TextPrinterTakesTheFamilyNoticeAndPageSettings)
{
    writeFile(dir.filePath(u"printfonts.ini"_s), "[Page]\nStdLeftRightMargin=50\n");
    TPrnDeviceKelvo device(&err);
    device.ClearAndInit(dir.filePath(u"none.xml"_s), dir.filePath(u"printfonts.ini"_s));
    TWinTiskQZ *tisk = device.WinMod();
    ASSERT_NE(tisk, nullptr);
    EXPECT_EQ(tisk->PrnPublicText, KelvoPrnPublicText());
    EXPECT_EQ(tisk->fLastUsedIniName, dir.filePath(u"printfonts.ini"_s));
    // One setting feeds both sides: 50 on the left, and on the right 950, which is 1000 - 50.
    EXPECT_EQ(tisk->fStdLeftMargin, 50);
    EXPECT_EQ(tisk->fStdRightMargin, 950);
    // A plain layer keeps the program's own mark.
    TPrnDeviceVCL plain(&err);
    EXPECT_EQ(plain.WinMod()->PrnPublicText, WinTiskDefaultPublicText());
}

TEST_F(KelvoPrinting, JobsGoToDevicesHereOrThroughTheServer)
{
    LoopbackPeer peer;
    SimServer sim(scenario({kelvoDevRecord(u"P1"_s, peer.address()),
                            kelvoDevRecord(u"PS"_s, u"10.0.0.9:9100"_s, {}, u"PSVR"_s)}));
    connectTo(sim);
    // Starts as true, so the check after the call proves that a successful print clears it.
    bool retry = true;
    ASSERT_TRUE(module->SendBinaryDataToPrinterID(u"P1"_s, u"Účet<br>"_s, retry, {}, 5, -1))
        << err.EStr().toStdString();
    EXPECT_FALSE(retry);
    // The peer receives in its own time, so the test waits for the CR LF made from the br element
    // before it compares the bytes.
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received().contains("\r\n"); }));
    // The print-text pass puts the text into the printer's code page (852).
    EXPECT_EQ(peer.received(), QByteArray("\xE9\x9F"
                                          "et\r\n"));

    // The text holds # and $, which the server's answers use as field mark and escape sign, so it
    // also proves that such data arrives as written.
    ASSERT_TRUE(module->SendBinaryDataToPrinterID(u"PS"_s, u"A#$"_s, retry, {}, 7, -1));
    // The address that sends the job back to this computer prints here.
    ASSERT_TRUE(
        module->SendBinaryDataToPrinterID(u"P1"_s, u"B"_s, retry, u"returntoclient"_s, 5, -1));
    const QList<QJsonObject> jobs = printJobs(sim);
    // Three jobs were sent but only the one for PS reached the server; both for P1 were printed
    // from here.
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].value(u"type"_s).toInt(), 7);
    EXPECT_EQ(jobs[0].value(u"printer"_s).toString(), u"PS"_s);
    EXPECT_EQ(jobs[0].value(u"data"_s).toString(), u"A#$"_s);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received().endsWith("B"); }));
    // No printer is named, and the job still ends at the peer of P1.
    EXPECT_TRUE(module->PrintDataClientRawBin(u"C"_s, {}, spoNoProgress | spoNoHandleError));
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received().endsWith("C"); }));
}

TEST_F(KelvoPrinting, ARepeatablePrintIsRepeatedBoundedWhenNobodyAnswers)
{
    SimServer sim(scenario({kelvoDevRecord(u"PS"_s, {}, {}, u"PSVR"_s)},
                           uR"(, "print_replies": {"PS": "ERR#1#[17001]:Tiskárna je vypnutá"})"_s));
    connectTo(sim);
    const ScopedRestore retries = saveSetting(UnattendedPrintRetries, SetUnattendedPrintRetries);
    SetUnattendedPrintRetries(2);
    {
        KelvoPrnDialogs dialogs({}, false);
        EXPECT_FALSE(
            module->SendBinaryDataToPrinterIDLoop(u"PS"_s, u"x"_s, spoNoProgress, {}, 5, -1));
        EXPECT_TRUE(dialogs.asked.isEmpty());
        // One first attempt and two unattended repeats make three jobs.
        EXPECT_EQ(printJobs(sim).size(), 3);
        // The number in brackets in the server's answer becomes the error code.
        EXPECT_EQ(err.XLastError(), 17001);
    }
    {
        KelvoPrnDialogs dialogs({true, false});
        EXPECT_FALSE(
            module->SendBinaryDataToPrinterIDLoop(u"PS"_s, u"x"_s, spoNoProgress, {}, 5, -1));
        ASSERT_EQ(dialogs.asked.size(), 2);
        EXPECT_TRUE(dialogs.asked[0].endsWith(u"\r\nOpakovat tisk?"_s));
        EXPECT_TRUE(dialogs.asked[0].contains(u"Tiskárna je vypnutá"_s));
        EXPECT_EQ(dialogs.defaults, (QList<bool>{true, true}));
        // Yes allows one repeat and No ends the loop, so this block adds two jobs to the three
        // before it.
        EXPECT_EQ(printJobs(sim).size(), 5);
    }
    {
        // A Yes stands ready, but spoNoRepeat rules the question out, so exactly one more job is
        // sent.
        KelvoPrnDialogs dialogs({true});
        EXPECT_FALSE(module->SendBinaryDataToPrinterIDLoop(u"PS"_s, u"x"_s,
                                                           spoNoProgress | spoNoRepeat, {}, 5, -1));
        EXPECT_TRUE(dialogs.asked.isEmpty()) << "no repeat asked for";
        EXPECT_EQ(printJobs(sim).size(), 6);
    }
}

TEST_F(KelvoPrinting, PrintAnswersPrintOnTheNodesActiveDevices)
{
    LoopbackPeer p1;
    LoopbackPeer off;
    const RefusingPort refusing;
    const QString closed = refusing.address();
    SimServer sim(
        scenario({kelvoDevRecord(u"P1"_s, p1.address()),
                  kelvoDevRecord(u"PY"_s, off.address(), u"y"_s), kelvoDevRecord(u"PX"_s, closed)},
                 uR"(, "print_last": [["P1", "Účet 12\r\n"], ["PY", "nic"]])"_s));
    connectTo(sim);
    const ScopedRestore retries = saveSetting(UnattendedPrintRetries, SetUnattendedPrintRetries);
    // With no repeats allowed, the device that is off fails after its first attempt.
    SetUnattendedPrintRetries(0);
    KelvoPrnDialogs dialogs({}, false);

    ASSERT_TRUE(module->PrintLastWithPrintIda(u"12", u"P1"));
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return p1.received().endsWith("\r\n"); }));
    EXPECT_EQ(p1.received(), QByteArray("\xE9\x9F"
                                        "et 12\r\n"));
    EXPECT_EQ(off.connections(), 0) << "a device with option y prints nothing";
    // Just one PRINTLAST request is expected, carrying the printer P1 and the 12 from the call
    // above.
    QStringList pars;
    for (const QJsonObject &r : sim.records())
        if (r.value(u"inal"_s).toString() == u"PRINTLAST")
            pars << r.value(u"par"_s).toString();
    EXPECT_EQ(pars, QStringList{u"ACC,KIT###*#P1#6#12"_s});

    // PX is off: the answer may be repeated and names the device.
    const QString answer = u"OK###PX$1FOK$23$23$23data"_s;
    // In the answer, $1F and $23 stand for the characters with these hexadecimal codes, and $23 is
    // #. The last field therefore unpacks to PX, a separator character and OK###data, an answer
    // nested within the answer.
    QString data, first, errStr, errIds;
    bool prnError = false, retry = false;
    // The second argument is a bit mask of the base types whose data is handed back. With 0
    // nothing is, so the data goes to PX and the print fails.
    EXPECT_FALSE(module->GetDataFromPrintAnswerEx(answer, 0, data, first, errStr, errIds, prnError,
                                                  retry, false, {}));
    EXPECT_TRUE(prnError && retry);
    EXPECT_EQ(errIds, u"PX"_s);
    EXPECT_TRUE(errStr.startsWith(u"Nelze se připojit na IP:["_s)) << errStr.toStdString();
    // Data of a requested base type comes back instead of printing.
    EXPECT_TRUE(module->GetDataFromPrintAnswerEx(answer, 1u << dbtPrinter, data, first, errStr,
                                                 errIds, prnError, retry, false, {}));
    EXPECT_EQ(data, u"data"_s);
    EXPECT_EQ(first, u"PX"_s);
    // Clearing first makes sure that 17001 comes from the next call. The short form has no error
    // parameters and leaves its failure in the error object.
    err.ClearError();
    EXPECT_FALSE(module->GetDataFromPrintAnswer(answer, {}));
    EXPECT_EQ(err.XLastError(), 17001);
}

TEST_F(KelvoPrinting, PrintLastWithoutPrintsShowsTheError)
{
    // The scenario has neither devices nor stored prints, so the request finds nothing to print
    // again.
    SimServer sim(scenario({}));
    connectTo(sim);
    KelvoPrnDialogs dialogs({});
    EXPECT_FALSE(module->PrintLastWithPrint(u"x"));
    EXPECT_EQ(dialogs.shown, QStringList{u"4:Nelze získat tisky"_s});
}

TEST_F(KelvoPrinting, PrinterPowerStateAndItsText)
{
    SimServer sim(scenario({}, uR"(, "messages": [{"id": "ctxtPRNON", "msg": "Tiskárna zapnuta"},
                                                  {"id": "ctxtPRNOFF", "msg": "Tiskárna vypnuta"}])"_s));
    connectTo(sim);
    // A reference to the module's own messages, so each later read sees what the setters have
    // changed.
    const TWMessages &messages = *module->WDT()->WMessage();
    // With nothing stored yet the state reads 0, which means the printer is on.
    EXPECT_EQ(module->GetAccPrinterPowerOffState(), u"0"_s);
    // The question mark makes the module choose the text by the stored state instead of taking the
    // argument as the text.
    module->SetAccPrinterPowerMsg(u"?");
    EXPECT_EQ(messages.GetFVar(u"PRNTXT"), u"Tiskárna zapnuta"_s);
    // Switching off with true as the second argument gives state 2, and PRNTXT follows without a
    // separate SetAccPrinterPowerMsg call.
    module->SetAccPrinterPowerState(false, true);
    EXPECT_EQ(module->GetAccPrinterPowerOffState(), u"2"_s);
    EXPECT_EQ(messages.GetFVar(u"PRNTXT"), u"Tiskárna vypnuta"_s);
    // State and additional text are stored as one setting joined by #.
    module->SetAccPrinterPowerStateEx(u"1", u"x");
    EXPECT_EQ(module->WDT()->WGConf()->Get(u"ACCPRINTEROFF", u"TESSMAR"), u"1#x"_s);
    // Only the part before the # is replaced: 1#x becomes 0#x, and the x set earlier survives.
    module->SetAccPrinterPowerState(true, false);
    EXPECT_EQ(module->WDT()->WGConf()->Get(u"ACCPRINTEROFF", u"TESSMAR"), u"0#x"_s);
    module->SetAccPrinterPowerMsg(u"?");
    EXPECT_EQ(messages.GetFVar(u"PRNTXT"), u"Tiskárna zapnuta"_s);
}
