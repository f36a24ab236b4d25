/*
 * Checks the routines that treat a text as a list of items between separators: lookup, adding,
 * removing, toggling, filtering and the short change specs, along with Boolean words and byte
 * bits. Tables of small cases fix the rules, and random texts are then compared with simple
 * versions built from one ItemInSepList call per piece. That makes the lookup the base of the
 * rest, so it is itself compared with a plain search in wrapped texts first. The random generators
 * have fixed seeds, so a failing round comes back on the next run.
 */
#include "framework/text/seplists.h"

#include "framework/text/uppercasetable.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

// Item and list are trimmed at their outer ends, wrapped in the separator and compared without
// regard to case. Blanks inside the list count, so "b" is not found in "a, b".
TEST(SepLists, ItemInSepListMatchesWholeTrimmedItemsOnly)
{
    struct Case
    {
        QString item, list, sep;
        bool expected;
    };
    // An empty list holds nothing, not even an empty item, while "a,,b" does hold one. An item may
    // span several entries, as "a,b" does in "x,a,b,y", the separator ignores case too, and an
    // empty separator leaves a plain substring search.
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
    // Gives 0 to maxLen characters, so empty items and lists turn up as well.
    auto randomText = [&](int maxLen) {
        QString s;
        const int n = int(rng() % (maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += alphabet[int(rng() % alphabet.size())];
        return s;
    };
    // Goes character by character through the same table as the lookup; QString::toUpper could
    // change the length of a text, for example by turning ß into SS.
    auto upper = [](QStringView s) {
        QString u;
        for (QChar c : s)
            u += QChar(UpCaseChar(c.unicode()));
        return u;
    };
    // The letter as separator puts case folding to work on the separator too, and ";;" can overlap
    // with semicolons in the texts.
    const QString seps[] = {u","_s, u",;"_s, u"a"_s, u";;"_s};
    for (int round = 0; round < 20000; ++round) {
        const QString sep = seps[round % 4];
        const QString item = randomText(3);
        const QString list = randomText(10);
        const QString wrappedList = sep + list.trimmed() + sep;
        const QString wrappedItem = sep + item.trimmed() + sep;
        // The empty list needs its own test: with an empty item both sides would become ",," and
        // match. It is checked before trimming, so a list of blanks still counts as holding an
        // empty item.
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
    // When one item is enough, the first hit decides; when all are asked for, the first miss does.
    // An empty item list gives false in both modes.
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
    // Adding drops a trailing separator, skips empty pieces and takes a repeated new item once.
    // Removing also clears empty entries. Toggling "a,x" on "a,b" takes a out and appends x, and
    // removing duplicates keeps the first spelling.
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
    // The flag chooses between adding and removing; the separator defaults to a comma.
    EXPECT_EQ(SetItemsIncluded(true, u"c", u"a,b"), u"a,b,c"_s);
    EXPECT_EQ(SetItemsIncluded(false, u"a", u"a,b"), u"b"_s);

    QString list = u"a,b,c"_s;
    // The arguments are the items to add, to remove and to toggle. From "a,b,c", d is added, a
    // goes, b is toggled out and e is toggled in, which leaves "c,d,e".
    ChangeListItems(u"d", u"a", u"b,e", u",", list);
    EXPECT_EQ(list, u"c,d,e"_s);
    // This overload takes the list before the separator, and empty arguments change nothing.
    ChangeListItems(u"", u"c", u"", list, u",");
    EXPECT_EQ(list, u"d,e"_s);

    QString kept;
    list = u"c;a;;b;A;x"_s;
    // The allowed items are separated by commas whatever separator the list uses. The order of the
    // list is kept, "A" falls out as a repeat of "a", and the result goes into both list and kept.
    KeepAllowedItems(list, u"a,b,c", u";", kept);
    EXPECT_EQ(kept, u"c;a;b"_s);
    EXPECT_EQ(list, kept);
}

namespace {

// The list routines as one ItemInSepList call per piece over the list as it stands: slow, but
// their definition. The routines must give the same results whatever the texts hold.
QList<QStringView> referencePieces(QStringView text, QStringView sep)
{
    // Splitting an empty text would give one empty piece, but an empty list has none. With an
    // empty separator the whole text counts as a single piece.
    if (text.isEmpty())
        return {};
    return sep.isEmpty() ? QList<QStringView>{text} : text.split(sep);
}

QString referenceAdd(QStringView items, QString list, QStringView sep)
{
    // Compares through the case table, so a list ending in "X" ends with the separator "x".
    auto endsWith = [&](const QString &l) {
        return !sep.isEmpty() && l.size() >= sep.size() &&
               SameTextByTable(l.right(sep.size()), sep);
    };
    if (endsWith(list))
        list.chop(sep.size());
    // Each piece is looked up in the list as it has grown so far, so an item repeated within items
    // is added once.
    for (QStringView piece : referencePieces(items, sep)) {
        if (!piece.isEmpty() && !ItemInSepList(piece, list, sep))
            list += sep.toString() + piece.toString();
    }
    // Adding to an empty list leaves a separator in front: "b,c" first gives ",b,c". The same step
    // removes one that the list already started with.
    if (!sep.isEmpty() && list.size() >= sep.size() && SameTextByTable(list.left(sep.size()), sep))
        list.remove(0, sep.size());
    // A list such as "a,," had two trailing separators and has lost just one so far.
    if (endsWith(list))
        list.chop(sep.size());
    return list;
}

QString referenceRemove(QStringView items, QStringView list, QStringView sep)
{
    // The lookup runs the other way round here: each entry of the list is searched for in items.
    // Joining the kept pieces closes the gaps of empty entries.
    QStringList kept;
    for (QStringView piece : referencePieces(list, sep))
        if (!piece.isEmpty() && !ItemInSepList(piece, items, sep))
            kept.append(piece.toString());
    return kept.join(sep);
}

QString referenceKeep(QStringView list, QStringView allowed, QStringView sep)
{
    QString kept;
    bool first = true;
    for (QStringView piece : referencePieces(list, sep)) {
        // Repeats are searched for in what has been kept so far, so the first spelling wins.
        if (piece.isEmpty() || !ItemInSepList(piece, allowed, u",") ||
            (!first && ItemInSepList(piece, kept, sep)))
            continue;
        kept += (first ? QString() : sep.toString()) + piece.toString();
        first = false;
    }
    return kept;
}

bool referenceHas(QStringView items, QStringView list, bool all, QStringView sep)
{
    bool found = false;
    for (QStringView piece : referencePieces(items, sep)) {
        found = ItemInSepList(piece, list, sep);
        // One comparison serves both modes: a hit ends the search for any item, a miss ends the
        // search for all. Without pieces the initial false is returned.
        if (found != all)
            return found;
    }
    return found;
}

} // namespace

TEST(SepLists, ListRoutinesAgreeWithItemByItemLookups)
{
    std::mt19937 rng(20240613);
    // Accented letters in both cases, blanks and a tab are included so that case folding and
    // trimming meet the separators.
    const QString alphabet = u"aAáÁb ,;x\t"_s;
    auto randomText = [&](int maxLength) {
        QString t;
        const int n = int(rng() % unsigned(maxLength + 1));
        for (int i = 0; i < n; ++i)
            t += alphabet[qsizetype(rng() % unsigned(alphabet.size()))];
        return t;
    };
    // With a blank as separator, trimming the list also eats separators at its ends, and the empty
    // separator turns the list into one piece.
    const QString seps[] = {u","_s, u";"_s, u" "_s, u"x"_s, u"á"_s, u",;"_s, u""_s};
    for (int round = 0; round < 20'000; ++round) {
        const QString &sep = seps[round % std::size(seps)];
        const QString list = randomText(14), items = randomText(8);
        const std::string what = "items '" + items.toStdString() + "' list '" + list.toStdString() +
                                 "' sep '" + sep.toStdString() + "'";
        EXPECT_EQ(AddUniqueItemsTo(items, list, sep), referenceAdd(items, list, sep)) << what;
        EXPECT_EQ(RemoveItemsFrom(items, list, sep), referenceRemove(items, list, sep)) << what;
        for (bool all : {false, true})
            EXPECT_EQ(SepListHasItems(items, list, all, sep), referenceHas(items, list, all, sep))
                << what;
        QString kept, keptList = list;
        KeepAllowedItems(keptList, items, sep, kept);
        EXPECT_EQ(kept, referenceKeep(list, items, sep)) << what;
        QString toggled = list;
        ToggleItems(items, toggled, sep);
        QString present, absent;
        // Pieces are sorted against the list as it was before any change, so an item named twice
        // is not switched back by its second mention.
        for (QStringView piece : referencePieces(items, sep)) {
            if (piece.isEmpty())
                continue;
            QString &target = ItemInSepList(piece, list, sep) ? present : absent;
            target += (target.isEmpty() ? QString() : sep) + piece.toString();
        }
        QString expected = list;
        // An empty group has to skip its step, because even without items the removal would tidy
        // the list, turning "a,,b" into "a,b".
        if (!present.isEmpty())
            expected = referenceRemove(present, expected, sep);
        if (!absent.isEmpty())
            expected = referenceAdd(absent, expected, sep);
        EXPECT_EQ(toggled, expected) << what;
        // EXPECT_EQ lets the loop go on, so it is left after the first failing round to keep the
        // output short.
        if (HasFailure())
            break;
    }
}

// 100,000 items, half of them new: each routine stays one pass over its texts.
TEST(SepLists, LongListsStayLinear)
{
    constexpr int count = 100'000;
    QStringList even, all;
    for (int i = 0; i < count; ++i) {
        all.append(u"item%1"_s.arg(i));
        if (i % 2 == 0)
            even.append(u"ITEM%1"_s.arg(i));
    }
    // The even items are in capitals, so they match the full list by the case table and not by
    // equal characters.
    const QString allText = all.join(u','), evenText = even.join(u',');
    EXPECT_EQ(
        AddUniqueItemsTo(allText, evenText, u","), evenText + u',' + [&] {
            QStringList odd;
            for (int i = 1; i < count; i += 2)
                odd.append(all[i]);
            return odd.join(u',');
        }());
    // 50,000 odd items remain, with 49,999 commas between them.
    EXPECT_EQ(RemoveItemsFrom(evenText, allText, u",").count(u','), count / 2 - 1);
    EXPECT_TRUE(SepListHasItems(evenText, allText, true, u","));
    QString list = allText + u',' + allText;
    RemoveDuplicateItems(list);
    EXPECT_EQ(list, allText);
    // Every even item is present, so toggling removes them and leaves the odd ones; filtering
    // those by the even items then leaves nothing.
    ToggleItems(evenText, list);
    EXPECT_EQ(list.count(u','), count / 2 - 1);
    QString kept;
    KeepAllowedItems(list, evenText, u",", kept);
    EXPECT_EQ(kept, QString());
}

TEST(SepLists, ApplyListSpecTogglesAddsAndRemoves)
{
    struct Case
    {
        QString spec, sep, list, expected;
    };
    // The separator cuts the spec into parts, while the list uses commas. '+' or no sign adds, '-'
    // removes and '*' toggles: "+x;-a;*b" turns "a,b" into "a,b,x", then "b,x", then "x". A sign
    // holds for its whole part, so "*a,c" toggles both items.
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
        // Starts from the opposite value, so a call that reports success without writing the
        // result is noticed.
        bool value = !c.value;
        EXPECT_EQ(TryTextToBool(c.text, value), c.known) << c.text.toStdString();
        if (c.known) {
            EXPECT_EQ(value, c.value) << c.text.toStdString();
        }
        EXPECT_EQ(TextToBoolDef(c.text, true), c.known ? c.value : true) << c.text.toStdString();
    }
    EXPECT_EQ(BoolTo01(true), u"1"_s);
    EXPECT_EQ(BoolToText(false, u"ano", u"ne"), u"ne"_s);

    // 0x81 becomes 0x83 with bit 1 set and 0x03 with bit 7 cleared. Bit 8 lies outside the byte
    // and changes nothing.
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
