/*
 * Checks the text side of node paths, with no XML document involved: building a path from names
 * and filters, cutting a step into its pieces, and taking the last node name. The separators are
 * process-wide settings, so the last test restores them.
 */
#include "framework/formats/nodepathtext.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(NodePathText, MakeNodePath)
{
    // Arguments come in threes of element, attribute and value; the empty second element name is
    // skipped and leaves no doubled separator.
    EXPECT_EQ(MakeNodePath(u"clients", {}, {}, u"client", u"node", u"N1"),
              u"clients\\client|node=\"N1\""_s);
    EXPECT_EQ(MakeNodePath(u"r", u"a", u"x&y", u"c", {}, {}, u"g", u"b", u"2"),
              u"r|a=\"x&#38;y\"\\c\\g|b=\"2\""_s);
    EXPECT_EQ(MakeNodePath(u"root"), u"root"_s);
}

TEST(NodePathText, PiecesOfAStep)
{
    const QString step = u"rec|id=\"1\"|text|@|3"_s;
    EXPECT_EQ(NodePathPiece1(step), u"rec"_s);
    EXPECT_EQ(NodePathPiece2(step), u"id=\"1\""_s);
    EXPECT_EQ(NodePathPiece3(step), u"text"_s);
    EXPECT_EQ(NodePathPiece4(step), u"@"_s);
    EXPECT_EQ(NodePathFilterPiece(step, 6), QString());
    EXPECT_EQ(NodePathPiece5Int(step), 3);
    // A missing or unreadable ordinal counts as 1, the first match.
    EXPECT_EQ(NodePathPiece5Int(u"rec"), 1);
    EXPECT_EQ(NodePathPiece5Int(u"rec||||x"), 1);
}

TEST(NodePathText, LastNodeNameAndRecordNames)
{
    EXPECT_EQ(LastNodeName(u"a\\b|x=\"1\"\\c|y=\"2\""), u"c"_s);
    EXPECT_EQ(LastNodeName(u"a|k"), u"a"_s);
    // Nothing follows the last separator, so the name is empty, not a.
    EXPECT_EQ(LastNodeName(u"a\\"), QString());

    for (const QString &nav : {u"*"_s, u"*-"_s, u"+"_s, u"-"_s, u".."_s, u"."_s})
        EXPECT_EQ(NormalizeRecordName(nav), u"record"_s) << nav.toStdString();
    EXPECT_EQ(NormalizeRecordName(u"item"), u"item"_s);
    // An attribute step is no navigation sign and stays as it is.
    EXPECT_EQ(NormalizeRecordName(u"^id"), u"^id"_s);
}

TEST(NodePathText, FollowsTheProcessWideSeparators)
{
    const ScopedRestore keep([node = NodePathSeparator, param = NodePathParamSepar] {
        NodePathSeparator = node;
        NodePathParamSepar = param;
    });
    NodePathSeparator = u"/"_s;
    // A separator may be longer than one character.
    NodePathParamSepar = u"::"_s;
    EXPECT_EQ(MakeNodePath(u"r", {}, {}, u"c", u"a", u"1"), u"r/c::a=\"1\""_s);
    EXPECT_EQ(LastNodeName(u"r/c::a=\"1\""), u"c"_s);
}

} // namespace
