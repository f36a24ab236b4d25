// The session the program instantiates: the server session with the container of the POS data
// tables, their reloads during the connection's initialisation and on request, the user's
// permissions after login, the company variables and the local-address tests.
#pragma once

#include "kelvo/server/appmodulecmd.h"
#include "kelvo/tables/wdataclient.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class TAppModule;

enum TReloadDataEventType {
    rdeStandard,
    rdeAfterLoginUpdate,
    rdeAfterSendUpdate,
    rdeKelvoOrderUpdate
};
using TNotifyEventAppModuleEx = std::function<void(TAppModule *fAppModule, bool &Handled)>;
using TReloadDataEvent = std::function<void(TAppModule *fAppModule, TReloadTypes ReloadTypes,
                                            TReloadDataEventType ReloadDataEventType)>;

enum TGetCapType { gctCash, gctPay, gctRabat };

class TAppModule : public TAppModuleCmd
{
public:
    TAppModule(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType);
    ~TAppModule() override;

    void SetTCPNode(const QString &Value) override;
    void XSrvReloadAll(TReloadDataOpts aReloadDataOpts, TReloadDataEventType ReloadDataEventType);
    QString GetActUserPermitsAndData() const;
    void ClientCleared() {}
    // The acting user's permission for a function name; full rights grant everything.
    bool IsAllow(QStringView aFncAndPar) const;
    QString GetWObjCaption(TGetCapType aGetCapType, QStringView joutypeid, QStringView def) const;

    bool IsThisClientConnectedToServerOnThisPC() const;
    void AppExternalLogSettingsSetToState(QStringView fsettostate);
    bool IsThisClientLast();
    bool SetActCompanyIDApp(QStringView aEETCompID);
    void CheckCompaniesExpiring();
    void CheckCompanyIDExpiring(QStringView aEETCompID);

    TWDataClient *WDT() const { return fWDT.get(); }
    bool UserPermitsChangedAfterLastReload() const { return fUserPermitsChangedAfterLastReload; }

    TReloadDataEvent OnAfterXSRVReload;
    TNotifyEventAppModuleEx OnFirstTimeRun;

protected:
    bool DoInitStage(int32_t Stage, int32_t Flag, int32_t &ErrNr) override;
    void DoAfterConnect() override;
    void UserDataUpdated() override;

private:
    void ReloadServerData(TReloadDataOpts aReloadDataOpts, TReloadTypes ReloadTypes,
                          TReloadDataEventType ReloadDataEventType);
    void FirstTimeRunCheck();
    void InitCompanyFVars(const QString &CompanyID);
    QString ActCompanyID();
    bool NodeTestDone(QStringView Name);
    bool ReindexTest(int32_t &ErrNr);
    bool JournalTest(int32_t &ErrNr);
    bool GetLoggedClientList(QStringList &List, QString &Nodes, bool ExcludeCalling,
                             bool ExcludeLocal, int32_t ClientNumber, TClientTypes Types);
    void SetFVar(const QString &Name, const QString &Value);

    std::unique_ptr<TWDataClient> fWDT;
    bool fUserPermitsChangedAfterLastReload = false;
    bool fOnFirstRunTouched = false;
};

// The number of companies the installation serves (1 to 8, default 1): more than one shows the
// company on the display and checks every company's certificate.
inline constexpr int32_t kMaxCompanies = 8;
int32_t CompanyCount();
void SetCompanyCount(int32_t Count);

bool IsLocalHostAddress(QStringView address);
