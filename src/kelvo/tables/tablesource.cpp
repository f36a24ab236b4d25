/*
 * Runs SQL through the application module linked to an object, sending it as RUNQUERY or
 * RUNSCRIPT. The SQL is dollar-hex encoded for the way out, and query replies are decoded on
 * return.
 */
#include "kelvo/tables/tablesource.h"

#include "framework/base/log.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/appmodulelinks.h"

using namespace Qt::StringLiterals;

bool AppModuleRunQuery(ObjectRef link, QStringView sql, QString &res, TGetAsDataOpts aGetXMLAsTypes)
{
    LogP(link, 0, u"RQCA "_s + sql.toString());
    if (!AppModuleOf(link))
        return false;
    const QString reply = AppModuleSendCMDRes(link, u"RUNQUERY", BitsToDigitList(aGetXMLAsTypes),
                                              EncodeDollarHexSafe(sql), false, -1, false);
    LogP(link, 0, u"RQCe"_s);
    // An empty reply counts as failure too; res is left untouched in each failing case.
    if (reply.isEmpty() || IsSystemErrorReply(reply) || IsErrReply(reply)) {
        Log(link, 701, u"Chyba SQL příkazu "_s + reply);
        return false;
    }
    // Decoding comes last, so the error tests see the reply as it was sent.
    res = DecodeDollarHex(reply);
    return true;
}

QString AppModuleRunQueryRes(ObjectRef link, QStringView sql, TGetAsDataOpts aGetXMLAsTypes,
                             QStringView fDefault)
{
    // fDefault stands in for any failure, including an empty reply.
    QString res;
    if (!AppModuleRunQuery(link, sql, res, aGetXMLAsTypes))
        return fDefault.toString();
    return res;
}

bool AppModuleRunScript(ObjectRef link, QStringView sql)
{
    if (!AppModuleOf(link))
        return false;
    return IsReplyOK(
        AppModuleSendCMDRes(link, u"RUNSCRIPT", {}, EncodeDollarHexSafe(sql), false, -1, false));
}
