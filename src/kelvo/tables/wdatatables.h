// The tables that the container holds, each in its least form: its reload kind, its SQL recipe
// and the reload entry the container calls. Their lookups and checks belong to each table.
#pragma once

#include "kelvo/tables/pluean.h"
#include "kelvo/tables/wdescriptor.h"
#include "kelvo/tables/wdevices.h"
#include "kelvo/tables/wexchange.h"
#include "kelvo/tables/wgconfig.h"
#include "kelvo/tables/wmacros.h"
#include "kelvo/tables/wmessages.h"
#include "kelvo/tables/wobjectxml.h"
#include "kelvo/tables/woperators.h"
#include "kelvo/tables/wpays.h"
#include "kelvo/tables/wpermits.h"
#include "kelvo/tables/wprclvl.h"
#include "kelvo/tables/wrebate.h"
#include "kelvo/tables/wrebdep.h"
#include "kelvo/tables/wshedule.h"
#include "kelvo/tables/wsysdata.h"
#include "kelvo/tables/wtax.h"

// A record table of the server's database: kind, table and key field.
class TWRecordTable : public TWObjectXMLLT
{
public:
    TWRecordTable(ObjectRef aSender, bool aUseLocalTables, TReloadDataType aType,
                  QStringView aTable);
    using TWObjectXMLLT::XSrvReload;
    // Without a recipe only the server's reload text loads.
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
};
