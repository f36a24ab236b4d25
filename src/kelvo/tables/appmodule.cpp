/*
 * Drives a client's session with the server: it loads the base tables through fWDT, walks through
 * the login stages, and keeps message variables and permissions in step with the current user and
 * company. DoInitStage loads messages and configuration in stage 0, and the later stages read
 * them. Requests go out as command texts, and most replies are split at "#" into numbered fields.
 * Either test of stage 2 can stop the login by setting ErrNr and returning false. Reloads at login
 * and later share ReloadServerData, whose steps depend on their order. The company count is shared
 * by the whole process and sits outside the class.
 */
#include "kelvo/tables/appmodule.h"

#include "framework/base/commandline.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/net/localaddresses.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/hextext.h"
#include "framework/text/netaddress.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/appuserdata.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "platform/datetime.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

constexpr int32_t cDefaultGlobalTimeout = 30000;
// Used when the configuration has no text of its own; ReindexTest fills in %DATE% in either case.
constexpr QStringView kGbakQuestion =
    u"Poslední indexace databáze GBAK<BR/>byla provedena %DATE% !!!<BR/>Na PC kde je Kelvo "
    u"server spusťte<BR/>START-Kelvo-Systém-Reindexace DB Firebird<BR/>Nutné provést. "
    u"Zablokovat nyní přihlášení?";
constexpr QStringView kGbakHowTo = u"Postup provedení reindexace naleznete<BR/>v programovacím "
                                   u"návodu Kelvo<BR/>Kapitola 2.1.7. Reindexace databáze Firebird";

// A client type not listed here gets the base objects only, so a new type that needs the full
// tables must have its own case.
TWDataOptions dataOptionsOf(TClientType Type)
{
    switch (Type) {
    case ctConfig:
        return wdoUseLocalTables;
    case ctClient:
    case ctOrderman:
        return {};
    default:
        return wdoBaseObjectsOnly;
    }
}

// Fields count from 1: for "A#B#C" index 2 gives "B".
QString replyField(QStringView Reply, int Index)
{
    return PieceGet(Reply, u"#", Index);
}

} // namespace

TAppModule::TAppModule(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType)
    : TAppModuleCmd(aErrLink, aClientLinkOrNil, fClientType),
      fWDT(std::make_unique<TWDataClient>(this, dataOptionsOf(fClientType)))
{
    fWDT->InitSourceObj(this);
    // The callback captures this without owning it; that holds because fWDT belongs to the module
    // and is reset in the destructor.
    fWDT->OnInfoProgress = [this](const QString &Text) { ShowInitStep(Text); };
}

TAppModule::~TAppModule()
{
    // The tables talk to the session while they go: they go first.
    fWDT.reset();
    fPrnDevices.reset();
}

void TAppModule::SetTCPNode(const QString &Value)
{
    TAppModuleBase::SetTCPNode(Value);
    SetFVar(u"NODE"_s, Value);
}

void TAppModule::SetFVar(const QString &Name, const QString &Value)
{
    // Without a messages table the value is dropped, not kept for later, so it has to be set again
    // once the table exists.
    if (TWMessages *messages = fWDT->WMessage())
        messages->SetFVar(Name, Value);
}

void TAppModule::XSrvReloadAll(TReloadDataOpts aReloadDataOpts,
                               TReloadDataEventType ReloadDataEventType)
{
    // Progress starts again from zero because this reload runs outside the login stages.
    fInfoProgressPos = 0;
    ReloadServerData(aReloadDataOpts, TReloadTypes(rtWMessage) | rtWGConf | rtOther,
                     ReloadDataEventType);
}

