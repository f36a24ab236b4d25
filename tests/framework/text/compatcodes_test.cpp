/*
 * Feeds comma-separated code lists to SetCompatibilityCodes and checks which switches, names and
 * lists the query functions then report. The codes are state shared by the whole program: mode 0
 * sets the local list, while modes 1 and 2 apply a server's changes to it. CompatSwitch,
 * ActiveCompatCodes and BaseCompatCodes read the outcome. The order of calls therefore matters,
 * and a fixture keeps one test's codes out of the next.
 */
#include "framework/text/compatcodes.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

class CompatCodes : public ::testing::Test
{
protected:
    // LocalListIgnoresBlanksAndCase expects no codes at its start, so codes set by an earlier test
    // must not survive it.
    const ScopedRestore m_clearCodes{ClearCompatibilityCodes};
};

} // namespace

TEST_F(CompatCodes, LocalListIgnoresBlanksAndCase)
{
    EXPECT_FALSE(CompatCodesApplied());
    // Blanks and empty entries are dropped, but the list keeps its letter case: BaseCompatCodes
    // gives "2D,3m", while lookups ignore case.
    SetCompatibilityCodes(u" 2D , 3m ,,", 0);
    EXPECT_TRUE(CompatCodesApplied());
    EXPECT_TRUE(CompatSwitch(cc_2d));
    EXPECT_TRUE(CompatSwitch(cc_3m));
    EXPECT_FALSE(CompatSwitch(cc_3));
    EXPECT_TRUE(IsCompatCode(u"2d"));
    EXPECT_TRUE(IsCompatCode(u" 3M "));
    // Codes match whole: "2" is just the start of "2d".
    EXPECT_FALSE(IsCompatCode(u"2"));
    EXPECT_EQ(BaseCompatCodes(), u"2D,3m"_s);
}

TEST_F(CompatCodes, ServerListChangesTheLocalOne)
{
    struct Case
    {
        QString local, server;
        int mode;
        QString active;
    };
    // "-" removes a code, "+" appends it and "*" toggles it: "*2d" takes 2d out of "2d,3m" but
    // adds it to "3m".
    const Case cases[] = {
        {u"2d,3m"_s, u"-3m,+2e"_s, 1, u"2d,2e"_s},
        {u"2d,3m"_s, u"*2d"_s, 1, u"3m"_s},
        {u"3m"_s, u"*2d"_s, 1, u"3m,2d"_s},
        {u"3m"_s, u" + 2e , zz9"_s, 1, u"3m,2e,zz9"_s},
        {u"3m"_s, u"-3m"_s, 2, u""_s},
    };
    for (const Case &c : cases) {
        SetCompatibilityCodes(c.local, 0);
        SetCompatibilityCodes(c.server, c.mode);
        EXPECT_EQ(ActiveCompatCodes(), c.active) << c.server.toStdString();
        // The server's changes touch the active list; the local list must stay as it was set, or
        // mode 1 would have nothing to start from.
        EXPECT_EQ(BaseCompatCodes(), c.local) << c.server.toStdString();
        for (const QString &code : c.active.split(u',', Qt::SkipEmptyParts)) {
            TCompatCode cc;
            ASSERT_TRUE(CompatCodeByName(code, cc)) << code.toStdString();
            EXPECT_TRUE(CompatSwitch(cc)) << code.toStdString();
        }
    }
    // Mode 1 starts again from the local list; mode 2 goes on from the active one.
    SetCompatibilityCodes(u"2d", 0);
    SetCompatibilityCodes(u"+2e", 1);
    // Drops the 2e of the call before: "2d" plus 3m gives "2d,3m".
    SetCompatibilityCodes(u"+3m", 1);
    EXPECT_EQ(ActiveCompatCodes(), u"2d,3m"_s);
    SetCompatibilityCodes(u"+2e", 2);
    EXPECT_EQ(ActiveCompatCodes(), u"2d,3m,2e"_s);
    EXPECT_FALSE(CompatSwitch(cc_2g));
}

