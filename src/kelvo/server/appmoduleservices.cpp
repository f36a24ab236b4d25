// Ready-made server requests of the session: reports, queries and scripts, device readiness,
// user information, the client's clock offset, printing through the server and the client-side
// lock.
#include "kelvo/server/appmodulebase.h"

#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/matchoptions.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The ASCII record and unit separators. Ordinary text does not contain them, so records and their
// fields can be split without escaping.
constexpr QChar cRS(0x1E);
constexpr QChar cUS(0x1F);

// Pieces count from 1; in replies with a status, piece 1 is the status word.
QString field(QStringView Reply, int N)
{
    return PieceGet(Reply, u"#", N);
}

// The reply is split before decoding. The other way round, a '#' in the decoded text would be
// taken for a separator.
QString decodedField(QStringView Reply, int N)
{
    return DecodeDollarText(field(Reply, N));
}

} // namespace

// The reply is returned as it came, status included, so the caller has to check it.
QString TAppModuleBase::GetServerDBInfoXML()
{
    const QString reply = SendCMDRes(u"GETDBPATH", {}, {});
    LogP(this, 0, u"GetServerDBPath "_s + reply);
    return reply;
}

bool TAppModuleBase::GetClientResetNeeded()
{
    const QString reply = SendCMDResExCmd(u"GETCLIENTRESETNEEDED", {});
    // A failed request or an unreadable value counts as no reset needed.
    return IsReplyOK(reply) && TextToBoolDef(decodedField(reply, 2).trimmed(), false);
}

QString TAppModuleBase::GetServerInfo()
{
    if (!ServerConnected())
        return {};
    const QString reply = SendCMDResExCmd(u"GETSERVERINFO", {});
    if (!IsReplyOK(reply))
        return {};
    // Cuts off the three characters "OK#" and keeps the rest whole, further '#' included: "OK#a#b"
    // gives "a#b".
    return reply.mid(3);
}

bool TAppModuleBase::GetServerLogState()
{
    if (!ServerConnected())
        return false;
    const QString reply = SendCMDResExCmd(u"GETSERVERLOGSTATUS", {});
    return field(reply, 1) == u"OK" && field(reply, 2) == u"1";
}

bool TAppModuleBase::HasClientInfoI006()
{
    // Asks about this session's own node. The XML is read from piece 3 without decoding.
    const QString reply = SendCMDResExCmd(u"GETCLIENTINFO", FTCPNode);
    if (!IsReplyOK(reply))
        return false;
    QString i006;
    GetXMLTagText(field(reply, 3), u"I006", {}, i006);
    return !i006.isEmpty();
}

bool TAppModuleBase::GetRepIDContainListID(QString &RepID, const QString &fListID)
{
    const QString reply = SendCMDRes(u"GETREPID", {}, fListID);
    if (!IsReplyOK(reply))
        return false;
    RepID = DecodeDollarText(field(reply, 2).trimmed());
    // An OK reply with an empty id is still a failure here, whereas GetRepDataContainListID
    // accepts an empty list.
    return !RepID.isEmpty();
}

bool TAppModuleBase::GetRepDataContainListID(QString &RepList, const QString &fListID)
{
    // The same command as in GetRepIDContainListID, with more pieces after the id. The last one is
    // the line break at which GetReplistContainListID splits the result.
    const QString reply = SendCMDRes(u"GETREPID", {}, fListID + u"#1,2#*#\r\n"_s);
    if (!IsReplyOK(reply))
        return false;
    RepList = DecodeDollarText(field(reply, 2).trimmed());
    return true;
}

// Rebuilds each line of the report data as id, name and filter, separated by cUS. RepList is
// emptied first, so a failure leaves no old list behind.
bool TAppModuleBase::GetReplistContainListID(QString &RepList, const QString &fListID)
{
    RepList.clear();
    QString data;
    if (!GetRepDataContainListID(data, fListID))
        return false;
    QStringList lines;
    for (const QString &line : data.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        const QString id = PieceGet(line, QString(cUS), 1);
        // Skips the id and the separator after it: with the id "12" the XML starts at index 3.
        const QString xml = line.mid(id.size() + 1);
        QString name, filter;
        GetXMLTagText(xml, u"I002", {}, name);
        GetXMLTagText(xml, u"I011", {}, filter);
        // The filter is shown as part of the name as well as sent in its own field: name "A" with
        // filter "B" reads "A (filtr B)".
        if (!filter.isEmpty())
            name += u" (filtr "_s + filter + u')';
        lines << id + cUS + name + cUS + filter;
    }
    RepList = lines.join(u"\r\n"_s);
    return true;
}

