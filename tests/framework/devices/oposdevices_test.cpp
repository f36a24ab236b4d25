/*
 * Sends jobs to simulated OPOS printers, drawers, displays and a card reader, and checks the
 * results together with what the devices noted in a journal file. The fixture builds a private
 * world for each test: a scratch registry, a plug-in folder and one registry key per device that
 * names the same plug-in file. Print jobs go through a new TPrnDeviceVCL each, while the card
 * reader test opens TOPOSModule itself because its data comes in through a callback. That test
 * also reads back the written log files to see that card data is masked.
 */
#include "framework/devices/oposdevices.h"

#include "framework/base/commlog.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/base/logsettings.h"
#include "framework/base/registry.h"
#include "framework/devices/prndevicevcl.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// Only the file name, since the registry keeps the folder in one value and each device's plug-in
// name in another.
const QString kSimOposFile = QFileInfo(QStringLiteral(TESSMAR_SIMOPOS_PLUGIN)).fileName();

// The simulated devices in a scratch registry store, their plug-in copied into a folder of its
// own, and a journal of what the devices did.
class OposDevices : public ::testing::Test
{
protected:
    // Copies the plug-in, limits who may write it and registers the devices. ASSERT leaves SetUp
    // at the first failure, so a test does not run with half of its registry.
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(QDir().mkpath(pluginDir()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESSMAR_SIMOPOS_PLUGIN), pluginPath()));
        setPluginMode(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        ASSERT_TRUE(QFile::setPermissions(pluginDir(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(RegWriteStringRoot(HKEY_LOCAL_MACHINE, u"Software\\OLEForRetail\\ServiceOPOS",
                                       cOposPluginFolderValue, pluginDir()));
        // Each pair of category and name becomes one key. The name also selects how the simulated
        // device behaves: P1NoPaper reports missing paper and LD1NoWindow takes text without a
        // window.
        const struct
        {
            QString category;
            QStringList names;
        } devices[] = {
            {u"POSPrinter"_s, {u"P1"_s, u"P1NoPaper"_s, u"P1Claimed"_s}},
            {u"CashDrawer"_s, {u"D1"_s}},
            {u"LineDisplay"_s, {u"LD1"_s, u"LD1NoWindow"_s}},
            {u"MSR"_s, {u"M1"_s}},
        };
        for (const auto &device : devices) {
            for (const QString &name : device.names) {
                ASSERT_TRUE(RegWriteStringRoot(
                    HKEY_LOCAL_MACHINE, cOposServiceKey.toString() + device.category + u'\\' + name,
                    cOposPluginValue, kSimOposFile));
            }
        }
    }

    QString pluginDir() const { return scratch.filePath(u"plugins"_s); }
    QString pluginPath() const { return pluginDir() + u'/' + kSimOposFile; }
    void setPluginMode(QFile::Permissions Mode) { QFile::setPermissions(pluginPath(), Mode); }
    // One entry per line, empty when no device has written anything yet.
    QStringList journal() const
    {
        QFile file(scratch.filePath(u"journal.txt"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Uses a new layer for each job, so whatever it holds is given up before the next job and
    // before the journal is read.
    QString job(const QString &Name, const QString &Data)
    {
        TPrnDeviceVCL layer(nullptr);
        return layer.ProcessDataEasy(nullptr, u"OPOS"_s, Name, Data);
    }

    // Must stay the first member: both environment settings below take their paths from it while
    // they are built, and on destruction they are undone before it goes.
    ScratchDir scratch;
    ScopedEnv registryDir{"KELVO_REGISTRY_DIR", QFile::encodeName(scratch.filePath(u"registry"_s))};
    ScopedEnv journalFile{"TESSMAR_SIMOPOS_JOURNAL",
                          QFile::encodeName(scratch.filePath(u"journal.txt"_s))};
};

// Keeps the event loop turning for Ms milliseconds so that queued events get delivered; a plain
// sleep would leave them waiting.
void pumpEvents(int Ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST_F(OposDevices, JobsReachPrinterDrawerAndDisplay)
{
    EXPECT_EQ(job(u"P1"_s, u"Účtenka"_s), u"OK"_s);
    // The device is registered as D1, so names match without regard to case. The data of a drawer
    // job does not appear in the journal, only the opening does.
    EXPECT_EQ(job(u"d1"_s, u"ignored"_s), u"OK"_s);
    // The CR splits the text into two rows, and each is filled with blanks to the full width of
    // 20, which clears what the row showed before.
    EXPECT_EQ(job(u"LD1"_s, u"A\rB"_s), u"OK"_s);
    const QStringList lines = journal();
    EXPECT_TRUE(lines.contains(u"print 2 Účtenka"_s)) << lines.join(u" / ").toStdString();
    EXPECT_TRUE(lines.contains(u"drawer d1"_s)) << lines.join(u" / ").toStdString();
    EXPECT_TRUE(lines.contains(u"charset 999"_s));
    EXPECT_TRUE(lines.contains(u"window -1 21"_s));
    EXPECT_TRUE(lines.contains(u"display 0 1 |A                   |"_s));
    EXPECT_TRUE(lines.contains(u"display 1 1 |B                   |"_s));
}

TEST_F(OposDevices, DisplayTextStopsAtTheLastRow)
{
    // Without CR the text runs on over the rows; what does not fit is dropped, not failed.
    const QString text = QString(u"0123456789"_s).repeated(5);
    EXPECT_EQ(job(u"LD1NoWindow"_s, text), u"OK"_s);
    QStringList shown;
    // The journal also holds other entries, so only the display lines are compared, and they must
    // match in number and order.
    for (const QString &line : journal()) {
        if (line.startsWith(u"display"_s))
            shown << line;
    }
    EXPECT_EQ(shown, (QStringList{u"display 0 0 |01234567890123456789|"_s,
                                  u"display 1 0 |01234567890123456789|"_s}));
}

TEST_F(OposDevices, FailuresGiveTheirStatusTexts)
{
    struct Case
    {
        QString name;
        QString result;
    };
    // A failure starts with 1, followed by the text. The card reader M1 is a registered device but
    // takes no print data, so its text is empty. A blank name is told apart from an unknown one.
    const Case cases[] = {
        {u"P1NoPaper"_s, u"1Chybí papír /účet/ [EP]"_s},
        {u"P1Claimed"_s, u"1Tiskárna blokuje jiná aplikace [EP]"_s},
        {u"Nowhere"_s, u"1Nelze otevřít Nowhere [Nowhere]<br>Zařízení OPOS [EP]"_s},
        {u" "_s, u"1Není definován název<br>Zařízení OPOS [EP]"_s},
        {u"M1"_s, u"1 [EP]"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(job(c.name, u"x"_s), c.result) << c.name.toStdString();
}

TEST_F(OposDevices, PluginOthersMayChangeIsRefused)
{
    // Same rights as in SetUp except that the group may also write and others have none, so the
    // group's write right is what turns the plug-in down.
    setPluginMode(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::WriteGroup | QFile::ExeGroup);
    EXPECT_EQ(job(u"P1"_s, u"x"_s), u"1Nenalezen ovladač [EP]"_s);
    EXPECT_FALSE(journal().contains(u"print 2 x"_s));
}

TEST_F(OposDevices, CardSwipesArriveOneAfterAnotherAndStayOutOfLogs)
{
    const QString logDir = scratch.filePath(u"Log/"_s);
    TLogQZ &log = GlobalLog();
    log.SetLogJustFileName(u"Tessmar.log");
    log.SetLogDirInt(logDir);
    log.SetLogToFileLevel(9);
    TLogUnitSettings settings;
    // Read back from the log after it was set, so both logs write into the same folder and the
    // loop at the end finds all their files.
    settings.LogDir = log.LogDirInt();
    settings.CommLogFileName = logDir + u"CommLog.log"_s;
    settings.CommLogDataOptions = QStringList{u"1"_s};
    SetLogUnitSettings(settings);
    // Declared before the module, so it runs after the module has closed, and also when an ASSERT
    // leaves the test early.
    const ScopedRestore resetLog([] {
        FreeGlobalLog();
        SetLogUnitSettings({});
    });

    QStringList received;
    TOPOSModule module;
    ASSERT_TRUE(module.OpenDevice(
        u"M1"_s,
        [&received](ObjectRef, TOPDevType Type, const QString &Text) {
            EXPECT_EQ(Type, opdtMSR);
            received << Text;
            // Whoever gets the data logs it: the log shows it masked.
            Log(nullptr, 0, u"Card "_s + Text);
            LogCommDataStr(nullptr, u"MSR"_s, dtReceive, Text);
        },
        u"<msrstart>;</msrstart><msrend>?</msrend>"_s));
    // The module returns a general device; the track options belong to the card reader's class,
    // hence the cast.
    auto *reader = dynamic_cast<TOPMSR *>(module.Device(u"M1"_s));
    ASSERT_NE(reader, nullptr);
    // Without tracks 1 and 4 the reader is left with tracks 2 and 3, which the journal notes as
    // "tracks 6".
    reader->SetOPMSROptions(omoNoTrack1 | omoNoTrack4);

    void *plugin =
        dlopen(QFile::encodeName(QFileInfo(pluginPath()).canonicalFilePath()).constData(),
               RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    const auto swipe =
        reinterpret_cast<void (*)(const QStringList &)>(dlsym(plugin, "TessmarSimOposSwipe"));
    ASSERT_NE(swipe, nullptr);
    // The list has one entry per track, with the card on the second. Both swipes are made before
    // any event is processed, so the second has to wait its turn without replacing the first. The
    // start mark ; and the end mark ? are gone from the received text.
    swipe({{}, u";4111111111111111=2512?"_s, {}, {}});
    swipe({{}, u";5500000000000004=2612?"_s, {}, {}});
    pumpEvents(300);
    // Gives back only the reference taken by dlopen above; the module keeps its own.
    dlclose(plugin);

    EXPECT_EQ(received, (QStringList{u"4111111111111111=2512"_s, u"5500000000000004=2612"_s}));
    EXPECT_TRUE(journal().contains(u"tracks 6"_s));
    // Once both swipes are delivered, no card text remains registered for masking.
    EXPECT_FALSE(HasLogSecrets());
    // Forces buffered lines into the files before they are read.
    log.WriteNowAll();
    QByteArray everything;
    for (const QString &name : QDir(logDir).entryList(QDir::Files)) {
        QFile file(logDir + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        everything += file.readAll();
    }
    // Shows that the card lines did reach a file; without it the two checks below would also hold
    // for an empty log.
    EXPECT_TRUE(everything.contains("Card ***")) << everything.constData();
    EXPECT_FALSE(everything.contains("4111111111111111"));
    EXPECT_FALSE(everything.contains("5500000000000004"));
}
