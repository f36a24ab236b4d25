/*
 * Covers the special string lists: one that keeps entries with empty values, and those that take
 * the whole text as a name and store an integer or a string in a holder object beside it. The
 * tests follow a value from the call that sets it, through its holder, to reads by name or index.
 * They also check that names stay with their holders through sorting, insertion and deletion, that
 * holders are freed with their entries, and that forbidden calls raise errors naming the list's
 * class.
 */
#include "framework/text/stringlists.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Counts live instances, so that tests see which holders a list freed.
struct Tracked : TListObject
{
    static inline int live = 0;
    Tracked() { ++live; }
    ~Tracked() override { --live; }
};

// Returns the text of a list error, or a marker that equals none of the expected messages, so a
// call that fails to raise shows up as a mismatch. Exceptions of other types pass through.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EStringListError &e) {
        return e.message();
    }
    return u"(no exception)"_s;
}

} // namespace

TEST(StringListQZ, EmptyValuesKeepTheirEntry)
{
    TStringListQZ l;
    // In the plain TStringList an empty value deletes the entry; here it stays as "A=", so
    // IndexOfName still finds it.
    l.SetValue(u"A", u"");
    EXPECT_EQ(l.ToStringList(), QStringList{u"A="_s});
    EXPECT_EQ(l.Values(u"a"), QString());
    EXPECT_EQ(l.IndexOfName(u"A"), 0);

    // The entry is found whatever the case and takes the new spelling. The value may contain the
    // separator, since the name ends at the first one.
    l.SetValue(u"a", u"1=2");
    EXPECT_EQ(l[0], u"a=1=2"_s);
    EXPECT_EQ(l.Values(u"A"), u"1=2"_s);
    l.SetValueFromIndex(0, u"");
    EXPECT_EQ(l.ToStringList(), QStringList{u"a="_s});
    EXPECT_EQ(l.Values(u"missing"), QString());
}

TEST(StringListQZ, ValueFromIndexRules)
{
    TStringListQZ l;
    // Writing at -1 adds an entry with an empty name, but reading at -1 returns an empty string,
    // even with that entry present.
    l.SetValueFromIndex(-1, u"x");
    EXPECT_EQ(l.ToStringList(), QStringList{u"=x"_s});
    l.Add(u"plain"_s);
    l.Add(u"n=v=w"_s);
    EXPECT_EQ(l.ValueFromIndex(1), QString());
    EXPECT_EQ(l.ValueFromIndex(2), u"v=w"_s);
    EXPECT_EQ(l.ValueFromIndex(-1), QString());
    EXPECT_EQ(l.ValueFromIndex(9), QString());

    // An entry without a separator becomes the name as a whole: "plain" turns into "plain=y".
    l.SetValueFromIndex(1, u"y");
    EXPECT_EQ(l[1], u"plain=y"_s);
    l.SetValueFromIndex(2, u"z");
    EXPECT_EQ(l[2], u"n=z"_s);
    // An index past the end is ignored, unlike -1, so the count stays at 3.
    l.SetValueFromIndex(9, u"ignored");
    EXPECT_EQ(l.Count(), 3);
}

TEST(NoNamesStringList, RefusesSeparatorsAndObjectsFromOutside)
{
    TNoNamesStringList l;
    EXPECT_EQ(messageOf([&] { l.Add(u"a=b"_s); }), u"TNoNamesStringList Direct Add Not Allowed"_s);
    EXPECT_EQ(messageOf([&] { l.AddObject(u"a"_s, nullptr); }),
              u"TNoNamesStringList AddObject Not Allowed"_s);
    // Both refused calls must leave the list empty; the next add relies on getting index 0.
    EXPECT_EQ(l.Count(), 0);

    // AddName accepts the separator, and the whole text is the name: "a=b" is found and "a" is
    // not.
    EXPECT_EQ(l.AddName(u"a=b"_s), 0);
    EXPECT_EQ(l.Add(u"Plain"_s), 1);
    EXPECT_EQ(l.IndexOfName(u"A=B"), 0);
    EXPECT_EQ(l.IndexOfName(u"a"), -1);
    EXPECT_TRUE(l.ValueExists(u"plain"));
    EXPECT_EQ(l.Names(0), u"a=b"_s);
    EXPECT_EQ(l.Names(5), QString());

    TIntegerList ints;
    EXPECT_EQ(messageOf([&] { ints.Add(u"x=1"_s); }), u"TIntegerList Direct Add Not Allowed"_s);
}

