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
#include "platform/datetime.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
constexpr int32_t cErrNoSession = 11030;
} // namespace

TAppModuleBase *AppModuleOf(ObjectRef link)
{
    return const_cast<TAppModuleBase *>(dynamic_cast<const TAppModuleBase *>(link.object()));
}

TErr *AppModuleErrLink(ObjectRef link)
{
    if (TAppModuleBase *session = AppModuleOf(link))
        return session->ErrLink();
    return GlobalErr();
}

QString AppModuleSendCMDRes(ObjectRef link, QStringView inal, QStringView tab, QStringView par,
                            bool fUseProgressTimeout, int32_t fCustomTimeOut,
                            bool aIgnoreServerReturnedErrors)
{
    TAppModuleBase *session = AppModuleOf(link);
    if (!session) {
        if (TErr *err = AppModuleErrLink(link))
            err->AddError(cErrNoSession, u"", false, true);
        return {};
    }
    int32_t code = 0;
    const QString reply = session->SendCMDResEx(inal, tab, par, code, fUseProgressTimeout,
                                                fCustomTimeOut, true, aIgnoreServerReturnedErrors);
    // Callers of this routine learn of a failed exchange from the error object; the exchange
    // itself leaves some of its failures there only as the reply text.
    TErr *err = session->ErrLink();
    if (!err)
        return reply;
    if (code == cErrNotConnected && err->XLastError() != cErrNotConnected)
        err->AddError(session, cErrNotConnected, session->IPAddress(), false, true);
    else if (code == cWaitTimedOut && err->XLastError() != cErrServerTimeout)
        err->AddError(session, cErrServerTimeout, u"", false, true);
    return reply;
}

namespace {

// Query option bit "trim".
constexpr uint32_t cQueryTrim = 0x1;

} // namespace

bool AppModuleSQLFillRaw(ObjectRef link, TStringList *List, QString *Text, QStringView sql,
                         int32_t flag, QStringView FieldSep, QStringView LineSep, int32_t count,
                         QStringView bits)
{
    QStringList options;
    if (Text)
        options << u"1"_s;
    if (List)
        options << u"2"_s;
    const QString par = EncodeDollarHexSafe(sql) + u'#' + QString::number(flag) + u'#' +
                        EncodeDollarHexSafe(FieldSep) + u'#' + EncodeDollarHexSafe(LineSep) + u'#' +
                        QString::number(count) + u'#' + bits.toString() + u'#' + options.join(u',');
    const QString reply = AppModuleSendCMDRes(link, u"SQLFILLSLRAW", {}, par, false, -1, false);
    if (!IsReplyOK(reply))
        return false;
    if (Text)
        *Text = DecodeDollarText(PieceGet(reply, u"#", 2));
    if (List)
        List->SetCommaText(DecodeDollarText(PieceGet(reply, u"#", 3)));
    return true;
}

bool AppModuleFillListSQLEx(ObjectRef link, TStringList *List, QStringView sql, int32_t flag,
                            QStringView FieldSep, int32_t count)
{
    return AppModuleSQLFillRaw(link, List, nullptr, sql, flag, FieldSep, u"\r\n", count, {});
}

bool AppModuleFillListSQL(ObjectRef link, TStringList *List, QStringView sql, QStringView FieldSep,
                          int32_t count)
{
    return AppModuleFillListSQLEx(link, List, sql, 0, FieldSep, count);
}

bool AppModuleRunQuery(ObjectRef link, QStringView sql, QString &res, uint32_t aGetXMLAsTypes)
{
    LogP(link, 0, u"RQCA "_s + sql.toString());
    TAppModuleBase *session = AppModuleOf(link);
    if (!session)
        return false;
    const bool ok = session->RunQuery(sql.toString(), res, aGetXMLAsTypes);
    LogP(link, 0, u"RQCe");
    return ok;
}

QString AppModuleRunQueryRes(ObjectRef link, QStringView sql, uint32_t aGetXMLAsTypes,
                             QStringView Default)
{
    QString res;
    if (AppModuleRunQuery(link, sql, res, aGetXMLAsTypes))
        return res;
    return Default.toString();
}

bool AppModuleRunScriptEx(ObjectRef link, QStringView sql, bool fShowProgress)
{
    TAppModuleBase *session = AppModuleOf(link);
    return session && session->RunScriptEx(sql.toString(), fShowProgress);
}

bool AppModuleRunScript(ObjectRef link, QStringView sql)
{
    return AppModuleRunScriptEx(link, sql, false);
}

bool AppModuleTableExists(ObjectRef link, QStringView TableName)
{
    const QString res = AppModuleRunQueryRes(
        link,
        u"select RDB$RELATION_NAME as TBL from RDB$relations WHERE RDB$RELATION_NAME="_s +
            QuoteApos(TableName) + u';',
        cQueryTrim, {});
    QString name;
    GetXMLTagText(res, u"TBL", {}, name);
    return !name.isEmpty() && name.compare(TableName, Qt::CaseInsensitive) == 0;
}

void AppModuleNodeID(ObjectRef link, QString &node)
{
    const TAppModuleBase *session = AppModuleOf(link);
    node = session ? session->TCPNode() : QString();
}

double AppModuleCliNow(ObjectRef link)
{
    const TAppModuleBase *session = AppModuleOf(link);
    return session ? session->CliNowDnes() : Now();
}
