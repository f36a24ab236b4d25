/*
 * Sorts the rows of SHEDULER into client plans and server plans and evaluates both. Client queries
 * combine two sorts of plan: switches, where the latest past moment decides, and windows, which
 * hold while they are open. Server plans are ordered by their next due moment, written as text so
 * that text order is time order. TSheduler's XSrvReload fills both lists and the table itself from
 * one query reply. Recording a job's state only builds SQL here; the caller has to run it.
 */
#include "kelvo/tables/wshedule.h"

#include "framework/formats/htmltext.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textquoting.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/tables/qzshedule.h"
#include "kelvo/tables/xmlrows_p.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView cSheNoMoment = u"29991231235959999";
constexpr int cSheResultTextMax = 99;
// A TDateTime counts days, so 10 minutes are 10 / 1440 of one.
constexpr TDateTime cSheFailedJobWait = 10.0 / (24 * 60);

// Status words are compared without regard to case, unlike the action names below, which must
// match exactly.
bool sheSame(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sheActionIn(QStringView action, std::initializer_list<QStringView> actions)
{
    return std::any_of(actions.begin(), actions.end(),
                       [action](QStringView a) { return action == a; });
}

// Each query calls this once before its loops, so that its plans are judged at the same moment.
TDateTime sheNowOr(TDateTime now)
{
    return now == 0 ? Now() : now;
}

// The stop moment goes before the start in these calls; both have the same type, so a swap would
// compile unnoticed.
bool sheWindowActive(const TSheSpeedPlan &p, TDateTime now)
{
    return IsPlanWindowActive(p.plantype, p.dvalloweddays, p.EnDiNegate, now, 0, p.planstop,
                              p.planstart);
}

TDateTime sheLastMoment(const TSheSpeedPlan &p, TDateTime now, int kind)
{
    return PlanDTBackward(p.plantype, p.dvalloweddays, p.dvallowedhours, kind, now, p.planstop,
                          p.planstart);
}

} // namespace

// ---- TSheSpeedPlan

void TSheSpeedPlan::Clear()
{
    *this = TSheSpeedPlan();
}

// Clears first, so a reused plan keeps nothing of its former row.
void TSheSpeedPlan::SetFromNode(const TALXMLNode &aNode)
{
    Clear();
    const auto field = [&aNode](QStringView name) { return detail::rowFieldText(aNode, name); };
    SheduleID = field(u"I001");
    planstart = CompactToDateTimeKind(field(u"I003"), 4, true);
    planAction = field(u"I004");
    const QString opts = field(u"I005");
    fActive = ItemInSepList(u"1", opts);
    EnDiNegate = ItemInSepList(u"5", opts);
    laststatus = field(u"I007");
    laststart = CompactToDateTimeKind(field(u"I008"), 2, true);
    dvallowedhours = field(u"I009");
    plantype = field(u"I010");
    planstop = CompactToDateTimeKind(field(u"I011"), 4, true);
    fparam1 = field(u"I012");
    dvalloweddays = field(u"I015");
    fPlanNodes = field(u"I018");
    // A row without an action counts as not loaded, so it cannot run even with option "1" set.
    fLoaded = !planAction.isEmpty();
}

bool TSheSpeedPlan::GetCanProcessCli(QStringView aForNodeID) const
{
    return GetCanProcess() && IsNodeInNodeList(aForNodeID, fPlanNodes, ninlEmptyListAdmitsAll);
}

// A nonzero override replaces the last start and also skips the wait after a failure. Any status
// but OK counts as failed, a running one included: with a last start of 12:00 the plan gives
// fDefResult up to and including 12:10, and then its next moment.
QString TSheSpeedPlan::GetSheduleIDNextPlanDT(TDateTime fOverrideLastStartTime,
                                              QStringView fDefResult) const
{
    if (!GetCanProcess())
        return fDefResult.toString();
    const TDateTime last = fOverrideLastStartTime != 0 ? fOverrideLastStartTime : laststart;
    const bool lastOK = sheSame(laststatus, u"OK");
    // A failed job waits 10 minutes before it is due again.
    if (!lastOK && fOverrideLastStartTime == 0 && Now() <= last + cSheFailedJobWait)
        return fDefResult.toString();
    return DateTimeToCompactText(
        NextPlanDT(plantype, dvalloweddays, dvallowedhours, lastOK, last, planstop, planstart));
}

