/*
 * Checks how the configuration table reads typed values, resolves parameter numbers, derives
 * settings and writes changes back. Plain tests feed it reload text built from JSON objects, the
 * simulator tests load it through a session and compare the write requests the server recorded,
 * and one test runs the reload query on Firebird. Loading and writing also set rounding modes that
 * live outside the table, which is why they are reset after the tests that change them.
 */
#include "kelvo/tables/wgconfig.h"

#include "simtables.h"
#include "support/firebird.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "tablesonsim.h"

#include "framework/base/errorobject.h"
#include "framework/formats/taxcalc.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "kelvo/server/appmodulebase.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The objects go in a fixed order: values, types, blobs, parameter numbers. The assertion leaves
// this helper and not the test that called it, so after a failed load the test still runs on.
void loadConfig(TWGConfig &cfg, const QJsonObject &config, const QJsonObject &types = {},
                const QJsonObject &blobs = {}, const QJsonObject &params = {})
{
    cfg.SetReloadData(simTableText(u"config_reload_text"_s, {config, types, blobs, params}));
    ASSERT_TRUE(cfg.DataLoaded());
}

} // namespace

TEST(WGConfig, TypedGetters)
{
    TWGConfig cfg(nullptr);
    loadConfig(cfg, {{u"A"_s, u"  -42"_s},
                     {u"HEX"_s, u"$1F"_s},
                     {u"HEX2"_s, u"0x10"_s},
                     {u"BIG"_s, u"4294967295"_s},
                     {u"HUGE"_s, u"9223372036854775808"_s},
                     {u"NEG"_s, u"-1"_s},
                     {u"TAIL"_s, u"12 "_s},
                     {u"HEXDEC"_s, u"1a"_s},
                     {u"NEGHEX"_s, u"-$10"_s},
                     {u"XONLY"_s, u"x"_s},
                     {u"EMPTY"_s, u""_s},
                     {u"B"_s, u"ano"_s},
                     {u"E"_s, u"1,5"_s},
                     {u"ROUNDTYPE-TAX"_s, u"up"_s}});
    // Each id is read as three integer types with 7 as the default, so a 7 in the table means the
    // text was not accepted for that type.
    struct Case
    {
        const char16_t *id;
        int32_t asInt;
        int64_t asInt64;
        uint32_t asCardinal;
    };
    // BIG is 2^32 - 1: too large for int32_t but fine for the other two. HUGE is 2^63, one more
    // than int64_t holds. Leading blanks are accepted, a trailing one is not. "$" or "0x" marks
    // hex, so $1F is 16 + 15 = 31, while 1a without a mark is refused; a minus sign goes before
    // the mark.
    const Case cases[] = {
        {u"A", -42, -42, 7},      {u"HEX", 31, 31, 31},
        {u"HEX2", 16, 16, 16},    {u"BIG", 7, 4294967295LL, 4294967295U},
        {u"HUGE", 7, 7, 7},       {u"NEG", -1, -1, 7},
        {u"TAIL", 7, 7, 7},       {u"EMPTY", 7, 7, 7},
        {u"MISSING", 7, 7, 7},    {u"HEXDEC", 7, 7, 7},
        {u"NEGHEX", -16, -16, 7}, {u"XONLY", 7, 7, 7},
    };
    for (const Case &c : cases) {
        const QStringView id(c.id);
        EXPECT_EQ(cfg.GetAsInteger(id, {}, 7), c.asInt) << id.toString().toStdString();
        EXPECT_EQ(cfg.GetAsInt64(id, {}, 7), c.asInt64) << id.toString().toStdString();
        EXPECT_EQ(cfg.GetAsCardinal(id, {}, 7), c.asCardinal) << id.toString().toStdString();
    }
    EXPECT_TRUE(cfg.GetAsBool(u"B", {}, false));
    EXPECT_TRUE(cfg.GetAsBool(u"A", {}, true)); // no Boolean word: the default
    EXPECT_EQ(cfg.GetAsExtended(u"E", {}, 0), 1.5L);
    // Id and sub-id are joined with "-" and looked up without regard to case; ROUNDTYPE alone is a
    // different key and is not there.
    EXPECT_EQ(cfg.Get(u"roundtype", u"tax"), u"up"_s);
    EXPECT_EQ(cfg.Get(u"ROUNDTYPE", {}), QString());
    // A key that exists with an empty value returns that value; the default is for missing keys.
    EXPECT_EQ(cfg.GetDef(u"EMPTY", {}, u"d"), QString());
    EXPECT_EQ(cfg.GetDef(u"MISSING", {}, u"d"), u"d"_s);
    EXPECT_FALSE(cfg.XExist(u"MISSING", {}));

    QString text = u"old"_s;
    EXPECT_TRUE(cfg.Get(u"EMPTY", {}, text));
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(cfg.GetDef(u"MISSING", {}, text, u"d"));
    EXPECT_EQ(text, u"d"_s);
}

