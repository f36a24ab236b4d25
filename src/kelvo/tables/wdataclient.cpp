/*
 * Creates the client's data tables, passes them their source object and reloads them from the
 * server in a fixed order. The common class owns twelve tables and routes their update events into
 * one virtual handler; the client class adds five more, which it binds itself because the common
 * list doesn't hold them. A reload goes by the kinds asked for and keeps one running answer, which
 * covers the base tables only. The source object is set through InitSourceObj, apart from
 * construction.
 */
#include "kelvo/tables/wdataclient.h"

using namespace Qt::StringLiterals;

TWDataCmn::TWDataCmn(ObjectRef aSender, TWDataOptions aOptions) : fOptions(aOptions)
{
    const bool local = aOptions & wdoUseLocalTables;
    fWGConf = std::make_unique<TWGConfig>(aSender);
    fWPrc = std::make_unique<TWPrc>(aSender, local);
    fWDevices = std::make_unique<TWDevices>(aSender, local);
    fWDescriptor = std::make_unique<TWDescriptor>(aSender);
    fWExch = std::make_unique<TWExchange>(aSender);
    fWSys = std::make_unique<TWSysData>(aSender);
    fWReb = std::make_unique<TWRebate>(aSender);
    fWRebDep = std::make_unique<TWRebDep>(aSender, local);
    fWPay = std::make_unique<TWPay>(aSender);
    fWCash = std::make_unique<TWCash>(aSender);
    fWTax = std::make_unique<TWTax>(aSender);
    fWPrcLvl = std::make_unique<TWPrcLvl>(aSender);
    // The handler captures this, so it may be called only while the container lives. The call
    // inside is virtual: an override in a derived class takes effect once that class is
    // constructed, and until then the version here runs.
    const TWObjectUpdateEvent updated = [this](TWObjectBase *table, TInitDataAfter after,
                                               TInitDataAfterOpts opts) {
        WObjectUpdated(table, after, opts);
    };
    for (TWObjectBase *t : tables())
        t->OnAfterUpdate = updated;
}

// The pointers are borrowed from the members, so the list is of use only after the constructor has
// filled them. The 12 must match the list: a shorter one would end in null pointers, which the
// loops here dereference.
std::array<TWObjectBase *, 12> TWDataCmn::tables() const
{
    return {fWGConf.get(), fWPrc.get(),  fWDevices.get(), fWDescriptor.get(),
            fWExch.get(),  fWSys.get(),  fWReb.get(),     fWRebDep.get(),
            fWPay.get(),   fWCash.get(), fWTax.get(),     fWPrcLvl.get()};
}

void TWDataCmn::WObjectUpdated(TWObjectBase *, TInitDataAfter, TInitDataAfterOpts)
{}

void TWDataCmn::InitSourceObj(TAppModuleBase *aCDBConOrAppModule)
{
    for (TWObjectBase *t : tables())
        t->InitSourceObj(aCDBConOrAppModule);
}

TWDataClient::TWDataClient(ObjectRef aSender, TWDataOptions aOptions) : TWDataCmn(aSender, aOptions)
{
    const bool local = aOptions & wdoUseLocalTables;
    fWMessage = std::make_unique<TWMessages>(aSender, local);
    fWPerm = std::make_unique<TWPermits>(aSender);
    fSheduler = std::make_unique<TSheduler>(aSender);
    fPLUEAN = std::make_unique<TPLUEAN>(aSender, local);
    fWMacro = std::make_unique<TWMacro>(aSender);
}

void TWDataClient::InitSourceObj(TAppModuleBase *aCDBConOrAppModule)
{
    TWDataCmn::InitSourceObj(aCDBConOrAppModule);
    for (TWObjectBase *t : std::initializer_list<TWObjectBase *>{
             fWMessage.get(), fWPerm.get(), fSheduler.get(), fPLUEAN.get(), fWMacro.get()})
        t->InitSourceObj(aCDBConOrAppModule);
}

