// The requests a data table sends through its session: routines over the session, nullptr when
// the table has none (a link that is not a session).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

class TAppModuleBase;
class TErr;

// The session's error object; the program's global error object for anything else.
TErr *AppModuleErrLink(const TAppModuleBase *session);
// The session's SendCMDRes (server errors logged); a failed exchange leaves error 11013 (not
// connected, connection lost) or 11026 (time-out) in the session's error object. Not a
// session: an empty reply and error 11030 in the error object of AppModuleErrLink.
QString AppModuleSendCMDRes(TAppModuleBase *session, QStringView inal, QStringView tab,
                            QStringView par, bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors);

class TStringList;

// SQLFILLSLRAW: Text (when given) gets the rows as text, List (when given) as its lines.
bool AppModuleSQLFillRaw(TAppModuleBase *session, TStringList *List, QString *Text, QStringView sql,
                         int32_t flag, QStringView FieldSep, QStringView LineSep, int32_t count,
                         QStringView bits);
bool AppModuleFillListSQLEx(TAppModuleBase *session, TStringList *List, QStringView sql,
                            int32_t flag, QStringView FieldSep, int32_t count);
bool AppModuleFillListSQL(TAppModuleBase *session, TStringList *List, QStringView sql,
                          QStringView FieldSep, int32_t count);
bool AppModuleRunQuery(TAppModuleBase *session, QStringView sql, QString &res,
                       uint32_t aGetXMLAsTypes);
QString AppModuleRunQueryRes(TAppModuleBase *session, QStringView sql, uint32_t aGetXMLAsTypes,
                             QStringView Default);
bool AppModuleRunScriptEx(TAppModuleBase *session, QStringView sql, bool fShowProgress);
bool AppModuleRunScript(TAppModuleBase *session, QStringView sql);
// The table exists in the server's database (the name is passed as an SQL literal).
bool AppModuleTableExists(TAppModuleBase *session, QStringView TableName);
void AppModuleNodeID(const TAppModuleBase *session, QString &node);
// The session's client clock; the local clock for anything else.
double AppModuleCliNow(const TAppModuleBase *session);
