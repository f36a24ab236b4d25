/*
 * Brings the program up in a fixed order and takes it down again: family base, identity and
 * default folders, hooks, framework, log, data folder, dialogs, command groups, and last the
 * settings from the ini files. Nearly every step runs inside a wrapper that logs an exception
 * under a short tag and lets the next step run. One state object keeps the names chosen by the
 * identity step and the two flags that make a completed startup and a shutdown happen once. Later
 * steps rely on the defaults the identity step sets, so it comes early.
 */
#include "app/appstartup.h"

#include "app/datafolder.h"
#include "app/layerhooks.h"
#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/apploadingcaption.h"
#include "framework/base/errorcodes.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logoptions.h"
#include "framework/base/ownfiles.h"
#include "framework/base/printanswertiming.h"
#include "framework/base/registry.h"
#include "framework/base/soundevents.h"
#include "framework/devices/wintiskhelper.h"
#include "framework/formats/fonttags.h"
#include "framework/formats/qzxmlsettings.h"
#include "framework/formats/xmlfileops.h"
#include "framework/net/connectthread.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/firebirdsyskelvo.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvostartsettings.h"
#include "kelvo/tables/appmodule.h"
#include "platform/calchelper.h"
#include "platform/owntempfile.h"

#include <exception>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct StartupState
{
    bool started = false;
    bool stopped = false;
    QString displayName;
    QString registrySubKey;
};

// A function-local static is built on first use, so the accessors below work even when called
// before other static objects are ready.
StartupState &state()
{
    static StartupState s;
    return s;
}

// A failing step never stops the program, but it is not silent either.
void guarded(QStringView Tag, const std::function<void()> &Step)
{
    // Step runs on the caller's thread and stack, so its lambda may capture locals by reference.
    // What it changed before throwing stays changed; only the rest of that step is lost. The
    // second handler takes thrown objects that do not derive from std::exception.
    try {
        Step();
    } catch (const std::exception &e) {
        Log(nullptr, cErrCodeException,
            Tag.toString() + u": "_s + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log(nullptr, cErrCodeException, Tag.toString() + u": unknown exception"_s);
    }
}

// The program's keys below the family roots, which carry the temporary sub-location.
void applyFamilyRegistryRoots(QStringView SubKey)
{
    // The sub-key gets a closing backslash, so "Tessmar" becomes "Tessmar\". Nothing is put
    // between root and sub-key, so the roots have to bring their own separator.
    const QString tail = SubKey.toString() + u'\\';
    SetAppRegPaths(KelvoRegRootLM() + tail, KelvoRegRootCU() + tail);
}

struct AppIdentity
{
    // These are views that own no text, so they may only point at literals or other storage that
    // lasts as long as the program. InitAppIdentity copies two of them into the state.
    QStringView displayName, loadingCaption, registrySubKey;
    // The family's user-data folder of kelvo.ini is forced on the program.
    bool familyUserData;
};

const AppIdentity tessmarIdentity = {u"Tessmar", u"Tessmar - načítání ", u"Tessmar", false};

void readInt(TCustomIniFile &Ini, QStringView Section, QStringView Key, int32_t &Value)
{
    // The value already held serves as the default, so a missing key leaves the setting as it was.
    // Set Value to something meaningful before the call.
    Value = Ini.ReadInteger(Section, Key, Value);
}

void readByte(TCustomIniFile &Ini, QStringView Section, QStringView Key, uint8_t &Value)
{
    Value = uint8_t(Ini.ReadInteger(Section, Key, Value));
}

void registerSoundEvents()
{
    // The error event names the second entry of the list below; the two spellings must stay the
    // same.
    SetErrorSoundEvent(u"KelvoStdError");
    RegisterMissingSoundEvents(
        u"Kelvo", u"Pokladní software Kelvo",
        {{u"KelvoClientKey", u"Zvuk stisku klávesy klient", u"", u""},
         {u"KelvoStdError", u"Zvuk při standardní chybě",
          u"\\.Default\\SystemExclamation\\.Default", u""},
         {u"KelvoEANError", u"Zvuk při chybě scanneru", u"\\.Default\\SystemHand\\.Default", u""}});
}

} // namespace

// Turns true only after the last step of AppStartup, so code that runs during startup still sees
// false. A shutdown does not set it back.
bool AppStartupDone()
{
    return state().started;
}

