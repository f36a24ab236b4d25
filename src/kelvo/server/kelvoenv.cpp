/*
 * Holds the process-wide settings that tell a program where it lives: its kind, its registry
 * roots, its program folder with kelvo.ini, and its data folders. The kind decides the program
 * folder, that folder decides which kelvo.ini is read, and kelvo.ini can move the registry root
 * and the temporary folder to a sub-location. So the kind has to be set first, then
 * ApplyKelvoTempSubLocation called, and only then the registry keys used. All of this state sits
 * in one struct behind one mutex.
 */
#include "kelvo/server/kelvoenv.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/commandline.h"
#include "framework/base/fileutils.h"
#include "framework/base/inifiles.h"
#include "framework/base/ownfiles.h"
#include "framework/base/registry.h"
#include "framework/text/compatcodes.h"
#include "framework/text/seplists.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kRootLM = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\";
constexpr QStringView kRootCU = u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\";
constexpr int kOrderClientInstances = 20;

struct DataDirs
{
    QString srvTsm, sndFil, xmlBak, basDat, cmnDat, srvCli, cnfDat, cnfCliDat, prnDat, srvDat;
};

// The mutex is not recursive: code holding it must not call another function here that locks it,
// such as KelvoAppKind or KelvoRegRootLM. Kind 7 is the value until SetKelvoAppKind is called, and
// it counts as a server client.
struct KelvoEnv
{
    std::mutex lock;
    uint8_t kind = 7;
    bool installCached = false;
    QString installDir;
    bool programCached = false;
    QString programDir;
    QString subLocation;
    QString rootLM, rootCU;
    DataDirs dirs;
    bool dirsReady = false;
};

KelvoEnv &env()
{
    static KelvoEnv e;
    return e;
}

QString rootWithSub(QStringView prefix, QStringView sub)
{
    QString root = prefix.toString() + u"Kelvo"_s;
    if (!sub.isEmpty())
        root += u'\\' + sub.toString();
    return root + u'\\';
}

QString lmKey(QStringView sub)
{
    return KelvoRegRootLM() + sub.toString() + u'\\';
}

// Kinds that run from their own folder.
bool runsFromOwnFolder(uint8_t kind)
{
    // The remaining kinds, 7 among them, look for the installation folder in the registry instead.
    return (kind >= 2 && kind <= 6) || kind == 8 || kind == 10 || kind == 11;
}

bool hasCommonData(uint8_t kind)
{
    return kind >= 2 && kind <= 6;
}

} // namespace

// ---- Program kind

uint8_t KelvoAppKind()
{
    std::lock_guard guard(env().lock);
    return env().kind;
}

void SetKelvoAppKind(uint8_t Kind)
{
    std::lock_guard guard(env().lock);
    env().kind = Kind;
}

bool IsServerAppKind()
{
    return KelvoAppKind() == 5;
}

bool IsServerClientAppKind()
{
    const uint8_t kind = KelvoAppKind();
    return kind == 2 || kind == 3 || kind == 4 || kind == 7;
}

// ---- Registry

void KelvoRegRootLM(QString &Key)
{
    std::lock_guard guard(env().lock);
    Key = env().rootLM.isEmpty() ? rootWithSub(kRootLM, {}) : env().rootLM;
}

void KelvoRegRootCU(QString &Key)
{
    std::lock_guard guard(env().lock);
    Key = env().rootCU.isEmpty() ? rootWithSub(kRootCU, {}) : env().rootCU;
}

QString KelvoRegRootLM()
{
    QString key;
    KelvoRegRootLM(key);
    return key;
}

QString KelvoRegRootCU()
{
    QString key;
    KelvoRegRootCU(key);
    return key;
}

