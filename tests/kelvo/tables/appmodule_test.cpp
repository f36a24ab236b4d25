// The session with its tables against the simulator: the reindex and journal tests while a till
// connects, the first-run check, the company id and the company count.
#include "kelvo/tables/appmodule.h"

#include "support/scopedsetting.h"
#include "support/simserver.h"

#include "framework/base/errorobject.h"
#include "kelvo/server/sessioninteraction.h"
#include "platform/datetime.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Questions and messages of the session, answered with Answer.
struct Dialogs
{
    // Starts from the default interaction and replaces two callbacks. They hold this object, so it
    // must stay where it is until its destructor installs empty hooks.
    explicit Dialogs(bool Answer)
    {
        TSessionInteraction ui = DefaultSessionInteraction();
        ui.AskYesNoErr = [this, Answer](const QString &Msg, bool) {
            asked << Msg;
            return Answer;
        };
        ui.ShowInfo = [this](const QString &Msg) { shown << Msg; };
        InstallKelvoServerHooks({.Interaction = ui});
    }
    ~Dialogs() { InstallKelvoServerHooks({}); }
    QStringList asked;
    QStringList shown;
};

// The module keeps a pointer to err and is declared after it, so it is destroyed first.
class AppModuleOnSim : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    // A till (or Type) on POS_1; the result of the connection's initialisation.
    bool connect(SimServer &Sim, TClientType Type = ctClient)
    {
        EXPECT_TRUE(Sim.isRunning()) << Sim.errorOutput().toStdString();
        // Replaces the module of an earlier call, so one test can connect several times.
        module = std::make_unique<TAppModule>(&err, nullptr, Type);
        // The node name matters to the scenarios: configuration keys ending in -POS_1 apply to the
        // till.
        module->SetTCPNode(Type == ctClient ? u"POS_1"_s : u"TESSMAR"_s);
        module->SetIPAddress(Sim.address());
        errNr = -1;
        return module->DataModuleInit(nullptr, errNr);
    }
    // Collects the PAR texts of the recorded commands in order. The name may match either TAB or
    // INAL, so tests can ask for whichever part identifies the command.
    static QStringList sent(const SimServer &Sim, const QString &Tab)
    {
        QStringList found;
        for (const QJsonObject &r : Sim.records()) {
            if (r.value(u"tab"_s).toString() == Tab || r.value(u"inal"_s).toString() == Tab)
                found << r.value(u"par"_s).toString();
        }
        return found;
    }

    TErr err;
    int32_t errNr = 0;
    std::unique_ptr<TAppModule> module;
};

// Rules must end with a comma when given, because a closing rule follows that answers SETCONFIG
// and INSCONFIG with OK. Without Rules the list holds just that one.
QString scenario(const QString &Config, const QString &Rules = {})
{
    return u"{\"config\": {"_s + Config + u"}, \"rules\": ["_s + Rules +
           uR"({"match": {"inal_re": "^(SET|INS)CONFIG$"}, "reply": "OK"}]})"_s;
}

} // namespace

TEST_F(AppModuleOnSim, ReindexTestBlocksTheLoginOnlyWhenTheUserSaysSo)
{
    const QString rules = uR"({"match": {"tab": "DBBAKTIMEOUT"}, "reply": "OK#GBAK#20240305"},)"_s;
    // Answering yes to the question means blocking the login, so the connection succeeds exactly
    // when the answer is no.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        SimServer sim(scenario(uR"("DAYSFORGBAK": "7", "GBAKMESSAGE-2": "Viz %DATE%")"_s, rules));
        Dialogs dialogs(answer);
        EXPECT_EQ(connect(sim), !answer);
        // The server is asked once, with the node name as parameter.
        EXPECT_EQ(sent(sim, u"DBBAKTIMEOUT"_s), QStringList{u"POS_1"_s});
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_TRUE(dialogs.asked[0].startsWith(u"Poslední indexace databáze GBAK<BR/>byla "
                                                u"provedena 05.03.2024 !!!"_s))
            << dialogs.asked[0].toStdString();
        // The message from the configuration is shown just after a yes, with %DATE% replaced by
        // the server's date: 20240305 becomes 05.03.2024.
        if (answer) {
            EXPECT_EQ(errNr, 11061);
            EXPECT_EQ(dialogs.shown, QStringList{u"Viz 05.03.2024"_s});
        }
    }
}

