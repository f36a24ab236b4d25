/*
 * Checks the message list on its own: the text form it saves and loads, its field setters,
 * copying, and sorting. Items are found by id without regard to case, and the tests change a list
 * through one method and read it back through another.
 */
#include "kelvo/tables/wmessagelist.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WMessageList, ItemsDataRoundTripsAwkwardIdsAndValues)
{
    TWMessageList list;
    auto *m = static_cast<TWMessageData *>(list.getItemIDCreate(u"a=b\rc"_s));
    // The id and the text hold separators of the text form ("=", "," and CR) and a literal $24,
    // which must not come back as a single "$".
    m->I002_msg = u"x,y\r\nz $24 \x01"_s;
    m->I004_msgtyp = u"T"_s;
    list.setI002(u"plain"_s, u"text"_s);
    const QString text = list.ItemsData();

    TWMessageList back;
    back.SetItemsData(text);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.getItemKey(0), u"a=b\rc"_s);
    EXPECT_EQ(back.getI002(u"A=B\rC"), m->I002_msg);
    EXPECT_EQ(static_cast<TWMessageData *>(back.getItem(0))->I004_msgtyp, u"T"_s);
    EXPECT_EQ(back.ItemsData(), text);
}

TEST(WMessageList, ItemsDataEdges)
{
    TWMessageList list;
    list.SetItemsData(u""_s);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ItemsData(), QString());
    list.SetItemsData(u"nodata\r\r"_s);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.getItemKey(0), QString());
}

TEST(WMessageList, FieldSetters)
{
    TWMessageList list;
    list.ItemValueIfNotExist = u"?"_s;
    // An empty text creates no item for a new id; the same call at the end removes an existing
    // one, though its other fields are filled.
    list.setI002(u"M"_s, QString());
    EXPECT_FALSE(list.ExistID(u"M"));
    list.SetI003(u"M"_s, u"d1"_s);
    list.SetI003(u"m"_s, u"d2"_s);
    list.SetI007(u"M"_s, u"sel"_s);
    EXPECT_EQ(list.GetI003(u"M"), u"d2"_s);
    EXPECT_EQ(list.GetI007(u"M"), u"sel"_s);
    EXPECT_EQ(list.getI002(u"other"), u"?"_s);
    // Both I003 and I007 are set here, and I007 wins.
    EXPECT_EQ(static_cast<TWMessageData *>(list.getItemID(u"M"))->GetData(wmogdtI007orI003),
              u"sel"_s);
    list.setI002(u"M"_s, QString());
    EXPECT_FALSE(list.ExistID(u"M"));
}

TEST(WMessageList, AssignCopiesItemsAndFields)
{
    TWMessageList source;
    source.setI002(u"M1"_s, u"text"_s);
    source.SetI003(u"M1"_s, u"<d/>"_s);
    source.setI002(u"M2"_s, u"two"_s);
    TWMessageList copy;
    // This item shows that Assign replaces the content instead of adding to it.
    copy.setI002(u"old"_s, u"gone"_s);
    copy.Assign(source);
    EXPECT_EQ(copy.ItemsData(), source.ItemsData());
    EXPECT_FALSE(copy.ExistID(u"old"));
    EXPECT_EQ(copy.GetI003(u"m1"), u"<d/>"_s);
}

TEST(WMessageList, SortedListOrdersIdsAndKeepsDuplicates)
{
    TWMessageList list;
    list.setI002(u"b"_s, u"1"_s);
    list.setI002(u"C"_s, u"2"_s);
    list.AddID(u"a"_s, list.GetNewItemObject());
    // AddID does not stop at an existing id, so B stands beside b; sorting ignores case and keeps
    // the order in which the two were added.
    list.AddID(u"B"_s, list.GetNewItemObject());
    list.SetSorted(true);
    const auto keys = [&] {
        QStringList k;
        for (int i = 0; i < list.Count(); ++i)
            k << list.getItemKey(i);
        return k;
    };
    EXPECT_EQ(keys(), (QStringList{u"a"_s, u"b"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(list.getI002(u"c"), u"2"_s); // lookups follow the new positions
    EXPECT_EQ(list.getI002(u"B"), u"1"_s); // the first of equal ids

    // New ids go to their place; the ids after them are still found.
    list.setI002(u"AB"_s, u"3"_s);
    EXPECT_EQ(keys(), (QStringList{u"a"_s, u"AB"_s, u"b"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(list.getI002(u"C"), u"2"_s);

    // Loading a text into a sorted list keeps every item, sorted.
    list.SetItemsData(u"z=,,,,,,\ry=,,,,,,\rz=,,,,,,\r"_s);
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(keys(), (QStringList{u"y"_s, u"z"_s, u"z"_s}));
}