// Status "ERR#no paper" with the result text "tray 2" is recorded as the word ERR and the text "no
// paper tray 2". Returns false and leaves sql alone when the plan cannot run.
bool TSheSpeedPlan::GetUpdateActionStatus(QStringView status, QStringView aresulttxt,
                                          QString &sql) const
{
    if (!GetCanProcess())
        return false;
    QString word = PieceGet(status, u"#", 1);
    QString text = (PieceGet(status, u"#", 2) + u' ' + aresulttxt.toString()).trimmed();
    // Cut before quoting, so the limit cannot take away the closing apostrophe of the SQL text.
    text = HTMLTagsToText(text, u"|").left(cSheResultTextMax);
    const TDateTime now = Now();
    QString last;
    // NEXTDAY is not stored as such: the job is recorded as OK, with a last start moved to a plan
    // moment computed from DateTimeOfKind(11).
    if (sheSame(word, u"NEXTDAY")) {
        last = GetSheduleIDNextPlanDT(DateTimeOfKind(11), cSheNoMoment);
        word = u"OK"_s;
        if (text.isEmpty())
            text = u"Dokončeno OK"_s;
    } else if (sheSame(word, u"OK")) {
        // A finished job gets its latest planned moment as last start, not the time it ended, so a
        // late run does not shift the plan.
        last = DateTimeToCompactText(sheLastMoment(*this, now, 4));
        if (text.isEmpty())
            text = u"Dokončeno OK"_s;
    } else {
        // Any other word is stored as given with the current time, from which the wait after a
        // failure is counted.
        last = DateTimeToCompactText(now);
        if (text.isEmpty())
            text = sheSame(word, u"STARTED_AND_RUNNING") ? u"Spuštěno a probíhá"_s
                                                         : u"Neprovedeno, chyba"_s;
    }
    // The statement does not change this object; its status and last start stay as they were read
    // until the row is loaded again.
    sql = u"UPDATE SHEDULER SET I006="_s + QuoteApos(DateTimeToCompactText(now)) + u", I007="_s +
          QuoteApos(word) + u", I008="_s + QuoteApos(last) + u", I013="_s + QuoteApos(text) +
          u" WHERE I001="_s + QuoteApos(SheduleID) + u';';
    return true;
}

// ---- TSheSpeedPlans

void TSheSpeedPlans::Clear()
{
    fPlans.clear();
}

void TSheSpeedPlans::AddFromNode(const TALXMLNode &aNode)
{
    auto plan = std::make_unique<TSheSpeedPlan>();
    plan->SetFromNode(aNode);
    fPlans.push_back(std::move(plan));
}

// The comparison is exact, and oneplan is untouched when nothing matches. The list keeps
// ownership: the pointer survives further additions, but not Clear.
bool TSheSpeedPlans::GetPlanID(QStringView aSheduleID, const TSheSpeedPlan *&oneplan) const
{
    for (const auto &p : fPlans) {
        if (p->SheduleID == aSheduleID) {
            oneplan = p.get();
            return true;
        }
    }
    return false;
}

// ---- TSheSpeedPlansCli

void TSheSpeedPlansCli::Clear()
{
    TSheSpeedPlans::Clear();
    fHasRebatePlan = fHasPriceLevelPlan = fHasPLUPlan = fHasCompanyPlan = false;
}

// The flags let a query return its default without a scan, so they must cover every action that
// query asks for. A new client action has to be added here, in IsClientAction and in its query.
void TSheSpeedPlansCli::AddFromNode(const TALXMLNode &aNode)
{
    TSheSpeedPlans::AddFromNode(aNode);
    const QString &action = fPlans.back()->planAction;
    fHasRebatePlan |= sheActionIn(action, {u"ENREBATE", u"DIREBATE", u"ENDIREBATE"});
    fHasPriceLevelPlan |= sheActionIn(action, {u"CHGLEVEL", u"ENDIGLEVEL"});
    fHasPLUPlan |= action == u"ENDIPLU";
    fHasCompanyPlan |= action == u"ENDICOMPANY";
}

template <typename Each>
void TSheSpeedPlansCli::forEachPlan(QStringView aForNodeID,
                                    std::initializer_list<QStringView> actions, Each &&each) const
{
    // Plans are visited in load order, which the price level and company queries rely on when
    // several windows are open.
    for (const auto &p : fPlans) {
        if (sheActionIn(p->planAction, actions) && p->GetCanProcessCli(aForNodeID) &&
            !p->fparam1.trimmed().isEmpty())
            each(*p);
    }
}

