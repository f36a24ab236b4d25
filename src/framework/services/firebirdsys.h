// Firebird administration through the database's command-line tools: reindexing by a backup
// and restore cycle with gbak, validation and repair with gfix, SQL scripts with isql, and
// binary backups and restores; around each action the database server's services are stopped
// and started again. The password reaches the tools only through ISC_PASSWORD.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/services/dbcondata.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

enum TFirebirdSysOpt {
    fsoSilent = 0x1,
    fsoDontShowOKDone = 0x2,
    fsoCanStopFBDefInstance = 0x4,
    fsoDontStopFB = 0x8,
    fsoDontHandleError = 0x10,
};
Q_DECLARE_FLAGS(TFirebirdSysOpts, TFirebirdSysOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFirebirdSysOpts)

// The tools' folder (default /usr/bin), their names and the longest run of one tool in ms
// (0 or less: no limit).
struct TFirebirdToolSettings
{
    QString binDir = QStringLiteral("/usr/bin");
    QString gbak = QStringLiteral("gbak");
    QString gfix = QStringLiteral("gfix");
    QString isql = QStringLiteral("isql-fb");
    int timeoutMs = 0;
    // The default instance's service names (empty: not managed).
    QString defaultServer = QStringLiteral("firebird3.0");
    QString defaultGuardian;
};
TFirebirdToolSettings FirebirdToolSettings();
void SetFirebirdToolSettings(const TFirebirdToolSettings &Settings);

// The action kinds of BeforeAction.
enum TFirebirdActionKind { fakReindex = 0, fakGFix = 1, fakRestore = 2, fakISQL = 3 };

class TFirebirdSys : public TObjectErrLink
{
public:
    explicit TFirebirdSys(TErr *aErrLink);
    virtual ~TFirebirdSys() = default;

    bool InitFromData(QStringView aDBUserName, QStringView aDBPassword, QStringView aFBIPAndPort);
    bool InitFromConfig(const QString &aConfigXmlFileName);
    void SetFirebird(QStringView aFirebirdServerInstance, QStringView aFirebirdGuardianInstance);

    bool GBakProc(const QString &aFDBFileName);
    bool GFixProc(const QString &aFDBFileName);
    bool BinBackup(const QString &aFDBFileName, const QString &aFDBFileNameBIN);
    bool BinRestore(const QString &aFDBFileNameBIN, const QString &aFDBFileName);
    bool RunScriptISQL(const QString &aFDBFileName, const QString &aSQL);

    TDBConData &DBConData() { return fDBConData; }
    // host/port and host:port.
    QString IPAndPortFBFmt() const { return fDBConData.fb_ipAndPort(); }
    QString IPAndPortStdFmt() const;
    bool IsOnLocalPC() const { return fIsOnLocalPC; }

    // File names derived from the database's.
    static QString FDBBakName(const QString &aFDBFileName);
    static QString FDBNewName(const QString &aFDBFileName);
    static QString FDBFbkName(const QString &aFDBFileName);
    static QString FDBGFixBakName(const QString &aFDBFileName);

    TFirebirdSysOpts FirebirdSysOpts;
    std::function<void(const QString &Text)> OnLog;

protected:
    virtual bool BeforeAction(int kind, const QString &fdbFile);
    virtual void AfterAction();
    // "-se" and the service manager of the server, or nothing.
    virtual QStringList ServiceMgrArg(const QString &aBackupFileName) const;

    void DoLog(const QString &Text) const;
    void FinishAction(const QString &Text = {});
    bool GBakRestore(const QString &aFbk, const QString &aFdb);
    QString ReportSizes(const QString &aFdb);
    bool StopFirebird(int afterMs);
    bool StartFirebird(int afterMs);
    bool EnsureFirebirdRunning();
    bool MoveDbFile(const QString &From, const QString &To);

    // One run of gbak, gfix or isql: exit code 0 is success; errors 116 and 105 otherwise. A
    // run past the time limit ends the tool first (fToolCut).
    enum class Tool { GBak, GFix, ISQL };
    bool RunFirebirdTool(Tool aTool, const QStringList &Args);
    bool GBakBackup(const QString &aFdb, const QString &aFbk, bool fIgnore);
    bool GFixRun(const QString &aFdb, bool fRepair);
    // The database as the tools name it: host/port:file, or the file alone.
    QString DBArg(const QString &aFdb) const;

    TDBConData fDBConData;
    bool fIsOnLocalPC = true;
    QString fFirebirdServerInstance;
    QString fFirebirdGuardianInstance;
    uint8_t fFirebirdDefaultInstanceState = 0;
    int64_t szBefore = -1;
    // The last tool run ended before the tool did: the tool is gone, but through the services
    // manager the server may still be writing the tool's files.
    bool fToolCut = false;

private:
    void updateIsOnLocalPC();
};
