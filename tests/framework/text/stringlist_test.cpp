/*
 * Checks a string list that can sort itself, hold an object beside each text, read entries as name
 * and value, and convert to and from line, comma and delimited text. Sorting, case sensitivity and
 * the duplicates policy are settings that steer later Add and Find calls, so the point at which a
 * test sets them matters. Many tests run a table of cases, building a fresh list for each row.
 * Ownership is observed through a counter of live objects, and the cached name look-up is compared
 * with the plain one after each kind of change.
 */
#include "framework/text/stringlist.h"
#include "framework/text/stringlists.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Czech order: "ch" after "h", letters with caron after their base letter; case ignored.
const QStringList kCzechSorted = {u"cena"_s,  u"Cukr"_s, u"čaj"_s, u"Dům"_s,  u"hrad"_s,
                                  u"Chata"_s, u"ivan"_s, u"rum"_s, u"Řeka"_s, u"sůl"_s,
                                  u"Šála"_s,  u"zima"_s, u"Žába"_s};

// Counts live instances, so that tests see which objects a list deleted.
struct Tracked : TListObject
{
    // Shared by all instances, so a test that counts from zero has to reset it first.
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    ~Tracked() override { --live; }
    // Makes a new, counted object, so a list that clones on Assign shows up as a higher live.
    std::unique_ptr<TListObject> clone() const override { return std::make_unique<Tracked>(value); }
};

// Comparing neighbours is enough for a consistent order. The list's own CompareStrings is used, so
// the check follows its current case setting; lists of fewer than two entries pass.
void expectSortedByList(const TStringList &l)
{
    for (int i = 1; i < l.Count(); ++i)
        EXPECT_LE(l.CompareStrings(l[i - 1], l[i]), 0)
            << l[i - 1].toStdString() << " > " << l[i].toStdString();
}

} // namespace

TEST(StringList, SortedListOrdersCzechIndependentlyOfInsertOrder)
{
    // Round 0 takes the words in order, round 1 reversed, and rounds 2 to 5 shuffled. The
    // generator is seeded once and runs on, so the shuffles differ from each other but repeat
    // between runs.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        QStringList input = kCzechSorted;
        if (round == 1)
            std::reverse(input.begin(), input.end());
        if (round > 1)
            std::shuffle(input.begin(), input.end(), rng);
        TStringList l;
        // Sorting is on before the adds, so each word is inserted at its place. The second list
        // below is filled first and sorted at the end; both ways must agree.
        l.SetSorted(true);
        l.AddStrings(input);
        EXPECT_EQ(l.ToStringList(), kCzechSorted) << "round " << round;

        TStringList later;
        later.AddStrings(input);
        later.Sort();
        EXPECT_EQ(later.ToStringList(), kCzechSorted) << "round " << round;
    }
}

TEST(StringList, FindsWhatItHoldsAfterSortInAnyCase)
{
    TStringList l;
    QStringList input = kCzechSorted;
    std::reverse(input.begin(), input.end());
    l.AddStrings(input);
    // Turning sorting on must reorder the entries already present, since they were added in
    // reverse and Find relies on the order.
    l.SetSorted(true);
    for (int i = 0; i < kCzechSorted.size(); ++i) {
        const QString &word = kCzechSorted[i];
        // Whole-word case changes also alter the digraph: "Chata" is looked for as "CHATA" and
        // "chata" and must still sort as one letter after h.
        for (const QString &probe : {word, word.toUpper(), word.toLower()}) {
            int index = -1;
            EXPECT_TRUE(l.Find(probe, index)) << probe.toStdString();
            EXPECT_EQ(index, i) << probe.toStdString();
            EXPECT_EQ(l.IndexOf(probe), i) << probe.toStdString();
        }
    }
    // Absent texts are not found and land where they keep the order.
    for (const QString &absent : {u"d"_s, u"CH"_s, u"h"_s, u"ř"_s, u"ž"_s, u""_s, u"čajík"_s}) {
        // Find fills the index on failure too, with the place where the text belongs. "d" gets 3,
        // between "čaj" and "Dům", and Add must return the same number. Each absent text stays in
        // the list, so the next one is looked for among more entries.
        int index = -1;
        EXPECT_FALSE(l.Find(absent, index)) << absent.toStdString();
        EXPECT_EQ(l.IndexOf(absent), -1);
        EXPECT_EQ(l.Add(absent), index) << absent.toStdString();
    }
    expectSortedByList(l);
}