// Only stage 2 can return false or set ErrNr; unknown stage numbers count as done.
bool TAppModule::DoInitStage(int32_t Stage, int32_t Flag, int32_t &ErrNr)
{
    // The second option keeps stages 0 and 1 from sending CLIENTCDBDATARESET. Stage 3 builds its
    // own options without it.
    TReloadDataOpts opts = TReloadDataOpts(rdoInfoProgress) | rdoDontClientDCBDataResetOnSrv;
    if (Flag == 1)
        opts |= rdoShowProgress;
    switch (Stage) {
    case 0:
        ReloadServerData(opts, TReloadTypes(rtWMessage) | rtWGConf, rdeStandard);
        return true;
    case 1: {
        const QString db = GetCmdSwitchValueDef(u"CHANGEDB", {});
        // The database is changed before the remaining tables are loaded, so that they come from
        // the new one. Without the switch, ChangeDB is not called.
        if (db.isEmpty() || ChangeDB(db)) {
            ReloadServerData(opts, rtOther, rdeStandard);
            bool ok = false;
            const int timeout = fWDT->WGConf()->Get(u"GLOBALTIMEOUT", {}).toInt(&ok);
            // A missing, non-numeric or negative setting falls back to 30000, while 0 is a valid
            // value and is passed on.
            SetGlobalCommandTimeout(uint32_t(ok && timeout >= 0 ? timeout : cDefaultGlobalTimeout));
        }
        return true;
    }
    case 2:
        // A stop in the first test skips the second, so the user is not asked again and ErrNr
        // keeps its value.
        return ReindexTest(ErrNr) && JournalTest(ErrNr);
    case 3:
        // This catches a reset requested since the earlier stages; the reload clears the request
        // again with SETCLIENTRESETNEEDED.
        if (!CompatSwitch(ccNoClientReset) && GetClientResetNeeded())
            ReloadServerData(rdoInfoProgress, TReloadTypes(rtWMessage) | rtWGConf | rtOther,
                             rdeAfterLoginUpdate);
        return true;
    default:
        return true;
    }
}

void TAppModule::ReloadServerData(TReloadDataOpts aReloadDataOpts, TReloadTypes ReloadTypes,
                                  TReloadDataEventType ReloadDataEventType)
{
    // The snapshot has to be taken before any table is reloaded, as the comparison at the end
    // needs the old row and permits.
    const QString before = GetActUserPermitsAndData();
    // The server is told to reset its data before the tables are asked for again.
    if (!CompatSwitch(ccNoClientDataReset) && !(aReloadDataOpts & rdoDontClientDCBDataResetOnSrv))
        SendCMDResExCmd(u"CLIENTCDBDATARESET", {});
    // A partial load is only logged, and the steps below still run on what was loaded.
    if (!fWDT->ReloadData(aReloadDataOpts, ReloadTypes))
        LogP(this, 0, u"Reload: not every base table loaded"_s);
    DisabledDisplays.clear();
    // The company variables live in the messages table, so they are filled again after that table
    // was reloaded.
    if (ReloadTypes & rtWMessage)
        InitCompanyFVars(ActCompanyID());
    // Sent after the load, so the request is not cleared before the new data has been fetched.
    if (!CompatSwitch(ccNoClientReset))
        SendCMDResExCmd(u"SETCLIENTRESETNEEDED", u"0");
    if (OnAfterXSRVReload)
        OnAfterXSRVReload(this, ReloadTypes, ReloadDataEventType);
    fUserPermitsChangedAfterLastReload = GetActUserPermitsAndData() != before;
    LogP(this, 0, u"Reload hotovo"_s);
}

// ReloadServerData compares two of these texts to see whether the user's row or permits changed.
// The permits are encoded as plain text, while the row goes in as it is.
QString TAppModule::GetActUserPermitsAndData() const
{
    const QString id = fAppUserData->UserID();
    const QString row = fWDT->WPrc()->XGet(id, {});
    const QString permits = fWDT->WPerm()->XGetField(id, u"permits", {});
    return u"<doc><user>"_s + row + u"</user><permits>"_s + EncodeXMLMarkup(permits) +
           u"</permits></doc>"_s;
}

void TAppModule::UserDataUpdated()
{
    const QString id = fAppUserData->UserID();
    TWPermits &perm = *fWDT->WPerm();
    // Full rights are dropped before the new user is set, so those of a previous user do not carry
    // over.
    perm.SetFullRights(false);
    perm.SetActUser(id);
    SetFVar(u"USERID"_s, id);
    SetFVar(u"USER"_s, fAppUserData->UserName());
    // Full rights need both the super user's ID and a hash that IsBuiltInUserHash accepts; for any
    // other ID they stay off.
    if (id == SuperUserSettings().UserID)
        perm.SetFullRights(IsBuiltInUserHash(fAppUserData->UserPassHash()));
}

bool TAppModule::IsAllow(QStringView aFncAndPar) const
{
    return fWDT->WPerm()->IsAllow(aFncAndPar);
}