bool TWDataClient::ReloadData(TReloadDataOpts aReloadDataOpts, TReloadTypes ReloadTypes)
{
    const bool show = aReloadDataOpts & rdoShowProgress;
    const bool localOnly = aReloadDataOpts & rdoLocalTypesOnly;
    // Needs both the option and a handler, since calling an empty std::function throws.
    const auto info = [&](const QString &text) {
        if ((aReloadDataOpts & rdoInfoProgress) && OnInfoProgress)
            OnInfoProgress(text);
    };
    bool baseLoaded = true;
    // Once one table is found not loaded, the answer stays false; later tables can't raise it
    // again.
    const auto needLoaded = [&](const TWObjectBase *t) {
        baseLoaded = baseLoaded && t->DataLoaded();
    };

    if (ReloadTypes & rtWGConf) {
        info(u"parametry"_s);
        fWGConf->XSrvReload(rmServerDataCmd, show);
        needLoaded(fWGConf.get());
    }
    if (ReloadTypes & rtWMessage) {
        info(u"texty, šablony"_s);
        fWMessage->XSrvReload(rmServerDataCmd, show, localOnly);
        needLoaded(fWMessage.get());
    }
    // Without rtOther the answer covers configuration and messages alone, and is true when neither
    // was asked for.
    if (!(ReloadTypes & rtOther))
        return baseLoaded;
    if (!localOnly) {
        info(u"oprávnění"_s);
        TWPermitsReloadOpts permOpts;
        if (aReloadDataOpts & rdoPreserveActUser)
            permOpts |= wprPreserveActUser;
        fWPerm->XSrvReload(rmServerDataCmd, show, permOpts);
        needLoaded(fWPerm.get());
        if (!(fOptions & wdoBaseObjectsOnly)) {
            info(u"popisovač"_s);
            fWDescriptor->XSrvReload(rmServerDataCmd, show);
        }
    }
    info(u"periferie"_s);
    fWDevices->XSrvReload(rmServerDataCmd, show, localOnly);
    // In a local-only run the devices are still reloaded, but their state doesn't count in the
    // answer.
    if (!localOnly)
        needLoaded(fWDevices.get());
    if (fOptions & wdoBaseObjectsOnly)
        return baseLoaded;
    if (!localOnly) {
        const std::pair<QString, TWObjectBase *> others[] = {
            {u"měny"_s, fWExch.get()},
            {u"texty"_s, fWSys.get()},
            {u"slevy"_s, fWReb.get()},
            {u"platby"_s, fWPay.get()},
            {u"vklady / výběry"_s, fWCash.get()},
        };
        // From here on nothing enters the answer: a table that fails to load is not reported by
        // the return value.
        for (const auto &[text, table] : others) {
            info(text);
            table->XSrvReload(rmServerDataCmd, show);
        }
        info(u"plán"_s);
        fSheduler->XSrvReload(true, show);
        const std::pair<QString, TWObjectBase *> rest[] = {{u"DPH"_s, fWTax.get()},
                                                           {u"cenové hladiny"_s, fWPrcLvl.get()},
                                                           {u"makra"_s, fWMacro.get()}};
        for (const auto &[text, table] : rest) {
            info(text);
            table->XSrvReload(rmServerDataCmd, show);
        }
    }
    // These three also run in a local-only reload, as they take that flag themselves. With
    // rdoLocalTypesOnly and rtOther, the devices and then these three are reloaded, and
    // permissions and currencies are skipped.
    info(u"obsluhy"_s);
    fWPrc->XSrvReload(rmServerDataCmd, show, localOnly);
    info(u"skupiny slev"_s);
    fWRebDep->XSrvReload(rmServerDataCmd, show, localOnly);
    info(u"EAN"_s);
    fPLUEAN->XSrvReload(rmServerDataCmd, show, localOnly);
    return baseLoaded;
}
