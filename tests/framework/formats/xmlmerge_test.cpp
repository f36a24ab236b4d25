/*
 * Checks the merge, sum and sort of XML item lists against results worked out apart from the code
 * under test. The merge tests write two small files to a scratch folder, run the merge, and let a
 * Python script both merge the same input and read back what the result files hold. Literal counts
 * and error codes then pin down what the script does not cover. The sort tests work on documents
 * in memory and on one file, whose order Python checks as well. Files are compared in canonical
 * form where layout must not matter.
 */
#include "framework/formats/xmlmerge.h"

#include "framework/base/errorobject.h"
#include "framework/formats/xmlnodeaccess.h"
#include "support/loadedxml.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Items keyed by the attribute "id"; one without a key, keys that sort differently as
// numbers and as texts, a change in case only (the same item) and a real change.
const QByteArray kSource = R"(<?xml version="1.0" encoding="utf-8"?>
<doc><items><item id="3"><n>c</n></item><item id="1"><n>a</n></item><item id="10"><n>j</n></item><item id="5"><n>e2</n></item><item><n>nokey</n></item></items></doc>)";
// Sorted by number, the two lists read -, 1, 3, 5, 10 and 1, 2, 3, 5, 9, 11, where - is the item
// without an id. A new or changed id in either list shifts the pairing, and with it the counts and
// states spelled out in the tests.
const QByteArray kCompare = R"(<?xml version="1.0" encoding="utf-8"?>
<doc><items><item id="1"><n>A</n></item><item id="2"><n>b</n></item><item id="5"><n>e</n></item><item id="9"><n>i</n></item><item id="3"><n>c</n></item><item id="11"><n>k</n></item></items></doc>)";

// An independent merge: both lists sorted by the numeric key (items without one first, order
// kept), then walked in pairs. Prints the expected result and what the files hold, one line
// each, as "id:state" items (state empty for unchanged, id "-" without one).
const QString kPythonMerge = uR"(
import sys, xml.etree.ElementTree as ET
mode, src, cmp, dest = sys.argv[1:5]
def items(path):
    parent = ET.parse(path).getroot().find('items')
    return [] if parent is None else list(parent)
def key(it):
    k = it.get('id')
    return None if k is None else int(k)
def order(lst):
    return sorted(lst, key=lambda it: (0, 0) if key(it) is None else (1, key(it)))
def inner(it):
    return ((it.text or '') + ''.join(ET.tostring(c, encoding='unicode') for c in it)).lower()
def tag(it, state):
    return (it.get('id') or '-') + ':' + state
s, c = order(items(src)), order(items(cmp))
out, new, deleted, changed = [], [], [], []
i = j = 0
while i < len(s) and j < len(c):
    a, b = key(s[i]), key(c[j])
    r = 0 if a is None or b is None else (a > b) - (a < b)
    if r < 0:
        out.append(tag(s[i], 'new')); new.append(tag(s[i], 'new')); i += 1
    elif r > 0:
        out.append(tag(c[j], 'deleted')); deleted.append(tag(c[j], 'deleted')); j += 1
    else:
        if inner(s[i]) == inner(c[j]):
            if mode == 'file': out.append(tag(s[i], ''))
        else:
            out.append(tag(s[i], 'changed')); changed.append(tag(s[i], 'changed'))
        i += 1; j += 1
for it in s[i:]:
    out.append(tag(it, 'new')); new.append(tag(it, 'new'))
for it in c[j:]:
    out.append(tag(it, 'deleted')); deleted.append(tag(it, 'deleted'))
def held(path):
    try:
        return ' '.join(tag(it, it.get('itemstate') or '') for it in items(path))
    except FileNotFoundError:
        return '<none>'
if mode == '3files':
    base = dest[:-4]
    print(' | '.join(' '.join(x) or '<none>' for x in (new, deleted, changed)))
    print(' | '.join(held(base + '.' + k + '.xml') for k in ('new', 'deleted', 'changed')))
else:
    print(' '.join(out))
    print(held(dest))
)"_s;

// Cuts the last four characters, so the name must end in an extension such as .xml: out.xml with
// "new" gives out.new.xml. The script builds the same names with dest[:-4], so the two have to
// change together.
QString AddSuffix(const QString &file, QStringView suffix)
{
    return file.chopped(4) + u'.' + suffix.toString() + u".xml"_s;
}

