// The schedule table of the POS database, SHEDULER: each row a plan (an action, when it runs,
// for which nodes, the state of its last run). Client plans switch sale settings on the tills
// for a time; server plans are jobs a scheduler runs. The table answers which client settings
// are active, finds the next due job and builds the SQL that records a job's state.
#pragma once

#include "framework/formats/xmldocument.h"
#include "kelvo/tables/wobjectxml.h"
#include "platform/datetime.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// One plan row.
class TSheSpeedPlan
{
public:
    void Clear();
    void SetFromNode(const TALXMLNode &aNode);
    bool GetCanProcess() const { return fLoaded && fActive; }
    bool GetCanProcessCli(QStringView aForNodeID) const;
    // The next due moment as compact text; fDefResult when the plan cannot run or a failed run
    // waits its 10 minutes. fOverrideLastStartTime 0: the plan's own last start.
    QString GetSheduleIDNextPlanDT(TDateTime fOverrideLastStartTime, QStringView fDefResult) const;
    // status: word [+ "#" + text]; sql: the UPDATE that records it.
    [[nodiscard]] bool GetUpdateActionStatus(QStringView status, QStringView aresulttxt,
                                             QString &sql) const;

    QString SheduleID;
    QString planAction;
    TDateTime planstart = 0;
    TDateTime planstop = 0;
    QString plantype;
    QString dvalloweddays;
    QString dvallowedhours;
    QString fparam1;
    TDateTime laststart = 0;
    QString laststatus;
    bool EnDiNegate = false;
    QString fPlanNodes;
    bool fLoaded = false;
    bool fActive = false;
};

class TSheSpeedPlans
{
public:
    virtual ~TSheSpeedPlans() = default;
    virtual void Clear();
    virtual void AddFromNode(const TALXMLNode &aNode);
    [[nodiscard]] bool GetPlanID(QStringView aSheduleID, const TSheSpeedPlan *&oneplan) const;
    int Count() const { return int(fPlans.size()); }
    const TSheSpeedPlan &Plan(int index) const { return *fPlans[size_t(index)]; }

protected:
    std::vector<std::unique_ptr<TSheSpeedPlan>> fPlans;
};

// The client plans. fNOw 0 is the current time.
class TSheSpeedPlansCli : public TSheSpeedPlans
{
public:
    void Clear() override;
    void AddFromNode(const TALXMLNode &aNode) override;

    bool GetRebateActive(QStringView aForNodeID, QStringView rebid, TDateTime fNOw,
                         bool fAndStyle) const;
    QString GetPriceLevelActive(QStringView aForNodeID, TDateTime fNow,
                                QStringView DefaultLevelID) const;
    bool GetPLUActive(QStringView aForNodeID, QStringView pluid, QStringView dptid, TDateTime fNOw,
                      bool fAndStyle) const;
    QString GetCompanyActive(QStringView aForNodeID, TDateTime fNOw,
                             QStringView DefaultCompanyID) const;
    bool HasCompanyPlan() const { return fHasCompanyPlan; }

private:
    // Plans that can run for the node, with a parameter, of one of the actions.
    template <typename Each>
    void forEachPlan(QStringView aForNodeID, std::initializer_list<QStringView> actions,
                     Each &&each) const;

    bool fHasRebatePlan = false;
    bool fHasPriceLevelPlan = false;
    bool fHasPLUPlan = false;
    bool fHasCompanyPlan = false;
};

// The server plans (jobs).
class TSheSpeedPlansSrv : public TSheSpeedPlans
{
public:
    // The smallest "moment#id" of the plans that can run; "29991231235959999" when none.
    QString GetAllShedulesNextPlanDTAndID() const;
    // The id of that plan when its moment has come, else empty.
    QString GetActualActionID() const;
};

class TSheduler : public TWObjectXML
{
public:
    explicit TSheduler(ObjectRef aSender);

    TSheSpeedPlansCli &PlansClient() const { return *fPlansClient; }
    TSheSpeedPlansSrv &PlansServer() const { return *fPlansServer; }
    QString GetOptions(QStringView id) const;

    void Clear() override;
    using TWObjectXML::XSrvReload;
    // Always from the database; with StartupUpdateStatus or on the first reload the scheduler
    // closes the jobs left running.
    virtual void XSrvReload(bool StartupUpdateStatus, bool fShowProgress);

    static bool IsClientAction(QStringView action);
    // The statement that marks jobs left running as failed.
    static QString CloseRunningJobsSQL(TDateTime now);

private:
    std::unique_ptr<TSheSpeedPlansCli> fPlansClient;
    std::unique_ptr<TSheSpeedPlansSrv> fPlansServer;
    bool fFirstReloadDone = false;
};