TEST(WGConfig, ParametersBlobsAndOptions)
{
    TWGConfig cfg(nullptr);
    loadConfig(cfg,
               {{u"P1-X"_s, u"a,b"_s},
                {u"P2"_s, u"v"_s},
                {u"P3-A-B"_s, u"ab"_s},
                {u"BIN"_s, u""_s},
                {u"EET-SYSOPTIONS"_s, u"a,b"_s},
                {u"EET-SYSOPTIONSSVC"_s, u"b,c"_s}},
               {{u"P1-X"_s, u"P"_s}, {u"P2"_s, u"P"_s}}, {{u"BIN"_s, QString(u"\x01#$"_s)}},
               {{u"101"_s, u"P1-X"_s}, {u"102"_s, u"P2"_s}, {u"103"_s, u"P3-A-B"_s}});
    QString id, subid;
    ASSERT_TRUE(cfg.IDFromParamNr(u"101", id, subid));
    EXPECT_EQ(id, u"P1"_s);
    EXPECT_EQ(subid, u"X"_s);
    EXPECT_FALSE(cfg.IDFromParamNr(u"999", id, subid));
    EXPECT_EQ(cfg.IDToParamNr(u"p2", {}), u"102"_s);
    EXPECT_EQ(cfg.GetParamDef(u"101", u"-"), u"a,b"_s);
    EXPECT_EQ(cfg.GetParamDef(u"999", u"-"), u"-"_s);
    EXPECT_EQ(cfg.GetParamDef(u"103", u"-"), u"ab"_s); // the whole key, not its first two pieces
    // The plain value of BIN is empty; its content sits in the blob part and includes "#" and "$",
    // which the reload text uses as separator and escape.
    EXPECT_EQ(cfg.GetBlobDataDef(u"BIN", {}, u"-"), QString(u"\x01#$"_s));
    EXPECT_EQ(cfg.GetBlobDataDef(u"NONE", {}, u"-"), u"-"_s);
    EXPECT_TRUE(cfg.CheckOptionWGCf(u"b", u"P1", u"X"));
    EXPECT_FALSE(cfg.CheckOptionWGCf(u"c", u"P1", u"X"));
    EXPECT_EQ(cfg.EETGetSysOptionsBoth(), u"a,b,c"_s);
    // The reload text goes back out as it came in.
    TWGConfig copy(nullptr);
    copy.SetReloadData(cfg.ReloadData());
    EXPECT_EQ(copy.ReloadData(), cfg.ReloadData());
    EXPECT_EQ(copy.IDToParamNr(u"P1", u"X"), u"101"_s);
}

TEST(WGConfig, StatTimeShift)
{
    TWGConfig cfg(nullptr);
    loadConfig(cfg, {{u"STATTIMESHIFT-ENABLED"_s, u"true"_s}, {u"STATTIMESHIFT"_s, u"060000"_s}});
    const TDateTime day = EncodeDate(2024, 3, 5);
    TDateTime from = day, to = day;
    // 060000 is six hours, 6 / 24 = 0.25 of a day. The end also moves on by a day, so a single
    // date becomes a full 24 hours starting at six.
    cfg.StatTestTimeShift(from, to, false);
    EXPECT_EQ(from, day + 0.25);
    EXPECT_EQ(to, day + 1.25);

    TWGConfig off(nullptr);
    loadConfig(off, {{u"STATTIMESHIFT-ENABLED"_s, u"0"_s}});
    from = day + 0.5;
    to = day + 0.75;
    // With the shift off, false leaves the times alone, and true widens them to whole days: noon
    // goes back to midnight and 18:00 goes on to the next midnight.
    off.StatTestTimeShift(from, to, false);
    EXPECT_EQ(from, day + 0.5);
    off.StatTestTimeShift(from, to, true);
    EXPECT_EQ(from, day);
    EXPECT_EQ(to, day + 1);
}