// Input for one merge in a folder of its own. The constructor writes source and compare but only
// names dest, so a test can tell from its existence whether the merge wrote it.
struct Files
{
    Files()
    {
        source = dir.filePath(u"src.xml"_s);
        compare = dir.filePath(u"cmp.xml"_s);
        dest = dir.filePath(u"out.xml"_s);
        writeFile(source, kSource);
        writeFile(compare, kCompare);
    }
    ScratchDir dir;
    QString source;
    QString compare;
    QString dest;
};

// Uses EXPECT, so a broken file does not end the calling test. The file name goes into the message
// because one test checks several results in a loop.
void expectWellFormed(const QString &file)
{
    QString message;
    EXPECT_TRUE(xmllintAccepts(readFile(file), &message))
        << file.toStdString() << ": " << message.toStdString();
}

TEST(XMLMerge, OneFileMarksItemsAsThePythonMergeDoes)
{
    // The two types differ in unchanged items only: id 3 is written without a state by the first
    // and left out by the second. It enters none of the counts, so the numbers below hold for
    // both.
    for (const TXMLMergeType type : {xmt1File, xmt1FileDiff}) {
        Files f;
        // Declared before the merge that gets its address, so it is destroyed after it.
        TErr err;
        TXMLMerge merge(&err);
        // With ^ the key is an attribute of the item; the file sort further down passes a plain id
        // to use a child element.
        merge.ItemNodePathToSort = u"^id"_s;
        EXPECT_TRUE(merge.Merge(type, f.source, f.compare, f.dest, u"doc\\items", u"item"));
        const QList<QByteArray> lines =
            pythonOutput(kPythonMerge,
                         {type == xmt1File ? u"file"_s : u"diff"_s, f.source, f.compare, f.dest})
                .trimmed()
                .split('\n');
        // An assertion, since both lines are indexed next and a failed script may print fewer.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], lines[0]);
        expectWellFormed(f.dest);
        // The keyless item meets the compared 1 and takes its place: 1 is then new.
        EXPECT_EQ(merge.NewCount(), 2);     // 1, 10
        // Traced in pairs: - meets 1 and differs, 1 < 2 is new, 3 > 2 makes 2 deleted, 3 matches,
        // 5 differs, 10 > 9 makes 9 deleted, 10 < 11 is new, and 11 is left over as deleted.
        EXPECT_EQ(merge.DeletedCount(), 3); // 2, 9, 11
        EXPECT_EQ(merge.ChangedCount(), 2); // the keyless item, 5
        EXPECT_TRUE(merge.Changed());
        EXPECT_TRUE(err.NoError());
    }
}

TEST(XMLMerge, ThreeFilesHoldNewDeletedAndChangedItems)
{
    Files f;
    const QString stale = AddSuffix(f.dest, u"changed");
    TXMLMerge merge(nullptr);
    merge.ItemNodePathToSort = u"^id"_s;
    EXPECT_TRUE(merge.Merge(xmt3Files, f.source, f.compare, f.dest, u"doc\\items", u"item"));
    const QList<QByteArray> lines =
        pythonOutput(kPythonMerge, {u"3files"_s, f.source, f.compare, f.dest})
            .trimmed()
            .split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], lines[0]);
    for (const char16_t *suffix : {u"new", u"deleted", u"changed"})
        expectWellFormed(AddSuffix(f.dest, suffix));
    // In this mode dest only supplies the base of the three names and is not written itself.
    EXPECT_FALSE(QFileInfo::exists(f.dest));

    // Without changed items no changed file is left, also not one from before.
    writeFile(f.compare, kSource);
    writeFile(stale, "<old/>");
    EXPECT_TRUE(merge.Merge(xmt3Files, f.source, f.compare, f.dest, u"doc\\items", u"item"));
    EXPECT_FALSE(QFileInfo::exists(stale));
    // This one was written by the first merge above, so its absence shows that old results are
    // removed as well as not written again.
    EXPECT_FALSE(QFileInfo::exists(AddSuffix(f.dest, u"new")));
    // The same object counted 2 new, 3 deleted and 2 changed items before, so a sum of 0 also
    // needs Merge to start its counts afresh.
    EXPECT_EQ(merge.ChangedCount() + merge.NewCount() + merge.DeletedCount(), 0);

    // One that cannot go (read-only) would be taken for this comparison's: no success, 108.
    writeFile(stale, "<old/>");
    // On POSIX systems the right to delete a file comes from its folder, not from its own mode.
    // The failure expected here therefore depends on the read-only mode being respected before the
    // file is removed.
    ASSERT_EQ(::chmod(QFile::encodeName(stale).constData(), 0444), 0);
    TErr err;
    TXMLMerge failing(&err);
    failing.ItemNodePathToSort = u"^id"_s;
    EXPECT_FALSE(failing.Merge(xmt3Files, f.source, f.compare, f.dest, u"doc\\items", u"item"));
    EXPECT_EQ(err.XLastError(), cErrCodeFileNotDeleted);
    EXPECT_TRUE(err.EStr().contains(stale)) << err.EStr().toStdString();
    // The refused file must keep its content, so it may not be emptied or overwritten on the way
    // to the error.
    EXPECT_EQ(readFile(stale), "<old/>");
}