TEST(StringList, CaseSensitiveListKeepsCaseVariantsApart)
{
    TStringList l;
    l.SetSorted(true);
    // The policy bites only if the two texts compare as equal; while case is ignored, "aBC"
    // repeats "Abc".
    l.SetDuplicates(dupError);
    l.Add(u"Abc"_s);
    EXPECT_THROW(l.Add(u"aBC"_s), EStringListError);

    // From here on the three spellings differ, so dupError lets the two adds through. The count of
    // 3 also shows that the refused add left nothing behind.
    l.SetCaseSensitive(true);
    l.Add(u"aBC"_s);
    l.Add(u"abc"_s);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.IndexOf(u"abc"), 0); // lower case first at equal letters
    EXPECT_EQ(l[l.IndexOf(u"aBC")], u"aBC"_s);
    EXPECT_EQ(l.IndexOf(u"ABC"), -1);
    expectSortedByList(l);

    // Back to ignoring case: the list is sorted again and finds any variant.
    l.SetCaseSensitive(false);
    // The three variants are equal again, so any of their indexes is a right answer and the test
    // asks only for one that is not negative.
    EXPECT_GE(l.IndexOf(u"ABC"), 0);
    expectSortedByList(l);
}

TEST(StringList, DuplicatesPolicyAppliesToSortedListsOnly)
{
    struct Case
    {
        TDuplicates policy;
        bool sorted;
        int count;      // after adding "b", "a", "B"
        // Not read in the rows that raise.
        int thirdIndex; // what the third Add returns
        bool raises;
    };
    // In a sorted list "b" and "a" become a, b, and "B" equals the entry at 1: dupIgnore returns
    // that index with the count still 2, dupAccept inserts there, dupError raises. In an unsorted
    // list "B" is simply appended at index 2.
    const Case cases[] = {
        {dupIgnore, true, 2, 1, false}, {dupAccept, true, 3, 1, false},
        {dupError, true, 2, 0, true},   {dupIgnore, false, 3, 2, false},
        {dupError, false, 3, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " sorted " << c.sorted);
        TStringList l;
        l.SetDuplicates(c.policy);
        l.SetSorted(c.sorted);
        l.Add(u"b"_s);
        l.Add(u"a"_s);
        if (c.raises) {
            EXPECT_THROW(l.Add(u"B"_s), EStringListError);
        } else {
            EXPECT_EQ(l.Add(u"B"_s), c.thirdIndex);
        }
        EXPECT_EQ(l.Count(), c.count);
    }
    // With dupAccept, Find gives the first of equal entries.
    TStringList l;
    l.SetDuplicates(dupAccept);
    l.SetSorted(true);
    // The sorted list is a, three forms of x at 1 to 3, and z. A bisection that hits the middle,
    // index 2, must still step back to 1.
    l.AddStrings(QStringList{u"x"_s, u"X"_s, u"x"_s, u"a"_s, u"z"_s});
    int index = -1;
    EXPECT_TRUE(l.Find(u"x", index));
    EXPECT_EQ(index, 1);
}

