#include "kelvo/tables/wdatatables.h"

using namespace Qt::StringLiterals;

TWRecordTable::TWRecordTable(ObjectRef aSender, bool aUseLocalTables, TReloadDataType aType,
                             QStringView aTable)
    : TWObjectXMLLT(aSender, aUseLocalTables)
{
    fReloadDataType = aType;
    ReloadSet().InitReload(aTable, u"I001", {}, {});
    // Tables without a plain SQL recipe load by the server's reload text only.
    if (aTable.isEmpty())
        ReloadSet().ReloadSetOpts |= rsoSkipInternalSQLReload;
}

void TWRecordTable::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    if (!(ReloadSet().ReloadSetOpts & rsoSkipInternalSQLReload)) {
        TWObjectXML::XSrvReload(fReloadMode, fShowProgress);
        return;
    }
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    ReloadByDataCmd(fReloadMode != rmServerDataCmd);
}

TWDevices::TWDevices(ObjectRef aSender, bool aUseLocalTables)
    : TWRecordTable(aSender, aUseLocalTables, rdtWDevices, u"DEV")
{}
TWExchange::TWExchange(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWExch, u"EXCH")
{}
TWSysData::TWSysData(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWSys, u"SYSDATA")
{}
TWRebDep::TWRebDep(ObjectRef aSender, bool aUseLocalTables)
    : TWRecordTable(aSender, aUseLocalTables, rdtWRebDep, u"REBDEP")
{}
TWPrcLvl::TWPrcLvl(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWPrcLvl, u"PRCLVL")
{}

TSheduler::TSheduler(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWShedule, u"SHEDULER")
{}

void TSheduler::XSrvReloadShedule(bool, bool fShowProgress)
{
    TWRecordTable::XSrvReload(rmServerDataCmd, fShowProgress);
}

TPLUEAN::TPLUEAN(ObjectRef aSender, bool aUseLocalTables)
    : TWRecordTable(aSender, aUseLocalTables, rdtEAN, u"EAN")
{}
