/*
 * Checks how message texts are loaded, prepared and joined. A %name% part takes a tag from data,
 * %#ID% inserts another message's text and ~ID~ another message's data; the tests follow these
 * through normal use, cycles and trees that grow too large. Messages arrive as reload text, as
 * database rows from the simulator, or straight in the list followed by InitDataAfter. A load can
 * also fill context texts, which are global like the log hook and the compatibility codes, so
 * tests that depend on such state reset it.
 */
#include "kelvo/tables/wmessages.h"

#include "simtables.h"
#include "support/loggedcodes.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "tablesonsim.h"

#include "framework/base/errorobject.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/tables/wmsgcontext.h"
#include "platform/datetime.h"

#include <QJsonObject>

#include <array>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QJsonObject msg(const QString &id, const QString &text, const QString &data = {},
                const QString &sel = {})
{
    return QJsonObject{{u"id"_s, id}, {u"msg"_s, text}, {u"data"_s, data}, {u"msgsel"_s, sel}};
}

void loadMessages(TWMessages &t, const QJsonArray &messages)
{
    // QJsonValue wraps the list so that the outer array holds it as one argument; a bare
    // QJsonArray in the braces could be read as a copy of the list itself.
    t.SetReloadData(simTableText(u"messages_reload_text"_s, QJsonArray{QJsonValue(messages)}));
    ASSERT_TRUE(t.DataLoaded());
}

// TOTAL has data without tags, the BON group offers template variants, F_REAL is a stored message
// with the prefix used for variables, and CYC_A and CYC_B refer to each other through their data.
const QJsonArray kFixture{
    msg(u"HELLO"_s, u"Hello %name%"_s, u"<name>Eva</name>"_s),
    msg(u"TOTAL"_s, u"Total %msg%"_s, u"12"_s),
    msg(u"NESTED"_s, u"A %#TOTAL% B"_s),
    msg(u"SEL"_s, u"main"_s, {}, u"alt"_s),
    msg(u"NOSEL"_s, u"five"_s),
    msg(u"BON"_s, u"bon"_s),
    msg(u"BON_ACC"_s, u"bon acc"_s),
    msg(u"BON_58"_s, u"bon 58"_s),
    msg(u"SUB_X"_s, u"sub x"_s),
    msg(u"REFS"_s, u"SYS$REFUND2/SYS$REFUND/SYS$DIRECT"_s),
    msg(u"prnCopyText"_s, u"KOPIE %n*1%"_s),
    msg(u"ctxtDIRECT"_s, u"ignored"_s, {}),
    msg(u"F_REAL"_s, u"real"_s),
    msg(u"CYC_A"_s, {}, u"a~CYC_B~"_s),
    msg(u"CYC_B"_s, {}, u"b~CYC_A~"_s),
    msg(u"STATIC"_s, {}, u"st"_s),
};

} // namespace

TEST(WMessages, JoinsAgainstFixture)
{
    const ScopedRestore codes([] { ClearCompatibilityCodes(); });
    TWMessages t(nullptr, false);
    loadMessages(t, kFixture);
    struct Case
    {
        const char16_t *id;
        const char16_t *data;
        bool down;
        const char16_t *expected;
    };
    // NESTED takes two steps: %#TOTAL% becomes TOTAL's text, whose %msg% is filled from TOTAL's
    // own data, 12. With down set, SEL gives its msgsel text, and NOSEL, which has none, falls
    // back to its main text.
    const Case cases[] = {
        {u"HELLO", u"", false, u"Hello Eva"},
        {u"HELLO", u"<name>Jan</name>", false, u"Hello Eva"}, // the message's own data first
        {u"TOTAL", u"", false, u"Total 12"},                  // data wrapped in <msg>
        {u"NESTED", u"", false, u"A Total 12 B"},             // a message by "#"
        {u"SEL", u"", true, u"alt"},
        {u"SEL", u"", false, u"main"},
        {u"NOSEL", u"", true, u"five"},
        {u"Hi %who*nobody%", u"", false, u"Hi nobody"}, // no such message: the id is the text
        {u"Hi %who%", u"<who>Ann</who>", false, u"Hi Ann"},
        {u"hello", u"", false, u"Hello Eva"}, // ids ignore case
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.XGetMsg3(QStringView(c.id), QString::fromUtf16(c.data), c.down),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.id).toStdString();

    // Code 1s switches off that fallback, so NOSEL gives an empty text.
    SetCompatibilityCodes(u"1s", 0);
    EXPECT_EQ(t.XGetMsg3(u"NOSEL", {}, true), QString());
    EXPECT_EQ(t.GetOrJoin(u"x %y*z% SYS$REFUND2", {}, false, u"d", true), u"x z Reklamace"_s);
}