void TAppModule::DoAfterConnect()
{
    FirstTimeRunCheck();
    TAppModuleBase::DoAfterConnect();
    // Connecting may have ended in a shutdown, and then no further command is sent.
    if (TerminatedOrClientClosing())
        return;
    // The first switch found wins, in the order debug, debugstd, nodebug. With none of them the
    // server's log setting is left alone.
    if (HasCmdSwitch(u"debug"))
        SendCMDResExCmd(u"SETSERVERLOG", u"2");
    else if (HasCmdSwitch(u"debugstd"))
        SendCMDResExCmd(u"SETSERVERLOG", u"1");
    else if (HasCmdSwitch(u"nodebug"))
        SendCMDResExCmd(u"SETSERVERLOG", u"0");
}

// Offers the first-run step at most once per module. The cheap local conditions come first, so the
// server is asked only when the step is really due.
void TAppModule::FirstTimeRunCheck()
{
    if (HasCmdSwitch(u"noinitowner") || fOnFirstRunTouched)
        return;
    if (fClientType != ctClient && fClientType != ctOrderman && fClientType != ctConfig)
        return;
    // A configurator goes on even when the client info is already present.
    if (fClientType != ctConfig && HasClientInfoI006())
        return;
    const QString options = fWDT->WGConf()->Get(u"SERVEROPTIONS", {});
    // Either option 4 in SERVEROPTIONS or the initowner switch is enough.
    if (!ItemInSepList(u"4", options) && !HasCmdSwitch(u"initowner"))
        return;
    // A good reply must name this node in field 5, compared without case. A reply that is not OK
    // does not stop the check.
    const QString reply = SendCMDResExCmd(u"TCPCLIENTSCOUNT", {});
    if (IsReplyOK(reply) && replyField(reply, 5).compare(FTCPNode, Qt::CaseInsensitive) != 0)
        return;
    // Set before the handler runs, so a reconnect during or after it does not offer the step
    // again.
    fOnFirstRunTouched = true;
    bool handled = false;
    if (OnFirstTimeRun)
        OnFirstTimeRun(this, handled);
    // An unhandled run leaves option 4 as it is, so a later start can offer the step again.
    if (handled)
        fWDT->WGConf()->ReSetOptionWGCf(u"4", u"SERVEROPTIONS", {});
}

bool TAppModule::NodeTestDone(QStringView Name)
{
    // The date is kept per node; a date of today means the test already ran.
    return !fWDT->WGConf()->TestLastDtDoIt(Name, FTCPNode, -1, false);
}

// Returns true to let the login go on, which includes the cases where the test does not apply or
// the server does not report GBAK.
bool TAppModule::ReindexTest(int32_t &ErrNr)
{
    if (fClientType != ctClient && fClientType != ctConfig)
        return true;
    TWGConfig &conf = *fWDT->WGConf();
    // A missing setting reads as -1 and turns the test off, just as 0 does. It is read first, so
    // the node's test date is not consulted while the test is off.
    if (conf.GetAsInteger(u"DAYSFORGBAK", {}, -1) < 1 || NodeTestDone(u"LASTGBAKTEST"))
        return true;
    ShowInitStep(u"Test na reindexaci DB"_s);
    const QString reply = SendCMDResExCmd(u"DBBAKTIMEOUT", FTCPNode);
    if (replyField(reply, 2).compare(u"GBAK", Qt::CaseInsensitive) != 0)
        return true;
    const QString date =
        FormatDateTime(u"dd.mm.yyyy", CompactToDateTimeKind(replyField(reply, 3), 2, true));
    // Both texts go through here, so a configured text may use %DATE% just like the defaults.
    const auto message = [&](QStringView Item, QStringView Default) {
        return conf.GetDef(u"GBAKMESSAGE", Item, Default).replace(u"%DATE%"_s, date);
    };
    const TSessionInteraction &ui = SessionInteraction();
    // The question asks whether to block the login, so "no" continues and "yes" stops.
    if (!ui.AskYesNoErr(message(u"1", kGbakQuestion), false))
        return true;
    ErrNr = cErrInitStopped;
    ui.ShowInfo(message(u"2", kGbakHowTo));
    return false;
}