// Only ASCII letters, digits, "_", "-" and "." pass, because the name becomes both a registry
// level and a folder level: "test-1" is accepted, "a\b" and the empty name are not.
bool IsPlainSubLocationName(QStringView Name)
{
    for (QChar c : Name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'.';
        if (!plain)
            return false;
    }
    // "." and ".." would step out of the folder level they name.
    return !Name.isEmpty() && Name != u"." && Name != u"..";
}

// A name that is not plain is treated as no sub-location, so a bad setting falls back to the
// common roots.
void SetKelvoRegSubLocation(QStringView Sub)
{
    const QStringView sub = IsPlainSubLocationName(Sub) ? Sub : QStringView();
    std::lock_guard guard(env().lock);
    env().rootLM = rootWithSub(kRootLM, sub);
    env().rootCU = rootWithSub(kRootCU, sub);
}

QString ServerSvcRegKey()
{
    return lmKey(u"MeridelSvc");
}

QString ServerAppRegKey()
{
    return lmKey(u"Meridel");
}

QString PrnServerSvcRegKey()
{
    return lmKey(u"OstrelSvc");
}

QString OrderClientSvcRegKey(int Instance)
{
    // An instance outside 1 to 20 is mapped to the first: 20 gives PNA_20, while 0 and 21 both
    // give PNA_1.
    if (Instance < 1 || Instance > kOrderClientInstances)
        Instance = 1;
    return lmKey(u"ProntaSvc\\PNA_"_s + QString::number(Instance));
}

QString ClientRegKey()
{
    return lmKey(u"Client");
}

QString ConfiguratorRegKey()
{
    return lmKey(u"Configurator");
}

QString ServerCommandsRegKey()
{
    return lmKey(u"MeridelSvc\\Commands");
}

QString PrnServerCommandsRegKey()
{
    return lmKey(u"OstrelSvc\\Commands");
}

void ReadLoggedClients(QString &List)
{
    RegReadStringPath(ServerSvcRegKey(), u"LoggedClients", {}, false, regViewDefault, List);
}

// A program without a key is skipped, so changing the log setting does not create registry entries
// for programs that never made theirs. This also lets the loop over all order client instances run
// without checking which exist.
void WriteProgramLogSetting(QStringView ProgramKey, QStringView Value)
{
    if (!RegPathExists(ProgramKey))
        return;
    QString key = ProgramKey.toString();
    if (!key.endsWith(u'\\'))
        key += u'\\';
    RegWriteStringPath(key + u"Log\\"_s, u"Set", Value);
}

void SetKelvoProgramsLogSetting(QStringView Value, bool fServer, bool fPrnServer,
                                bool fOrderClients, bool fClient, bool fConfigurator)
{
    if (fServer)
        WriteProgramLogSetting(ServerSvcRegKey(), Value);
    if (fPrnServer)
        WriteProgramLogSetting(PrnServerSvcRegKey(), Value);
    if (fOrderClients) {
        for (int i = 1; i <= kOrderClientInstances; ++i)
            WriteProgramLogSetting(OrderClientSvcRegKey(i), Value);
    }
    if (fClient)
        WriteProgramLogSetting(ClientRegKey(), Value);
    if (fConfigurator)
        WriteProgramLogSetting(ConfiguratorRegKey(), Value);
}

// Writes only values that differ, so a start with unchanged folders needs no write access to the
// machine-wide key. The values go under the root in force at the time, so the sub-location must be
// applied before.
void UpdateKelvoRegPaths()
{
    const QString root = KelvoRegRootLM();
    const struct
    {
        QStringView name;
        QString folder;
    } paths[] = {{u"ProgramPath", AppDir()}, {u"DataPath", UsrDatDir()}};
    for (const auto &p : paths) {
        QString stored;
        RegReadStringPath(root, p.name, {}, false, regViewDefault, stored);
        if (stored != p.folder)
            RegWriteStringPath(root, p.name, p.folder);
    }
}

// ---- Folders and kelvo.ini

