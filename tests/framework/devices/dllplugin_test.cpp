/*
 * Loads small test plug-ins through TDllModule and checks how their return codes, texts and
 * lengths reach the caller. Each test copies built plug-ins into a scratch folder, names that
 * folder with SetPluginFolder and loads with SetParsQZ. The XML passed there is the script of the
 * full plug-in: its attributes say what the exports answer, so a new SetParsQZ call on the same
 * module changes the behaviour for the next case. Further tests cover plug-ins that lack exports
 * and the places a plug-in may be loaded from.
 */
#include "framework/devices/dllplugin.h"

#include "support/scratchdir.h"
#include "support/simserver.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A plug-in folder that only the user may change, with built plug-ins copied into it.
class DllPluginFolder
{
public:
    DllPluginFolder()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &Name) const { return m_dir.filePath(Name); }
    // Gives the copy a fixed mode, writable for the owner alone, whatever mode the built file had,
    // and returns its full path. QFile::copy does not replace an existing file, so each Name can
    // be installed once per folder.
    QString install(const char *Built, const QString &Name)
    {
        const QString target = m_dir.filePath(Name);
        QFile::copy(QString::fromUtf8(Built), target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
        return target;
    }
    // Empty when the plug-in has written no trace, so a missing file shows up as a plain mismatch
    // in the comparison.
    QByteArray trace() const
    {
        QFile file(m_dir.filePath(u"trace.txt"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    ScratchDir m_dir;
};

// Attrs goes in unescaped and must already be valid XML attributes: answer="AB" becomes <dev
// answer="AB"/>.
QString dllPluginXml(const QString &Attrs)
{
    return u"<dev "_s + Attrs + u"/>"_s;
}

} // namespace

TEST(DllPlugin, ExportResultsAndSizesReachTheCaller)
{
    // Declared before the module, so the module ends first, while the folder with its plug-in
    // still exists.
    DllPluginFolder folder;
    folder.install(TESSMAR_TESTDEVPLUGIN_FULL, u"tiskarna.so"_s);
    TDllModule module;
    module.SetPluginFolder(folder.path());
    const QString longError(300, u'e');
    // The result is 1 for success, -2 when sending fails and -3 when reading fails. With 10 bytes
    // asked for and "ABCDEFGH" delivered, the call gives -3 but the eight bytes stay in the
    // answer. With 0 asked for, the answer stays empty although the plug-in has one. A reported
    // length of -7 counts as nothing read.
    struct Case
    {
        QString attrs;
        int32_t toRead;
        int32_t result;
        QString error;
        QByteArray answer;
    } cases[] = {
        {u"answer=\"ABCDEFGH\""_s, 8, 1, {}, "ABCDEFGH"},
        {u"answer=\"ABCDEFGH\""_s, 0, 1, {}, {}},
        {u"send=\"5\" error=\"Tiskárna je offline\""_s, 0, -2, u"Tiskárna je offline"_s, {}},
        // The plug-in's empty text stands; the module's own then fills in.
        {u"send=\"5\""_s, 0, -2, u"Chyba odesílání dat"_s, {}},
        // A short answer fails, and what came stays.
        {u"answer=\"ABCDEFGH\" error=\"Krátká odpověď\""_s, 10, -3, u"Krátká odpověď"_s,
         "ABCDEFGH"},
        {u"answer=\"ABCDEFGH\""_s, 10, -3, u"Chyba čtení dat"_s, "ABCDEFGH"},
        // Lengths beyond the buffers are cut to them.
        {u"answer=\"ABCD\" readlen=\"100000\""_s, 4, 1, {}, "ABCD"},
        {u"answer=\"ABCD\" readlen=\"-7\" error=\"x\""_s, 4, -3, u"x"_s, {}},
        {u"send=\"1\" errlen=\"100000\" error=\""_s + longError + u'"',
         0,
         -2,
         longError.left(cDllTextBufferChars),
         {}},
        {u"send=\"1\" errlen=\"3\" error=\"abcdef\""_s, 0, -2, u"abc"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs.toStdString());
        // Fresh for each row, so an expected empty text cannot be confused with one left by the
        // row before.
        QString error;
        ASSERT_TRUE(module.SetParsQZ(u"tiskarna.so"_s, error, dllPluginXml(c.attrs)))
            << error.toStdString();
        QByteArray answer;
        EXPECT_EQ(module.SendAndReadData("data", c.toRead, answer, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(DllPlugin, ConnectStatusAndSettingsCallTheExports)
{
    ensureCoreApplication();
    DllPluginFolder folder;
    folder.install(TESSMAR_TESTDEVPLUGIN_FULL, u"libtiskarna.so"_s);
    // Names the file in which the plug-in notes each export called, which makes the order of the
    // calls visible.
    const QString trace = u" trace=\""_s + folder.filePath(u"trace.txt"_s) + u'"';
    TDllModule module;
    module.SetPluginFolder(folder.path());
    // 200 is below the lower limit and is raised to 1000; the trace below shows that Connect
    // receives the raised value.
    module.SetDevTimeout(200);
    EXPECT_EQ(module.DevTimeout(), 1000);
    QString error;
    // A Windows name finds the shared object of the same stem.
    ASSERT_TRUE(module.SetParsQZ(u"tiskarna.dll"_s, error, dllPluginXml(trace)));
    EXPECT_EQ(module.DllName(), folder.filePath(u"libtiskarna.so"_s));
    EXPECT_TRUE(module.Connect(error));
    EXPECT_TRUE(module.GetDevStatusQZ(error));
    EXPECT_TRUE(module.DisConnect(error));
    EXPECT_EQ(folder.trace(), QByteArray("SetParams\nConnect 1000\nDevStatus\nDisConnect\n"))
        << "the first load hands the settings over before anything else";

    // The plug-in stays the same and only its settings change. Any nonzero code from an export, 2
    // for connect as well as 1 for status, makes the method return false.
    ASSERT_TRUE(module.SetParsQZ(u"tiskarna.dll"_s, error,
                                 dllPluginXml(u"connect=\"2\" disconnect=\"1\" status=\"1\" "
                                              u"error=\"Port zavřen\""_s)));
    EXPECT_FALSE(module.Connect(error));
    EXPECT_EQ(error, u"Port zavřen"_s);
    // Emptied so that the next check sees the text set by the status call and not the one left by
    // Connect.
    error.clear();
    EXPECT_FALSE(module.GetDevStatusQZ(error));
    EXPECT_EQ(error, u"Port zavřen"_s);
    EXPECT_FALSE(module.DisConnect(error));

    // The new text ends at its terminator, whatever length the plug-in reports.
    ASSERT_TRUE(module.SetParsQZ(u"tiskarna.dll"_s, error,
                                 dllPluginXml(u"settings=\"COM1,9600\" setlen=\"100000\" "
                                              u"changed=\"1\""_s)));
    // The string works both ways: it goes in as COM2 and comes back as the plug-in's new settings.
    QString params = u"COM2"_s;
    bool changed = false;
    EXPECT_TRUE(module.DllDevSettings(nullptr, params, error, changed));
    EXPECT_EQ(params, u"COM1,9600"_s);
    EXPECT_TRUE(changed);
    ASSERT_TRUE(
        module.SetParsQZ(u"tiskarna.dll"_s, error, dllPluginXml(u"settingsresult=\"1\""_s)));
    // A failed dialog sets changed back to false, although it was true before the call, and leaves
    // the parameters as they were.
    EXPECT_FALSE(module.DllDevSettings(nullptr, params, error, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(params, u"COM1,9600"_s);

    module.DoneModule();
    EXPECT_FALSE(module.Loaded());
    QByteArray answer;
    // With no module loaded the result is 0, which keeps this case apart from the -2 and -3 of a
    // loaded plug-in that fails.
    EXPECT_EQ(module.SendAndReadData("x", 0, answer, error), 0);
    EXPECT_EQ(error, u"DLL není inicializováno"_s);
}

TEST(DllPlugin, MissingExportsMakeTheirOperationsSucceedOrFail)
{
    DllPluginFolder folder;
    folder.install(TESSMAR_TESTDEVPLUGIN_SENDONLY, u"jen.so"_s);
    folder.install(TESSMAR_TESTDEVPLUGIN_UNBOUND, u"nic.so"_s);
    TDllModule module;
    module.SetPluginFolder(folder.path());
    QString error;
    // send="1" would make sending fail, but this plug-in has no export to receive settings, so the
    // send below still succeeds.
    ASSERT_TRUE(module.SetParsQZ(u"jen.so"_s, error, dllPluginXml(u"send=\"1\""_s)));
    // A missing connect, status or disconnect export counts as success: a plug-in that can only
    // send is complete enough to use.
    EXPECT_TRUE(module.Connect(error));
    EXPECT_TRUE(module.GetDevStatusQZ(error));
    EXPECT_TRUE(module.DisConnect(error));
    QByteArray answer;
    EXPECT_EQ(module.SendAndReadData("x", 0, answer, error), 1)
        << "without SetParams the plug-in keeps its defaults";
    // Asking for 2 bytes needs the read export. Its absence is an error, unlike the optional
    // exports above.
    EXPECT_EQ(module.SendAndReadData("x", 2, answer, error), -3);
    EXPECT_EQ(error, u"jen.so nepodporuje čtení dat"_s);

    // The failed load also ends the use of jen.so, which was loaded until now, so the module is
    // left with no plug-in at all.
    EXPECT_FALSE(module.SetParsQZ(u"nic.so"_s, error, {}));
    EXPECT_EQ(error, u"Nelze inicializovat DLL \"nic.so\""_s);
    EXPECT_FALSE(module.Loaded());
    // A name made only of blanks counts as no name and has a text of its own.
    EXPECT_FALSE(module.SetParsQZ(u"  "_s, error, {}));
    EXPECT_EQ(error, u"Není definována knihovna DLL"_s);
}

TEST(DllPlugin, LoadsOnlyFromTheTrustedPluginFolder)
{
    DllPluginFolder folder;
    // Holds the same working plug-in, so a refusal of this copy can come only from where it lies.
    DllPluginFolder other;
    folder.install(TESSMAR_TESTDEVPLUGIN_FULL, u"ok.so"_s);
    const QString elsewhere = other.install(TESSMAR_TESTDEVPLUGIN_FULL, u"ok.so"_s);
    const QString open = folder.install(TESSMAR_TESTDEVPLUGIN_FULL, u"open.so"_s);
    // Adds one right to a file that would otherwise load, so that this right alone decides the
    // case.
    QFile::setPermissions(open, QFile::permissions(open) | QFile::WriteGroup);
    struct Case
    {
        QString folder;
        QString name;
    } cases[] = {
        {folder.path(), elsewhere},            // a folder of its own
        {folder.path(), u"./ok.so"_s},         // the current folder
        {folder.path(), u"../ok.so"_s},        // a step out
        {folder.path(), u"open.so"_s},         // group-writable
        {folder.path(), u"missing.so"_s},      // not there
        {u"relative"_s, u"ok.so"_s},           // no absolute folder
        {other.path() + u"/.."_s, u"ok.so"_s}, // not in that folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " " + c.name.toStdString());
        // A new module for each row, so Loaded() speaks of this attempt only. The error repeats
        // the name as the caller gave it, not a resolved path.
        TDllModule module;
        module.SetPluginFolder(c.folder);
        QString error;
        EXPECT_FALSE(module.SetParsQZ(c.name, error, {}));
        EXPECT_EQ(error, u"Nelze načíst DLL \""_s + c.name + u'"');
        EXPECT_FALSE(module.Loaded());
    }
    TDllModule module;
    module.SetPluginFolder(folder.path());
    QString error;
    EXPECT_TRUE(module.SetParsQZ(folder.filePath(u"ok.so"_s), error, {}))
        << "the folder's own path is fine";
}