TEST(WGConfig, DerivedValuesAfterLoad)
{
    // These settings are global and outlive cfg, so they are put back when the test's scope ends.
    const ScopedRestore restore([] {
        ClearCompatibilityCodes();
        SetPriceRoundMode(1);
        SetSumRoundMode(1);
        SetTaxAmountRoundMode(1);
        SetTaxCoefRoundMode(1);
        SetTaxOptionBits(0);
    });
    TWGConfig cfg(nullptr);
    // ROUNDTYPE texts turn into mode numbers: trunc gives 3, even gives 2 for tax amounts, and
    // with the unknown bogus the sum mode reads 1. Option lists are read item by item, so "c" in
    // CLIENTCOMMONPAR turns on Par134_c_ManagerQuestion and "7" in STOCKPARAM turns on
    // Par126_7_NoZeroCalc. An unreadable start delay falls back to 30.
    loadConfig(cfg, {{u"COMPATIBILITY"_s, u"6a8"_s},
                     {u"ROUNDTYPE-PRICE"_s, u"trunc"_s},
                     {u"ROUNDTYPE-SUMA"_s, u"bogus"_s},
                     {u"ROUNDTYPE-TAX"_s, u"even"_s},
                     {u"CLIENTCOMMONPAR"_s, u"9,c"_s},
                     {u"STOCKPARAM"_s, u"7"_s},
                     {u"SHEDULERSTARTDELAY"_s, u"x"_s},
                     {u"PRICELEVEL_ACT"_s, u"G"_s},
                     {u"PRICELEVEL_ACT-N1"_s, u"L"_s}});
    EXPECT_TRUE(IsCompatCode(u"6a8"));
    EXPECT_EQ(PriceRoundMode(), 3);
    EXPECT_EQ(SumRoundMode(), 1);
    EXPECT_EQ(TaxAmountRoundMode(), 2);
    EXPECT_EQ(TaxCoefRoundMode(), 1);
    EXPECT_EQ(TaxOptionBits(), 8);
    EXPECT_TRUE(cfg.Par134_c_ManagerQuestion());
    EXPECT_FALSE(cfg.ItemsToDBImmediatelly());
    EXPECT_TRUE(cfg.Par126_7_NoZeroCalc());
    EXPECT_FALSE(cfg.Par126_5_NoZeroStore());
    EXPECT_EQ(cfg.ShedulerStartMinuteDelay(), 30);
    // CLIENTCOMMONPAR option 9: one price level for every node.
    EXPECT_EQ(cfg.GetPriceLevelGenAct(u"N1"), u"G"_s);
    // Clear drops what cfg holds but leaves the global rounding mode as the load set it.
    cfg.Clear();
    EXPECT_FALSE(cfg.Par134_c_ManagerQuestion());
    EXPECT_EQ(PriceRoundMode(), 3);
}

namespace {

class GConfigOnSim : public TablesOnSim
{
protected:
    void TearDown() override
    {
        TablesOnSim::TearDown();
        SetPriceRoundMode(1);
    }

    // The configuration loaded from the simulator through a session.
    void reloadFrom(SimServer &sim, TWGConfig &cfg)
    {
        connectTo(sim);
        // A fatal failure inside connectTo returns from connectTo alone, so it has to be tested
        // here before module is used.
        if (HasFatalFailure())
            return;
        cfg.InitSourceObj(module.get());
        cfg.XSrvReload(rmServerDataCmd, false);
        ASSERT_TRUE(cfg.DataLoaded());
    }