TEST(StringList, NamesAndValuesUseTheFirstSeparator)
{
    TStringList l;
    // The name ends at the first separator, so "beta=x=y" has the value "x=y". "plain" has no name
    // at all, while "=empty name" has an empty one and is found as such.
    l.SetText(u"Alfa=1\nbeta=x=y\nplain\n=empty name\nČíslo=ě"_s);
    EXPECT_EQ(l.IndexOfName(u"ALFA"), 0);
    EXPECT_EQ(l.IndexOfName(u"plain"), -1);
    EXPECT_EQ(l.IndexOfName(u""), 3);
    EXPECT_EQ(l.IndexOfName(u"číslo"), 4);
    l.Add(u"ALFA=2"_s);
    // The second argument is where the search begins: -1 covers the whole list, and from 1 the
    // entry at 0 is passed over and the one at 5 found. The search does not wrap round, so "beta"
    // at 1 is not found from 2.
    EXPECT_EQ(l.IndexOfNameFrom(u"alfa", -1), 0);
    EXPECT_EQ(l.IndexOfNameFrom(u"alfa", 1), 5);
    EXPECT_EQ(l.IndexOfNameFrom(u"beta", 2), -1);
    // Removes the second entry of that name; otherwise the deletion by empty value further down
    // would leave one "ALFA" behind.
    l.Delete(5);
    EXPECT_EQ(l.Values(u"Beta"), u"x=y"_s);
    EXPECT_EQ(l.Values(u"missing"), QString());
    EXPECT_EQ(l.Names(1), u"beta"_s);
    EXPECT_EQ(l.Names(2), QString());
    EXPECT_EQ(l.ValueFromIndex(2), QString());
    // Reading a value at a bad index gives an empty string, unlike Get, which raises.
    EXPECT_EQ(l.ValueFromIndex(-1), QString());

    // The name is matched without regard to case, but the entry is rewritten with the caller's
    // spelling: "Alfa=1" becomes "alfa=2".
    l.SetValue(u"alfa", u"2");
    EXPECT_EQ(l[0], u"alfa=2"_s);
    // An unknown name is appended, here as the sixth entry.
    l.SetValue(u"new", u"v");
    EXPECT_EQ(l[5], u"new=v"_s);
    // The name is kept and everything after the first separator replaced, so "beta=x=y" becomes
    // "beta=z".
    l.SetValueFromIndex(1, u"z");
    EXPECT_EQ(l[1], u"beta=z"_s);
    // The platform's rule: an empty value deletes the entry.
    l.SetValue(u"ALFA", u"");
    EXPECT_EQ(l.IndexOfName(u"alfa"), -1);
    EXPECT_EQ(l.Count(), 5);

    TStringList colon;
    // With a colon as separator, the equals sign is an ordinary character of the name.
    colon.SetNameValueSeparator(u':');
    colon.Add(u"a=b:c"_s);
    EXPECT_EQ(colon.Names(0), u"a=b"_s);
    EXPECT_EQ(colon.Values(u"A=B"), u"c"_s);
}

TEST(StringList, TextSplitsAtAnyLineBreakAndJoinsWithCrLf)
{
    struct Case
    {
        QString text;
        QStringList lines;
    };
    // CRLF is one break, a lone CR or LF is one each, so LF followed by CR makes two. A break at
    // the very end starts no further line: "a", LF, CR gives "a" and one empty line. A NUL is part
    // of its line and does not end the text.
    const Case cases[] = {
        {u""_s, {}},
        {u"a"_s, {u"a"_s}},
        {u"a\r\nb"_s, {u"a"_s, u"b"_s}},
        {u"a\nb\rc"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"a\r\n\r\nb\r\n"_s, {u"a"_s, u""_s, u"b"_s}},
        {u"\r\n"_s, {u""_s}},
        {u"a\n\r"_s, {u"a"_s, u""_s}},
        {u"a\0b\nc"_s, {u"a\0b"_s, u"c"_s}},
    };
    for (const Case &c : cases) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(l.ToStringList(), c.lines) << c.text.toStdString();
    }
    TStringList l;
    l.AddStrings(QStringList{u"a"_s, u""_s, u"b"_s});
    // Each line gets a CRLF, the last one too, so reading the result back yields the same three
    // lines.
    EXPECT_EQ(l.Text(), u"a\r\n\r\nb\r\n"_s);
}

TEST(StringList, CommaTextQuotesWhatNeedsIt)
{
    struct Case
    {
        QStringList items;
        QString text;
    };
    // A list with one empty text must differ from an empty list, hence the pair of quotes; between
    // other items an empty text needs none. Blanks, tabs, commas, quotes and NUL force quoting,
    // and an inner quote is doubled. The views with an explicit length keep the NUL from cutting
    // the literal short.
    const Case cases[] = {
        {{}, u""_s},
        {{u""_s}, u"\"\""_s},
        {{u"a"_s, u""_s, u"b"_s}, u"a,,b"_s},
        {{u"a b"_s, u"c,d"_s, u"e\"f"_s, u"g\th"_s}, u"\"a b\",\"c,d\",\"e\"\"f\",\"g\th\""_s},
        {{u"čaj"_s, u"x=y"_s}, u"čaj,x=y"_s},
        {{QStringView(u"a\0b", 3).toString()}, QStringView(u"\"a\0b\"", 5).toString()},
    };
    for (const Case &c : cases) {
        TStringList l;
        l.AddStrings(c.items);
        EXPECT_EQ(l.CommaText(), c.text);
        // The text is read into a fresh list to show that the form loses nothing.
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(back.ToStringList(), c.items) << c.text.toStdString();
    }
}

