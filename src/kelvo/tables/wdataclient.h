// The container of every POS data table: creates them, binds them to the server session as
// their source object and reloads them in a fixed order after login.
#pragma once

#include "kelvo/tables/wdatatables.h"

#include <QFlags>
#include <QString>

#include <array>
#include <functional>
#include <memory>

enum TWDataOption { wdoUseLocalTables = 0x1, wdoBaseObjectsOnly = 0x2 };
Q_DECLARE_FLAGS(TWDataOptions, TWDataOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWDataOptions)

enum TReloadDataOpt {
    rdoShowProgress = 0x01,
    rdoInfoProgress = 0x02,
    rdoLocalTypesOnly = 0x04,
    rdoDontClientDCBDataResetOnSrv = 0x08,
    rdoPreserveActUser = 0x10,
};
Q_DECLARE_FLAGS(TReloadDataOpts, TReloadDataOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReloadDataOpts)

enum TReloadType { rtWMessage = 0x1, rtWGConf = 0x2, rtOther = 0x4 };
Q_DECLARE_FLAGS(TReloadTypes, TReloadType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReloadTypes)

using TQZEventPStringObj = std::function<void(const QString &Text)>;

class TWDataCmn
{
public:
    TWDataCmn(ObjectRef aSender, TWDataOptions aOptions);
    // The tables go in reverse creation order, as their members are declared in it.
    virtual ~TWDataCmn() = default;
    TWDataCmn(const TWDataCmn &) = delete;
    TWDataCmn &operator=(const TWDataCmn &) = delete;

    virtual void WObjectUpdated(TWObjectBase *table, TInitDataAfter fInitAfter,
                                TInitDataAfterOpts fInitAfterOpts);
    virtual void InitSourceObj(TAppModuleBase *aCDBConOrAppModule);

    TWDataOptions Options() const { return fOptions; }
    TWGConfig *WGConf() const { return fWGConf.get(); }
    TWPrc *WPrc() const { return fWPrc.get(); }
    TWDevices *WDevices() const { return fWDevices.get(); }
    TWDescriptor *WDescriptor() const { return fWDescriptor.get(); }
    TWExchange *WExch() const { return fWExch.get(); }
    TWSysData *WSys() const { return fWSys.get(); }
    TWRebate *WReb() const { return fWReb.get(); }
    TWRebDep *WRebDep() const { return fWRebDep.get(); }
    TWPay *WPay() const { return fWPay.get(); }
    TWCash *WCash() const { return fWCash.get(); }
    TWTax *WTax() const { return fWTax.get(); }
    TWPrcLvl *WPrcLvl() const { return fWPrcLvl.get(); }

protected:
    TWDataOptions fOptions;
    std::unique_ptr<TWGConfig> fWGConf;
    std::unique_ptr<TWPrc> fWPrc;
    std::unique_ptr<TWDevices> fWDevices;
    std::unique_ptr<TWDescriptor> fWDescriptor;
    std::unique_ptr<TWExchange> fWExch;
    std::unique_ptr<TWSysData> fWSys;
    std::unique_ptr<TWRebate> fWReb;
    std::unique_ptr<TWRebDep> fWRebDep;
    std::unique_ptr<TWPay> fWPay;
    std::unique_ptr<TWCash> fWCash;
    std::unique_ptr<TWTax> fWTax;
    std::unique_ptr<TWPrcLvl> fWPrcLvl;

private:
    // The tables above in creation order.
    std::array<TWObjectBase *, 12> tables() const;
};

class TWDataClient : public TWDataCmn
{
public:
    TWDataClient(ObjectRef aSender, TWDataOptions aOptions);

    void InitSourceObj(TAppModuleBase *aCDBConOrAppModule) override;
    // True when every base table that was asked for (configuration, messages, permissions,
    // devices) is loaded afterwards; the caller decides whether to go on without them.
    [[nodiscard]] bool ReloadData(TReloadDataOpts aReloadDataOpts, TReloadTypes ReloadTypes);

    TWPermits *WPerm() const { return fWPerm.get(); }
    TWMessages *WMessage() const { return fWMessage.get(); }
    TSheduler *Sheduler() const { return fSheduler.get(); }
    TPLUEAN *PLUEan() const { return fPLUEAN.get(); }
    TWMacro *WMacro() const { return fWMacro.get(); }

    TQZEventPStringObj OnInfoProgress;

private:
    std::unique_ptr<TWMessages> fWMessage;
    std::unique_ptr<TWPermits> fWPerm;
    std::unique_ptr<TSheduler> fSheduler;
    std::unique_ptr<TPLUEAN> fPLUEAN;
    std::unique_ptr<TWMacro> fWMacro;
};