TEST_F(AppModuleOnSim, JournalTestAsksWithTheServersText)
{
    // The text is the seventh field of the reply, after four empty ones. Its $0D$0A decodes to a
    // line break, and the program's own sentences follow it in the question.
    SimServer sim(
        scenario(uR"("MAXLINESTEXT": "1000")"_s, uR"({"match": {"tab": "JOURNALTESTCOUNT"},
                                "reply": "OK#JOUDEL#####Journal je velký.$0D$0A"},)"_s));
    Dialogs dialogs(true);
    // The yes blocks the login with the same error number as the reindex test.
    EXPECT_FALSE(connect(sim));
    EXPECT_EQ(errNr, 11061);
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0], u"Journal je velký.\r\nNegativně ovlivňuje rychlost systému!\r\n"
                                u"Proveďte výmaz starších dat v konfigurátoru!\r\n"
                                u"Chcete nyní zablokovat přihlášení?\r\n"_s);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(u"Než začnete mazat data journálu,"_s));
}

TEST_F(AppModuleOnSim, TestsSkipWhenDoneTodayOrNotATill)
{
    // Written in the form the configuration stores, so that it compares equal to the last test
    // date.
    const QString today = FormatDateTime(u"yyyymmdd", Date());
    struct Case
    {
        QString config;
        TClientType type;
    } const cases[] = {
        {u"\"DAYSFORGBAK\": \"7\", \"LASTGBAKTEST-POS_1\": \""_s + today +
             u"\", \"MAXLINESTEXT\": \"5\", \"LASTJOURNALTESTCOUNT-POS_1\": \""_s + today + u'"',
         ctClient},
        {u"\"DAYSFORGBAK\": \"0\", \"MAXLINESTEXT\": \"0\", \"MAXLINESBINJOURNAL\": \"-1\""_s,
         ctClient},
        {u"\"DAYSFORGBAK\": \"7\", \"MAXLINESTEXT\": \"5\""_s, ctTessmar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        SimServer sim(scenario(c.config));
        // Would answer yes, so a question asked by mistake also blocks the login and fails the
        // connection check.
        Dialogs dialogs(true);
        EXPECT_TRUE(connect(sim, c.type)) << err.EStr().toStdString();
        EXPECT_TRUE(sent(sim, u"DBBAKTIMEOUT"_s).isEmpty());
        EXPECT_TRUE(sent(sim, u"JOURNALTESTCOUNT"_s).isEmpty());
        EXPECT_TRUE(dialogs.asked.isEmpty());
    }
}

TEST_F(AppModuleOnSim, HandledFirstRunClearsTheOwnerOption)
{
    SimServer sim(
        scenario(uR"("SERVEROPTIONS": "2,4,6")"_s,
                 uR"({"match": {"tab": "TCPCLIENTSCOUNT"}, "reply": "OK#1#1#1#POS_1"},)"_s));
    Dialogs dialogs(false);
    int runs = 0;
    // Built by hand instead of through connect(), because the handler must be in place before
    // DataModuleInit runs.
    module = std::make_unique<TAppModule>(&err, nullptr, ctClient);
    module->OnFirstTimeRun = [&runs](TAppModule *, bool &Handled) {
        ++runs;
        Handled = true;
    };
    module->SetTCPNode(u"POS_1"_s);
    module->SetIPAddress(sim.address());
    ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
    EXPECT_EQ(runs, 1);
    // Handling the first run takes option 4 out of "2,4,6", and the shortened list goes to the
    // server once.
    EXPECT_EQ(sent(sim, u"SETCONFIG"_s), QStringList{u"SERVEROPTIONS##2,6#"_s});
    // The local configuration must match what was sent, without a new connection.
    EXPECT_EQ(module->WDT()->WGConf()->Get(u"SERVEROPTIONS", {}), u"2,6"_s);
}

TEST_F(AppModuleOnSim, ActCompanyIsStoredForTheNodeAndAnnounced)
{
    SimServer sim(scenario(uR"("COMPANYID_ACT-POS_1": "1")"_s));
    Dialogs dialogs(false);
    ASSERT_TRUE(connect(sim));
    // Zero and text that is not a number are refused.
    EXPECT_FALSE(module->SetActCompanyIDApp(u"0"));
    EXPECT_FALSE(module->SetActCompanyIDApp(u"x"));
    // A company beyond the eight the configuration knows does not take.
    EXPECT_FALSE(module->SetActCompanyIDApp(u"9"));
    EXPECT_TRUE(module->SetActCompanyIDApp(u"3"));
    // Stored under the node's own name, so the choice belongs to this till.
    EXPECT_EQ(module->WDT()->WGConf()->Get(u"COMPANYID_ACT", u"POS_1"), u"3"_s);
    // A single entry shows that the three refused ids were not announced.
    EXPECT_EQ(sent(sim, u"INITCOMPANYVARS"_s), QStringList{u"3"_s});
    // Looks at the last request, since connecting may already have asked for a company.
    EXPECT_EQ(sent(sim, u"GETCOMPANYXML"_s).last(), u"3"_s);
    // This program's own kind is no till: nothing is stored.
    SimServer other(scenario({}));
    ASSERT_TRUE(connect(other, ctTessmar));
    EXPECT_FALSE(module->SetActCompanyIDApp(u"2"));
    EXPECT_TRUE(sent(other, u"INITCOMPANYVARS"_s).isEmpty());
}

TEST_F(AppModuleOnSim, EveryCompanyOfTheInstallationIsChecked)
{
    SimServer sim(scenario({}, uR"({"match": {"inal": "EETCMD"}, "reply": "OK#"},)"_s));
    ASSERT_TRUE(connect(sim, ctTessmar));
    // The count is process-wide; it is put back at the end of the test.
    const ScopedRestore count = saveSetting(CompanyCount, SetCompanyCount);
    SetCompanyCount(3);
    module->CheckCompaniesExpiring();
    // One request for each company from 1 to the count, made of the company id, the node name and
    // 30.
    EXPECT_EQ(sent(sim, u"CHECKCERT"_s),
              (QStringList{u"1#TESSMAR#30"_s, u"2#TESSMAR#30"_s, u"3#TESSMAR#30"_s}));
    SetCompanyCount(20);
    // A larger count is cut to the maximum instead of being refused.
    EXPECT_EQ(CompanyCount(), kMaxCompanies);
}

TEST_F(AppModuleOnSim, ExpiringCertificateIsShownAsInformation)
{
    // The rule for company 1 stands before the general one, which answers the other companies with
    // an empty text.
    SimServer sim(scenario(
        {},
        uR"({"match": {"inal": "EETCMD", "par": "1#TESSMAR#30"}, "reply": "OK#Certifik$$00E1t kon$$010D$$00ED"},
               {"match": {"inal": "EETCMD"}, "reply": "OK#"},)"_s));
    Dialogs dialogs(true);
    ASSERT_TRUE(connect(sim, ctTessmar));
    module->CheckCompanyIDExpiring(u"1");
    // An empty reply shows nothing, so just the message for company 1 is expected.
    module->CheckCompanyIDExpiring(u"2");
    // Each $$ with four hex digits decodes to one character: $$00E1 is "á", $$010D is "č" and
    // $$00ED is "í".
    EXPECT_EQ(dialogs.shown, QStringList{u"Certifikát končí"_s});
}

TEST_F(AppModuleOnSim, CompanyVariablesComeFromTheCompanyRecord)
{
    // Gives the simulator a company record directly, without the configuration and rules that
    // scenario() adds.
    SimServer sim(uR"({"company": {"I001": "1", "I004": "Pekárna", "I005": "Hlavní 1",
                       "I007": "602 00", "I008": "Brno", "I011": "+420 1"}})"_s);
    ASSERT_TRUE(connect(sim, ctTessmar));
    // Belongs to the module's data, so it must not be used after another connect() has replaced
    // the module.
    const TWMessages &messages = *module->WDT()->WMessage();
    struct Case
    {
        QString var;
        QString value;
    };
    // The fields map by number: I001 is the id, I004 the name, I005 the street, I007 and I008 the
    // postcode and city, and I011 the phone.
    const Case cases[] = {
        {u"User_CompID"_s, u"1"_s},      {u"User_Firma"_s, u"Pekárna"_s},
        {u"User_Adr1"_s, u"Hlavní 1"_s}, {u"User_AdrPSC"_s, u"602 00"_s},
        {u"User_AdrCity"_s, u"Brno"_s},  {u"User_Phone"_s, u"+420 1"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(messages.GetFVar(c.var), c.value) << c.var.toStdString();
}