bool TAppModule::JournalTest(int32_t &ErrNr)
{
    if (fClientType != ctClient && fClientType != ctConfig)
        return true;
    TWGConfig &conf = *fWDT->WGConf();
    // One positive limit is enough to run the test: with MAXLINESTEXT missing (-1) and
    // MAXLINESBINJOURNAL at 500 it goes ahead.
    if ((conf.GetAsInteger(u"MAXLINESTEXT", {}, -1) <= 0 &&
         conf.GetAsInteger(u"MAXLINESBINJOURNAL", {}, -1) <= 0) ||
        NodeTestDone(u"LASTJOURNALTESTCOUNT"))
        return true;
    ShowInitStep(u"Test binárního a textového jounalu"_s);
    const QString reply = SendCMDResExCmd(u"JOURNALTESTCOUNT", FTCPNode);
    if (replyField(reply, 2).compare(u"JOUDEL", Qt::CaseInsensitive) != 0)
        return true;
    const TSessionInteraction &ui = SessionInteraction();
    // The server's own text from field 7 opens the question and the fixed warning follows it. As
    // in ReindexTest, "yes" blocks the login.
    const QString question = DecodeDollarHex(replyField(reply, 7)) +
                             u"Negativně ovlivňuje rychlost systému!\r\n"
                             u"Proveďte výmaz starších dat v konfigurátoru!\r\n"
                             u"Chcete nyní zablokovat přihlášení?\r\n"_s;
    if (!ui.AskYesNoErr(question, false))
        return true;
    ErrNr = cErrInitStopped;
    ui.ShowInfo(u"Než začnete mazat data journálu,\r\n"
                u"ZAZÁLOHUJTE SI KOMPLETNÍ KELVO DATA!\r\n"
                u"V konfigurátoru smažte starší data journalu.\r\n"
                u"Po provedení proveďte reindexaci databáze.\r\n"_s);
    return false;
}

QString TAppModule::ActCompanyID()
{
    TWGConfig *conf = fWDT->WGConf();
    // Without a configuration table the first company is assumed.
    return conf ? conf->GetActCompanyID(FTCPNode) : u"1"_s;
}

// Fills the variables from the company's record on the server. When there is no connection or the
// reply is not OK, it returns early and the earlier values stay.
void TAppModule::InitCompanyFVars(const QString &CompanyID)
{
    if (!ServerConnected())
        return;
    const QString reply = SendCMDResExCmd(u"GETCOMPANYXML", CompanyID);
    if (!IsReplyOK(reply))
        return;
    const QString record = DecodeDollarHex(replyField(reply, 2));
    const auto tag = [&record](QStringView Name) {
        QString text;
        GetXMLTagText(record, Name, {}, text);
        return text;
    };
    const std::pair<QString, QStringView> vars[] = {
        {u"User_CompID"_s, u"I001"},  {u"User_Firma"_s, u"I004"}, {u"User_Logo"_s, u"I010"},
        {u"User_Adr1"_s, u"I005"},    {u"User_Adr2"_s, u"I006"},  {u"User_AdrPSC"_s, u"I007"},
        {u"User_AdrCity"_s, u"I008"}, {u"User_IC"_s, u"I002"},    {u"User_DIC"_s, u"I003"},
        {u"User_Phone"_s, u"I011"},   {u"User_Email"_s, u"I012"},
    };
    for (const auto &[name, field] : vars)
        SetFVar(name, tag(field));
    // The notes are kept apart from the table above because they alone need FromTwinChars.
    SetFVar(u"User_AdrNotes"_s, FromTwinChars(tag(u"I009")));
    TWMessages *messages = fWDT->WMessage();
    // With a single company the variable is set to an empty text, which also removes a value left
    // from before.
    SetFVar(u"SELCOMPDSP"_s, CompanyCount() > 1 && messages
                                 ? messages->XGetMsg3(u"ctxtDisplayComp", record, false)
                                 : QString());
    LogP(this, 0, u"InitCompanyFVars subjekt "_s + CompanyID);
}