TEST(WMessages, TemplateAndSubKindChoice)
{
    TWMessages t(nullptr, false);
    loadMessages(t, kFixture);
    // The id with the template suffix is tried first, then the one with _ACC, then the plain id,
    // then the default: 58 finds BON_58, while 80 has no message of its own and gets BON_ACC.
    EXPECT_EQ(t.GetDefTmp(u"BON", u"58", {}, false, u"-"), u"bon 58"_s);
    EXPECT_EQ(t.GetDefTmp(u"BON", u"80", {}, false, u"-"), u"bon acc"_s);
    EXPECT_EQ(t.GetDefTmp(u"NOSEL", u"80", {}, false, u"-"), u"five"_s);
    EXPECT_EQ(t.GetDefTmp(u"NONE", u"80", {}, false, u"-"), u"-"_s);
    EXPECT_EQ(t.GetDefSub(u"SUB", u"X", {}, false, u"-"), u"sub x"_s);
    EXPECT_EQ(t.GetDefSub(u"BON", u"ACC", {}, false, u"-"), u"bon acc"_s);
    // SYS$REFUND2 must be matched before its prefix SYS$REFUND, or the first part would read
    // Refundace2. SYS$DIRECT gives nothing because ctxtDIRECT exists with empty data.
    EXPECT_EQ(t.XGetMsgDefEasy(u"REFS", u"-"), u"Reklamace/Refundace/"_s);
    EXPECT_EQ(t.XGetDataDef(u"ctxtDIRECT", u"-"), QString());
    EXPECT_EQ(t.XGetDataDef(u"none", u"-"), u"-"_s);

    QString text = u"default"_s;
    EXPECT_FALSE(t.GetDef(u"NONE", text));
    EXPECT_EQ(text, u"default"_s);
    EXPECT_TRUE(t.GetDef(u"REFS", text));
    EXPECT_EQ(text, u"Reklamace/Refundace/"_s);
    t.XGetMsg3(u"HELLO", u""_s, text);
    EXPECT_EQ(text, u"Hello Eva"_s);
}

TEST(WMessages, ListIsSortedAfterLoadAndVariablesJoinInOrder)
{
    TWMessages t(nullptr, false);
    loadMessages(t, QJsonArray{msg(u"b"_s, u"2"_s), msg(u"C"_s, u"3"_s), msg(u"A"_s, u"1"_s)});
    // Variables live in the same list as messages, under the prefix F_, and take their sorted
    // place.
    t.SetFVar(u"X", u"x"_s);
    QStringList ids;
    for (int i = 0; i < t.WmsLst().Count(); ++i)
        ids << t.WmsLst().getItemKey(i);
    EXPECT_EQ(ids, (QStringList{u"A"_s, u"b"_s, u"C"_s, u"F_X"_s}));
    EXPECT_EQ(t.XGetMsg3(u"%#C%%#b%%#F_X%", {}, false), u"32x"_s);
}

