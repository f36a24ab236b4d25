/*
 * Checks how a line of separated values is cut into cells, how cells are written back as a line,
 * and how the one-call split functions behave. Two case tables pin the split and the quoting rule
 * on their own; a round trip then feeds the output of GetSepText to a second parser and expects
 * the same cells. Two more tests compare the splitter with independent judges, Python's csv reader
 * and a small parity loop run over every short line of a four-character alphabet. Each test builds
 * its own parser or list, and where options are set, they are set before ProcessText.
 */
#include "framework/text/valuelines.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One U+0000 character, the text an unquoted NULL becomes under vtdNullWithoutQuoteAsNullString.
// Its length is 1, so it never compares equal to an empty cell.
const QString kNoValue = QString(QChar(0));

// Turns the option flags of the cells into a list of q and -, so that a mismatch prints as
// readable text.
QStringList quotedFlags(const TValuesToDataBase &v)
{
    QStringList flags;
    for (int i = 0; i < v.Count(); ++i)
        flags << (v.DataCellOpt(i).testFlag(dcoOldHasTextQual) ? u"q"_s : u"-"_s);
    return flags;
}

} // namespace

TEST(ValueLines, SplitsLineIntoCells)
{
    struct Case
    {
        QString line;
        TValuesToDataOptions options;
        QStringList cells;
        QStringList flags;
    };
    // In the first case three commas give only three cells, because the comma between the
    // qualifiers is data. An empty line still gives one empty cell unless
    // vtdSkipEmptyNoTextQualCells is set, and even then '' is kept, since its cell had a
    // qualifier.
    const Case cases[] = {
        {u"a,'b,c',d"_s, {}, {u"a"_s, u"b,c"_s, u"d"_s}, {u"-"_s, u"q"_s, u"-"_s}},
        {u"'it''s'"_s, {}, {u"it's"_s}, {u"q"_s}},
        {u""_s, {}, {u""_s}, {u"-"_s}},
        {u""_s, vtdSkipEmptyNoTextQualCells, {}, {}},
        {u"''"_s, vtdSkipEmptyNoTextQualCells, {u""_s}, {u"q"_s}},
        {u",,"_s, {}, {u""_s, u""_s, u""_s}, {u"-"_s, u"-"_s, u"-"_s}},
        {u"a,,b,"_s, vtdSkipEmptyNoTextQualCells, {u"a"_s, u"b"_s}, {u"-"_s, u"-"_s}},
        {u"NULL,'NULL',null"_s,
         vtdNullWithoutQuoteAsNullString,
         {kNoValue, u"NULL"_s, u"null"_s},
         {u"-"_s, u"q"_s, u"-"_s}},
        {u"NULL"_s, {}, {u"NULL"_s}, {u"-"_s}},
        // A qualifier inside an unquoted cell still protects separators after it.
        {u"a'b,c',d"_s, {}, {u"a'b,c'"_s, u"d"_s}, {u"-"_s, u"-"_s}},
        // Blanks before the opening qualifier: the cell stays as written.
        {u" 'x' ,y"_s, {}, {u" 'x' "_s, u"y"_s}, {u"-"_s, u"-"_s}},
        {u"'x'  ,y"_s, {}, {u"x"_s, u"y"_s}, {u"q"_s, u"-"_s}},
        {u"'a,b',c"_s, vtdDontProcessQualifier, {u"'a,b'"_s, u"c"_s}, {u"-"_s, u"-"_s}},
        // Unterminated: the rest of the line is one cell, left as written.
        {u"'abc,d"_s, {}, {u"'abc,d"_s}, {u"q"_s}},
        {u"'a\r\nb',c"_s, {}, {u"a\r\nb"_s, u"c"_s}, {u"q"_s, u"-"_s}},
    };
    for (const Case &c : cases) {
        TValuesToData v;
        v.DataOptions = c.options;
        v.ProcessText(c.line);
        EXPECT_EQ(v.DataLink()->join(u'|'), c.cells.join(u'|')) << c.line.toStdString();
        // No cells and one empty cell both join to an empty string, so the count has to be
        // compared on its own.
        EXPECT_EQ(v.Count(), c.cells.size()) << c.line.toStdString();
        EXPECT_EQ(quotedFlags(v), c.flags) << c.line.toStdString();
    }
}

