/*
 * Sends requests through a session pointer that may be null, so that callers need no check of
 * their own. The list fills narrow down to AppModuleSQLFillRaw, which sends its request with
 * AppModuleSendCMDRes; queries and scripts use the session's RunQuery and RunScriptEx instead.
 * Without a session the routines return false, an empty or default text, or the local time. Of
 * these paths only AppModuleSendCMDRes also records an error for the missing session.
 */
#include "kelvo/server/appmodulelinks.h"

#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/stringlist.h"
#include "framework/text/textquoting.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"

#include <QStringList>

using namespace Qt::StringLiterals;

TErr *AppModuleErrLink(const TAppModuleBase *session)
{
    return session ? session->ErrLink() : GlobalErr();
}

QString AppModuleSendCMDRes(TAppModuleBase *session, QStringView inal, QStringView tab,
                            QStringView par, bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors)
{
    if (!session) {
        if (TErr *err = AppModuleErrLink(session))
            err->AddError(cErrNoSession, u"", false, true);
        return {};
    }
    // The exchange sets code and AddNoReplyError reads it, so that call has to stay after the
    // exchange.
    int32_t code = 0;
    const QString reply = session->SendCMDResEx(inal, tab, par, code, fUseProgressTimeout,
                                                fCustomTimeOut, true, aIgnoreServerReturnedErrors);
    // Callers of this routine learn of a failed exchange from the error object; the exchange
    // itself leaves some of its failures there only as the reply text.
    AddNoReplyError(session->ErrLink(), session, code, session->IPAddress());
    return reply;
}

namespace {

// Query option bit "trim".
constexpr uint32_t cQueryTrim = 0x1;

} // namespace

bool AppModuleSQLFillRaw(TAppModuleBase *session, TStringList *List, QString *Text, QStringView sql,
                         int32_t flag, QStringView FieldSep, QStringView LineSep, int32_t count,
                         QStringView bits)
{
    // Tells the server which forms to return: "1" for the text, "2" for the list, "1,2" for both.
    QStringList options;
    if (Text)
        options << u"1"_s;
    if (List)
        options << u"2"_s;
    // The query and both separators are encoded because a '#' in them would shift the pieces; bits
    // is sent as it is and must not contain one. A list alone with flag 0 and count 10 ends in
    // "#10##2".
    const QString par = EncodeDollarHexSafe(sql) + u'#' + QString::number(flag) + u'#' +
                        EncodeDollarHexSafe(FieldSep) + u'#' + EncodeDollarHexSafe(LineSep) + u'#' +
                        QString::number(count) + u'#' + bits.toString() + u'#' + options.join(u',');
    const QString reply = AppModuleSendCMDRes(session, u"SQLFILLSLRAW", {}, par, false, -1, false);
    // On failure Text and List keep what they held before.
    if (!IsReplyOK(reply))
        return false;
    if (Text)
        *Text = DecodeDollarText(PieceGet(reply, u"#", 2));
    // The list has its fixed place in piece 3, even when no text was asked for, and arrives as
    // comma text.
    if (List)
        List->SetCommaText(DecodeDollarText(PieceGet(reply, u"#", 3)));
    return true;
}

bool AppModuleFillListSQLEx(TAppModuleBase *session, TStringList *List, QStringView sql,
                            int32_t flag, QStringView FieldSep, int32_t count)
{
    return AppModuleSQLFillRaw(session, List, nullptr, sql, flag, FieldSep, u"\r\n", count, {});
}

bool AppModuleFillListSQL(TAppModuleBase *session, TStringList *List, QStringView sql,
                          QStringView FieldSep, int32_t count)
{
    return AppModuleFillListSQLEx(session, List, sql, 0, FieldSep, count);
}

bool AppModuleRunQuery(TAppModuleBase *session, QStringView sql, QString &res,
                       uint32_t aGetXMLAsTypes)
{
    // The two log marks bracket the query, so the time between them shows how long it took.
    // Without a session only the first is written.
    LogP(session, 0, u"RQCA "_s + sql.toString());
    if (!session)
        return false;
    const bool ok = session->RunQuery(sql.toString(), res, aGetXMLAsTypes);
    LogP(session, 0, u"RQCe");
    return ok;
}

QString AppModuleRunQueryRes(TAppModuleBase *session, QStringView sql, uint32_t aGetXMLAsTypes,
                             QStringView Default)
{
    QString res;
    // Whatever a failed query may have left in res is dropped in favour of Default.
    if (AppModuleRunQuery(session, sql, res, aGetXMLAsTypes))
        return res;
    return Default.toString();
}

bool AppModuleRunScriptEx(TAppModuleBase *session, QStringView sql, bool fShowProgress)
{
    return session && session->RunScriptEx(sql.toString(), fShowProgress);
}

bool AppModuleRunScript(TAppModuleBase *session, QStringView sql)
{
    return AppModuleRunScriptEx(session, sql, false);
}

bool AppModuleTableExists(TAppModuleBase *session, QStringView TableName)
{
    // Firebird pads this system column with blanks, hence the trim option: with the padding left
    // on, the comparison below would not match. A failed query yields an empty text and so counts
    // as no table.
    const QString res = AppModuleRunQueryRes(
        session,
        u"select RDB$RELATION_NAME as TBL from RDB$relations WHERE RDB$RELATION_NAME="_s +
            QuoteApos(TableName) + u';',
        cQueryTrim, {});
    QString name;
    GetXMLTagText(res, u"TBL", {}, name);
    // Without the test for empty, an empty TableName would equal the empty name of a query that
    // found nothing.
    return !name.isEmpty() && name.compare(TableName, Qt::CaseInsensitive) == 0;
}

void AppModuleNodeID(const TAppModuleBase *session, QString &node)
{
    // Without a session node is emptied, so no earlier value stays in it.
    node = session ? session->TCPNode() : QString();
}

double AppModuleCliNow(const TAppModuleBase *session)
{
    return session ? session->CliNowDnes() : Now();
}