TEST(XMLMerge, IdenticalFilesGiveAnEmptyDifference)
{
    Files f;
    // With the same list on both sides the keyless items meet each other, as both sort first, and
    // every pair is equal.
    writeFile(f.compare, kSource);
    TXMLMerge merge(nullptr);
    merge.ItemNodePathToSort = u"^id"_s;
    EXPECT_TRUE(merge.Merge(xmt1FileDiff, f.source, f.compare, f.dest, u"doc\\items", u"item"));
    // Canonical form drops the XML declaration and writes an empty element as a start and an end
    // tag. The parent stays in the result even with no items to hold.
    EXPECT_EQ(xmllintC14N(readFile(f.dest)), "<doc><items></items></doc>");
    EXPECT_EQ(merge.ChangedCount() + merge.NewCount() + merge.DeletedCount(), 0);
}

TEST(XMLMerge, AMissingParentLeavesItsListEmpty)
{
    // No items in the source: every compared item is deleted, and the one-file result still
    // holds them all under a parent of its own.
    {
        Files f;
        writeFile(f.source, "<doc/>");
        TErr err;
        TXMLMerge merge(&err);
        merge.ItemNodePathToSort = u"^id"_s;
        EXPECT_TRUE(merge.Merge(xmt1File, f.source, f.compare, f.dest, u"doc\\items", u"item"));
        // The missing parent is reported although Merge succeeds, so a caller cannot take a set
        // error code alone as a failure.
        EXPECT_EQ(err.XLastError(), 612);
        EXPECT_EQ(merge.DeletedCount(), 6);
        EXPECT_EQ(merge.NewCount() + merge.ChangedCount(), 0);
        EXPECT_TRUE(merge.Changed());
        const QList<QByteArray> lines =
            pythonOutput(kPythonMerge, {u"file"_s, f.source, f.compare, f.dest})
                .trimmed()
                .split('\n');
        ASSERT_EQ(lines.size(), 2);
        // Spelled out so that the numeric order is fixed independently of the script: as texts, 11
        // would come before 2.
        EXPECT_EQ(lines[1], "1:deleted 2:deleted 3:deleted 5:deleted 9:deleted 11:deleted");
    }
    // No items to compare with: every source item is new; the empty list decides Changed.
    {
        Files f;
        writeFile(f.compare, "<doc><other/></doc>");
        TErr err;
        TXMLMerge merge(&err);
        merge.ItemNodePathToSort = u"^id"_s;
        EXPECT_TRUE(merge.Merge(xmt1File, f.source, f.compare, f.dest, u"doc\\items", u"item"));
        EXPECT_EQ(err.XLastError(), 612);
        EXPECT_EQ(merge.NewCount(), 5);
        // Changed does not follow from the counts: five new items leave it false here, while the
        // six deleted ones above set it.
        EXPECT_FALSE(merge.Changed());
        expectWellFormed(f.dest);
    }
    // No parent path at all (a call with too few parameters): nothing is merged, which fails
    // with one 612.
    {
        Files f;
        TErr err;
        TXMLMerge merge(&err);
        merge.ItemNodePathToSort = u"^id"_s;
        EXPECT_FALSE(merge.Merge(xmt1File, f.source, f.compare, f.dest, {}, {}));
        EXPECT_EQ(err.XLastError(), 612);
        // The counter shows that the error is added once, not once for each of the two lists.
        EXPECT_EQ(err.AddCounter(), 1);
    }
}