TEST(StringList, DelimitedTextParsesAsThePlatform)
{
    struct Case
    {
        QString text;
        QChar delimiter;
        bool strict;
        QStringList items;
    };
    // Without strict mode, blanks and control characters part items as the delimiter does; with
    // it, only the delimiter counts and blanks belong to the items. "a," ends with an empty item,
    // but "a, " does not. A closing quote ends its item, so "a" in quotes followed by b gives two
    // items, and an unclosed quote runs to the end.
    const Case cases[] = {
        {u"  a , b  ,\"c,d\""_s, u',', false, {u"a"_s, u"b"_s, u"c,d"_s}},
        {u"a b;c"_s, u';', false, {u"a"_s, u"b"_s, u"c"_s}},
        {u"a b;c"_s, u';', true, {u"a b"_s, u"c"_s}},
        {u" a ; "_s, u';', true, {u" a "_s, u" "_s}},
        {u"a,"_s, u',', false, {u"a"_s, u""_s}},
        {u"a, "_s, u',', false, {u"a"_s}},
        {u",a"_s, u',', false, {u""_s, u"a"_s}},
        {u"\"ab"_s, u',', false, {u"ab"_s}},
        {u"\"a\"b,c"_s, u',', false, {u"a"_s, u"b"_s, u"c"_s}},
        {u"\"x\"\"y\";z"_s, u';', true, {u"x\"y"_s, u"z"_s}},
        // A NUL is a control character like the others: skipped between items.
        {QString(1, QChar(0)), u',', false, {}},
        {QStringView(u"a\0b,\0", 5).toString(), u',', false, {u"a"_s, u"b"_s}},
        {QStringView(u"a\0b", 3).toString(), u',', true, {QStringView(u"a\0b", 3).toString()}},
    };
    for (const Case &c : cases) {
        TStringList l;
        // These settings have to come before the text, which is parsed as soon as it is assigned.
        l.SetDelimiter(c.delimiter);
        l.SetStrictDelimiter(c.strict);
        l.SetDelimitedText(c.text);
        EXPECT_EQ(l.ToStringList(), c.items) << c.text.toStdString();
    }
    TStringList l;
    l.SetDelimiter(u';');
    l.SetStrictDelimiter(true);
    l.SetQuoteChar(u'\'');
    l.AddStrings(QStringList{u"a b"_s, u"c;d"_s, u"it's"_s});
    // In strict mode a blank needs no quotes; only the delimiter and the quote character do, and
    // the latter is doubled.
    EXPECT_EQ(l.DelimitedText(), u"a b;'c;d';'it''s'"_s);
    // CommaText uses its own comma and double quote whatever the list is set to, so "a b" is
    // quoted here while "c;d" and "it's" are not.
    EXPECT_EQ(l.CommaText(), u"\"a b\",c;d,it's"_s);
}

TEST(StringList, OwnedObjectsAreFreedAndCopiedNotShared)
{
    Tracked::live = 0;
    {
        // The constructor argument makes the list own its objects, so Delete has to free them:
        // three created less one leaves two.
        TStringList owner(true);
        owner.AddObject(u"a"_s, new Tracked(1));
        owner.AddObject(u"b"_s, new Tracked(2));
        owner.AddObject(u"c"_s, new Tracked(3));
        owner.Delete(0);
        EXPECT_EQ(Tracked::live, 2);

        TStringList borrower;
        // A list that does not own takes over the bare pointers. They are valid as long as the
        // owner holds the objects; being declared later, the borrower is destroyed first.
        borrower.Assign(owner);
        EXPECT_EQ(borrower.Objects(0), owner.Objects(0));

        TStringList copy(true);
        // An owning target must clone, or both lists would free the same objects: two originals
        // and two clones make four.
        copy.Assign(owner);
        EXPECT_EQ(Tracked::live, 4);
        EXPECT_NE(copy.Objects(0), owner.Objects(0));
        // Entry 0 was deleted earlier, so index 1 is "c" with the value 3.
        EXPECT_EQ(static_cast<Tracked *>(copy.Objects(1))->value, 3);

        copy.Clear();
        EXPECT_EQ(Tracked::live, 2);
        // The count stays at 2: clearing the borrower drops its pointers and leaves the objects to
        // their owner.
        borrower.Clear();
        EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 0);

    // Lives on the stack, so a list that deleted it would end in a double destruction.
    Tracked kept(9);
    {
        TStringList l;
        l.AddObject(u"k"_s, &kept);
        EXPECT_EQ(l.IndexOfObject(&kept), 0);
    }
    EXPECT_EQ(Tracked::live, 1);
}