// Returns true only when the configuration gives the new company back for this node. Only then are
// the local variables and those of the server set up.
bool TAppModule::SetActCompanyIDApp(QStringView aEETCompID)
{
    bool ok = false;
    // The number is parsed and printed again, so " 07 " is stored as "7".
    const int id = aEETCompID.trimmed().toInt(&ok);
    if (!ok || id < 1) {
        if (fErrLink) {
            fErrLink->AddError(this, cErrCodeGeneric,
                               u"Zadáno chybné ID ["_s + aEETCompID.toString() + u']', false, true);
            fErrLink->HandleError();
        }
        return false;
    }
    // The configurator may switch companies unless ccNoCompanyOnConfig is set; types not named
    // here are refused.
    const bool allowed = fClientType == ctClient || fClientType == ctOrderman ||
                         (fClientType == ctConfig && !CompatSwitch(ccNoCompanyOnConfig));
    if (!allowed) {
        Log(this, cErrCodeGeneric, u"Tato funkce je možná pouze na klientech"_s);
        return false;
    }
    const QString text = QString::number(id);
    TWGConfig &conf = *fWDT->WGConf();
    conf.SetData(u"COMPANYID_ACT", FTCPNode, text);
    // The value is read back because SetData's outcome is not looked at. The comparison is of
    // texts, which is why the ID had to be normalized first.
    if (conf.GetActCompanyID(FTCPNode) != text)
        return false;
    InitCompanyFVars(text);
    SendCMDResExCmd(u"INITCOMPANYVARS", text);
    return true;
}

void TAppModule::CheckCompaniesExpiring()
{
    // IDs run from 1 without gaps up to the count, which SetCompanyCount keeps at 1 or more.
    for (int32_t id = 1; id <= CompanyCount(); ++id)
        CheckCompanyIDExpiring(QString::number(id));
}

void TAppModule::CheckCompanyIDExpiring(QStringView aEETCompID)
{
    if (CompatSwitch(ccNoCertCheck))
        return;
    // Company 2 on node PC1 sends "2#PC1#30".
    const QString reply =
        SendCMDRes(u"EETCMD", u"CHECKCERT", aEETCompID.toString() + u'#' + FTCPNode + u"#30"_s);
    const QString text = DecodeDollarHex(replyField(reply, 2));
    if (IsReplyOK(reply) && !text.isEmpty()) {
        SessionInteraction().ShowInfo(text);
        return;
    }
    if (fErrLink)
        fErrLink->HandleError();
}

QString TAppModule::GetWObjCaption(TGetCapType aGetCapType, QStringView joutypeid,
                                   QStringView def) const
{
    // A caption type without a case leaves the table null and so ends up with the default.
    const TWObjectXML *table = nullptr;
    QStringView field = u"I002";
    switch (aGetCapType) {
    case gctCash:
        table = fWDT->WCash();
        break;
    case gctPay:
        table = fWDT->WPay();
        break;
    case gctRabat:
        table = fWDT->WReb();
        break;
    }
    QString caption = table ? table->XGetField(joutypeid, field, def) : def.toString();
    // A stored name made of blanks counts as missing. With the name "Cash" and the ID 5 the result
    // is "Cash [ID:5]".
    if (caption.trimmed().isEmpty())
        caption = def.toString();
    return caption + u" [ID:"_s + joutypeid.toString() + u']';
}