TEST(XMLMerge, SumAddsTheNamedChildrenOfMatchingItems)
{
    ScratchDir dir;
    const QString source = dir.filePath(u"s.xml"_s);
    const QString compare = dir.filePath(u"c.xml"_s);
    writeFile(source, "<d><i id=\"1\"><q>2.5</q><p>1</p></i><i id=\"2\"><q>1</q></i>"
                      "<i id=\"4\"><q>7</q></i></d>");
    // The ids stand in another order than in the source and 0,5 has a decimal comma, so matching
    // must go by key and both 2.5 and 0,5 must be read as numbers.
    writeFile(compare, "<d><i id=\"2\"><q>3</q></i><i id=\"1\"><q>0,5</q><p>9</p></i></d>");
    bool changed = false;
    EXPECT_TRUE(XMLSumFiles(nullptr, source, compare, u"d", u"i", u"^id", u"q", changed, saInt64,
                            false, u","));
    // The result replaces the compared file. Item 1 gets 2.5 + 0.5 = 3 and item 2 gets 1 + 3 = 4,
    // both with eight decimals. The child p is not named for summing, so the source's 1 wins over
    // 9, and item 4 has no partner and keeps its 7 as written.
    EXPECT_EQ(xmllintC14N(readFile(compare)),
              "<d><i id=\"1\" itemstate=\"changed\"><q>3.00000000</q><p>1</p></i>"
              "<i id=\"2\" itemstate=\"changed\"><q>4.00000000</q></i>"
              "<i id=\"4\" itemstate=\"new\"><q>7</q></i></d>");

    // A child that is a number in neither file fails the item and the merge.
    writeFile(source, "<d><i id=\"1\"><q>x</q></i></d>");
    writeFile(compare, "<d><i id=\"1\"><q>y</q></i></d>");
    EXPECT_FALSE(XMLSumFiles(nullptr, source, compare, u"d", u"i", u"^id", u"q", changed, saInt64,
                             false, u","));
    // The file is written even though the call fails; the mark stands both in the item's state and
    // in place of the sum.
    EXPECT_EQ(xmllintC14N(readFile(compare)),
              "<d><i id=\"1\" itemstate=\"sumerr\"><q>sumerr</q></i></d>");
}

TEST(XMLMerge, MissingOrBrokenFilesAreReportedNotRaised)
{
    Files f;
    writeFile(f.compare, "<doc><items>");
    TErr err;
    // Starts as true so that the check below proves the failing call resets it.
    bool changed = true;
    EXPECT_FALSE(XMLMergeFiles(&err, f.source, f.compare, f.dest, u"doc\\items", u"item", u"^id",
                               changed, xmt1File, saInt64, false, {}, u","));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(QFileInfo::exists(f.dest));

    // A result that cannot be written.
    writeFile(f.compare, kCompare);
    // The next failure gives the same code, 601, so the old one has to go first or the last check
    // would pass without a new error.
    err.ClearError();
    const QString blocked = f.dir.filePath(u"file/out.xml"_s);
    // A plain file takes the place of the folder in the blocked path, so nothing can be created
    // below it.
    writeFile(f.dir.filePath(u"file"_s), "not a folder");
    EXPECT_FALSE(XMLMergeFiles(&err, f.source, f.compare, blocked, u"doc\\items", u"item", u"^id",
                               changed, xmt1File, saInt64, false, {}, u","));
    EXPECT_EQ(err.XLastError(), 601);
}