void GetKelvoInstallDir(bool aRefresh, QString &Dir)
{
    {
        // The lock is released before the registry and the disk are read. Two threads may then
        // both do the lookup, which costs time but leaves a complete result either way.
        std::lock_guard guard(env().lock);
        if (env().installCached && !aRefresh) {
            Dir = env().installDir;
            return;
        }
    }
    QString dir;
    RegReadStringPath(cKelvoInstallKey, u"InstallLocation", {}, false, regViewDefault, dir);
    dir = Trim(dir);
    // A recorded folder that no longer exists gives an empty result, and that is cached too: an
    // installation made later is seen only with aRefresh.
    if (!dir.isEmpty())
        dir = DirectoryExists(dir) ? IncludeTrailingPathDelimiter(dir) : QString();
    std::lock_guard guard(env().lock);
    env().installDir = dir;
    env().installCached = true;
    Dir = dir;
}

// The result is cached together with the effect of the kind, so a later SetKelvoAppKind changes
// nothing here until aRefresh is passed. Reading any kelvo.ini setting fills this cache, so the
// kind has to be set before the first read.
void GetKelvoProgramDir(bool aRefresh, QString &Dir)
{
    uint8_t kind;
    {
        std::lock_guard guard(env().lock);
        if (env().programCached && !aRefresh) {
            Dir = env().programDir;
            return;
        }
        kind = env().kind;
    }
    // Kind 5 takes its own folder; kind 7 leaves dir empty and goes on to the installation folder.
    // The lock is already released here, as GetKelvoInstallDir takes it itself.
    QString dir = runsFromOwnFolder(kind) ? AppDir() : QString();
    if (dir.isEmpty())
        GetKelvoInstallDir(aRefresh, dir);
    if (!dir.isEmpty())
        dir = IncludeTrailingPathDelimiter(dir);
    std::lock_guard guard(env().lock);
    env().programDir = dir;
    env().programCached = true;
    Dir = dir;
}

QString GetKelvoProgramDir(bool aRefresh)
{
    QString dir;
    GetKelvoProgramDir(aRefresh, dir);
    return dir;
}

// Falls back to the program's own folder when no installation is found, so that kelvo.ini has a
// place to be looked for.
QString KelvoBaseDir()
{
    const QString dir = GetKelvoProgramDir();
    return dir.isEmpty() ? AppDir() : dir;
}

QString KelvoIniFileName()
{
    return OwnFilePath(KelvoBaseDir(), u"kelvo.ini");
}

QString ReadKelvoIniString(QStringView Section, QStringView Ident, QStringView Default, int Flags)
{
    return IniReadStringDef(Section, Ident, Default, Flags, KelvoIniFileName());
}

int32_t ReadKelvoIniInt(QStringView Section, QStringView Ident, int32_t Default, int Flags)
{
    return IniReadIntegerDef(Section, Ident, Default, Flags, KelvoIniFileName());
}

void GetKelvoUserDataDir(QString &Dir)
{
    const QString base = KelvoBaseDir();
    Dir = ReadKelvoIniString(u"Kelvo", u"UserDataDirectory", base + u"KelvoData/"_s);
    // A blank setting means no user data folder at all, and the switch USRDATDIR is then not
    // consulted; the switch only replaces a folder that is set.
    if (Trim(Dir).isEmpty()) {
        Dir.clear();
        return;
    }
    QString given;
    if (GetCmdSwitchValue(u"USRDATDIR", given) && !Trim(given).isEmpty())
        Dir = given;
    Dir = NormalizeDirPath(Trim(Dir), false, base);
}

void ApplyKelvoTempSubLocation()
{
    QString sub = Trim(ReadKelvoIniString(u"Program", u"TempSubLocation", {}));
    if (!IsPlainSubLocationName(sub))
        sub.clear();
    {
        // The inner block ends the lock before SetKelvoRegSubLocation, which takes the same mutex
        // and would otherwise deadlock.
        std::lock_guard guard(env().lock);
        env().subLocation = sub;
    }
    SetTmpDatSubLocation(sub);
    SetKelvoRegSubLocation(sub);
}

