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
TWDescriptor::TWDescriptor(ObjectRef aSender)
    : TWRecordTable(aSender, false, rdtWDescriptor, u"DESCRIPTOR")
{}
TWRebate::TWRebate(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWRebate, u"REB")
{
    ReloadSet().SetHWID_DBID(u"I007");
}
TWPay::TWPay(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWPay, u"PAY")
{}
TWCash::TWCash(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWCash, u"CASH")
{}
TWTax::TWTax(ObjectRef aSender) : TWRecordTable(aSender, false, rdtWTax, u"TAX")
{}
