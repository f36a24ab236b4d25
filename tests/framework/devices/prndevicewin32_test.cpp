#include "framework/devices/prndevicewin32.h"

#include "framework/devices/prndevicevcl.h"
#include "platform/devicefile.h"
#include "platform/serialport.h"
#include "support/fakeserialdevice.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray win32LayerFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void win32LayerPut(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(Data);
}

// The read end of a FIFO in the scratch folder; the layer writes to the other end.
struct Win32LayerFifo
{
    explicit Win32LayerFifo(const QString &Path)
    {
        ::mkfifo(QFile::encodeName(Path).constData(), 0600);
        fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK);
    }
    ~Win32LayerFifo() { ::close(fd); }
    QByteArray readAll() const
    {
        QByteArray got;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }
    int fd = -1;
};

// A layer whose settings file names the scratch folder's plug-in folder and parallel port.
class Win32Layer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString plugin = dir.filePath(u"tiskarna.so"_s);
        QFile::copy(QString::fromUtf8(TESSMAR_TESTDEVPLUGIN_FULL), plugin);
        QFile::setPermissions(plugin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        win32LayerPut(dir.filePath(u"lp1"_s), {});
        const QString config = dir.filePath(u"printconfig.xml"_s);
        win32LayerPut(config,
                      (u"<config><dll_plugin_folder>"_s + dir.path() +
                       u"</dll_plugin_folder><lpt_devices>LPT2="_s + dir.filePath(u"lp1"_s) +
                       u";LPT5="_s + dir.filePath(u"none"_s) + u"</lpt_devices></config>"_s)
                          .toUtf8());
        layer.ClearAndInit(config, {});
    }
    void TearDown() override { clearLptDevicePaths(); }

    QString trace() { return u" trace=\""_s + dir.filePath(u"trace.txt"_s) + u'"'; }

    ScratchDir dir;
    TPrnDeviceVCL layer{nullptr};
};

} // namespace