TEST(StringList, AssignTakesOverSettingsAndOrder)
{
    TStringList source;
    source.SetCaseSensitive(true);
    source.SetDuplicates(dupError);
    source.SetNameValueSeparator(u':');
    source.AddStrings(QStringList{u"b"_s, u"B"_s, u"a"_s});
    // Sorted last: duplicates are checked on Add, and with case sensitivity on, "b" and "B" are
    // different texts anyway.
    source.SetSorted(true);

    TStringList target;
    target.Add(u"old"_s);
    // The old entry and the default settings are both replaced; the sorted flag has to come along,
    // or IndexOf would search the copy by other rules.
    target.Assign(source);
    EXPECT_EQ(target.ToStringList(), source.ToStringList());
    EXPECT_TRUE(target.Sorted());
    EXPECT_TRUE(target.CaseSensitive());
    EXPECT_EQ(target.Duplicates(), dupError);
    EXPECT_EQ(target.NameValueSeparator(), u':');
    EXPECT_EQ(target.IndexOf(u"B"), source.IndexOf(u"B"));

    // AddStrings goes through the target's own rules.
    TStringList sorted;
    sorted.SetSorted(true);
    sorted.Add(u"A"_s);
    // The source holds a, b, B, but the target ignores case and drops repeats: "a" equals "A", "b"
    // is added, and "B" equals "b".
    sorted.AddStrings(source);
    EXPECT_EQ(sorted.ToStringList(), (QStringList{u"A"_s, u"b"_s}));
    // The list is its own source here, so the call has to cope with reading and adding to the same
    // entries.
    sorted.AddStrings(sorted);
    EXPECT_EQ(sorted.Count(), 2);
}

