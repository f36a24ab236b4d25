/*
 * Pins down how a unit identifier text is split into kind, sub part, extra, node and holder, and
 * what is then derived from it: yes/no answers, display texts, a sort key and membership in a
 * range list. Most tests walk a table of cases, building one TFIDUBase per row through fiduOf and
 * comparing its getters with the row, while SCOPED_TRACE names the row that failed. Free functions
 * that take the raw text are checked beside the object. Tests that read display texts first set up
 * the shared context texts and reset them when they end.
 */
#include "kelvo/tables/fidubase.h"

#include "kelvo/tables/wmsgcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The context texts at their built-in defaults for the test's life.
struct FIDUDefaultTexts
{
    // The context texts are shared by the whole process, so an instance has to live as long as the
    // test reads them. The destructor also undoes a later InitCTXT made in the same scope, which
    // keeps replaced texts out of the next test.
    FIDUDefaultTexts() { InitCTXT({}, {}); }
    ~FIDUDefaultTexts() { ResetCtxtTexts(); }
};

// Every call parses into a new object, so no earlier identifier, database name or event handler
// can influence the result.
TFIDUBase fiduOf(const QString &text)
{
    TFIDUBase fidu;
    fidu.SetFIDU(text);
    return fidu;
}

} // namespace

TEST(FIDUBase, ParsesKindSubPartAndPieces)
{
    // The holder is expected only with the HOLD sub part: "$7.HOLD" gives "7", while "$7.OTHER"
    // leaves both the holder and the sub part unset.
    struct Case
    {
        QString text;
        TFIDUType type;
        TFIDUSubType sub;
        TFIDUExtraType extra;
        QString letter;
        QString mainId;
        QString node;
        QString holder;
    };
    // The numeric limit is 2^55 - 1: 36028797018963967 is still a table and the next number is an
    // error. ".PART" is cut from the main id, but ".HOLD" and an unknown ending stay in it for
    // SYS$ units. An unknown ending makes a plain number an error, yet a SYS$ unit accepts it. The
    // AUTO extra is reported even when the kind itself is an error, as in "12$$$$AUTO".
    const Case cases[] = {
        {u""_s, ftClosed, fstNone, fetNone, u"-"_s, u""_s, u""_s, u""_s},
        {u"12"_s, ftTable, fstNone, fetNone, u"S"_s, u"12"_s, u""_s, u""_s},
        {u"12.PART"_s, ftTable, fstPart, fetNone, u"S"_s, u"12"_s, u""_s, u""_s},
        {u"12.HOLD"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"12.X"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"z15"_s, ftAccount, fstNone, fetNone, u"Z"_s, u"Z15"_s, u""_s, u""_s},
        {u"Z15.PART"_s, ftAccount, fstPart, fetNone, u"Z"_s, u"Z15"_s, u""_s, u""_s},
        {u"Z15.part.more"_s, ftAccount, fstPart, fetNone, u"Z"_s, u"Z15"_s, u""_s, u""_s},
        {u"Z1A"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"Z"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"P7"_s, ftRoom, fstNone, fetNone, u"P"_s, u"P7"_s, u""_s, u""_s},
        {u"-5"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"36028797018963967"_s, ftTable, fstNone, fetNone, u"S"_s, u"36028797018963967"_s, u""_s,
         u""_s},
        {u"36028797018963968"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"SYS$DIRECT$POS_1"_s, ftDirect, fstNone, fetNone, u""_s, u"SYS$DIRECT$POS_1"_s,
         u"POS_1"_s, u""_s},
        {u"SYS$ADDSTORE$N1.PART"_s, ftAddStore, fstPart, fetNone, u"A"_s, u"SYS$ADDSTORE$N1"_s,
         u"N1"_s, u""_s},
        {u"SYS$REFUND$N1$$auto"_s, ftRefund, fstNone, fetAuto, u"R"_s, u"SYS$REFUND$N1$$AUTO"_s,
         u"N1"_s, u""_s},
        {u"SYS$REFUND2$POS1$7.HOLD"_s, ftRefund2, fstHold, fetNone, u"R2"_s,
         u"SYS$REFUND2$POS1$7.HOLD"_s, u"POS1"_s, u"7"_s},
        {u"SYS$DIRECT$N1$7.OTHER"_s, ftDirect, fstNone, fetNone, u""_s, u"SYS$DIRECT$N1$7.OTHER"_s,
         u"N1"_s, u""_s},
        {u"SYS$REFUNDX$POS1"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"SYS"_s, ftError, fstNone, fetNone, u"E"_s, u""_s, u""_s, u""_s},
        {u"12$$$$AUTO"_s, ftError, fstNone, fetAuto, u"E"_s, u""_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TFIDUBase f = fiduOf(c.text);
        // The upper-cased text is kept for rejected identifiers too, so "12.X" reads back
        // unchanged although its main id is empty.
        EXPECT_EQ(f.FIDU(), c.text.toUpper());
        EXPECT_EQ(f.FIDUType(), c.type);
        EXPECT_EQ(f.FIDUSubType(), c.sub);
        EXPECT_EQ(f.FIDUExtraType(), c.extra);
        EXPECT_EQ(f.GetTypeStr(), c.letter);
        EXPECT_EQ(f.FIDUMainID(), c.mainId);
        EXPECT_EQ(f.NodeID(), c.node);
        EXPECT_EQ(f.HoldOperator(), c.holder);
        // The free functions get the text as written, so "z15" also shows that they fold case the
        // way the object does.
        EXPECT_EQ(FIDUTypeStrOf(c.text), c.letter);
        EXPECT_EQ(FIDUMainIDOf(c.text), c.mainId);
    }
}

TEST(FIDUBase, KindQuestions)
{
    struct Case
    {
        QString text;
        // These nine flags are filled by position, so a new one must be added at the same place in
        // each row; a swapped pair would still compile.
        bool validOpen, spz, spzOrDirect, forPay, sys, refund, directOrRefund, part, hold;
        // Both the node and the sub part are gone here: "12.PART" gives "12" and
        // "SYS$REFUND2$N1$4.HOLD" gives "SYS$REFUND2". Closed and bad units give an empty text.
        QString noNode;
        QString par101;
        QString display;
    };
    const Case cases[] = {
        {u""_s, false, false, false, false, false, false, false, false, false, u""_s, u"X"_s,
         u""_s},
        {u"12.PART"_s, true, true, true, true, false, false, false, true, false, u"12"_s, u"S"_s,
         u"12.PART"_s},
        {u"P3"_s, true, true, true, true, false, false, false, false, false, u"P3"_s, u"P"_s,
         u"P3"_s},
        {u"SYS$DIRECT$N1"_s, true, false, true, true, true, false, true, false, false,
         u"SYS$DIRECT"_s, u"X"_s, u"Direct"_s},
        {u"SYS$ADDSTORE$N1"_s, true, false, false, false, true, false, false, false, false,
         u"SYS$ADDSTORE"_s, u"X"_s, u"AddStore"_s},
        {u"SYS$REFUND$N1"_s, true, false, false, true, true, true, true, false, false,
         u"SYS$REFUND"_s, u"X"_s, u"Refund"_s},
        {u"SYS$REFUND2$N1$4.HOLD"_s, true, false, false, true, true, true, true, false, true,
         u"SYS$REFUND2"_s, u"X"_s, u"Refund2"_s},
        {u"Q1"_s, false, false, false, false, false, false, false, false, false, u""_s, u"X"_s,
         u"Q1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TFIDUBase f = fiduOf(c.text);
        EXPECT_EQ(f.ValidOpen(), c.validOpen);
        // The empty text is the one row where this differs from ValidOpen: a closed unit passes,
        // but the bad "Q1" still fails.
        EXPECT_EQ(f.ValidOpenClosed(), c.validOpen || c.text.isEmpty());
        EXPECT_EQ(f.ClosedOrBad(), !c.validOpen);
        EXPECT_EQ(f.IsThisTypSPZ(), c.spz);
        EXPECT_EQ(f.IsThisTypSPZorDirect(), c.spzOrDirect);
        EXPECT_EQ(f.IsThisTypOpenAccForPay(), c.forPay);
        EXPECT_EQ(f.IsSYS(), c.sys);
        EXPECT_EQ(FIDUIsSYS(c.text), c.sys);
        EXPECT_EQ(f.IsRefundType(), c.refund);
        EXPECT_EQ(f.IsDirectOrRefundType(), c.directOrRefund);
        EXPECT_EQ(f.IsPart(), c.part);
        EXPECT_EQ(f.IsHold(), c.hold);
        EXPECT_EQ(f.FIDUNoNode(), c.noNode);
        EXPECT_EQ(f.GetTypeForPar101_4Str(), c.par101);
        EXPECT_EQ(f.GetUnitIDDsp(), c.display);
    }
    // ValidEx needs the unit's bit in both masks. A matching kind with the wrong sub part fails,
    // and so does a wrong kind with every sub part allowed.
    const TFIDUBase part = fiduOf(u"Z2.PART"_s);
    EXPECT_TRUE(part.ValidEx(FIDUTypeBit(ftAccount), FIDUSubTypeBit(fstPart)));
    EXPECT_FALSE(part.ValidEx(FIDUTypeBit(ftAccount), FIDUSubTypeBit(fstNone)));
    EXPECT_FALSE(part.ValidEx(FIDUTypeBit(ftTable), kAllFIDUSubTypes));
}

TEST(FIDUBase, TextsFromContextTexts)
{
    FIDUDefaultTexts texts;
    struct Case
    {
        QString text;
        QString forStat; // GetText (false, true, true)
        QString incSub;  // GetTextIncSub (false)
        QString incSubAndId;
    };
    // The statistics text names the node ("Přímý prodej POS_2") and the second column leaves it
    // out. A numeric holder is joined as "HOLD-7", a blank one shows just "HOLD". The brackets
    // hold the main id, so they stay empty for closed and bad units, and the error text ends with
    // a blank that belongs to the expected value.
    const Case cases[] = {
        {u""_s, u""_s, u""_s, u"[] "_s},
        {u"12"_s, u"Stůl č. 12"_s, u"Stůl č. 12"_s, u"[12] Stůl č. 12"_s},
        {u"12.PART"_s, u"Stůl č. 12 rozúčtování"_s, u"Stůl č. 12 rozúčtování"_s,
         u"[12] Stůl č. 12 rozúčtování"_s},
        {u"P4"_s, u"Pokoj č. P4"_s, u"Pokoj č. P4"_s, u"[P4] Pokoj č. P4"_s},
        {u"Z9"_s, u"Zákazník č. Z9"_s, u"Zákazník č. Z9"_s, u"[Z9] Zákazník č. Z9"_s},
        {u"SYS$DIRECT$POS_2"_s, u"Přímý prodej POS_2"_s, u"Přímý prodej"_s,
         u"[SYS$DIRECT$POS_2] Přímý prodej"_s},
        {u"SYS$ADDSTORE"_s, u"Skladový pohyb"_s, u"Skladový pohyb"_s,
         u"[SYS$ADDSTORE] Skladový pohyb"_s},
        {u"SYS$REFUND$N1"_s, u"Refundace N1"_s, u"Refundace"_s, u"[SYS$REFUND$N1] Refundace"_s},
        {u"SYS$REFUND2$POS1$7.HOLD"_s, u"Reklamace HOLD-7 POS1"_s, u"Reklamace HOLD-7"_s,
         u"[SYS$REFUND2$POS1$7.HOLD] Reklamace HOLD-7"_s},
        {u"SYS$DIRECT$N1$ .HOLD"_s, u"Přímý prodej HOLD N1"_s, u"Přímý prodej HOLD"_s,
         u"[SYS$DIRECT$N1$ .HOLD] Přímý prodej HOLD"_s},
        {u"X1"_s, u"chybný účet "_s, u"chybný účet "_s, u"[] chybný účet "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TFIDUBase f = fiduOf(c.text);
        EXPECT_EQ(f.GetTextForStat(), c.forStat);
        EXPECT_EQ(f.GetTextIncSub(false), c.incSub);
        EXPECT_EQ(f.GetTextIncSubAndID(false), c.incSubAndId);
    }
    EXPECT_EQ(fiduOf(u"SYS$REFUND2$POS1$7.HOLD"_s).GetSubText(false), u"HOLD-7"_s);
    // With true the text starts with a blank, ready to be appended to the unit's name.
    EXPECT_EQ(fiduOf(u"12.PART"_s).GetSubText(true), u" rozúčtování"_s);
}

TEST(FIDUBase, TagsAndDatabaseName)
{
    FIDUDefaultTexts texts;
    // This second call replaces the defaults with a lookup that gets the id and the default text.
    // It changes a single text, adding tags to it, so the checks below can tell kept tags from
    // stripped ones.
    InitCTXT([](const QString &id,
                const QString &def) { return id == u"ctxtUnitTypeS" ? u"<b>Stůl</b>"_s : def; },
             {});
    TFIDUBase f = fiduOf(u"5.PART"_s);
    // The first argument keeps the tags. With the other two false, both "č." and the text of the
    // part are left out.
    EXPECT_EQ(f.GetText(true, false, false), u"<b>Stůl</b> 5"_s);
    EXPECT_EQ(f.GetText(false, false, false), u"Stůl 5"_s);
    // Without a database name the unit's own text is used, and its tags are stripped even though
    // the argument is true.
    EXPECT_EQ(f.GetUnitDBName(true), u"Stůl 5"_s);

    f.SetFIDUDBName(u"<i>Terasa</i>"_s);
    // A database name, unlike the fallback text, keeps its tags when the argument is true.
    EXPECT_EQ(f.GetUnitDBName(true), u"<i>Terasa</i>"_s);
    EXPECT_EQ(f.GetUnitDBName(false), u"Terasa"_s);
    EXPECT_EQ(f.GetUnitDBNameIncSub(false, true, true), u"Terasa rozúčtování"_s);
    EXPECT_EQ(f.GetUnitDBNameIncSub(false, false, false), u"Terasa"_s);

    // A new identifier drops the name; the same one does not parse again.
    f.SetFIDU(u"5.PART"_s);
    EXPECT_EQ(f.FIDUDBName(), u"<i>Terasa</i>"_s);
    f.SetFIDU(u"6"_s);
    EXPECT_TRUE(f.FIDUDBName().isEmpty());
    EXPECT_EQ(f.GetUnitDBNameIncSub(false, true, true), u"Stůl 6"_s);
}

TEST(FIDUBase, EventsFireOnEverySetAndClearSumaCloses)
{
    TFIDUBase f;
    QStringList seen;
    // The text records both the new value and FIDU() at that moment, which proves that the old
    // identifier is still readable before the change and the new one after it.
    f.OnSetFIDUBefore = [&](TFIDUBase *s, const QString &v) {
        seen << u"before:"_s + v + u':' + s->FIDU();
    };
    f.OnSetFIDUAfter = [&](TFIDUBase *s, const QString &v) {
        seen << u"after:"_s + v + u':' + s->FIDU();
    };
    f.SetFIDU(u"P1"_s);
    // Setting the same identifier again must still raise both events, so handlers cannot take a
    // call as a sign of change.
    f.SetFIDU(u"P1"_s);
    EXPECT_EQ(seen, (QStringList{u"before:P1:"_s, u"after:P1:P1"_s, u"before:P1:P1"_s,
                                 u"after:P1:P1"_s}));
    f.ClearSuma();
    EXPECT_TRUE(f.Closed());
    EXPECT_TRUE(f.FIDU().isEmpty());
    // A cleared unit has to sort like one that was set to the empty text, with no leftover from
    // P1.
    EXPECT_EQ(f.GetSortQW(), FIDUSortKeyOf(QString()));
}

TEST(FIDUBase, SortKeyBytes)
{
    // The key is six bytes, from the highest: kind, sub part, extra, node type, node number,
    // holding operator. "SYS$DIRECT$POS_3$7.HOLD" gives 0B, 02, 00, 00, 03, 07. The number of a
    // table, room or account is not part of it, so units of one kind and part share a key.
    struct Case
    {
        QString text;
        uint64_t key;
    };
    // Node bytes: ctUndefined 30 for units without a node, ctClient 0, ctOrderman 1.
    const Case cases[] = {
        {u"12"_s, 0x00'00'00'1E'00'00ull},
        {u"12.PART"_s, 0x00'01'00'1E'00'00ull},
        {u"P3"_s, 0x01'00'00'1E'00'00ull},
        {u"Z3"_s, 0x02'00'00'1E'00'00ull},
        {u"SYS$DIRECT$POS_3"_s, 0x0B'00'00'00'03'00ull},
        {u"SYS$REFUND$PNA_2$$AUTO"_s, 0x0C'00'01'01'02'00ull},
        {u"SYS$REFUND2$SHED"_s, 0x0D'00'00'0D'00'00ull},
        {u"SYS$ADDSTORE$SERVER"_s, 0x15'00'00'0B'00'00ull},
        {u"SYS$DIRECT$POS_3$7.HOLD"_s, 0x0B'02'00'00'03'07ull},
        // The holding operator stays in its own byte, whatever its size or sign.
        {u"SYS$DIRECT$POS_3$300.HOLD"_s, 0x0B'02'00'00'03'2Cull},
        {u"SYS$DIRECT$POS_3$-1.HOLD"_s, 0x0B'02'00'00'03'FFull},
        {u"SYS$DIRECT$POS_3$x.HOLD"_s, 0x0B'02'00'00'03'00ull},
        {u""_s, 0x1F'00'00'1E'00'00ull},
        {u"Q"_s, 0x20'00'00'1E'00'00ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FIDUSortKeyOf(c.text), c.key);
    }
    // The kind sits in the highest byte, so it decides before anything else: 99 comes before P1
    // although its number is larger.
    EXPECT_LT(FIDUSortKeyOf(u"99"_s), FIDUSortKeyOf(u"P1"_s));
    EXPECT_LT(FIDUSortKeyOf(u"P99"_s), FIDUSortKeyOf(u"SYS$DIRECT$POS_1"_s));
}

TEST(FIDUBase, UnitRangeLists)
{
    // badResult is the answer wanted for a closed unit, which "S" alone would not admit. A bad
    // unit is refused even by a blank list when it is false. For valid units a blank list admits
    // everything, letters match in either case, "!" excludes a kind, and "S" does not cover SYS$
    // units.
    struct Case
    {
        QString unit;
        QString list;
        bool badResult;
        bool expected;
    };
    const Case cases[] = {
        {u"12"_s, u""_s, false, true},
        {u"12"_s, u"  "_s, false, true},
        {u"12"_s, u"S"_s, false, true},
        {u"12.PART"_s, u"s"_s, false, true},
        {u"P4"_s, u"S"_s, false, false},
        {u"P4"_s, u"S,P"_s, false, true},
        {u"12"_s, u"10-20"_s, false, true},
        {u"21"_s, u"10-20"_s, false, false},
        {u"12"_s, u"12"_s, false, true},
        {u"SYS$DIRECT$N1"_s, u"SYS"_s, false, true},
        {u"SYS$DIRECT$N1"_s, u"S"_s, false, false},
        {u"12"_s, u"SYS"_s, false, false},
        {u"SYS$ADDSTORE$N1"_s, u"A"_s, false, true},
        {u"SYS$ADDSTORE$N1"_s, u"!A"_s, false, false},
        {u"Z5"_s, u"!S"_s, false, true},
        {u""_s, u"S"_s, false, false},
        {u""_s, u"S"_s, true, true},
        {u"X1"_s, u""_s, false, false},
        {u"X1"_s, u"E"_s, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.unit + u" in "_s + c.list).toStdString());
        EXPECT_EQ(fiduOf(c.unit).CheckIsInRangeList(c.list, c.badResult), c.expected);
    }
}