TEST_F(CompatCodes, SpecialSwitches)
{
    struct Case
    {
        QString codes;
        bool corx;
    };
    // corb cancels corx and does nothing alone; the cc_corb switch reports the same as CompatCorX.
    const Case cases[] = {
        {u"corx"_s, true}, {u"corx,corb"_s, false}, {u"corb"_s, false}, {u""_s, false}};
    for (const Case &c : cases) {
        SetCompatibilityCodes(c.codes, 0);
        EXPECT_EQ(CompatCorX(), c.corx) << c.codes.toStdString();
        EXPECT_EQ(CompatSwitch(cc_corb), c.corx) << c.codes.toStdString();
    }
    SetCompatibilityCodes(u"c2", 0);
    EXPECT_TRUE(CompatC2HidesStopButton());
    EXPECT_TRUE(CompatC2MaxChangeClearsStop());
    SetCompatibilityCodes(u"-c2", 2);
    EXPECT_FALSE(CompatC2HidesStopButton());
    EXPECT_FALSE(CompatC2MaxChangeClearsStop());
}

// Each code turns on its own switch and no other; unknown codes change nothing.
TEST_F(CompatCodes, EveryCodeHasItsOwnSwitch)
{
    // Without consent z2 would stay off and the loop would fail at that code.
    SetCompatZ2Allowed(true);
    std::set<QString> names;
    for (int c = 0; c < ccCodeCount; ++c) {
        const QString name = CompatCodeName(TCompatCode(c)).toString();
        EXPECT_TRUE(names.insert(name).second) << name.toStdString();
        TCompatCode back;
        // ASSERT, since back has no value to compare when the lookup fails.
        ASSERT_TRUE(CompatCodeByName(name.toUpper(), back));
        EXPECT_EQ(back, c);
        SetCompatibilityCodes(name + u",unknown,zz99"_s, 0);
        for (int other = 0; other < ccCodeCount; ++other) {
            // corx turns on its own switch and cc_corb, while corb alone turns on none, not even
            // its own.
            const bool expected =
                (other == c || (c == cc_corx && other == cc_corb)) && c != cc_corb;
            ASSERT_EQ(CompatSwitch(TCompatCode(other)), expected)
                << "code " << name.toStdString() << " switch "
                << CompatCodeName(TCompatCode(other)).toString().toStdString();
        }
    }
    EXPECT_EQ(CompatCodeName(cc_1), u"1");
    EXPECT_EQ(CompatCodeName(cc_cm9), u"cm9");
    TCompatCode cc;
    EXPECT_FALSE(CompatCodeByName(u"zz99", cc));
}

// "z2" sets the machine's clock from the server's time: only with local consent, whichever
// list names it.
TEST_F(CompatCodes, ClockCodeNeedsLocalConsent)
{
    struct Case
    {
        QString local, server;
        bool allowed, z2;
    };
    const Case cases[] = {
        {u"z2"_s, u""_s, false, false},    {u"2d"_s, u"+z2"_s, false, false},
        {u"2d"_s, u"*z2"_s, false, false}, {u"z2"_s, u""_s, true, true},
        {u"2d"_s, u"+z2"_s, true, true},   {u"z2"_s, u"-z2"_s, true, false},
    };
    for (const Case &c : cases) {
        SetCompatZ2Allowed(c.allowed);
        SetCompatibilityCodes(c.local, 0);
        // Rows without a server list test the local list alone.
        if (!c.server.isEmpty())
            SetCompatibilityCodes(c.server, 1);
        EXPECT_EQ(CompatSwitch(cc_z2), c.z2) << c.local.toStdString() << c.server.toStdString();
        EXPECT_EQ(IsCompatCode(u" Z2 "), c.z2) << c.local.toStdString() << c.server.toStdString();
        // The other codes are not held back.
        EXPECT_EQ(CompatSwitch(cc_2d), c.local == u"2d"_s);
    }
    // Consent given later takes effect at once, and taken back turns the switch off.
    SetCompatZ2Allowed(false);
    // The refused code stays in the list, so the consent calls below switch it without the list
    // being set again.
    SetCompatibilityCodes(u"z2", 0);
    EXPECT_FALSE(CompatSwitch(cc_z2));
    SetCompatZ2Allowed(true);
    EXPECT_TRUE(CompatSwitch(cc_z2));
    SetCompatZ2Allowed(false);
    EXPECT_FALSE(CompatSwitch(cc_z2));
}