bool TAppModuleBase::NodeDevicesReadyRes(const QString &fDeviceTypesstr, QString &ErrResult,
                                         QString &ErrText)
{
    const QString reply = SendCMDRes(u"NODEPRNSOK", {}, fDeviceTypesstr);
    // The caller gets the raw reply in every case, success included.
    ErrResult = reply;
    if (field(reply, 1) == u"OK")
        return true;
    QStringList lines;
    // Piece 4 lists the devices that are not ready. It has to be decoded before it is split into
    // records; an id "7" with text "X" becomes the line "[7]:X".
    for (const QString &record : decodedField(reply, 4).split(cRS, Qt::SkipEmptyParts)) {
        const QString id = PieceGet(record, QString(cUS), 1);
        const QString text = PieceGet(record, QString(cUS), 2);
        Log(this, cErrDeviceNotReady, u"Zařízení není připraveno ID:["_s + id + u"]:"_s + text);
        lines << u'[' + id + u"]:"_s + text;
    }
    // The lines are added to what ErrText already holds, so a caller can collect several checks. A
    // failure without device records leaves it unchanged.
    if (!lines.isEmpty())
        ErrText += (ErrText.isEmpty() ? QString() : u"\r\n"_s) + lines.join(u"\r\n"_s);
    return false;
}

bool TAppModuleBase::NodeDevicesReadyStr(const QString &fDeviceTypesstr)
{
    QString result, text;
    return NodeDevicesReadyRes(fDeviceTypesstr, result, text);
}

QString TAppModuleBase::getUserInfo(const QString &userid, TUserInfo InfoType)
{
    const QString reply =
        SendCMDRes(u"USERINFO", {}, userid + u'#' + QString::number(int(InfoType)));
    if (field(reply, 1) != u"OK")
        return {};
    // Takes everything after the first '#', so an answer that itself contains '#' stays whole.
    const qsizetype hash = reply.indexOf(u'#');
    return hash < 0 ? QString() : reply.mid(hash + 1);
}

// A successful reply has no status word: all of it is encoded data. That is why failure is
// recognised by an ERR reply or an empty one and not by a missing OK. On failure res is left
// untouched.
bool TAppModuleBase::RunQuery(const QString &aSQL, QString &res, uint32_t aGetXMLAsTypes)
{
    const QString reply =
        SendCMDRes(u"RUNQUERY", OptionBitsToText(aGetXMLAsTypes), EncodeDollarHexSafe(aSQL));
    // An ERR reply is a failure too, not data.
    if (IsErrorReply(reply) || reply.isEmpty()) {
        Log(this, cErrCodeSql, ReplyErrorText(reply, u"\r\n"));
        return false;
    }
    res = DecodeDollarText(reply);
    return true;
}

bool TAppModuleBase::RunQueryEx(const QString &aSQL, QString &res, int64_t &rescount,
                                uint32_t aGetXMLAsTypes)
{
    const QString reply =
        SendCMDRes(u"RUNQUERYEX", OptionBitsToText(aGetXMLAsTypes), EncodeDollarHexSafe(aSQL));
    if (IsErrorReply(reply) || reply.isEmpty()) {
        rescount = -1;
        Log(this, cErrCodeSql, ReplyErrorText(reply, u"\r\n"));
        return false;
    }
    bool ok = false;
    // The reply is the row count, then the data: "12#..." gives 12. An unreadable count sets -1
    // but the call still succeeds, so -1 alone doesn't mean failure.
    rescount = field(reply, 1).trimmed().toLongLong(&ok);
    if (!ok)
        rescount = -1;
    res = decodedField(reply, 2);
    return true;
}

bool TAppModuleBase::RunScriptEx(const QString &aSQL, bool fShowProgress)
{
    return IsReplyOK(SendCMDRes(u"RUNSCRIPT", fShowProgress ? u"SHOWPROGRESS"_s : QString(),
                                EncodeDollarHexSafe(aSQL)));
}

int32_t TAppModuleBase::GetFIDALinesCnt(const QString &fFidaID)
{
    const QString reply = SendCMDRes(u"MALAMCALCINFO", u"JOURNAL", fFidaID);
    // A failed request gives 0, the same as a journal without lines.
    if (!IsReplyOK(reply))
        return 0;
    return GetXMLTagInt(decodedField(reply, 4), u"I025", 0);
}

bool TAppModuleBase::ChangeDB(const QString &newdbparams)
{
    const QString file = PieceGet(newdbparams, u"#", 1);
    const QString options = PieceGet(newdbparams, u"#", 2);
    // Only the status text depends on the option "1": "a.fdb#1,3" is shown as a copy, "a.fdb#3" as
    // a change. The server gets newdbparams whole.
    SetStatusText(ItemInSepList(u"1", options, u",") ? u"Kopie databáze z "_s + file
                                                     : u"Změna databáze na "_s + file);
    if (IsReplyOK(SendCMDRes(u"CHANGEDB", {}, newdbparams)))
        return true;
    if (fErrLink)
        fErrLink->AddError(this, cErrCodeGeneric, u"Nelze přepnout databázi", false, true);
    // A session whose database change failed does not stay connected. The error is recorded before
    // that, and handled here only if the session is set to handle its own errors; otherwise it
    // waits for the caller.
    ServerDisconnect();
    if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
        fErrLink->HandleError();
    return false;
}