// Suppose the last switch turned the rebate on at 8:00 and its window is closed at noon: with
// fAndStyle it is off, without it on. A rebate that no plan names is active.
bool TSheSpeedPlansCli::GetRebateActive(QStringView aForNodeID, QStringView rebid, TDateTime fNOw,
                                        bool fAndStyle) const
{
    if (!fHasRebatePlan)
        return true;
    const TDateTime now = sheNowOr(fNOw);
    bool hasEvent = false, eventOn = false;
    TDateTime latest = DateTimeOfKind(5);
    forEachPlan(aForNodeID, {u"ENREBATE", u"DIREBATE"}, [&](const TSheSpeedPlan &p) {
        if (!ItemInSepList(rebid, p.fparam1))
            return;
        hasEvent = true;
        const TDateTime m = sheLastMoment(p, now, 5);
        // The later moment wins, and at equal moments the plan loaded first stays. If no switch
        // lies after the starting moment, eventOn remains false and the switches count as off.
        if (m > latest) {
            latest = m;
            eventOn = p.planAction == u"ENREBATE";
        }
    });
    // Starts at the neutral value, true for "and" and false for "or", so the first window alone
    // decides the first result.
    bool hasWindow = false, windowOn = fAndStyle;
    forEachPlan(aForNodeID, {u"ENDIREBATE"}, [&](const TSheSpeedPlan &p) {
        if (!ItemInSepList(rebid, p.fparam1))
            return;
        hasWindow = true;
        const bool w = sheWindowActive(p, now);
        windowOn = fAndStyle ? windowOn && w : windowOn || w;
    });
    // A kind of plan that does not name the rebate must not block it here, hence the two "not
    // present" terms.
    if (fAndStyle)
        return (!hasEvent || eventOn) && (!hasWindow || windowOn);
    if (!hasEvent && !hasWindow)
        return true;
    return (hasEvent && eventOn) || (hasWindow && windowOn);
}

// An open window beats any switch; among several open windows the last one loaded wins, among
// switches the latest moment. With neither, the default level is returned.
QString TSheSpeedPlansCli::GetPriceLevelActive(QStringView aForNodeID, TDateTime fNow,
                                               QStringView DefaultLevelID) const
{
    if (!fHasPriceLevelPlan)
        return DefaultLevelID.toString();
    const TDateTime now = sheNowOr(fNow);
    QString eventLevel, windowLevel;
    TDateTime latest = DateTimeOfKind(5);
    forEachPlan(aForNodeID, {u"CHGLEVEL"}, [&](const TSheSpeedPlan &p) {
        const TDateTime m = sheLastMoment(p, now, 5);
        if (m > latest) {
            latest = m;
            eventLevel = p.fparam1;
        }
    });
    forEachPlan(aForNodeID, {u"ENDIGLEVEL"}, [&](const TSheSpeedPlan &p) {
        if (sheWindowActive(p, now))
            windowLevel = p.fparam1;
    });
    if (!windowLevel.isEmpty())
        return windowLevel;
    return eventLevel.isEmpty() ? DefaultLevelID.toString() : eventLevel;
}

// A plan concerns the product when its list holds either of the two ids. Without such a plan the
// product is active.
bool TSheSpeedPlansCli::GetPLUActive(QStringView aForNodeID, QStringView pluid, QStringView dptid,
                                     TDateTime fNOw, bool fAndStyle) const
{
    if (!fHasPLUPlan)
        return true;
    const TDateTime now = sheNowOr(fNOw);
    bool any = false, on = fAndStyle;
    forEachPlan(aForNodeID, {u"ENDIPLU"}, [&](const TSheSpeedPlan &p) {
        if (!ItemInSepList(pluid, p.fparam1) && !ItemInSepList(dptid, p.fparam1))
            return;
        any = true;
        const bool w = sheWindowActive(p, now);
        on = fAndStyle ? on && w : on || w;
    });
    return !any || on;
}

QString TSheSpeedPlansCli::GetCompanyActive(QStringView aForNodeID, TDateTime fNOw,
                                            QStringView DefaultCompanyID) const
{
    QString company = DefaultCompanyID.toString();
    if (!fHasCompanyPlan)
        return company;
    const TDateTime now = sheNowOr(fNOw);
    // Later open windows overwrite earlier ones, so the last one loaded decides; with none open
    // the default stays.
    forEachPlan(aForNodeID, {u"ENDICOMPANY"}, [&](const TSheSpeedPlan &p) {
        if (sheWindowActive(p, now))
            company = p.fparam1;
    });
    return company;
}