TEST_F(Win32Layer, EachCodeGoesToItsModule)
{
    FakeSerialOpener fake;
    Win32LayerFifo fifo(dir.filePath(u"fifo"_s));
    const QString file = dir.filePath(u"out.txt"_s);
    win32LayerPut(file, "old|");
    struct Case
    {
        QString code;
        QString pars;
        QString xml;
        QString result;
        std::function<QByteArray()> landed; // where the data went
    } cases[] = {
        {u"COM"_s, u"COM3,9600"_s, {}, u"OK"_s, [&] { return fake.state->written; }},
        {u"LPT"_s, u"LPT2"_s, {}, u"OK"_s, [&] { return win32LayerFile(dir.filePath(u"lp1"_s)); }},
        {u"UNI"_s, dir.filePath(u"fifo"_s), {}, u"OK"_s, [&] { return fifo.readAll(); }},
        {u"UNI"_s, file, {}, u"OK"_s, [&] { return win32LayerFile(file).mid(4); }},
        {u"UNI"_s, file + u",1000,T"_s, {}, u"OK"_s, [&] { return win32LayerFile(file); }},
        {u"DLL"_s, u"tiskarna.so"_s, u"<dev"_s + trace() + u"/>"_s, u"OK"_s,
         [&] { return win32LayerFile(dir.filePath(u"trace.txt"_s)).split('\n').value(2); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + c.pars.toStdString());
        EXPECT_EQ(layer.ProcessDataEasy(nullptr, c.code, c.pars, u"data"_s, c.xml), c.result);
        const QByteArray landed = c.landed();
        EXPECT_TRUE(landed == "data" || landed == "SendData 4 1000 data") << landed.constData();
    }
}

TEST_F(Win32Layer, FailuresOfEachModuleAnswerTheirTexts)
{
    const QString none = dir.filePath(u"none"_s);
    struct Case
    {
        QString code;
        QString pars;
        QString xml;
        QString result;
    } cases[] = {
        {u"LPT"_s, u"LPT5"_s, {}, u"1Nelze otevřít port [LPT5]<br>Zařízení LPT [EP]"_s},
        {u"LPT"_s, u""_s, {}, u"1Nelze otevřít port []<br>Zařízení LPT [EP]"_s},
        {u"UNI"_s, none, {}, u"1Nelze otevřít port ["_s + none + u"]<br>Zařízení UNI [EP]"_s},
        {u"OPOS"_s, u" "_s, {}, u"1Není definován název<br>Zařízení OPOS [EP]"_s},
        {u"DLL"_s, u"none.so"_s, {}, u"1Nelze načíst DLL \"none.so\"<br>Zařízení [EP]"_s},
        {u"DLL"_s, u""_s, {}, u"1Není definována knihovna DLL<br>Zařízení [EP]"_s},
        {u"DLL"_s, u"tiskarna.so"_s, u"<dev connect=\"1\" error=\"Port zavřen\"/>"_s,
         u"1Port zavřen<br>Zařízení [EP]"_s},
        {u"DLL"_s, u"tiskarna.so"_s, u"<dev send=\"1\" error=\"Offline\"/>"_s, u"1Offline [EP]"_s},
        {u"DLL"_s, u"tiskarna.so"_s, u"<dev send=\"1\"/>"_s, u"1Chyba odesílání dat [EP]"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + c.pars.toStdString());
        EXPECT_EQ(layer.ProcessDataEasy(nullptr, c.code, c.pars, u"data"_s, c.xml), c.result);
    }
    EXPECT_FALSE(QFile::exists(none)) << "nothing is created";
}

TEST_F(Win32Layer, PartlyWrittenJobMustNotBeRepeated)
{
    const QString path = dir.filePath(u"fifo"_s);
    Win32LayerFifo fifo(path);
    // The reader takes nothing: the pipe fills and the rest of the job waits in vain.
    const QString big(1 << 20, u'a');
    EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"UNI"_s, path + u",1000"_s, big),
              u"0Zařízení [EP] neodpovídá"_s);
    EXPECT_GT(fifo.readAll().size(), 0);
}

TEST_F(Win32Layer, StatusKindsOfTheDeviceFilesAndThePlugin)
{
    // The status bytes the port shows, one per query; selected and no error after them.
    QList<int> statuses;
    const ScopedRestore restore([] { setLptStatusReader({}); });
    setLptStatusReader([&](int, int &Status) {
        Status = statuses.isEmpty() ? 0x18 : statuses.takeFirst();
        return true;
    });
    TPrnDevSet set;
    set.dvName = u"Kuchyň"_s;
    set.dvConType = u"LPT"_s;
    set.dvConPars = u"LPT2"_s;
    set.dvESCeopB = u"\x05"_s;
    EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"a"_s), u"OK"_s);
    statuses = {0x18, 0x38}; // connected, then the paper ran out
    EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"b"_s),
              u"1Kuchyň\r\nTiskárna není připravena (LPT)"_s);
    statuses = {0x08}; // off line: no connection
    EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"c"_s),
              u"1Nelze otevřít port [LPT2]<br>Zařízení LPT [Kuchyň]"_s);
    EXPECT_EQ(win32LayerFile(dir.filePath(u"lp1"_s)), QByteArray("a"))
        << "asking the status writes nothing";
    set.dvESCeopB = u"\x07"_s; // a USB kind: no query
    EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"d"_s), u"OK"_s);

    // Any other kind is the plug-in's, shown but never an error.
    set.dvConType = u"DLL"_s;
    set.dvConPars = u"tiskarna.so"_s;
    set.dvRawXMLData = u"<dev status=\"1\" error=\"Málo papíru\"/>"_s;
    set.dvESCeopB = u"\x0B"_s;
    EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"e"_s), u"0Kuchyň\r\nMálo papíru"_s);
}
