// The session the program instantiates: the server session with the container of the POS data
// tables, their reloads during the connection's initialisation and on request, the user's
// permissions after login, the company variables and the local-address tests.
#pragma once

#include "kelvo/server/appmodulecmd.h"
#include "kelvo/tables/appprndevice.h"
#include "kelvo/tables/wdataclient.h"

#include <QFlags>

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

enum TSendPrnOption {
    spoNoHandleError = 0x1,
    spoNoRepeat = 0x2,
    spoNoProgress = 0x4,
    spoLineFormating = 0x8,
};
Q_DECLARE_FLAGS(TSendPrnOptions, TSendPrnOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSendPrnOptions)

// How often an unattended run repeats a print that may be repeated (default 3); nobody can
// answer the question that repeats it otherwise.
int32_t UnattendedPrintRetries();
void SetUnattendedPrintRetries(int32_t Count);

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

    // ---- Printing

    // The folder of printconfig.xml and printfonts.ini for this client kind.
    QString GetPrnSettingsDir() const;
    // Made on first use; nullptr when the program has no print device.
    TAppPrnDevice *PrnDevices();
    // On the given printer, else on the node's first printer.
    bool PrintDataClientRawBin(const QString &rawprndata, const QString &prnidoverride,
                               TSendPrnOptions SendPrnOptions);
    bool SendBinaryDataToPrinterXML(const QString &fPrnSett, const QString &fBinaryData);
    // fBinaryType: packet type 5 or 7 (7: the data goes out unprepared).
    bool SendBinaryDataToPrinterID(const QString &fPrnID, const QString &fBinaryData, bool &aretry,
                                   const QString &fOverridePrnSrvIP, uint8_t fBinaryType,
                                   int32_t fCustomTimeout);
    // Repeats a print that may be repeated while the user says so (an unattended run:
    // UnattendedPrintRetries times).
    bool SendBinaryDataToPrinterIDLoop(const QString &fPrnID, const QString &fBinaryData,
                                       TSendPrnOptions SendPrnOptions,
                                       const QString &fOverridePrnSrvIP, uint8_t fBinaryType,
                                       int32_t fCustomTimeout);
    // The data of one device in a print answer (all devices for an empty id).
    static bool PrintAnswerDeviceData(QStringView answer, QString &data, QStringView deviceID);
    // fReturnThisTypesData: bits of device base types whose data is returned rather than
    // printed; bit 5 also admits Windows printers and devices of any node.
    bool GetDataFromPrintAnswerEx(QStringView srvprnanswer, uint32_t fReturnThisTypesData,
                                  QString &ReturnPrintData, QString &ReturnPrintDataFirstPrinterID,
                                  QString &ErrStr, QString &errprnids, bool &aPrnError,
                                  bool &aretry, bool fFinishReturnPrintData,
                                  QStringView fNodeOverride);
    // Prints the answer's data on this node's devices; a failure that may be repeated is left
    // as error 17001, the others as 16019.
    bool GetDataFromPrintAnswer(QStringView srvprnanswer, QStringView fNodeOverride);
    bool PrintLastWithPrint(QStringView prnlastpar);
    bool PrintLastWithPrintIda(QStringView ida, QStringView PrintToID);
    // The print window's reprint: "OK" or an error reply.
    QString ReprintDocument(const QString &PrinterID, const QString &Data);

    // Receipt printer power state per node: "0" on, "1" off, "2" off with the drawer disabled.
    QString GetAccPrinterPowerOffState() const;
    // "?" takes the stored state.
    void SetAccPrinterPowerMsg(QStringView PowerState);
    void SetAccPrinterPowerState(QStringView PowerState);
    void SetAccPrinterPowerState(bool PowerOn, bool fDrawerDisabledIfPowerOff);
    void SetAccPrinterPowerStateEx(QStringView PowerState, QStringView POwerOptions);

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
    bool SendBinaryData(const QString &PrnID, const QString &Data, int32_t CustomTimeout,
                        uint8_t BinaryType, const QString &PrnSettings,
                        const QString &OverrideAddress, bool &Retry);
    // One device's data printed here; a failure that may be repeated is repeated as
    // SendBinaryDataToPrinterIDLoop does.
    QString PrintOnDeviceHere(const QString &Record, const QString &Data, bool Convert);
    // Whether a print that may be repeated is repeated (asks, or counts unattended tries).
    bool AskRepeatPrint(const QString &ErrText, int32_t &UnattendedLeft);

    std::unique_ptr<TWDataClient> fWDT;
    std::unique_ptr<TAppPrnDevice> fPrnDevices;
    bool fUserPermitsChangedAfterLastReload = false;
    bool fOnFirstRunTouched = false;
};

// The number of companies the installation serves (1 to 8, default 1): more than one shows the
// company on the display and checks every company's certificate.
inline constexpr int32_t kMaxCompanies = 8;
int32_t CompanyCount();
void SetCompanyCount(int32_t Count);

bool IsLocalHostAddress(QStringView address);
