/*
 * Checks the table of client kinds and the rules built on it: resolving a node name to its row,
 * matching nodes against sets of kinds and against text lists, and filling version limits into the
 * rows. It also covers the letter for an item identifier and the sort byte for a client kind. The
 * definitions and the compatibility codes are process-wide state, so the tests that change them
 * reset them on leaving.
 */
#include "kelvo/server/clientdefs.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include "framework/text/compatcodes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ClientDefs, NodeNamesResolveToTheirRows)
{
    struct Case
    {
        QString node;
        TClientType type;
        int number;
    };
    // A numbered kind needs its prefix in the exact case, followed by nothing but digits. For POS_
    // the numbers 1 and 20 pass while 0 and 21 do not. A sign, a trailing blank or a missing
    // number makes the name undefined, and the number is then 0.
    const Case cases[] = {
        {u"POS_1"_s, ctClient, 1},         {u"POS_20"_s, ctClient, 20},
        {u"POS_0"_s, ctUndefined, 0},      {u"POS_21"_s, ctUndefined, 0},
        {u"POS_x"_s, ctUndefined, 0},      {u"POS_"_s, ctUndefined, 0},
        {u"pos_3"_s, ctUndefined, 0},      {u"PNA_7"_s, ctOrderman, 7},
        {u"TESSMAR"_s, ctTessmar, 0},      {u"tessmar"_s, ctUndefined, 0},
        {u"CONF"_s, ctConfig, 0},          {u"SERVER"_s, ctServer, 0},
        {u"SRVTSM"_s, ctServerTessmar, 0}, {u"SHED"_s, ctSheduler, 0},
        {u"UNICLI"_s, ctUniCli, 0},        {u""_s, ctUndefined, 0},
        {u"POS_+3"_s, ctUndefined, 0},     {u"POS_1 "_s, ctUndefined, 0},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that the number is written for unnumbered and undefined names too.
        int32_t number = -1;
        EXPECT_EQ(ClientTypeOfNode(c.node, number), c.type) << c.node.toStdString();
        EXPECT_EQ(number, c.number) << c.node.toStdString();
    }
    TClientDef def;
    ClientDefOfNode(u"PNA_2", def);
    EXPECT_EQ(def.Description, u"Klient Kelvo Order"_s);
    EXPECT_EQ(NodePrefixOrName(def), u"PNA_"_s);
    // An unknown name must overwrite the row left by PNA_2 with the entry for a wrong client, not
    // leave the old data in place.
    ClientDefOfNode(u"nothing", def);
    EXPECT_EQ(def.Description, u"Chybný klient"_s);
    EXPECT_EQ(def.MinServerVer, u"999.9.9.9"_s);
    EXPECT_EQ(NodePrefixOrName(ClientDefOfType(ctTessmar)), u"TESSMAR"_s);
    // The value 0x3f has the six lowest option bits set.
    EXPECT_EQ(ClientDefOfType(ctClient).Options, 0x3f);
    EXPECT_EQ(ClientDefOfType(ctConfig).Options, cdoNoDirectResetIfProcessing | cdoTestDBDate);
}