// Empty until InitAppIdentity has accepted a kind.
QString AppDisplayName()
{
    return state().displayName;
}

QString AppRegistrySubKey()
{
    return state().registrySubKey;
}

void InitAppIdentity(bool &Stop, uint8_t Kind)
{
    // Kinds 2 to 8 are accepted. For 1 or 9, say, Stop is set and the function leaves before it
    // touches any default, name or registry path.
    Stop = Kind < 2 || Kind > 8;
    if (Stop)
        return;
    SetKelvoAppKind(Kind);
    TApplicationQZDefaults &d = ApplicationQZDefaults();
    // The reset has to come before the assignments below, which would otherwise be at its mercy.
    d.Clear();
    d.ApplicationQZOptions = {};
    d.UsrDatDirDefaultLocation = cdpDataDirInAppDir;
    d.IniFileDefaultLocation = cdpSetDatDir;
    d.LogFileDefaultLocation = cdpLogDirInUsrDatDir;
    d.DefaultLogToFileOptions = loWriteErrFiles;
    d.DefaultLogCacheSize = 65000;
    // A windowed program has no console for the log's display lines: standard output belongs
    // to the run's own display when there is no window. The ini key DisplayLogLines still
    // sets it.
    d.DefaultDisplayLogLines = dllNever;
    d.SaveFormsDestination = sfdFormsIni;
    ResolveClientDefVersions(QStringLiteral(TESSMAR_VERSION));
    XMLStampValueAttrName = u"kelvover"_s;
    SetDataSubDirName(u"Data\\");
    // The other kinds are the family's other programs; this program only ever takes its own.
    const AppIdentity &id = tessmarIdentity;
    state().displayName = id.displayName.toString();
    state().registrySubKey = id.registrySubKey.toString();
    SetAppLoadingCaption(id.loadingCaption);
    d.IniFileDefaultOverride = AppDir();
    // This precedes the registry paths because the family roots read for them carry the
    // sub-location; paths built earlier would miss it.
    ApplyKelvoTempSubLocation();
    if (!state().registrySubKey.isEmpty())
        applyFamilyRegistryRoots(state().registrySubKey);
    // Not taken for the present identity, whose flag is false, so the user-data folder follows the
    // default location set above.
    if (id.familyUserData) {
        QString dir;
        GetKelvoUserDataDir(dir);
        d.UsrDatDirDefaultOverride = dir;
    }
    // Kinds 2 to 7 get this option; of the accepted kinds only 8 goes without it.
    if (Kind <= 7)
        d.ApplicationQZOptions |= axoIgnoreLogToFileLevelInStdIni;
    SetStartupBannerProduct(u"Tessmar - zpracování příkazových souborů pokladního systému Kelvo");
}