// Both outputs are cleared first, so after a false return they are empty and hold nothing from an
// earlier call.
bool TAppModule::GetLoggedClientList(QStringList &List, QString &Nodes, bool ExcludeCalling,
                                     bool ExcludeLocal, int32_t ClientNumber, TClientTypes Types)
{
    Log(this, 0, u"GetLoggedClientLIst"_s);
    Nodes.clear();
    List.clear();
    QStringList options;
    if (ExcludeLocal)
        options << u"EXCLUDELOCAL"_s;
    if (ExcludeCalling)
        options << u"EXCLUDECALLING"_s;
    // With both exclusions and client 7 the parameter is "EXCLUDELOCAL,EXCLUDECALLING###7"; client
    // number 0 is sent as an empty field.
    const QString reply =
        SendCMDRes(u"CLIENTSINFO", u"FULLINFO",
                   options.join(u',') + u"###"_s +
                       (ClientNumber == 0 ? QString() : QString::number(ClientNumber)));
    // This reply returns false without recording an error, unlike other replies that are not XML.
    if (reply == u"@")
        return false;
    if (!reply.trimmed().startsWith(u'<')) {
        // A reply that does not start with "<" is taken as a message and becomes the detail of the
        // error.
        if (fErrLink)
            fErrLink->AddError(this, cErrCodeXmlLoad, reply, false, true);
        return false;
    }
    // Each client is an element of the root with its node, user, version and user name.
    static const QRegularExpression nameEndRe(u"[\\s/>]"_s);
    const QString body = reply.trimmed();
    // Starts behind the root's opening tag. If there is no ">", indexOf gives -1 and pos becomes
    // 0, so the loop does not run.
    qsizetype pos = body.indexOf(u'>') + 1;
    while (pos > 0 && pos < body.size()) {
        const qsizetype open = body.indexOf(u'<', pos);
        // A closing tag at this level is the end of the root.
        if (open < 0 || body.mid(open, 2) == u"</")
            break;
        const qsizetype nameEnd = body.indexOf(nameEndRe, open + 1);
        const QString tagName = body.mid(open + 1, nameEnd - open - 1);
        // The first matching closing tag ends the element, so a client element must not contain a
        // child of its own name.
        const qsizetype close = body.indexOf(u"</"_s + tagName + u'>', open);
        if (close < 0)
            break;
        const QString item = body.mid(open, close - open);
        QString node, user, clver, username;
        GetXMLTagText(item, u"node", {}, node);
        GetXMLTagText(item, u"user", {}, user);
        GetXMLTagText(item, u"clver", {}, clver);
        GetXMLTagText(item, u"username", {}, username);
        if (IsNodeOfClientTypes(node, Types, false)) {
            const QChar us(0x1F);
            // The entry is node, user, version and user name split by 0x1F; readers rely on this
            // order.
            List << node + us + user + us + clver + us + username;
            AddUniqueItems(node, Nodes);
        }
        // The 3 stands for "</" and ">": a one-letter tag closing at 40 puts the next search at
        // 44.
        pos = close + tagName.size() + 3;
    }
    return true;
}

bool TAppModule::IsThisClientLast()
{
    QStringList list;
    QString nodes;
    if (!GetLoggedClientList(list, nodes, false, false, 0, ClientTypeBit(ctClient)))
        return false;
    // Nodes holds each node once, so several clients on this node still count as last. A failed
    // query gives false above.
    return nodes.compare(FTCPNode, Qt::CaseInsensitive) == 0;
}

bool TAppModule::IsThisClientConnectedToServerOnThisPC() const
{
    if (!ServerConnected())
        return false;
    // Only the part before the first ":" is the host, so a port does not disturb the comparison.
    const QString host = PieceGet(fIPAddress, u":", 1);
    if (host == u"127.0.0.1")
        return true;
    QString list;
    LocalAddresses(8, u",", list);
    return ItemInSepList(host, list);
}

void TAppModule::AppExternalLogSettingsSetToState(QStringView fsettostate)
{
    SendCMDResExCmd(u"SETSERVERLOG", fsettostate);
    // On the server's own PC the command is enough; elsewhere the programs on this PC get the
    // setting as well.
    if (IsThisClientConnectedToServerOnThisPC())
        return;
    const uint8_t kind = KelvoAppKind();
    // Application kinds 3, 2 and 4 each turn off one of the last three flags: kind 2 passes true,
    // false, true.
    SetKelvoProgramsLogSetting(fsettostate, true, true, kind != 3, kind != 2, kind != 4);
}

namespace {
// Starts at 1 so that loops over the companies work before a count is set. Relaxed access is
// enough because no other data is published through it.
std::atomic<int32_t> gCompanyCount{1};
} // namespace

int32_t CompanyCount()
{
    return gCompanyCount.load(std::memory_order_relaxed);
}

void SetCompanyCount(int32_t Count)
{
    // A count of 0 or less is stored as 1, and one above kMaxCompanies as kMaxCompanies.
    gCompanyCount.store(std::clamp(Count, 1, kMaxCompanies), std::memory_order_relaxed);
}

bool IsLocalHostAddress(QStringView address)
{
    // An empty address counts as local.
    if (address.isEmpty())
        return true;
    QString text = address.toString();
    // Turning "/" into ":" lets one split handle both forms: "db1/123" and "db1:123" both give
    // "db1".
    text.replace(u'/', u':');
    QString host = PieceGet(text, u":", 1);
    bool ok = false;
    const QString norm = NormIPv4Address(host, {}, ok);
    // A host that is not an IPv4 address, such as a name, goes on to the check unchanged.
    if (ok)
        host = norm;
    return IsLocalAddressText(host);
}