TEST(WMessages, ContextTextsFollowTheLoad)
{
    const ScopedRestore reset([] { ResetCtxtTexts(); });
    // The texts are global and an earlier load may have filled them, so the test begins from a
    // known state.
    ResetCtxtTexts();
    EXPECT_EQ(CtxtText(u"ctxtDIRECT"), QString());
    EXPECT_EQ(CtxtText(u"PRNSEPLINE"), u"_"_s);
    EXPECT_TRUE(CtxtText(u"ESCEANTemplate").startsWith(u"\\#029\\#102"));

    TWMessages t(nullptr, false);
    loadMessages(t, kFixture);
    EXPECT_EQ(CtxtText(u"ctxtDIRECT"), QString()); // present with empty data
    EXPECT_EQ(CtxtText(u"ctxtREFUND"), u"Refundace"_s);
    EXPECT_EQ(CtxtText(u"prnCopyText"), u"KOPIE 1"_s); // a message text, joined
    EXPECT_EQ(CtxtText(u"STATCLEARED"), u"Zpráva vynulována"_s);
    EXPECT_EQ(CtxtText(u"ctxtSTORNO"), QString()); // no default

    // With this option the second load leaves the context texts reset: ctxtREFUND stays empty
    // instead of getting its default.
    t.WMessageOptions = wmoSkipInitCTXTOnReload;
    ResetCtxtTexts();
    loadMessages(t, kFixture);
    EXPECT_EQ(CtxtText(u"ctxtREFUND"), QString());

    InitPayCTXT(
        [](const QString &id, const QString &def) { return id == u"_BACK" ? u"Vráceno"_s : def; });
    EXPECT_EQ(CtxtText(u"_BACK"), u"Vráceno"_s);
    EXPECT_EQ(CtxtText(u"_OFF"), u"Doplatit"_s);
}

TEST(WMessages, Variables)
{
    TWMessages t(nullptr, false);
    loadMessages(t, kFixture);
    t.SetFVar(u"node", u"A1"_s);
    EXPECT_EQ(t.GetFVar(u"F_node"), u"A1"_s);
    EXPECT_EQ(t.GetFVar(u"NODE"), u"A1"_s);
    EXPECT_EQ(t.GetFVar(u"f_node"), QString()); // "f_" is no prefix: F_F_NODE
    // Reading with GetFVar does not set the flag; a join that inserts a variable does.
    EXPECT_FALSE(t.FVarsUsed);
    EXPECT_EQ(t.XGetMsg3(u"n=%#F_NODE%", {}, false), u"n=A1"_s);
    EXPECT_TRUE(t.FVarsUsed);
    t.SetFVar(u"Count", int64_t(-5));
    EXPECT_EQ(t.GetFVar(u"COUNT"), u"-5"_s);

    t.SetFVar(u"NODE", QString());
    EXPECT_EQ(t.GetFVar(u"NODE"), QString());
    EXPECT_FALSE(t.XExists(u"F_NODE"));
    // Emptying a variable leaves a real message of that name.
    t.SetFVar(u"REAL", QString());
    EXPECT_TRUE(t.XExists(u"F_REAL"));

    // Child elements of the root become variables; b, which holds an element and no text of its
    // own, reads as empty.
    t.SetFVarFromXML(nullptr, u"<r><unitid>5</unitid><a>1</a><b><c>2</c></b></r>", false, {}, true);
    EXPECT_EQ(t.GetFVar(u"UNITID"), u"5"_s);
    EXPECT_EQ(t.GetFVar(u"A"), u"1"_s);
    EXPECT_EQ(t.GetFVar(u"B"), QString());
    TErr err;
    t.SetFVarFromXML(&err, u"<r><a>", false, {}, false);
    EXPECT_EQ(err.XLastError(), 601);
}

TEST(WMessages, TildeReferencesAndCycles)
{
    TWMessages t(nullptr, false);
    loadMessages(t, kFixture);
    // STATIC has data and no text, so st shows that ~ID~ reads the data; a missing message leaves
    // nothing.
    QString text = u"[~STATIC~][~MISSING~]"_s;
    t.ReplaceStaticCTXT(text);
    EXPECT_EQ(text, u"[st][]"_s);

    LoggedCodes logged;
    text = u"~CYC_A~"_s;
    t.ReplaceStaticCTXT(text);
    EXPECT_EQ(logged.codes.count(4), 1);
    EXPECT_TRUE(text.startsWith(u"ab"));
}

using MessagesOnSim = TablesOnSim;