TEST(XMLSort, KeysCompareByTheirKind)
{
    // Document order matters here: b, A and 9.5 all count as -1 when sorted as integers and keep
    // this order among themselves, descending too.
    const QString xml = uR"(<r><i k="10"/><i k="9"/><i/><i k="b"/><i k="A"/><i k="9.5"/></r>)"_s;
    struct Case
    {
        TXMLSortAs sortAs;
        bool descending;
        QString expected;
    } cases[] = {
        // not a number: -1; the keyless item first in every order
        {saInt64, false, u"-,b,A,9.5,9,10"_s},
        {saInt64, true, u"-,10,9,b,A,9.5"_s},
        {saString, false, u"-,10,9,9.5,A,b"_s},
        {saFloat, false, u"-,b,A,9,9.5,10"_s},
    };
    for (const Case &c : cases) {
        // Loaded anew for each case because the sort works in place; otherwise equal keys would
        // start in the order left by the case before.
        Loaded l(xml);
        bool changed = false;
        EXPECT_TRUE(SortXMLNodeChildren(nullptr, l.root, u"^k", changed, c.sortAs, c.descending));
        EXPECT_TRUE(changed);
        QStringList keys;
        for (TALXMLNode n = l.root.FirstChild(); n; n = n.NextSibling())
            keys << n.Attribute(u"k", u"-");
        EXPECT_EQ(keys.join(u','), c.expected) << int(c.sortAs) << c.descending;
    }

    TErr err;
    bool changed = true;
    EXPECT_FALSE(SortXMLNodeChildren(&err, {}, u"^k", changed, saInt64, false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(err.XLastError(), 612);
}

TEST(XMLSort, CompareCountsOnlyFoundKeys)
{
    Loaded l(uR"(<r><i k="1"/><i k="2"/><i/></r>)"_s);
    TXMLCompareData data{saInt64, false, u"^k"_s, 0};
    const TALXMLNode a = l.root.FirstChild();
    const TALXMLNode b = a.NextSibling();
    EXPECT_LT(CompareXMLItems(a, b, data), 0);
    // A missing key compares as equal to anything, although 1 and 2 differ. That is no consistent
    // order, so putting keyless items first takes more than this comparison.
    EXPECT_EQ(CompareXMLItems(a, b.NextSibling(), data), 0);
    data.Descending = true;
    EXPECT_GT(CompareXMLItems(a, b, data), 0);
    // Three comparisons ran, but the one with the keyless item is not counted.
    EXPECT_EQ(data.DoneCount, 2);
}

TEST(XMLSort, FileSortMatchesPythonAndKeepsABackup)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"list.xml"_s);
    QByteArray original = "<doc><list>";
    // 37 and 101 share no factor, so the 40 ids are all different and start out shuffled: 0, 37,
    // 74, 10 and so on. Without ties there is just one right order.
    for (int i = 0; i < 40; ++i)
        original += "<row><id>" + QByteArray::number((i * 37) % 101) + "</id><v>" +
                    QByteArray::number(i) + "</v></row>";
    original += "</list></doc>";
    writeFile(file, original);
    bool changed = false;
    EXPECT_TRUE(
        SortXMLFileItems(nullptr, file, u"doc\\list", u"id", changed, saInt64, false, true));
    EXPECT_TRUE(changed);
    EXPECT_EQ(readFile(dir.filePath(u"list.bak.xml"_s)), original);
    expectWellFormed(file);
    // Reads the backup, because the file itself is already sorted and would prove nothing.
    const QByteArray expected = pythonOutput(uR"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lst = root.find('list')
rows = sorted(lst, key=lambda r: int(r.find('id').text))
lst[:] = rows
sys.stdout.write(ET.tostring(root, encoding='unicode'))
)"_s,
                                             {dir.filePath(u"list.bak.xml"_s)});
    EXPECT_EQ(xmllintC14N(readFile(file)), xmllintC14N(expected));

    // Nothing to compare: the sort still succeeds and the file is written again.
    const QByteArray single = "<doc><list><row/></list></doc>";
    writeFile(file, single);
    EXPECT_TRUE(
        SortXMLFileItems(nullptr, file, u"doc\\list", u"id", changed, saInt64, false, true));
    EXPECT_FALSE(changed);
    // An earlier backup is replaced: it now holds the single row, not the 40 from before.
    EXPECT_EQ(readFile(dir.filePath(u"list.bak.xml"_s)), single);
    EXPECT_FALSE(
        SortXMLFileItems(nullptr, file, u"doc\\none", u"id", changed, saInt64, false, true));

    TErr err;
    writeFile(file, "<doc>");
    EXPECT_FALSE(SortXMLFileItems(&err, file, u"doc\\list", u"id", changed, saInt64, false, false));
    EXPECT_EQ(err.XLastError(), 101);
    // The extra text sets this failure apart from others that share the code.
    EXPECT_TRUE(err.XLastErrorExtraText().contains(u"XFS"));
}

} // namespace