TEST(StringList, RefusesBadIndexesAndWritesIntoSortedLists)
{
    TStringList l;
    l.Add(u"a"_s);
    EXPECT_THROW(l.Get(1), EStringListError);
    EXPECT_THROW(l.Get(-1), EStringListError);
    EXPECT_THROW(l.Delete(1), EStringListError);
    // The highest valid place for an insert equals the count: 2 is refused in a list of one, while
    // 1 below appends.
    EXPECT_THROW(l.Insert(2, u"x"_s), EStringListError);
    EXPECT_THROW(l.Exchange(0, 1), EStringListError);
    l.Insert(1, u"b"_s);
    l.Insert(0, u"c"_s);
    EXPECT_EQ(l.ToStringList(), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    l.Exchange(0, 2);
    EXPECT_EQ(l.ToStringList(), (QStringList{u"b"_s, u"a"_s, u"c"_s}));

    l.SetSorted(true);
    // Writing at a chosen place could break the order that Find depends on, so a sorted list
    // refuses Put and Insert even at a valid index.
    EXPECT_THROW(l.Put(0, u"z"_s), EStringListError);
    EXPECT_THROW(l.Insert(0, u"z"_s), EStringListError);
    try {
        l.Get(7);
        FAIL();
    } catch (const EStringListError &e) {
        // The text includes the offending index.
        EXPECT_EQ(e.message(), u"List index out of bounds (7)"_s);
    }
}

TEST(StringList, CustomSortOrdersUnsortedListsOnly)
{
    TStringList l;
    l.AddStrings(QStringList{u"ccc"_s, u"a"_s, u"bb"_s, u"d"_s});
    // By length; stable for equal lengths.
    l.CustomSort(
        [](TStringList &list, int i, int j) { return int(list[i].size() - list[j].size()); });
    // The compare gets two indexes, not texts, and reads the entries through the list, so the list
    // must stay readable while it is being sorted.
    EXPECT_EQ(l.ToStringList(), (QStringList{u"a"_s, u"d"_s, u"bb"_s, u"ccc"_s}));
    // A compare that is no order must not break the list.
    l.CustomSort([](TStringList &, int, int) { return -1; });
    // The compare puts each entry before every other, so no particular order can be expected, only
    // that nothing is lost.
    EXPECT_EQ(l.Count(), 4);

    l.SetSorted(true);
    l.CustomSort(
        [](TStringList &list, int i, int j) { return -list.CompareStrings(list[i], list[j]); });
    // The reversed compare would give d first; the unchanged order shows that a sorted list
    // ignores the call.
    EXPECT_EQ(l.ToStringList(), (QStringList{u"a"_s, u"bb"_s, u"ccc"_s, u"d"_s}));
}

TEST(StringList, LayoutVersionChangesWhenANameMayHaveMoved)
{
    struct Case
    {
        const char *what;
        std::function<void(TStringListQZ &)> change;
        // Whether the change must give the list a new version, which tells a stored name look-up
        // that its index may be wrong.
        bool moves;
    };
    // A new value for a known name leaves every name at its index, even when "B" replaces the
    // spelling "b". Changing case sensitivity or the separator moves no entry but alters which one
    // a name matches. The sort row starts from sorted entries, and still a new version is
    // required.
    const Case cases[] = {
        {"a new value", [](TStringListQZ &l) { l.SetValue(u"b", u"9"); }, false},
        {"the same value", [](TStringListQZ &l) { l.SetValue(u"B", u"2"); }, false},
        {"a new name", [](TStringListQZ &l) { l.SetValue(u"c", u"3"); }, true},
        {"a put", [](TStringListQZ &l) { l.Put(0, u"b=0"_s); }, true},
        {"an insert", [](TStringListQZ &l) { l.Insert(0, u"z=0"_s); }, true},
        {"a delete", [](TStringListQZ &l) { l.Delete(0); }, true},
        {"an exchange", [](TStringListQZ &l) { l.Exchange(0, 1); }, true},
        {"a sort", [](TStringListQZ &l) { l.Sort(); }, true},
        {"a clear", [](TStringListQZ &l) { l.Clear(); }, true},
        {"case sensitivity", [](TStringListQZ &l) { l.SetCaseSensitive(true); }, true},
        {"the separator", [](TStringListQZ &l) { l.SetNameValueSeparator(u':'); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TStringListQZ list;
        list.AddStrings(QStringList{u"a=1"_s, u"b=2"_s});
        TStringListQZ other;
        const quint64 before = list.LayoutVersion();
        // Versions must differ between lists too, or a look-up stored for one could be taken as
        // valid for another.
        EXPECT_NE(before, other.LayoutVersion());
        c.change(list);
        EXPECT_EQ(list.LayoutVersion() != before, c.moves);
    }
}

TEST(StringList, CachedNameLookUpAnswersAsIndexOfNameAfterAnyChange)
{
    const std::function<void(TStringListQZ &)> changes[] = {
        [](TStringListQZ &l) { l.SetValue(u"b", u"9"); },
        [](TStringListQZ &l) { l.SetValue(u"B", u"2"); },
        [](TStringListQZ &l) { l.SetValue(u"c", u"3"); },
        [](TStringListQZ &l) { l.Put(1, u"x=0"_s); },
        [](TStringListQZ &l) { l.Insert(0, u"b=0"_s); },
        [](TStringListQZ &l) { l.Delete(0); },
        [](TStringListQZ &l) { l.Exchange(0, 1); },
        [](TStringListQZ &l) { l.Sort(); },
        [](TStringListQZ &l) { l.Clear(); },
        [](TStringListQZ &l) { l.SetCaseSensitive(true); },
        [](TStringListQZ &l) { l.SetNameValueSeparator(u':'); },
    };
    // The table is indexed by number, so a failing trace shows the position of the change in it.
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        TStringListQZ list;
        // "c:=5" is named "c:" until the separator becomes a colon; then it is named "c", so that
        // change turns a missing name into a found one.
        list.AddStrings(QStringList{u"a=1"_s, u"c:=5"_s, u"b=2"_s});
        // One cache serves all three names, so it must also notice that it was filled for a
        // different name.
        TStringList::NameLookupCache cache;
        for (const QStringView name : {u"b", u"B", u"c"}) {
            EXPECT_EQ(list.IndexOfNameCached(name, cache), list.IndexOfName(name));
            // The look-up before the change fills the cache and the one after it would expose a
            // stale index. The change is applied once per name to the same list, so its effects
            // add up: Delete(0), for instance, empties the three entries step by step.
            changes[i](list);
            EXPECT_EQ(list.IndexOfNameCached(name, cache), list.IndexOfName(name));
        }
        // Another list is not answered from this one's look-up.
        TStringListQZ other;
        other.AddStrings(QStringList{u"b=7"_s, u"c=8"_s});
        EXPECT_EQ(other.IndexOfNameCached(u"c", cache), 1);
    }
}