    // INAL, TAB and PAR of every configuration write, in order.
    static QStringList writes(const SimServer &sim)
    {
        QStringList out;
        for (const QJsonObject &r : sim.records()) {
            const QString inal = r.value(u"inal"_s).toString();
            if (inal.endsWith(u"CONFIG"))
                out << inal + u'/' + r.value(u"tab"_s).toString() + u'/' +
                           r.value(u"par"_s).toString();
        }
        return out;
    }
};

// The BAD and MORE rules stand before the general one, which would match them too. BAD is refused
// for SETCONFIG and MORE gets its longer reply for INSCONFIG, so inserting BAD still succeeds.
constexpr auto kConfigScenario =
    u"{\"config\": {\"K\": \"old\", \"P-S\": \"1\", \"COMPATIBILITY\": \"\", "
    "\"COMPANYID_ACT-N1\": \"9\", \"COMPANYID_ACT-N2\": \"3\"}, "
    "\"config_types\": {\"P-S\": \"P\"}, \"config_params\": {\"7\": \"P-S\"}, "
    "\"rules\": [{\"match\": {\"inal\": \"SETCONFIG\", \"par_re\": \"^BAD\"}, \"reply\": "
    "\"ERR#no\"},"
    " {\"match\": {\"inal\": \"INSCONFIG\", \"par_re\": \"^MORE\"}, \"reply\": \"OK#more\"},"
    " {\"match\": {\"inal_re\": \"^(SET|INS)CONFIG$\"}, \"reply\": \"OK\"}]}";

} // namespace

TEST_F(GConfigOnSim, WritersSendEscapedFieldsAndKeepEmptyValues)
{
    SimServer sim(QString::fromUtf16(kConfigScenario));
    TWGConfig cfg(nullptr);
    ASSERT_NO_FATAL_FAILURE(reloadFrom(sim, cfg));
    QList<std::pair<TInitDataAfter, TInitDataAfterOpts>> seen;
    cfg.OnAfterUpdate = [&](TWObjectBase *, TInitDataAfter a, TInitDataAfterOpts o) {
        seen.append({a, o});
    };

    // Starting from true shows that the call clears the flag. An equal value is still sent to the
    // server.
    bool changed = true;
    EXPECT_TRUE(cfg.SetData(u"K", {}, u"old", changed, true));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(cfg.SetData(u"K", {}, {}));
    EXPECT_TRUE(cfg.XExist(u"K", {})); // kept with an empty value
    // Parameter 7 stands for P-S, so the write goes to PARAMS with id and sub-id as separate
    // fields.
    EXPECT_TRUE(cfg.SetParam(u"7", u"2", true));
    EXPECT_TRUE(cfg.SetOrAddOnlyConfigDataEx(u"N#1", u"s#", u"d#", changed, u"n#", u"b", true));
    EXPECT_EQ(cfg.Get(u"N#1", u"s#"), u"d#"_s);
    EXPECT_TRUE(cfg.SetData(u"NEW", {}, {}));
    EXPECT_TRUE(cfg.XExist(u"NEW", {}));
    // The server refuses: False, the local value stays changed.
    EXPECT_TRUE(cfg.SetData(u"BAD", {}, u"x"));
    EXPECT_FALSE(cfg.SetData(u"BAD", {}, u"y"));
    EXPECT_EQ(cfg.Get(u"BAD", {}), u"y"_s);
    EXPECT_FALSE(cfg.SetData(u"MORE", {}, u"m")); // only a plain "OK" is success
    EXPECT_EQ(cfg.Get(u"MORE", {}), u"m"_s);
    // An unknown parameter number and a missing option key fail without a write: neither appears
    // in the list below.
    EXPECT_FALSE(cfg.SetParam(u"99", u"x", true));
    EXPECT_FALSE(cfg.ReSetOptionWGCf(u"a", u"NOKEY", {}));
    EXPECT_FALSE(cfg.XExist(u"NOKEY", {}));

    // "#" separates the fields, so a "#" inside one is written as $23 and N#1 becomes N$231. An
    // existing key gives SETCONFIG, a new one INSCONFIG.
    EXPECT_EQ(
        writes(sim),
        (QStringList{u"SETCONFIG/CONFIG/K##old#"_s, u"SETCONFIG/CONFIG/K###"_s,
                     u"SETCONFIG/PARAMS/P#S#2#"_s, u"INSCONFIG/CONFIG/N$231#s$23#d$23#n$23#b"_s,
                     u"INSCONFIG/CONFIG/NEW###"_s, u"INSCONFIG/CONFIG/BAD##x#"_s,
                     u"SETCONFIG/CONFIG/BAD##y#"_s, u"INSCONFIG/CONFIG/MORE##m#"_s}));
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen[0], std::make_pair(idaRecordUpdate, TInitDataAfterOpts()));
    EXPECT_EQ(seen[1], std::make_pair(idaRecordUpdate, TInitDataAfterOpts(idaoRecordChanged)));
}