// ---- TSheSpeedPlansSrv

QString TSheSpeedPlansSrv::GetAllShedulesNextPlanDTAndID() const
{
    QString best;
    for (const auto &p : fPlans) {
        if (!p->GetCanProcess())
            continue;
        // The moment leads the text, so the smallest text is the earliest job: job 7 due at 8:00
        // comes before job 3 due at 9:00, and at equal moments the id decides. A job waiting after
        // a failure gets the far moment and sorts last.
        const QString next = p->GetSheduleIDNextPlanDT(0, cSheNoMoment) + u'#' + p->SheduleID;
        if (best.isEmpty() || next < best)
            best = next;
    }
    return best.isEmpty() ? cSheNoMoment.toString() : best;
}

QString TSheSpeedPlansSrv::GetActualActionID() const
{
    const QString next = GetAllShedulesNextPlanDTAndID();
    const qsizetype hash = next.indexOf(u'#');
    // The answer for no plans has no "#" and ends here. A moment equal to the current one is
    // already due.
    if (hash < 0 || next.left(hash) > NowToCompactText())
        return {};
    return next.mid(hash + 1);
}

// ---- TSheduler

TSheduler::TSheduler(ObjectRef aSender)
    : TWObjectXML(aSender), fPlansClient(std::make_unique<TSheSpeedPlansCli>()),
      fPlansServer(std::make_unique<TSheSpeedPlansSrv>())
{
    fReloadDataType = rdtWShedule;
    ReloadSet().InitReload(u"SHEDULER", u"I001", {}, {});
    ReloadSet().ReloadSetOpts |= rsoSkipInternalSQLReload;
}

QString TSheduler::GetOptions(QStringView id) const
{
    return XGetField(id, u"I005", {});
}

// The plan lists are built from the same rows as the table, so they are emptied together with it.
void TSheduler::Clear()
{
    TWObjectXML::Clear();
    fPlansClient->Clear();
    fPlansServer->Clear();
}

// Decides which list a row joins; any action not named here, even an empty one, goes to the server
// plans.
bool TSheduler::IsClientAction(QStringView action)
{
    return sheActionIn(action, {u"ENREBATE", u"DIREBATE", u"ENDIREBATE", u"CHGLEVEL", u"ENDIGLEVEL",
                                u"ENDIPLU", u"ENDICOMPANY"});
}

// Setting I008 to now starts the wait after a failure, so a closed job is not due again at once.
QString TSheduler::CloseRunningJobsSQL(TDateTime now)
{
    return u"UPDATE SHEDULER SET I007='ERR', I008="_s + QuoteApos(DateTimeToCompactText(now)) +
           u", I013='Poslední úkol nebyl dokončen úplně' WHERE I007='STARTED_AND_RUNNING';"_s;
}

void TSheduler::XSrvReload(bool StartupUpdateStatus, bool fShowProgress)
{
    TWObjectBase::XSrvReload(rmSelectFromDB, fShowProgress);
    // Only the scheduler itself may declare its jobs dead.
    const bool isScheduler = fCDBConOrAppModule && fCDBConOrAppModule->ClientType() == ctSheduler;
    // Runs before the rows are read, so the lists below already see these jobs as failed.
    if (isScheduler && (StartupUpdateStatus || !fFirstReloadDone))
        RunScriptWO(CloseRunningJobsSQL(Now()));
    QString sql, reply;
    // A failed query or an empty reply leaves before fFirstReloadDone is set, so the scheduler
    // closes running jobs again on the next attempt.
    if (!ReloadSet().GetReloadSQL(sql, {}) || !RunQueryWO(sql, 0, reply) || reply.isEmpty())
        return;
    // The reply is a bare series of rows, and XML needs a single root element around them.
    const QString xml = u"<cfg>"_s + reply + u"</cfg>"_s;
    detail::forEachXMLRow(xml, [this](const TALXMLNode &row) {
        if (IsClientAction(detail::rowFieldText(row, u"I004")))
            fPlansClient->AddFromNode(row);
        else
            fPlansServer->AddFromNode(row);
    });
    fFirstReloadDone = true;
    LoadFromXMLRows(xml, ReloadSet().ReloadID(), idaAfterReLoad, {}, 2);
}