TEST_F(MessagesOnSim, DatabaseReloadPreparesMessages)
{
    // C carries data and no text, for the ~C~ in A, and the record with an empty id must be
    // skipped. The backslashes put real quotes around A's data once C++ and JSON have each removed
    // their level.
    const QString rows = u"<record><I001>A</I001><I002><![CDATA[x %#B% ~C~ %t%]]></I002>"
                         "<I003>\\\"<t>T</t>\\\"</I003></record>"
                         "<record><I001>B</I001><I002>bee</I002></record>"
                         "<record><I001>C</I001><I003>cee</I003></record>"
                         "<record><I001></I001><I002>skipped</I002></record>"
                         "<record><I001>D</I001><I002>d %msg%</I002><I003>plain</I003></record>"_s;
    // The WMESSAGE table is refused, so the load has to take its rows from the query on MSG.
    SimServer sim(u"{\"tables\": {\"WMESSAGE\": {\"reply\": \"ERR#Not Loaded\"}}, \"rules\": "
                  "[{\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \"FROM MSG\"}, "
                  "\"reply\": \""_s +
                  rows + u"\"}]}"_s);
    connectTo(sim);
    TWMessages t(nullptr, false);
    t.InitSourceObj(module.get());
    t.XSrvReload(rmServerDataCmd, false, false);
    ASSERT_TRUE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 4 + 1); // four messages and the NODE variable
    // "%#B%" expanded, "~C~" resolved, the data tag moved into the template.
    EXPECT_EQ(t.XGetLabel1(u"A"), u"x bee cee T"_s);
    // A's data is empty since its tag went into the text; D's untagged data is kept, wrapped in a
    // msg tag that %msg% can find.
    EXPECT_EQ(t.XGetData(u"A"), QString());
    EXPECT_EQ(t.XGetData(u"D"), u"<msg>plain</msg>"_s);
    EXPECT_EQ(t.XGetMsg3(u"D", {}, false), u"d plain"_s);
    EXPECT_EQ(t.GetFVar(u"NODE"), u"TESSMAR"_s);
}

TEST_F(MessagesOnSim, ClientDateFollowsTheSessionClock)
{
    SimServer sim(u"{\"rules\": [{\"match\": {\"inal\": \"EXCOMMANDS\"}, \"reply\": \"OK\"}]}"_s);
    connectTo(sim);
    // The session's clock runs 400 days ahead of the local one.
    ASSERT_TRUE(module->SetCliDeltaTime(400));
    TWMessages t(nullptr, false);
    t.InitSourceObj(module.get());
    // The date is taken before and after the join, since midnight may pass in between.
    const QString before = DateTimeToCompactText(Now() + 400).left(8);
    const QString stamp = t.XMsgJoin(u"%clidate%", {}, false);
    const QString after = DateTimeToCompactText(Now() + 400).left(8);
    EXPECT_EQ(stamp.size(), 17);
    EXPECT_TRUE(stamp.startsWith(before) || stamp.startsWith(after)) << stamp.toStdString();
}

namespace {

// Collects the text of raw log entries while it lives. The hook holds a pointer to this object, so
// the destructor has to clear it, and copying is barred because the hook would still point to the
// original.
struct LoggedTexts
{
    LoggedTexts()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { lines << What; };
    }
    ~LoggedTexts() { GlobalLog().OnRawLog = nullptr; }
    LoggedTexts(const LoggedTexts &) = delete;
    LoggedTexts &operator=(const LoggedTexts &) = delete;
    QStringList lines;
};

// Messages as a database load gives them, prepared as after that load.
void loadPrepared(TWMessages &t, const QList<std::array<QString, 3>> &messages)
{
    for (const auto &[id, text, data] : messages) {
        auto item = std::make_unique<TWMessageData>();
        item->I001_ID = id;
        item->I002_msg = text;
        item->I003_data = data;
        t.WmsLst().AddID(id, std::move(item));
    }
    // The context texts are global, so this load is kept from changing them; InitDataAfter then
    // expands the references in the stored messages.
    t.WMessageOptions = wmoSkipInitCTXTOnReload;
    t.InitDataAfter(idaAfterReLoad, {});
}

// Level k refers to level k + 1 ten times; the last level is "x".
QList<std::array<QString, 3>> fanOut(int levels, QStringView open, QStringView close, bool inData)
{
    QList<std::array<QString, 3>> messages;
    for (int k = 0; k < levels; ++k) {
        const QString id = u"L"_s + QString::number(k);
        // Fully expanded, L0 would hold 10 to the power of levels - 1 characters: 10,000,000 for 8
        // levels and 100,000,000 for 9.
        QString text = k + 1 == levels
                           ? u"x"_s
                           : (open.toString() + u"L"_s + QString::number(k + 1) + close.toString())
                                 .repeated(10);
        messages.append(inData ? std::array{id, QString(), text} : std::array{id, text, QString()});
    }
    return messages;
}

} // namespace