TEST(ValueLines, AddingAppliesTrimAndLineBreakStyles)
{
    TValuesToData v;
    v.ToTextFieldStyles = ttfsTrim | ttfsConvertCRLF;
    v.DataOptions = vtdNullWithoutQuoteAsNullString;
    // Trimming also reaches the blanks inside the qualifiers, and CR LF shrinks to a single CR:
    // the second cell ends up as b, CR, c.
    v.ProcessText(u"  a ,' b\r\nc ',NULL"_s);
    // The no-value marker is a control character but survives trimming.
    EXPECT_EQ(*v.DataLink(), (QStringList{u"a"_s, u"b\rc"_s, kNoValue}));
}

TEST(ValueLines, LinkedListIsAppendedAndNotCleared)
{
    QStringList list{u"old"_s};
    // This routine adds to what the list holds, while SplitValuesToArray replaces it.
    SplitValuesToList(u"x,'y'"_s, list);
    EXPECT_EQ(list, (QStringList{u"old"_s, u"x"_s, u"y"_s}));

    TValuesToData v;
    // From here the parser works on the caller's list, which already holds three cells, so z lands
    // at index 3.
    v.SetDataLink(&list);
    v.ProcessText(u"z"_s);
    EXPECT_EQ(list.size(), 4);
    EXPECT_TRUE(v.DataCellOpt(3) == TDataCellOpts());
    v.SetDataLink(nullptr);
    // Without a linked list the count is 0, not the 4 cells of a moment ago.
    EXPECT_EQ(v.Count(), 0);

    TValuesToData keep;
    // With this option a second ProcessText appends, and the flag of the quoted c is found at
    // index 2. Without it each call replaces the earlier cells, as the next test relies on.
    keep.DataOptions = vtdDontEraseBefore;
    keep.ProcessText(u"a,b"_s);
    keep.ProcessText(u"'c'"_s);
    EXPECT_EQ(*keep.DataLink(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_TRUE(keep.DataCellOpt(2).testFlag(dcoOldHasTextQual));
}

TEST(ValueLines, EmptyStateAndIndexedAccess)
{
    TValuesToData v;
    EXPECT_TRUE(v.IsEmpty());
    // An empty line yields one empty cell, yet IsEmpty stays true, so it does not mean the same as
    // a count of 0.
    v.ProcessText(u""_s);
    EXPECT_TRUE(v.IsEmpty());
    v.ProcessText(u"7,$10,x"_s);
    EXPECT_FALSE(v.IsEmpty());

    QString data = u"unchanged"_s;
    EXPECT_TRUE(v.GetValueEx(1, data));
    EXPECT_EQ(data, u"$10"_s);
    EXPECT_FALSE(v.GetValueEx(3, data, gfoNoException));
    EXPECT_FALSE(v.GetValueEx(-1, data));
    EXPECT_EQ(v.Values(9), QString());

    // ValueInt finds a cell by its text, not by its index, and then converts that text; a leading
    // $ marks hexadecimal, so $10 gives 16.
    EXPECT_EQ(v.ValueInt(u"7", -1), 7);
    EXPECT_EQ(v.ValueInt(u"$10", -1), 16);
    EXPECT_EQ(v.ValueInt(u"x", -1), -1); // present but no integer
    EXPECT_EQ(v.ValueInt(u"8", -1), -1); // absent

    v.ProcessText(u""_s);
    EXPECT_TRUE(v.IsEmpty());
}

TEST(ValueLines, WritesCellsBackByStyles)
{
    struct Case
    {
        QString text;
        TToTextFieldStyles styles;
        bool hadQualifier;
        QString expected;
    };
    // By default a blank is enough to have a cell quoted, and a qualifier inside the text is
    // doubled. ttfsTxtQNever wins even over a held separator: a,b is written bare and would read
    // back as two cells.
    const Case cases[] = {
        {u"a b"_s, {}, false, u"'a b'"_s},
        {u"x"_s, {}, false, u"x"_s},
        {u"a b"_s, ttfsNoTxtQOnSpace, false, u"a b"_s},
        {u"x"_s, ttfsTxtQAlways, false, u"'x'"_s},
        {u"it's"_s, {}, false, u"'it''s'"_s},
        {u"a,b"_s, ttfsNoTxtQOnSpace, false, u"'a,b'"_s},
        {u"a,b"_s, ttfsTxtQNever, false, u"a,b"_s},
        {u"x"_s, ttfsTxtQAsOriginal, true, u"'x'"_s},
        {u"a b"_s, ttfsTxtQAsOriginal, false, u"a b"_s},
        {u""_s, ttfsTxtQAsOriginal | ttfsTxtQAlways, true, u"''"_s},
        // Held separator, qualifier or line break: quoted even "as original" or without blanks.
        {u"a,b"_s, ttfsTxtQAsOriginal, false, u"'a,b'"_s},
        {u"a'b"_s, ttfsTxtQAsOriginal, false, u"'a''b'"_s},
        {u"a\nb"_s, ttfsNoTxtQOnSpace, false, u"'a\nb'"_s},
        {u"a\rb"_s, ttfsTxtQAsOriginal, false, u"'a\rb'"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuoteCellIfNeeded(c.text, c.styles, u',', c.hadQualifier, u'\''), c.expected)
            << c.text.toStdString() << " styles " << c.styles.toInt();
}

TEST(ValueLines, WrittenLineParsesBackToSameCells)
{
    const QString lines[] = {
        u"a,'b,c',d"_s, u"'it''s',x y"_s, u"'NULL',,''"_s,     u"'a\r\nb',c,"_s,
        u"a'b,c',d"_s,  u"''''"_s,        u"' lead',trail "_s,
    };
    // ttfsTxtQNever has no place here, because a cell holding a separator would not survive the
    // round trip.
    const TToTextFieldStyles styleSets[] = {
        {}, ttfsNoTxtQOnSpace, ttfsTxtQAsOriginal, ttfsTxtQAlways};
    for (TToTextFieldStyles styles : styleSets) {
        for (const QString &line : lines) {
            TValuesToData first;
            first.ToTextFieldStyles = styles;
            first.ProcessText(line);
            const QString written = first.GetSepText();
            // The second parser keeps the defaults, so whatever the styles made of the line must
            // read back without knowing them.
            TValuesToData second;
            second.ProcessText(written);
            EXPECT_EQ(*second.DataLink(), *first.DataLink())
                << line.toStdString() << " -> " << written.toStdString();
        }
    }
}

TEST(ValueLines, FillsListsWithOrWithoutQualifiers)
{
    TValuesToData v;
    v.ProcessText(u"'a b',c"_s);
    QStringList out{u"junk"_s};
    // Both fills replace the list's content. The flag decides whether a b comes with its
    // qualifiers put back; c had none and stays bare.
    v.FillStrings(out, true);
    EXPECT_EQ(out, (QStringList{u"'a b'"_s, u"c"_s}));
    v.FillStrArray(out, false);
    EXPECT_EQ(out, (QStringList{u"a b"_s, u"c"_s}));
    EXPECT_EQ(v.ValuesWithTQ(0), u"'a b'"_s);
}

TEST(ValueLines, OneLineRoutines)
{
    QStringList cells{u"junk"_s};
    SplitValuesToArray(u"1;\"2;3\""_s, cells, u';', u'"');
    EXPECT_EQ(cells, (QStringList{u"1"_s, u"2;3"_s}));
    SplitValuesToArray(u"'a,b'"_s, cells, u',', u'\'', vtdDontProcessQualifier);
    EXPECT_EQ(cells, (QStringList{u"'a,b'"_s}));
    SplitQuotedToArray(u"'x,y',z"_s, cells);
    EXPECT_EQ(cells, (QStringList{u"x,y"_s, u"z"_s}));
    // A text with neither separator nor qualifier is one cell as it stands, an empty one too;
    // the options still apply to it.
    for (const QString &one : {u"abc1"_s, u" a b "_s, QString(), u"NULL"_s}) {
        SplitValuesToArray(one, cells);
        EXPECT_EQ(cells, QStringList{one}) << one.toStdString();
    }
    // Two texts of the loop above again, now with options that change the result: NULL becomes the
    // no-value cell, and the empty text gives no cell at all.
    SplitValuesToArray(u"NULL"_s, cells, u',', u'\'', vtdNullWithoutQuoteAsNullString);
    EXPECT_EQ(cells, QStringList{QString(QChar(0))});
    SplitValuesToArray(QString(), cells, u',', u'\'', vtdSkipEmptyNoTextQualCells);
    EXPECT_EQ(cells, QStringList());

    StringsToStrArray({u"p"_s, u"q"_s}, cells);
    EXPECT_EQ(StrArrayItemDef(cells, 1, u"d"_s), u"q"_s);
    EXPECT_EQ(StrArrayItemDef(cells, 2, u"d"_s), u"d"_s);
    EXPECT_EQ(StrArrayItemDef(cells, -1, u"d"_s), u"d"_s);
}

// Well-formed lines (every cell either fully quoted or free of the qualifier) must split as
// Python's csv reader splits them.
TEST(ValueLines, SplitsLikePythonCsvReader)
{
    const QStringList lines = {
        u"a,b,c"_s,      u"a,'b,c',d"_s, u"'it''s',x"_s, u"a,,b"_s,        u"a,b,"_s,    u",a"_s,
        u"'a\r\nb',c"_s, u"'',''''"_s,   u"' x ',y z"_s, u"'a,''b'',c'"_s, u"ä,'ř,š'"_s,
    };
    // JSON carries CR LF and the non-ASCII letters unharmed, and newline='' in the script keeps
    // Python from translating the line break before the csv reader sees it.
    QJsonObject in{{u"lines"_s, QJsonArray::fromStringList(lines)}};
    const QByteArray out = pythonOutput(uR"(
import csv, io, json, sys
d = json.load(sys.stdin)
res = []
for line in d['lines']:
    rows = list(csv.reader(io.StringIO(line, newline=''), delimiter=',', quotechar="'"))
    res.append(rows[0])
print(json.dumps(res))
)"_s,
                                        {}, QJsonDocument(in).toJson());
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Output that is missing or not JSON parses to an empty array; stopping here gives one clear
    // failure instead of one for each line.
    ASSERT_EQ(expected.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList cells;
        SplitValuesToArray(lines[i], cells);
        QStringList python;
        for (const QJsonValue &cell : expected[i].toArray())
            python << cell.toString();
        EXPECT_EQ(cells, python) << lines[i].toStdString();
    }
}

// Every short line over the characters that matter is split as the character rule says: each
// qualifier toggles the quoted state, a separator outside it ends the cell.
TEST(ValueLines, SplitFollowsQualifierParityOnEveryShortLine)
{
    // The cells keep their qualifiers, which is why the parser below runs with
    // vtdDontProcessQualifier.
    auto reference = [](QStringView text, QChar sep, QChar qual) {
        QStringList raw;
        bool quoted = false;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The qualifier is tested first. When the separator is the same character, the other
            // branch is never reached and the whole line stays one cell.
            if (text[i] == qual)
                quoted = !quoted;
            else if (!quoted && text[i] == sep) {
                raw << text.sliced(start, i - start).toString();
                start = i + 1;
            }
        }
        // What follows the last separator is a cell even when it is empty, so a lone comma gives
        // two cells.
        raw << text.sliced(start).toString();
        return raw;
    };
    const QString alphabet = u"a,' "_s;
    for (const QChar sep : {QChar(u','), QChar(u'\'')}) {
        for (int length = 0; length <= 7; ++length) {
            int total = 1;
            for (int i = 0; i < length; ++i)
                total *= int(alphabet.size());
            for (int n = 0; n < total; ++n) {
                QString line;
                // The digits of n in base 4 pick the characters, lowest digit first: for length 2,
                // n = 6 has the digits 2 and 1 and gives a qualifier followed by a comma.
                for (int i = 0, k = n; i < length; ++i, k /= int(alphabet.size()))
                    line += alphabet[k % alphabet.size()];
                TValuesToData values;
                values.ValuesSeparator = sep;
                values.DataOptions = vtdDontProcessQualifier;
                values.ProcessText(line);
                ASSERT_EQ(*values.DataLink(), reference(line, sep, u'\''))
                    << "line [" << line.toStdString() << "] separator " << char(sep.unicode());
            }
        }
    }
}