void LoadKelvoIniSettings()
{
    const QString familyIni = KelvoIniFileName();
    // Opened once outside the guarded groups, since several of them read it through a reference
    // capture. A group that throws does not keep the later ones from reading their keys.
    TMemIniFile family(familyIni);
    guarded(u"KIS-CC", [] { LoadKelvoCompatCodes(); });
    guarded(u"KIS-NET", [&] {
        TMemIniFile own(OwnFilePath(AppDir(), u"kelvo.ini"));
        // The connect timeouts come from the kelvo.ini in the program's folder and are changed in
        // a copy, which takes effect as a whole through SetNetConnectSettings. The try counts and
        // ping values come from the family's file and are written straight into the shared start
        // settings.
        TNetConnectSettings net = NetConnectSettings();
        readInt(own, u"Network", u"tcp_connect_timeout_indy_thread", net.ConnectTimeoutThread);
        readInt(own, u"Network", u"tcp_connect_timeout_indy", net.ConnectTimeout);
        readInt(own, u"Network", u"tcp_connect_sleep_indy", net.ConnectSleep);
        SetNetConnectSettings(net);
        TKelvoStartSettings &s = KelvoStartSettings();
        readInt(family, u"Network", u"tcp_connect_trycnt_sp", s.TcpConnectTryCntSP);
        readInt(family, u"Network", u"tcp_connect_trypause_sp", s.TcpConnectTryPauseSP);
        readInt(family, u"Network", u"tcp_connect_trycnt_cs", s.TcpConnectTryCntCS);
        readInt(family, u"Network", u"tcp_connect_trypause_cs", s.TcpConnectTryPauseCS);
        readInt(family, u"Network", u"ServerPingTimeout", s.ServerPingTimeout);
        readInt(family, u"Network", u"ServerPServerPingTryCnt", s.ServerPServerPingTryCnt);
    });
    guarded(u"KIS-PRN", [&] {
        ReadPrintAnswerTimingIni(familyIni);
        SetUnattendedPrintRetries(family.ReadInteger(u"Print", u"UnattendedPrintRetries", 3));
        SetWinTiskHelperTimeout(
            family.ReadInteger(u"Print", u"WinPrintHelperTimeout", cWinTiskHelperTimeoutDefault));
    });
    guarded(u"KIS-SVC", [] { LoadKelvoServiceSettings(); });
    guarded(u"KIS-CLI", [&] {
        TKelvoStartSettings &s = KelvoStartSettings();
        readByte(family, u"Client", u"ButOverTolerancePixels", s.ButOverTolerancePixels);
        readByte(family, u"Client", u"ButNewPosDelta", s.ButNewPosDelta);
        readInt(family, u"Client", u"KeyMaxRepeatCount", s.KeyMaxRepeatCount);
        readInt(family, u"Client", u"KeyRepeatFirstPause", s.KeyRepeatFirstPause);
        readInt(family, u"Client", u"KeyRepeatNextPause", s.KeyRepeatNextPause);
    });
    guarded(u"KIS-XML", [] { LoadQZXMLSettings(); });
    guarded(u"KIS-BILL", [&] {
        TKelvoStartSettings &s = KelvoStartSettings();
        // The second setting is derived from the first: the default depth of 3 allows nested
        // bills, while 1 or less does not.
        s.MaxBillDepth = family.ReadInteger(u"Kelvo", u"MaxBillDepth", 3);
        s.NestedBillsAllowed = s.MaxBillDepth > 1;
    });
    guarded(u"KIS-FONT", [&] {
        SetDefaultFontFromTag(
            family.ReadString(u"Kelvo", u"StdFontHTML",
                              u"<pos x=\"0\" y=\"0\" align=\"left\" valign=\"top\"/>"
                              u"<font face=\"Arial\" size=\"12\" color=\"#FFFFFF\"/>"));
    });
    guarded(u"KIS-SND", [] { registerSoundEvents(); });
}

void AppStartup()
{
    if (state().started)
        return;
    InstallOwnFileRules();
    guarded(u"AS-FAM", [] { InitKelvoFamilyBase(); });
    // Starts as false, so if InitAppIdentity throws after accepting the kind, the startup goes on
    // with what was set by then.
    bool stop = false;
    guarded(u"AS-ID", [&] { InitAppIdentity(stop); });
    // Leaving here keeps the started flag false, so AppStartupDone() reports no startup and
    // another call runs the steps from the beginning.
    if (stop)
        return;
    guarded(u"AS-TAG", [] { AddStartupBannerTag(u"EET"); });
    // Hooks between the identity and the framework start, dialogs after it: layerhooks.cpp.
    guarded(u"AS-DIRS", [] { InstallLayerHooks(); });
    guarded(u"AS-FW", [] { StartFramework(false); });
    // The log's folder, name and switches, so that every line from here on reaches its file.
    guarded(u"AS-LOG", [] { LoadLogSettings(); });
    guarded(u"AS-DATA", [] { PrepareDataFolder(); });
    guarded(u"AS-END", [] { SetFatalEndFileName(AppDir() + u"Tessmar.end"_s); });
    // What killed runs left where this one starts to work: the spreadsheet helpers' folders
    // with their offices' pipes, and the temporary files in the current folder.
    guarded(u"AS-TMP", [] {
        removeDeadCalcHelperFolders();
        collectDeadOwnTempFilesOnce({});
    });
    guarded(u"AS-UI", [] { InstallLayerInteraction(); });
    guarded(u"AS-CMD", [] { InstallCommandGroups(); });
    // Needs no tag of its own, because each group of settings inside is guarded separately.
    LoadKelvoIniSettings();
    state().started = true;
}

void AppShutdown()
{
    // Only an earlier shutdown is checked, not whether startup finished, so the steps below also
    // run after a startup that left early. They take the framework down before the family's
    // environment and compatibility codes are cleared.
    if (state().stopped)
        return;
    guarded(u"ASD-FW", [] { StopFramework(); });
    guarded(u"ASD-FAM", [] {
        ClearKelvoEnvironment();
        ClearCompatibilityCodes();
    });
    state().stopped = true;
}