TEST_F(GConfigOnSim, WritesRecomputeOnlyTheirOwnRule)
{
    SimServer sim(QString::fromUtf16(kConfigScenario));
    TWGConfig cfg(nullptr);
    ASSERT_NO_FATAL_FAILURE(reloadFrom(sim, cfg));
    // Mode 4 is set directly and does not come from the configuration, so it would be lost if the
    // COMPATIBILITY write recomputed rounding.
    SetPriceRoundMode(4);
    EXPECT_TRUE(cfg.SetData(u"COMPATIBILITY", {}, u"1d"));
    EXPECT_TRUE(IsCompatCode(u"1d"));
    EXPECT_EQ(PriceRoundMode(), 4);
    EXPECT_TRUE(cfg.SetData(u"ROUNDTYPE", u"PRICE", u"none"));
    EXPECT_EQ(PriceRoundMode(), 0);

    // The stored 9 for N1 is answered as 1 and replaced by 1 in the table, while 3 for N2 is
    // returned as stored.
    EXPECT_EQ(cfg.GetActCompanyID(u"N1"), u"1"_s);
    EXPECT_EQ(cfg.Get(u"COMPANYID_ACT", u"N1"), u"1"_s);
    EXPECT_EQ(cfg.GetActCompanyID(u"N2"), u"3"_s);
    EXPECT_TRUE(cfg.ChangeConfigOpts(u"OPTS", {}, u"+a,+b"));
    EXPECT_TRUE(cfg.ChangeOptionsWGCf(u"-a", u"OPTS", {}));
    EXPECT_EQ(cfg.Get(u"OPTS", {}), u"b"_s);
    // No LAST entry exists, so the first call says yes and leaves a mark that makes an immediate
    // repeat say no.
    EXPECT_TRUE(cfg.TestLastDtDoIt(u"LAST", {}, 1, true));
    EXPECT_FALSE(cfg.TestLastDtDoIt(u"LAST", {}, 1, true));
}

TEST(WGConfig, ReloadQueryLetsParamsHideConfigRows)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"cfg.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    // PARAMS holds id and sub-id apart and CONFIG joins them with a dash, so ROUNDTYPE plus TAX
    // has to hide ROUNDTYPE-TAX. The row without a sub-id hides STOCKPARAM, and ZZ has no
    // counterpart and must stay.
    const QString schema =
        u"CREATE TABLE PARAMS (I001 INTEGER, I002 VARCHAR(40), I003 VARCHAR(40), "
        "I004 VARCHAR(40), I005 VARCHAR(200));\n"
        "CREATE TABLE CONFIG (I001 VARCHAR(80), I002 VARCHAR(200), I003 VARCHAR(200), "
        "I004 VARCHAR(40));\n"
        "COMMIT;\n"
        "INSERT INTO PARAMS VALUES (126, 'STOCKPARAM', NULL, 'd', '5');\n"
        "INSERT INTO PARAMS VALUES (131, 'ROUNDTYPE', 'TAX', 'd', 'up');\n"
        "INSERT INTO CONFIG VALUES ('ROUNDTYPE-TAX', 'hidden', NULL, 'd');\n"
        "INSERT INTO CONFIG VALUES ('STOCKPARAM', 'hidden too', NULL, 'd');\n"
        "INSERT INTO CONFIG VALUES ('ZZ', 'z', 'blob', 'd');\n"
        "COMMIT;\n"_s;
    const ProcessResult made = fb.isql(db, schema);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const ProcessResult r = fb.isql(db, u"SET LIST ON;\n"_s + TWGConfig::ReloadSQL() + u"\n"_s);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList ids, data;
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n')) {
        const QString t = line.simplified();
        if (t.startsWith(u"ID "))
            ids << t.mid(3);
        if (t.startsWith(u"DATA "))
            data << t.mid(5);
    }
    EXPECT_EQ(ids, (QStringList{u"ROUNDTYPE"_s, u"STOCKPARAM"_s, u"ZZ"_s}));
    EXPECT_EQ(data, (QStringList{u"up"_s, u"5"_s, u"z"_s}));
}