// References that refer back to themselves or fan out end, with the reference left as written
// where they were cut and the log naming the message; the rest of the text is expanded.
TEST(WMessages, RunawayReferencesAreCut)
{
    struct Case
    {
        const char *name;
        QList<std::array<QString, 3>> messages;
        const char16_t *joinId;   // joined after the load when set
        const char16_t *expected; // the joined text, else the prepared L0/A text, contains this
        const char16_t *logged;
    };
    // One self-reference makes an endless chain; three or four of them also multiply at each step,
    // as in 4, 16, 64. In the trees no message refers to itself, and for "~" the log names the one
    // whose full text would reach 1,000,000 characters: L1 of 8 levels, L2 of 9.
    const Case cases[] = {
        {"self by #", {{u"A"_s, u"%#A%"_s, {}}}, u"A", u"%#A%", u"deep error A"},
        {"self by # four times",
         {{u"A"_s, u"%#A%%#A%%#A%%#A%"_s, {}}},
         nullptr,
         u"%#A%%#A%%#A%%#A%",
         u"deep error A"},
        {"self by ~ three times",
         {{u"A"_s, {}, u"~A~~A~~A~"_s}},
         nullptr,
         u"~A~~A~~A~",
         u"deep error A"},
        {"tree by ~, 8 levels", fanOut(8, u"~", u"~", true), nullptr, u"~L1~", u"text limit L1"},
        {"tree by ~, 9 levels", fanOut(9, u"~", u"~", true), nullptr, u"~L1~", u"text limit L2"},
        {"tree by #, 8 levels", fanOut(8, u"%#", u"%", false), u"L0", u"%#L", u"text limit L"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoggedTexts log;
        TWMessages t(nullptr, false);
        loadPrepared(t, c.messages);
        // Without a join the result may sit in the text or in the data of the first message, so
        // both are checked.
        const QString text = c.joinId
                                 ? t.XGetMsg3(QStringView(c.joinId), {}, false)
                                 : t.XGetLabel1(c.messages[0][0]) + t.XGetData(c.messages[0][0]);
        EXPECT_TRUE(text.contains(QStringView(c.expected))) << text.left(200).toStdString();
        // The bound is 64 * 2^20 = 67,108,864 characters, less than the full 9-level tree would
        // need.
        EXPECT_LT(text.size(), qsizetype(64) << 20);
        EXPECT_TRUE(log.lines.join(u'\n').contains(QStringView(c.logged)))
            << log.lines.join(u'\n').toStdString();
    }
}

// A cut never stops the references that can be followed.
TEST(WMessages, CutReferencesLeaveTheOthersExpanded)
{
    TWMessages t(nullptr, false);
    loadPrepared(t, {{u"A"_s, u"a%#A%-%#B%"_s, {}},
                     {u"B"_s, u"b"_s, {}},
                     {u"C"_s, {}, u"c~C~~D~"_s},
                     {u"D"_s, {}, u"d"_s}});
    EXPECT_EQ(t.XGetLabel1(u"A"), u"a%#A%-b"_s);
    EXPECT_EQ(t.XGetMsg3(u"A", {}, false), u"a%#A%-b"_s);
    EXPECT_EQ(t.XGetData(u"C"), u"c~C~d"_s);
    // The join's own cycle: two variables naming each other.
    t.SetFVar(u"P", u"p%#F_Q%"_s);
    t.SetFVar(u"Q", u"q%#F_P%"_s);
    // F_P gives p, F_Q gives q, and the way back to F_P is cut and left as written.
    EXPECT_EQ(t.XGetMsg3(u"F_P", {}, false), u"pq%#F_P%"_s);
}

// A reload text whose list holds a NUL after its escape ends, with the table loaded.
TEST(WMessages, ReloadTextWithNulEnds)
{
    TWMessages t(nullptr, false);
    t.SetReloadData(u"OK#ID#$00"_s);
    // The last field decodes to a lone NUL, which makes no item; the table still counts as loaded.
    EXPECT_TRUE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 0);
}