TEST(NoNamesStringList, AssignCopiesNamesAndHoldersOfItsOwnClassOnly)
{
    TIntegerList source;
    // Set before the values are added, so b and a are stored as a, b, each with its own holder.
    source.SetSorted(true);
    source.SetValue(u"b", 2);
    source.SetValue(u"a", 1);

    TIntegerList copy;
    copy.SetValue(u"old", 9);
    copy.Assign(source);
    EXPECT_EQ(copy.ToStringList(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(copy.Sorted());
    EXPECT_EQ(copy.Values(u"a"), 1);
    EXPECT_EQ(copy.Values(u"b"), 2);
    // The holders are copied, not shared. That is why writing 5 into the copy below leaves the
    // source at 1.
    EXPECT_NE(copy.Objects(0), source.Objects(0));
    copy.SetValue(u"a", 5);
    EXPECT_EQ(source.Values(u"a"), 1);

    TIntegerList empty;
    // Assigning an empty list clears the target.
    copy.Assign(empty);
    EXPECT_EQ(copy.Count(), 0);

    TNoNamesStringList plain;
    plain.AddName(u"keep"_s);
    // The error names the target's class first and the source's second. The check must come before
    // the target is touched, as the expectations at the end find both lists unchanged.
    EXPECT_EQ(messageOf([&] { plain.Assign(source); }),
              u"TNoNamesStringList Assign TIntegerList Not Allowed"_s);
    TStringList base;
    base.Add(u"x"_s);
    EXPECT_EQ(messageOf([&] { source.Assign(base); }),
              u"TIntegerList Assign TStringList Not Allowed"_s);
    EXPECT_EQ(plain.ToStringList(), QStringList{u"keep"_s});
    EXPECT_EQ(source.Count(), 2);
}

TEST(IntegerList, ReadsWritesAndSums)
{
    TIntegerList l;
    // An absent name counts as 0 and gets an entry: 0 + 5 is 5. "N" then matches "n", so 5 + 5 is
    // 10 in a single entry.
    EXPECT_EQ(l.AddValueToName(u"n", 5), 5);
    EXPECT_EQ(l.AddValueToName(u"N", 5), 10);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.GetValueEx(u"absent", 7), 7);
    EXPECT_EQ(l.GetValue(u"absent"), 0);
    // The list has one entry, so index 3 is out of range and the given default comes back.
    EXPECT_EQ(l.GetValueFromIndexEx(3, -1), -1);

    TIntegerList sum;
    sum.SetValue(u"a", 1);
    sum.SetValue(u"b", 2);
    EXPECT_EQ(sum.AllSum(), 3);
    // Addinteger always adds; a second entry of a name follows the duplicates policy.
    EXPECT_EQ(sum.Addinteger(u"a"_s, 4), 2);
    // The sum takes in both entries named "a", 1 + 2 + 4, while reading by name gives the first
    // one, 1.
    EXPECT_EQ(sum.AllSum(), 7);
    EXPECT_EQ(sum.Values(u"A"), 1);

    // Entries without a holder read as the default and get one on write.
    sum.AddName(u"bare"_s);
    EXPECT_EQ(sum.GetValueFromIndexEx(3, 8), 8);
    EXPECT_EQ(sum.AllSum(), 7);
    sum.SetValueFromIndex(3, 10);
    EXPECT_EQ(sum.ValueFromIndex(3), 10);
    // Index 4 is just past the end and -1 before the start; both writes are ignored, and -1 adds
    // no entry as it does in TStringListQZ.
    sum.SetValueFromIndex(4, 1);
    sum.SetValueFromIndex(-1, 1);
    EXPECT_EQ(sum.Count(), 4);

    TIntegerList wrap;
    wrap.SetValue(u"w", INT32_MAX);
    // The sum wraps round in 32 bits: the largest value plus 1 gives the smallest.
    EXPECT_EQ(wrap.AddValueToName(u"w", 1), INT32_MIN);
}

TEST(IntegerList, SortedListFindsByBisection)
{
    TIntegerList l;
    l.SetSorted(true);
    // The value is the count before the add, that is, the order of insertion: "šťáva" gets 0,
    // "Žebřík" 2 and "chléb" 3. The look-ups below thus show that values moved with their names.
    for (const char16_t *name : {u"šťáva", u"amp", u"Žebřík", u"chléb", u"hrad", u"cena"})
        l.Addinteger(QString::fromUtf16(name), int32_t(l.Count()));
    EXPECT_EQ(l.ToStringList(),
              (QStringList{u"amp"_s, u"cena"_s, u"hrad"_s, u"chléb"_s, u"šťáva"_s, u"Žebřík"_s}));
    EXPECT_EQ(l.Values(u"ŽEBŘÍK"), 2);
    EXPECT_EQ(l.Values(u"CHLÉB"), 3);
    // Case is ignored but accents are not: "chleb" is not "chléb".
    EXPECT_EQ(l.IndexOfName(u"chleb"), -1);
}

TEST(NoNamesLists, DeletingAndClearingFreesTheHolders)
{
    Tracked::live = 0;
    {
        TIntegerList ints;
        ints.SetValue(u"a", 1);
        ints.SetValue(u"b", 2);
        // InsertObject accepts a holder from outside, where AddObject raises, and the list then
        // owns it.
        ints.InsertObject(0, u"t"_s, new Tracked);
        // A holder of another class is replaced (and freed) on write.
        ints.SetValueFromIndex(0, 3);
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(ints.Values(u"t"), 3);
        // The entries are t, a, b: Delete(1) removes "a", the unknown name changes nothing, and
        // "B" removes "b".
        ints.Delete(1);
        ints.DeleteValue(u"missing");
        ints.DeleteValue(u"B");
        EXPECT_EQ(ints.ToStringList(), QStringList{u"t"_s});

        TNoNamesStringList names;
        names.InsertObject(0, u"x"_s, new Tracked);
        names.InsertObject(1, u"y"_s, new Tracked);
        names.InsertObject(2, u"z"_s, new Tracked);
        names.Delete(0);
        EXPECT_EQ(Tracked::live, 2);
        names.Clear();
        EXPECT_EQ(Tracked::live, 0);
        // The list is still usable after Clear. This last holder is left for the destructor to
        // free, as the count after the block shows.
        names.InsertObject(0, u"w"_s, new Tracked);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(StringListObj, MapsNamesToStrings)
{
    TStringListObj l;
    EXPECT_EQ(l.AddValue(u"k"_s, u"v"_s), 0);
    // A repeated name makes a second entry in this unsorted list, and reading by name gives the
    // first.
    EXPECT_EQ(l.AddValue(u"k"_s, u"second"_s), 1);
    EXPECT_EQ(l.Values(u"K"), u"v"_s);
    EXPECT_EQ(l.GetValueDef(u"absent", u"d"_s), u"d"_s);
    EXPECT_EQ(l.GetValue(u"absent"), QString());

    // Only the first "k" is rewritten; "new" is then appended, which makes three entries.
    l.SetValue(u"k", u"w"_s);
    EXPECT_EQ(l.ValueFromIndex(0), u"w"_s);
    l.SetValue(u"new", u"n"_s);
    EXPECT_EQ(l.Count(), 3);
    // For strings, adding means appending: "n" becomes "n+". An absent name starts from an empty
    // string and gets its own entry.
    EXPECT_EQ(l.AddValueToName(u"new", u"+"), u"n+"_s);
    EXPECT_EQ(l.AddValueToName(u"fresh", u"f"), u"f"_s);
    EXPECT_EQ(l.Values(u"fresh"), u"f"_s);

    EXPECT_EQ(l.InsertValue(0, u"first"_s, u"1"_s), 0);
    EXPECT_EQ(l.Names(0), u"first"_s);
    // A place outside the list is answered with -1, not with an exception.
    EXPECT_EQ(l.InsertValue(99, u"bad"_s, u"x"_s), -1);
    // Renaming keeps the holder, so the value "1" is found under the new name.
    l.SetName(0, u"renamed"_s);
    EXPECT_EQ(l.Values(u"renamed"), u"1"_s);
    // Writes at an index outside the list are ignored, and reads there give empty strings.
    l.SetName(99, u"x"_s);
    l.SetValueFromIndex(99, u"x"_s);
    EXPECT_EQ(l.ValueFromIndex(99), QString());
    EXPECT_EQ(l.Names(99), QString());

    // A name added through the inner list has no holder yet.
    l.AddName(u"bare"_s);
    EXPECT_EQ(l.Values(u"bare"), QString());
    l.SetValue(u"bare", u"b"_s);
    EXPECT_EQ(l.Values(u"bare"), u"b"_s);
}

TEST(StringListObj, SortedListKeepsValuesWithTheirNames)
{
    TStringListObj l;
    l.AddValue(u"čtyři"_s, u"4"_s);
    l.AddValue(u"dva"_s, u"2"_s);
    l.AddValue(u"Chyba"_s, u"x"_s);
    l.AddValue(u"jedna"_s, u"1"_s);
    // Sorting after the adds has to move each holder with its name. "Chyba" lands at 2, since "ch"
    // sorts after "d" and before "j".
    l.SetSorted(true);
    EXPECT_TRUE(l.Sorted());
    EXPECT_EQ(l.Names(0), u"čtyři"_s);
    EXPECT_EQ(l.Names(2), u"Chyba"_s);
    EXPECT_EQ(l.Values(u"CHYBA"), u"x"_s);
    EXPECT_EQ(l.Values(u"jedna"), u"1"_s);
    // The sorted list picks the place itself: "ahoj" goes first, so Delete(0) below removes it
    // along with its value.
    EXPECT_EQ(l.AddValue(u"ahoj"_s, u"a"_s), 0);
    l.Delete(0);
    EXPECT_EQ(l.Values(u"ahoj"), QString());
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}