bool TAppModuleBase::IsMalamTypOpened(const QString &unittypes, bool &isopened)
{
    const QString reply = SendCMDResExCmd(u"GETMALAMISOPENTYP", unittypes);
    if (!IsReplyOK(reply))
        return false;
    // Set only after an OK reply; on failure the caller's value stays.
    isopened = TextToBoolDef(decodedField(reply, 2).trimmed(), false);
    return true;
}

bool TAppModuleBase::SetCliDeltaTime(double aDeltaTime)
{
    // The server has to accept the offset before it is stored, so a refusal leaves the client's
    // clock as it was. The log line calls CliNowDnes and so must follow the assignment.
    if (!IsReplyOK(SendCMDResExCmd(u"SETCLINOWDNESDELTA", DateTimeToCompactText(aDeltaTime))))
        return false;
    fCliDeltaNow = aDeltaTime;
    LogP(this, 0,
         u"SetCliDeltaNow to "_s + QString::number(aDeltaTime, 'f', 4) + u", ClientTime is "_s +
             FormatDateTime(u"hhnnsszzz", CliNowDnes()));
    return true;
}

double TAppModuleBase::CliNowDnes() const
{
    return fCliDeltaNow != 0 ? Now() + fCliDeltaNow : Now();
}

QString TAppModuleBase::SendCMDPrint(bool &aIsError, bool &aretry, QString &adisplaytext,
                                     const QString &tab, const QString &par, bool fForceRepeat)
{
    const TSessionInteraction &ui = SessionInteraction();
    QString reply;
    // Each round sends the whole print request again. The printer ids of the round before are
    // cleared first, or an old error would ask for a repeat after a successful print.
    for (;;) {
        FLastErrorPrnIDs.clear();
        reply = SendCMDRes(u"PRINT", tab, par);
        // An empty reply is replaced by an error in the usual layout: "1" in piece 2 sets both
        // flags, and "*" in piece 3 leads to the question about repeating.
        if (reply.isEmpty())
            reply = u"ERR#1#*#Obecná chyba tisku"_s;
        aIsError = aretry = field(reply, 2) == u"1";
        adisplaytext.clear();
        if (field(reply, 1) == u"OK") {
            if (fClientType == ctOrderman)
                aretry = false;
        } else {
            FLastErrorPrnIDs = field(reply, 3);
            adisplaytext = ReplyErrorText(reply, u"\r\n");
            // This client type never reaches the question. It returns with FLastErrorPrnIDs still
            // filled, and after an OK reply its aretry is always false.
            if (fClientType == ctOrderman)
                return reply;
        }
        // "*" always offers a repeat, particular printer ids only with fForceRepeat. After an OK
        // reply the ids are empty and the loop ends here.
        const bool repeatWanted =
            FLastErrorPrnIDs == u"*" || (fForceRepeat && !FLastErrorPrnIDs.isEmpty());
        if (!repeatWanted)
            return reply;
        // Without amoAllowInteractive no question is shown, which counts as a refusal.
        const bool confirmed = AppModuleOpts.testFlag(amoAllowInteractive) &&
                               ui.AskYesNoErr(adisplaytext + u"\r\nOpakovat tisk?"_s, false);
        if (!confirmed) {
            // After a refusal the ids are dropped, but the flags and the display text still
            // describe the failed print.
            FLastErrorPrnIDs.clear();
            return reply;
        }
    }
}

// Does not wait and does not nest: a second Lock before Unlock returns false at once, even for the
// same caller.
bool TAppModuleBase::Lock(bool fErrIfLocked, bool fHandleErr)
{
    if (fLocked) {
        // Without an error object the refusal goes to the log, even when fErrIfLocked asks for an
        // error.
        if (fErrIfLocked && fErrLink)
            fErrLink->AddError(this, cErrLockLocked, QString::number(fLockNr), false, true);
        else
            LogP(this, 0, u"Lock Locked "_s + QString::number(fLockNr));
        if (fHandleErr && fErrLink)
            fErrLink->HandleError();
        return false;
    }
    // Only a successful lock raises the number, so "Lock Start 3" and "Lock End 3" in the log
    // belong together, whatever was refused in between.
    ++fLockNr;
    LogP(this, 0, u"Lock Start "_s + QString::number(fLockNr));
    fLocked = true;
    return true;
}

// Clears the flag without asking who set it. Only a caller whose Lock returned true may call this,
// or it would release the lock of another.
bool TAppModuleBase::Unlock()
{
    fLocked = false;
    LogP(this, 0, u"Lock End "_s + QString::number(fLockNr));
    return true;
}
