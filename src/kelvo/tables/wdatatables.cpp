/*
 * Sets up a record table and picks its reload path: with a table name it uses the inherited XML
 * reload, without one the server's data command.
 */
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
    // Calls the base step directly to pass over the XML reload that the skip option rules out.
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    ReloadByDataCmd(fReloadMode != rmServerDataCmd);
}
