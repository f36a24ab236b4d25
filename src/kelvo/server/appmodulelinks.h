// Routines over an untyped link object that is the server session when it is a
// TAppModuleBase, and anything else (or nothing) otherwise.
#pragma once

#include "framework/base/appobjects.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TAppModuleBase;
class TErr;

// The session behind the link, nullptr for anything else.
TAppModuleBase *AppModuleOf(ObjectRef link);
// The session's error object; the program's global error object for anything else.
TErr *AppModuleErrLink(ObjectRef link);
// The session's SendCMDRes (server errors logged); a failed exchange leaves error 11013 (not
// connected, connection lost) or 11026 (time-out) in the session's error object. Not a
// session: an empty reply and error 11030 in the error object of AppModuleErrLink.
QString AppModuleSendCMDRes(ObjectRef link, QStringView inal, QStringView tab, QStringView par,
                            bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors);

class TStringList;

// SQLFILLSLRAW: Text (when given) gets the rows as text, List (when given) as its lines.
bool AppModuleSQLFillRaw(ObjectRef link, TStringList *List, QString *Text, QStringView sql,
                         int32_t flag, QStringView FieldSep, QStringView LineSep, int32_t count,
                         QStringView bits);
bool AppModuleFillListSQLEx(ObjectRef link, TStringList *List, QStringView sql, int32_t flag,
                            QStringView FieldSep, int32_t count);
bool AppModuleFillListSQL(ObjectRef link, TStringList *List, QStringView sql, QStringView FieldSep,
                          int32_t count);
bool AppModuleRunQuery(ObjectRef link, QStringView sql, QString &res, uint32_t aGetXMLAsTypes);
QString AppModuleRunQueryRes(ObjectRef link, QStringView sql, uint32_t aGetXMLAsTypes,
                             QStringView Default);
bool AppModuleRunScriptEx(ObjectRef link, QStringView sql, bool fShowProgress);
bool AppModuleRunScript(ObjectRef link, QStringView sql);
// The table exists in the server's database (the name is passed as an SQL literal).
bool AppModuleTableExists(ObjectRef link, QStringView TableName);
void AppModuleNodeID(ObjectRef link, QString &node);
// The session's client clock; the local clock for anything else.
double AppModuleCliNow(ObjectRef link);
