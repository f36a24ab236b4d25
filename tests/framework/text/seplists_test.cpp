#include "framework/text/seplists.h"

#include "framework/text/uppercasetable.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

TEST(SepLists, ItemInSepListMatchesWholeTrimmedItemsOnly)
{
    struct Case
    {
        QString item, list, sep;
        bool expected;
    };
    const Case cases[] = {
        {u"b"_s, u"a,bc"_s, u","_s, false},    {u"bc"_s, u"a,bc"_s, u","_s, true},
        {u"A"_s, u"a,b"_s, u","_s, true},      {u"č"_s, u"x,Č"_s, u","_s, true},
        {u""_s, u""_s, u","_s, false},         {u"x"_s, u""_s, u","_s, false},
        {u""_s, u"a,,b"_s, u","_s, true},      {u""_s, u"a,b"_s, u","_s, false},
        {u" b "_s, u"a,b"_s, u","_s, true},    {u"b"_s, u"a, b"_s, u","_s, false},
        {u"a"_s, u"  a,b  "_s, u","_s, true},  {u"a,b"_s, u"x,a,b,y"_s, u","_s, true},
        {u"b"_s, u"a;;b;;c"_s, u";;"_s, true}, {u"b;"_s, u"a;;b;;c"_s, u";;"_s, false},
        {u"b"_s, u"aXbXc"_s, u"x"_s, true},    {u"ab"_s, u"zab"_s, u""_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ItemInSepList(c.item, c.list, c.sep), c.expected)
            << c.item.toStdString() << " in " << c.list.toStdString() << " sep "
            << c.sep.toStdString();
    EXPECT_FALSE(ItemInSepListCS(u"A", u"a,b"));
    EXPECT_TRUE(ItemInSepListCS(u"a", u"b,a"));
}

// The search works on the three segments of the wrapped list; a plain search over the built
// texts is the reference, on random lists over a small alphabet that holds the separators.
TEST(SepLists, ItemInSepListAgreesWithSearchInWrappedTexts)
{
    std::mt19937 rng(7);
    const QString alphabet = u"aAbB,; č"_s;
    auto randomText = [&](int maxLen) {
        QString s;
        const int n = int(rng() % (maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += alphabet[int(rng() % alphabet.size())];
        return s;
    };
    auto upper = [](QStringView s) {
        QString u;
        for (QChar c : s)
            u += QChar(UpCaseChar(c.unicode()));
        return u;
    };
    const QString seps[] = {u","_s, u",;"_s, u"a"_s, u";;"_s};
    for (int round = 0; round < 20000; ++round) {
        const QString sep = seps[round % 4];
        const QString item = randomText(3);
        const QString list = randomText(10);
        const QString wrappedList = sep + list.trimmed() + sep;
        const QString wrappedItem = sep + item.trimmed() + sep;
        const bool expected = !list.isEmpty() && upper(wrappedList).contains(upper(wrappedItem));
        const bool expectedCS = !list.isEmpty() && wrappedList.contains(wrappedItem);
        ASSERT_EQ(ItemInSepList(item, list, sep), expected)
            << item.toStdString() << " in " << list.toStdString() << " sep " << sep.toStdString();
        ASSERT_EQ(ItemInSepListCS(item, list, sep), expectedCS)
            << item.toStdString() << " in " << list.toStdString() << " sep " << sep.toStdString();
    }
}

TEST(SepLists, SepListHasItemsStopsAtFirstDecision)
{
    struct Case
    {
        QString items, list;
        bool all, expected;
    };
    const Case cases[] = {
        {u"x,b"_s, u"a,b"_s, false, true},  {u"x,y"_s, u"a,b"_s, false, false},
        {u"a,b"_s, u"a,b,c"_s, true, true}, {u"a,x"_s, u"a,b,c"_s, true, false},
        {u""_s, u"a,b"_s, false, false},    {u""_s, u"a,b"_s, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SepListHasItems(c.items, c.list, c.all), c.expected)
            << c.items.toStdString() << " / " << c.list.toStdString() << " all " << c.all;
}

TEST(SepLists, ListMaintenance)
{
    struct Case
    {
        const char *what;
        QString list, items, expected;
    };
    const Case cases[] = {
        {"add", u"a,"_s, u"b,c"_s, u"a,b,c"_s},     {"add", u""_s, u"b,c"_s, u"b,c"_s},
        {"add", u"a,b"_s, u"B,,c,c"_s, u"a,b,c"_s}, {"remove", u"a,b,,c,"_s, u"B"_s, u"a,c"_s},
        {"remove", u"a,b"_s, u"a,b"_s, u""_s},      {"toggle", u"a,b"_s, u"a,x"_s, u"b,x"_s},
        {"toggle", u""_s, u"x"_s, u"x"_s},          {"dedup", u"a,,A,b,a,"_s, u""_s, u"a,b"_s},
    };
    for (const Case &c : cases) {
        QString list = c.list;
        const QString what = QString::fromLatin1(c.what);
        if (what == u"add")
            AddUniqueItems(c.items, list);
        else if (what == u"remove")
            RemoveItems(c.items, list);
        else if (what == u"toggle")
            ToggleItems(c.items, list);
        else
            RemoveDuplicateItems(list);
        EXPECT_EQ(list, c.expected)
            << c.what << " " << c.items.toStdString() << " on " << c.list.toStdString();
    }
    EXPECT_EQ(AddUniqueItemsTo(u"c", u"a;b", u";"), u"a;b;c"_s);
    EXPECT_EQ(RemoveItemsFrom(u"b", u"a;b;c", u";"), u"a;c"_s);
    EXPECT_EQ(SetItemsIncluded(true, u"c", u"a,b"), u"a,b,c"_s);
    EXPECT_EQ(SetItemsIncluded(false, u"a", u"a,b"), u"b"_s);

    QString list = u"a,b,c"_s;
    ChangeListItems(u"d", u"a", u"b,e", u",", list);
    EXPECT_EQ(list, u"c,d,e"_s);
    ChangeListItems(u"", u"c", u"", list, u",");
    EXPECT_EQ(list, u"d,e"_s);

    QString kept;
    list = u"c;a;;b;A;x"_s;
    KeepAllowedItems(list, u"a,b,c", u";", kept);
    EXPECT_EQ(kept, u"c;a;b"_s);
    EXPECT_EQ(list, kept);
}

TEST(SepLists, ApplyListSpecTogglesAddsAndRemoves)
{
    struct Case
    {
        QString spec, sep, list, expected;
    };
    const Case cases[] = {
        {u"+x;-a;*b"_s, u";"_s, u"a,b"_s, u"x"_s},
        {u"*a,c;y,z"_s, u";"_s, u"a,b"_s, u"b,c,y,z"_s},
        {u"-3m,+2e"_s, u","_s, u"2d,3m"_s, u"2d,2e"_s},
        {u"*2d"_s, u","_s, u"2d,3m"_s, u"3m"_s},
        {u"*2d"_s, u","_s, u"3m"_s, u"3m,2d"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyListSpecTo(c.spec, c.list, c.sep), c.expected)
            << c.spec.toStdString() << " on " << c.list.toStdString();
}

TEST(SepLists, BooleanWordsAndBits)
{
    struct Case
    {
        QString text;
        bool known, value;
    };
    const Case cases[] = {
        {u"1"_s, true, true},    {u" Ano "_s, true, true},  {u"YES"_s, true, true},
        {u"true"_s, true, true}, {u"0"_s, true, false},     {u"ne"_s, true, false},
        {u"NOT"_s, true, false}, {u"false"_s, true, false}, {u""_s, false, false},
        {u"y"_s, false, false},  {u"1,0"_s, false, false},
    };
    for (const Case &c : cases) {
        bool value = !c.value;
        EXPECT_EQ(TryTextToBool(c.text, value), c.known) << c.text.toStdString();
        if (c.known) {
            EXPECT_EQ(value, c.value) << c.text.toStdString();
        }
        EXPECT_EQ(TextToBoolDef(c.text, true), c.known ? c.value : true) << c.text.toStdString();
    }
    EXPECT_EQ(BoolTo01(true), u"1"_s);
    EXPECT_EQ(BoolToText(false, u"ano", u"ne"), u"ne"_s);

    uint8_t b = 0x81;
    SetByteBit(b, 1, true);
    SetByteBit(b, 7, false);
    EXPECT_EQ(b, 0x03);
    SetByteBit(b, 8, true);
    EXPECT_EQ(b, 0x03);
}

TEST(SepLists, SameTextAnyIgnoresAsciiCase)
{
    EXPECT_TRUE(SameTextAny(u"Abc", {u"x", u"aBC"}));
    EXPECT_FALSE(SameTextAny(u"Abc", {u"x", u"ab"}));
    EXPECT_TRUE(SameTextAny(u"yes", QStringList{u"no"_s, u"YES"_s}));
    EXPECT_FALSE(SameTextAny(u"x", QStringList{}));
}