TEST(ClientDefs, NodeOfClientTypes)
{
    struct Case
    {
        QString node;
        TClientTypes types;
        bool bare, expected;
    };
    const TClientTypes order = ClientTypeBit(ctOrderman);
    // The flag admits a prefix without a number: PNA_ passes only with it. It does not loosen the
    // rest, as PNA without the underscore and POS_21 with its number out of range are still
    // refused.
    const Case cases[] = {
        {u"PNA"_s, order, true, false},
        {u"PNA_"_s, order, true, true},
        {u"PNA_"_s, order, false, false},
        {u"PNA_4"_s, order, false, true},
        {u"PNA_4"_s, ClientTypeBit(ctClient), false, false},
        {u"TESSMAR"_s, ClientTypeBit(ctTessmar) | order, false, true},
        {u"POS_21"_s, ClientTypeBit(ctClient), true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNodeOfClientTypes(c.node, c.types, c.bare), c.expected) << c.node.toStdString();
}

TEST(ClientDefs, NodeLists)
{
    const ScopedRestore clear(ClearCompatibilityCodes);
    struct Case
    {
        QString node, list;
        int options;
        bool zu, expected;
    };
    // An entry ending in an underscore covers its numbered nodes, while POS_2 covers that node
    // alone. A node given as * passes the list shown, and - passes an empty list but not POS_.
    // With the code zu, * in the list no longer admits SHED, which must then be listed by name,
    // and there the case does not matter.
    const Case cases[] = {
        {u""_s, u"POS_"_s, 0, false, true},
        {u""_s, u"POS_"_s, ninlRefuseEmptyNode, false, false},
        {u"POS_1"_s, u""_s, ninlEmptyListAdmitsAll, false, true},
        {u"POS_1"_s, u""_s, 0, false, false},
        {u"*"_s, u"TESSMAR"_s, 0, false, true},
        {u"-"_s, u""_s, 0, false, true},
        {u"-"_s, u"POS_"_s, 0, false, false},
        {u"SHED"_s, u"*"_s, 0, false, true},
        {u"SHED"_s, u"*"_s, 0, true, false},
        {u"SHED"_s, u"*,shed"_s, 0, true, true},
        {u" POS_3"_s, u"POS_,TESSMAR"_s, 0, false, false},
        {u"POS_3"_s, u"POS_,TESSMAR"_s, 0, false, true},
        {u"TESSMAR"_s, u"POS_,TESSMAR"_s, 0, false, true},
        {u"PNA_1"_s, u"POS_,TESSMAR"_s, 0, false, false},
        {u"POS_2"_s, u"POS_2"_s, 0, false, true},
        {u"POS_3"_s, u"POS_2"_s, 0, false, false},
        {u"pos_3"_s, u"pos_3"_s, 0, false, false},
        {u"unknown"_s, u"*"_s, 0, false, true},
        {u"unknown"_s, u"unknown"_s, 0, false, false},
    };
    for (const Case &c : cases) {
        // The codes are set anew in each round, so zu from one row cannot reach the next.
        SetCompatibilityCodes(c.zu ? u"zu" : u"", 0);
        EXPECT_EQ(IsNodeInNodeList(c.node, c.list, c.options), c.expected)
            << c.node.toStdString() << " in " << c.list.toStdString() << " zu " << c.zu;
    }
}

TEST(ClientDefs, VersionPlaceholders)
{
    const ScopedRestore reset(ResetClientDefs);
    struct Case
    {
        QString version, full, three;
    };
    const Case cases[] = {
        {u"1.5.12.340"_s, u"1.5.12.340"_s, u"1.5.12.0"_s},
        {u"2.0"_s, u"2.0"_s, u"2.0.0"_s},
    };
    for (const Case &c : cases) {
        // Resolving fills the rows in place, so each round has to begin with fresh ones.
        ResetClientDefs();
        ResolveClientDefVersions(c.version);
        EXPECT_EQ(ClientDefOfType(ctClient).MinClientVer, c.full);
        EXPECT_EQ(ClientDefOfType(ctServer).MinServerVer, c.full);
        EXPECT_EQ(ClientDefOfType(ctConfig).MinClientVer, c.three);
        EXPECT_EQ(ClientDefOfType(ctConfig).MinServerVer, c.three);
        // These two limits are fixed in their rows and must stay the same whatever version is
        // resolved.
        EXPECT_EQ(ClientDefOfType(ctTessmar).MinClientVer, u"1.2.1.0"_s);
        EXPECT_EQ(ClientDefOfType(ctUniCli).MinServerVer, u"3.1.0.2"_s);
    }
}

TEST(ClientDefs, ItemKindLetters)
{
    struct Case
    {
        QString id;
        QString letter;
    };
    // A leading digit stands for P, and the letters D, G and V are returned in upper case. A
    // leading P or a blank is not accepted and gives an empty letter, as does an empty identifier.
    const Case cases[] = {
        {u"123"_s, u"P"_s}, {u"0A"_s, u"P"_s}, {u"D12"_s, u"D"_s}, {u"g1"_s, u"G"_s},
        {u"v"_s, u"V"_s},   {u"P12"_s, u""_s}, {u""_s, u""_s},     {u" 1"_s, u""_s},
    };
    for (const Case &c : cases) {
        // The old text makes sure that the function clears the letter when it finds none.
        QString letter = u"stale"_s;
        ItemKindLetter(c.id, letter);
        EXPECT_EQ(letter, c.letter) << c.id.toStdString();
    }
}

TEST(ClientDefs, SortBytesOfClientKinds)
{
    // The entries are in the order of the enum values, from ctUndefined to ctUniCli. A kind added
    // in that range needs its entry at the same position, or the loop compares shifted values and
    // runs past the array.
    const uint8_t expected[] = {30, 0, 1, 21, 22, 11, 12, 13, 23};
    for (int t = ctUndefined; t <= ctUniCli; ++t)
        EXPECT_EQ(ClientTypeSortByte(TClientType(t)), expected[t]) << t;
}