QString KelvoTempSubLocation()
{
    std::lock_guard guard(env().lock);
    return env().subLocation;
}

void LoadKelvoCompatCodes()
{
    const QString allow = ReadKelvoIniString(u"Kelvo", u"AllowClockFromServer", u"0");
    SetCompatZ2Allowed(TextToBoolDef(allow, false));
    SetCompatibilityCodes(ReadKelvoIniString(u"Kelvo", u"options", {}), 0);
}

// ---- Data folders

void InitKelvoDataDirs(uint8_t Kind)
{
    const QString usr = UsrDatDir();
    const QString tmp = TmpDatDir();
    DataDirs d;
    d.srvTsm = tmp;
    d.sndFil = tmp;
    d.xmlBak = usr.isEmpty() ? QString() : usr + u"Backup/"_s;
    QString basDat;
    if (!GetCmdSwitchValue(u"BASDATDIR", basDat) || Trim(basDat).isEmpty())
        basDat = usr.isEmpty() ? QString() : usr + u"BaseDat/"_s;
    d.basDat = NormalizeDirPath(Trim(basDat), false, usr);
    if (hasCommonData(Kind) && !usr.isEmpty()) {
        d.cmnDat = usr + u"Data/"_s;
        d.srvCli = d.cmnDat + u"ServerCliDat/"_s;
        d.cnfDat = d.cmnDat + u"Conf/"_s;
        d.cnfCliDat = d.cnfDat + u"Client/"_s;
        d.prnDat = d.cmnDat + u"PServer/"_s;
        d.srvDat = d.cmnDat + u"Server/"_s;
    }
    std::lock_guard guard(env().lock);
    env().dirs = d;
    env().dirsReady = true;
}

bool KelvoDataDirsReady()
{
    std::lock_guard guard(env().lock);
    return env().dirsReady;
}

// A known name returns true even when its folder is empty, as before InitKelvoDataDirs or for the
// two names without a folder; an unknown name returns false and leaves Dir alone. The table points
// into the shared struct, so the lock must last until the copy is made.
bool KelvoDataDirByName(QStringView Name, QString &Dir)
{
    std::lock_guard guard(env().lock);
    const DataDirs &d = env().dirs;
    const struct
    {
        QStringView name;
        const QString *dir;
    } table[] = {
        {u"SRVTSMDIR", &d.srvTsm},  {u"SNDFILDIR", &d.sndFil}, {u"XMLBAKDATDIR", &d.xmlBak},
        {u"BASDATDIR", &d.basDat},  {u"CMNDATDIR", &d.cmnDat}, {u"SRVCLIDIR", &d.srvCli},
        {u"CNFDATDIR", &d.cnfDat},  {u"CNFCLIDIR", &d.cnfDat}, {u"CNFCLIDATDIR", &d.cnfCliDat},
        {u"PRNDATDIR", &d.prnDat},  {u"SRVDATDIR", &d.srvDat}, {u"CLIDATDIR", nullptr},
        {u"CLIUPDDATDIR", nullptr},
    };
    for (const auto &row : table) {
        if (SameText(row.name, Name)) {
            Dir = row.dir ? *row.dir : QString();
            return true;
        }
    }
    return false;
}

// Resets the fields one by one because the mutex makes the struct unassignable; a new field must
// be added here too. The temporary folder's sub-location passed to SetTmpDatSubLocation is not
// reset.
void ClearKelvoEnvironment()
{
    std::lock_guard guard(env().lock);
    KelvoEnv &e = env();
    e.kind = 7;
    e.installCached = e.programCached = false;
    e.installDir.clear();
    e.programDir.clear();
    e.subLocation.clear();
    e.rootLM.clear();
    e.rootCU.clear();
    e.dirs = {};
    e.dirsReady = false;
}
