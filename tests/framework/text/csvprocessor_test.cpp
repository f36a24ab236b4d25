/*
 * Checks CSV reading and writing in both directions: single cells, whole lines, lines built from
 * name=value items, column format lists and files read in blocks. Style flags decide how a cell is
 * converted and when it is quoted, and the tests pin which flag wins when several are set.
 * Expected results come from literal tables, from Python's csv module, or from a simpler reader in
 * the same library. Several tests write a line and split it again, because the quoting and
 * splitting rules have to match each other.
 */
#include "framework/text/csvprocessor.h"

#include "framework/text/encodings.h"
#include "framework/text/streams.h"
#include "support/python.h"
#include "support/qtprinters.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A value that is no array gives an empty list and a cell that is no string gives an empty text,
// so a malformed Python answer shows up as a failed comparison.
QStringList jsonStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &cell : v.toArray())
        out << cell.toString();
    return out;
}

// Nests one array per row, the shape in which the Python script loops over d['rows'].
QJsonArray jsonRows(const QList<QStringList> &rows)
{
    QJsonArray a;
    for (const QStringList &row : rows)
        a.append(QJsonArray::fromStringList(row));
    return a;
}

// A read-only stream over a copy of the bytes.
struct MemStream
{
    // The buffer keeps a pointer to the data member, not to the caller's bytes, so a temporary may
    // be passed in.
    explicit MemStream(const QByteArray &bytes) : data(bytes)
    {
        buffer.setBuffer(&data);
        buffer.open(QIODevice::ReadOnly);
    }
    // Declared before the buffer, so that it is destroyed after the buffer that points to it.
    QByteArray data;
    QBuffer buffer;
};

} // namespace

TEST(CsvProcessor, ReadsStyleNames)
{
    // Blanks around a name and its letter case do not matter.
    EXPECT_EQ(CSVFieldStylesFromText(u" TQALWAYS , crlf2br "),
              TCSVFieldStyles(cfsTxtQualAlways | cfsCRLFtoBR));
    // Twelve names fill exactly the twelve lowest bits, so each name has a bit of its own.
    EXPECT_EQ(CSVFieldStylesFromText(
                  u"trim,tqalways,tqnever,tqspace,ntqcrorlf,tqnempty,tqtext,tqifold,tqid,"
                  u"crlf2cr,cr2crlf,crlf2br")
                  .toInt(),
              0xFFF);
    // Unknown and empty names add nothing, and a blank inside a name makes it unknown.
    EXPECT_EQ(CSVFieldStylesFromText(u"unknown,,tq always").toInt(), 0);
}

TEST(CsvProcessor, CellTextConvertsThenQuotes)
{
    struct Case
    {
        QString value;
        TCSVFieldStyles styles;
        // Tells whether the cell had quotes when it was read; the rows with cfsTxtQualAsOriginal
        // depend on it.
        bool wasQuoted;
        QString expected;
    };
    // Where flags compete, cfsTxtQualNever beats cfsTxtQualAlways, even for a cell holding the
    // separator, and cfsTxtQualAsOriginal beats cfsTxtQualAlways. cfsTxtQualOnText leaves numbers
    // such as 12.5 and empty cells bare. cfsTxtQualOnID looks for a cell that is exactly "id", not
    // one that starts with it. cfsCRtoCRLF changes a lone CR, but neither doubles an existing CR
    // LF pair nor touches a lone LF.
    const Case cases[] = {
        {u"a;b"_s, {}, false, u"\"a;b\""_s},
        {u"say \"hi\""_s, {}, false, u"\"say \"\"hi\"\"\""_s},
        {u"word"_s, {}, false, u"word"_s},
        {u"a b"_s, {}, false, u"a b"_s},
        {u"a b"_s, cfsTxtQualOnSpace, false, u"\"a b\""_s},
        {u"a\nb"_s, {}, false, u"\"a\nb\""_s},
        {u"a\rb"_s, cfsNoTxtQualOnCROrLF, false, u"a\rb"_s},
        {u"a;b"_s, cfsTxtQualNever | cfsTxtQualAlways, false, u"a;b"_s},
        {u""_s, cfsTxtQualAlways, false, u"\"\""_s},
        {u""_s, cfsTxtQualIfNotEmpty, false, u""_s},
        {u"x"_s, cfsTxtQualIfNotEmpty, false, u"\"x\""_s},
        {u"12.5"_s, cfsTxtQualOnText, false, u"12.5"_s},
        {u"12,5x"_s, cfsTxtQualOnText, false, u"\"12,5x\""_s},
        {u""_s, cfsTxtQualOnText, false, u""_s},
        {u"id"_s, cfsTxtQualOnID, false, u"\"id\""_s},
        {u"idx"_s, cfsTxtQualOnID, false, u"idx"_s},
        {u"x"_s, cfsTxtQualAsOriginal, true, u"\"x\""_s},
        {u"a b"_s, cfsTxtQualAsOriginal | cfsTxtQualAlways, false, u"a b"_s},
        // Separator, qualifier or line break force quotes even "as original".
        {u"a;b"_s, cfsTxtQualAsOriginal, false, u"\"a;b\""_s},
        {u"a\"b"_s, cfsTxtQualAsOriginal, false, u"\"a\"\"b\""_s},
        {u"a\r\nb"_s, cfsTxtQualAsOriginal, false, u"\"a\r\nb\""_s},
        {u"a\r\nb"_s, cfsTxtQualAsOriginal | cfsNoTxtQualOnCROrLF, false, u"a\r\nb"_s},
        // Conversions come first, and quoting looks at the converted text.
        {u"  a  "_s, cfsTrim | cfsTxtQualOnSpace, false, u"a"_s},
        {u"a\r\nb"_s, cfsCRLFtoBR, false, u"a<BR/>b"_s},
        {u"a\r\nb"_s, cfsCRLFtoCR | cfsNoTxtQualOnCROrLF, false, u"a\rb"_s},
        {u"a\rb\r\nc"_s, cfsCRtoCRLF | cfsNoTxtQualOnCROrLF, false, u"a\r\nb\r\nc"_s},
        {u"a\r\n\nb"_s, cfsCRtoCRLF | cfsNoTxtQualOnCROrLF, false, u"a\r\n\nb"_s},
        {u"a\rb"_s, cfsCRLFtoCR | cfsCRtoCRLF | cfsCRLFtoBR, false, u"a<BR/>b"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CSVCellText(c.value, c.styles, u';', u'"', c.wasQuoted), c.expected)
            << c.value.toStdString() << " styles " << c.styles.toInt();
    // The separator that forces quotes is the one passed in, and the same goes for the qualifier
    // put around the cell.
    EXPECT_EQ(CSVCellText(u"a,b", {}, u',', u'\''), u"'a,b'"_s);
}

TEST(CsvProcessor, FixedQuotingHelpers)
{
    EXPECT_EQ(CSVQuoteIfNeeded(u"a;b"), u"\"a;b\""_s);
    EXPECT_EQ(CSVQuoteIfNeeded(u"a\"b"), u"\"a\"\"b\""_s);
    EXPECT_EQ(CSVQuoteIfNeeded(u"word"), u"word"_s);
    EXPECT_EQ(CSVQuoteIfNeeded(u"two words"), u"two words"_s);
    // Inner quotes are doubled before the outer ones are added: x"y becomes "x""y".
    EXPECT_EQ(CSVQuoteAlways(u"x\"y"), u"\"x\"\"y\""_s);
    // Blanks outside the quotes are dropped and the doubled quote becomes one.
    EXPECT_EQ(CSVUnquote(u" \"a\"\"b\" "), u"a\"b"_s);
    // Blanks inside the quotes belong to the value and stay.
    EXPECT_EQ(CSVUnquote(u"\" a \""), u" a "_s);
    EXPECT_EQ(CSVUnquote(u"a\"b"), u"a\"b"_s);
    // Without a closing quote the text counts as unquoted and comes back whole, its outer blanks
    // included.
    EXPECT_EQ(CSVUnquote(u" \"open "), u" \"open "_s);
}

TEST(CsvProcessor, ProcessorParsesWithStylesAndWritesBack)
{
    TCSVProcessor p;
    EXPECT_EQ(p.ValuesSeparator, u';');
    EXPECT_EQ(p.TextQualifier, u'"');
    // Set before ProcessText, because the styles already change the cells while they are parsed,
    // as DataLink shows.
    p.CsvToCsvFmt = cfsTrim | cfsCRLFtoCR;
    // The separator at the end opens a fourth, empty cell, which GetCSV must write back as a
    // closing ";".
    p.ProcessText(u" a ;\"b\r\nc\";\"d\"\"e\";"_s);
    EXPECT_EQ(*p.DataLink(), (QStringList{u"a"_s, u"b\rc"_s, u"d\"e"_s, u""_s}));
    EXPECT_EQ(p.GetCSV(), u"a;\"b\rc\";\"d\"\"e\";"_s);

    // Keeping "1" quoted and 2 bare works only if the processor remembers for each parsed cell
    // whether it had quotes.
    p.CsvToCsvFmt = cfsTxtQualAsOriginal;
    p.ProcessText(u"\"1\";2;\"x;y\""_s);
    EXPECT_EQ(p.GetCSV(), u"\"1\";2;\"x;y\""_s);
}

TEST(CsvProcessor, SplitsAndConvertsLines)
{
    // CSVSplitLine replaces what the list held, whereas CSVTextToList below appends to it.
    QStringList cells{u"junk"_s};
    // In the last cell the outer quotes go and the doubled one becomes a single quote, leaving q".
    CSVSplitLine(u"1;\"a;b\";;\"q\"\"\""_s, cells);
    EXPECT_EQ(cells, (QStringList{u"1"_s, u"a;b"_s, u""_s, u"q\""_s}));

    QStringList list{u"kept"_s};
    CSVTextToList(u"x,'y,z'"_s, list, cfsTrim, u',', u'\'');
    EXPECT_EQ(list, (QStringList{u"kept"_s, u"x"_s, u"y,z"_s}));

    // Quotes are decided anew for the target form: "b,c" needs them because of the new separator,
    // while "d e" does not.
    EXPECT_EQ(CSVConvertLine(u"a;\"b,c\";d e", u';', u'"', u',', u'\''), u"a,'b,c',d e"_s);
    // A bare cell holding the new separator must be quoted in the new form.
    EXPECT_EQ(CSVConvertLine(u"a,b;c", u';', u'"', u',', u'"', cfsTxtQualAsOriginal),
              u"\"a,b\",c"_s);
    // The x needs no quotes, but the style carries over those it had in the source line.
    EXPECT_EQ(CSVConvertLine(u"\"x\";y", u';', u'"', u';', u'"', cfsTxtQualAsOriginal),
              u"\"x\";y"_s);
    EXPECT_EQ(CSVConvertLine(u"a;b", u';', u'"', u'\t', u'"', cfsTxtQualAlways), u"\"a\"\t\"b\""_s);
}

TEST(CsvProcessor, BuildsLineFromNameValues)
{
    // The number after "col" is a position counted from 1. Here cells 2 and 4 are set, and cells 1
    // and 3 are written empty.
    EXPECT_EQ(CSVLineFromNameValues({u"col2=x"_s, u"col4=y"_s}, u';', u'"', u"%VALUE%"),
              u";x;;y"_s);
    // An item without a column number goes after the last cell so far. COL2 makes the line two
    // cells long, a=1 becomes the third cell, and col1 then fills the gap in front. Letter case
    // counts neither in "col" nor in the placeholders, but %name% writes the name as it was given.
    EXPECT_EQ(
        CSVLineFromNameValues({u"COL2=x"_s, u"a=1"_s, u"col1=z"_s}, u';', u'"', u"%name%:%Value%"),
        u"col1:z;COL2:x;a:1"_s);
    // "colx" carries no number, so it is a plain name and is appended.
    EXPECT_EQ(CSVLineFromNameValues({u"a=1;2"_s, u"colx=3"_s}, u';', u'"', u"%VALUE%"),
              u"\"1;2\";3"_s);
    // The filler cell in front is quoted as well, so the style covers gaps too.
    EXPECT_EQ(CSVLineFromNameValues({u"col2=x"_s}, u',', u'\'', u"%VALUE%", cfsTxtQualAlways),
              u"'','x'"_s);
    // An empty template empties the cells but not their number: two cells still need one
    // separator.
    EXPECT_EQ(CSVLineFromNameValues({u"col2=x"_s}, u';', u'"', u""), u";"_s);
    EXPECT_EQ(CSVLineFromNameValues({}, u';', u'"', u"%VALUE%"), u""_s);
    // Qualifiers and line breaks are quoted; styles change plain cells too.
    EXPECT_EQ(
        CSVLineFromNameValues({u"a=x\"y"_s, u"b=1\r\n2"_s, u"c=3\n"_s}, u';', u'"', u"%VALUE%"),
        u"\"x\"\"y\";\"1\r\n2\";\"3\n\""_s);
    EXPECT_EQ(CSVLineFromNameValues({u"a= x "_s, u"b=y z"_s}, u';', u'"', u"%VALUE%",
                                    cfsTrim | cfsTxtQualOnSpace),
              u"x;\"y z\""_s);
    // With this style the separator inside the value is written bare, so the line reads back as
    // two cells.
    EXPECT_EQ(CSVLineFromNameValues({u"a=1;2"_s}, u';', u'"', u"%VALUE%", cfsTxtQualNever),
              u"1;2"_s);
}

// A column number from outside input must not size the line: above the bound the whole list
// is refused, up to it the line is built.
TEST(CsvProcessor, LineFromNameValuesBoundsTheColumn)
{
    struct Case
    {
        QString item;
        bool ok;
        qsizetype cells;
    };
    // Column 65536 is the last one accepted. "col-5" is no column number either, so it is appended
    // as the second cell.
    const Case cases[] = {
        {u"col2000000000=x"_s, false, 0}, {u"col2511111=x"_s, false, 0},
        {u"col65537=x"_s, false, 0},      {u"COL65536=x"_s, true, 65536},
        {u"col99999999999=x"_s, true, 2}, // no integer: a plain name, appended
        {u"col-5=x"_s, true, 2},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected result, so the test fails if the call leaves ok
        // unset.
        bool ok = !c.ok;
        const QString line =
            CSVLineFromNameValues({u"a=1"_s, c.item}, u';', u'"', u"%VALUE%", {}, &ok);
        EXPECT_EQ(ok, c.ok) << c.item.toStdString();
        // No value here contains a separator, so the number of cells is the separators plus one.
        // An empty line counts as none, which is what a refused list gives.
        EXPECT_EQ(line.isEmpty() ? 0 : line.count(u';') + 1, c.cells) << c.item.toStdString();
        if (c.ok) {
            // a=1 takes the first cell and the tested item ends the line, whether by its column
            // number or by being appended.
            EXPECT_TRUE(line.startsWith(u"1;"_s) && line.endsWith(u";x"_s));
        }
    }
}

// The line goes after the text already there; a refused list leaves that text alone.
TEST(CsvProcessor, AppendsLineFromNameValues)
{
    const QStringList items{u"col2=x;y"_s, u"a=1"_s};
    // Returns a reference into the list instead of a copy, so the list has to outlive the call.
    const auto itemAt = [&](qsizetype i) -> const QString & { return items.at(i); };
    QString line = u"head|"_s;
    // The cells are counted from the start of the new part, not of the whole text: col2 leaves
    // cell 1 empty, hence the ";" right after "head|", and a=1 follows as cell 3.
    EXPECT_TRUE(CSVAppendLineFromNameValues(line, items.size(), itemAt, u';', u'"', u"%VALUE%"));
    EXPECT_EQ(line, u"head|;\"x;y\";1"_s);
    // Leaves "he". With a count of 1 just the first item is used, and with "," as separator x;y
    // needs no quotes.
    line.resize(2);
    EXPECT_TRUE(CSVAppendLineFromNameValues(line, 1, itemAt, u',', u'"', u"%VALUE%"));
    EXPECT_EQ(line, u"he,x;y"_s);
    // The first item alone would be valid. The refusal comes from the second, and nothing of the
    // first may be left in the line by then.
    const QStringList refused{u"a=1"_s, u"col70000=2"_s};
    EXPECT_FALSE(CSVAppendLineFromNameValues(
        line, refused.size(), [&](qsizetype i) -> const QString & { return refused.at(i); }, u';',
        u'"', u"%VALUE%"));
    EXPECT_EQ(line, u"he,x;y"_s);
}

TEST(CsvProcessor, ReadsColumnFormats)
{
    QStringList formats{u"stale"_s};
    // Columns count from 1 and a later item overrides an earlier one: the range sets 1, 2, 3 and 5
    // to 0.00, then column 2 becomes a;b. Quotes let a format contain the ";" that separates
    // items. Columns 4 and 6 are filled in empty, and the blanks around x are kept.
    CSVColumnFormats(u"1-3,5=0.00;\"2=a;b\";7= x ", formats, -1);
    EXPECT_EQ(formats,
              (QStringList{u"0.00"_s, u"a;b"_s, u"0.00"_s, u""_s, u"0.00"_s, u""_s, u" x "_s}));
    // The limit of 2 cuts off columns 3 and 5.
    CSVColumnFormats(u"1-3,5=f", formats, 2);
    EXPECT_EQ(formats, (QStringList{u"f"_s, u"f"_s}));
    // Column 0, a name that is no number, a reversed range and an item without "=" are each
    // ignored, and the old content of the list is cleared all the same.
    CSVColumnFormats(u"0=f;x=g;3-1=h;nothing", formats, -1);
    EXPECT_TRUE(formats.isEmpty());
    // A runaway range without a limit stays bounded.
    CSVColumnFormats(u"1-2000000000=f", formats, -1);
    EXPECT_LE(formats.size(), 65536);
}

TEST(CsvProcessor, SplitsSpaceSeparatedArguments)
{
    QStringList items{u"junk"_s};
    // A run of blanks separates once, and a quoted part stays one argument.
    SplitSpaceSeparated(u"a  \"b c\""_s, items);
    EXPECT_EQ(items, (QStringList{u"a"_s, u"b c"_s}));
    // Empty quotes give an empty argument, while extra blanks at either end give none.
    SplitSpaceSeparated(u"  x \"\"  \"q\"\"t\" "_s, items);
    EXPECT_EQ(items, (QStringList{u"x"_s, u""_s, u"q\"t"_s}));
    SplitSpaceSeparated(u""_s, items);
    EXPECT_TRUE(items.isEmpty());
}

// Python's csv module with the same separator and qualifier is the reference for splitting
// well-formed lines and for minimal quoting.
TEST(CsvProcessor, AgreesWithPythonCsvModule)
{
    // Well-formed lines only, since two parsers may well differ on stray quotes. They cover empty
    // cells at each position, doubled quotes, and line breaks and blanks inside quotes.
    const QStringList lines = {
        u"a;b;c"_s,       u"\"a;b\";c"_s,  u"\"say \"\"hi\"\"\";x"_s, u"a;;b"_s,
        u"a;b;"_s,        u";"_s,          u"\"l1\r\nl2\";z"_s,       u"\"\";\"\"\"\""_s,
        u"\" x \";y z"_s, u"čř;\"ž;š\""_s, u"\"\n\";\"\r\""_s,
    };
    const QList<QStringList> rows = {
        {u"a"_s, u"b"_s},
        {u"a;b"_s, u"c"_s},
        {u"q\"t"_s, u""_s, u"x"_s},
        {u"l1\r\nl2"_s, u"cr\ronly"_s, u"lf\nonly"_s},
        {u" lead"_s, u"trail "_s, u"in side"_s},
        {u"\""_s, u";"_s, u""_s},
        {u"ž"_s, u"1.5"_s, u"ID"_s},
    };
    QJsonObject in{{u"lines"_s, QJsonArray::fromStringList(lines)}, {u"rows"_s, jsonRows(rows)}};
    // newline='' stops Python from translating line breaks, so CR LF inside a cell arrives
    // unchanged. Each line is read on its own, and [0] takes its single row. When writing, [:-2]
    // cuts the CR LF that writerow adds, because the C++ side joins cells without a line end.
    const QByteArray out = pythonOutput(uR"(
import csv, io, json, sys
d = json.load(sys.stdin)
read = [list(csv.reader(io.StringIO(l, newline=''), delimiter=';', quotechar='"'))[0]
        for l in d['lines']]
written = []
for row in d['rows']:
    s = io.StringIO()
    csv.writer(s, delimiter=';', quotechar='"', quoting=csv.QUOTE_MINIMAL,
               lineterminator='\r\n').writerow(row)
    written.append(s.getvalue()[:-2])
print(json.dumps({'read': read, 'written': written}))
)"_s,
                                        {}, QJsonDocument(in).toJson());
    const QJsonObject res = QJsonDocument::fromJson(out).object();
    const QJsonArray read = res[u"read"_s].toArray();
    const QJsonArray written = res[u"written"_s].toArray();
    // Stops here when Python gave no usable answer; the loops below index both arrays by the sizes
    // of the C++ lists.
    ASSERT_EQ(read.size(), lines.size());
    ASSERT_EQ(written.size(), rows.size());

    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList cells;
        CSVSplitLine(lines[i], cells);
        EXPECT_EQ(cells, jsonStrings(read[i])) << lines[i].toStdString();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QStringList cells;
        for (const QString &cell : rows[i])
            cells << CSVQuoteIfNeeded(cell);
        const QString line = cells.join(u';');
        EXPECT_EQ(line, written[i].toString()) << rows[i].join(u'|').toStdString();
        // And the written line splits back to the same cells.
        QStringList back;
        CSVSplitLine(line, back);
        EXPECT_EQ(back, rows[i]) << line.toStdString();
    }
}

TEST(CsvProcessor, EveryQuotingStyleRoundTrips)
{
    // Holds one cell for each reason to quote, plus an empty cell, a number, "ID" and a cell whose
    // outer blanks must survive.
    const QStringList cells = {u"plain"_s,  u"a;b"_s,  u"q\"t"_s, u""_s,   u"x y"_s,
                               u"l\r\nb"_s, u"\"\""_s, u"12.5"_s, u"ID"_s, u" pad "_s};
    // Only styles that keep the value intact belong here. Trimming and line break conversion
    // change the cell, and cfsTxtQualNever would let a;b split in two.
    const TCSVFieldStyles styleSets[] = {
        {},
        cfsTxtQualAlways,
        cfsTxtQualOnSpace,
        cfsTxtQualIfNotEmpty,
        cfsTxtQualOnText,
        cfsTxtQualAsOriginal,
        cfsTxtQualOnID,
        TCSVFieldStyles(cfsTxtQualAsOriginal | cfsTxtQualAlways),
    };
    for (TCSVFieldStyles styles : styleSets) {
        QStringList written;
        // Written with the default separator and qualifier, which must be the ones CSVSplitLine
        // assumes below.
        for (const QString &cell : cells)
            written << CSVCellText(cell, styles);
        const QString line = written.join(u';');
        QStringList back;
        CSVSplitLine(line, back);
        EXPECT_EQ(back, cells) << "styles " << styles.toInt() << ": " << line.toStdString();
    }
}

// The file reader must give, line for line, what reading quoted lines one by one and splitting
// each gives, whatever the block size: quotes, CR LF pairs and multi-byte characters fall across
// block edges here.
TEST(CsvProcessor, FileReaderMatchesLineByLineReading)
{
    const QByteArray utf8 = QStringLiteral("žluť;\"kůň \"\"ó\"\"\";ř").toUtf8();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Null stands for ANSI: the reference then decodes with TEncoding::ANSI(), and the reader
        // gets the null itself and must do the same.
        const TEncoding *encoding;
        QByteArray separator;
    };
    const Case cases[] = {
        {"plain", "a;b;c\r\n1;2;3\r\n", nullptr, "\r\n"},
        {"no final break", "a;b\r\n\r\nc", nullptr, "\r\n"},
        {"breaks inside quotes", "1;\"x\r\ny\r\n\";2\r\n\"\r\n\"\r\n3", nullptr, "\r\n"},
        {"doubled quotes", "\"a\"\"\r\n\"\"b\";\"\"\"\"\r\n;\"\"\r\n", nullptr, "\r\n"},
        {"lone CR and LF stay", "a\rb;\"c\nd\"\n;e\r\nf\r\r\n", nullptr, "\r\n"},
        {"open quote at end", "a;b\r\n\"c;d\r\ne\r\n", nullptr, "\r\n"},
        {"quote open before final break", "x\r\na\"b\r\n", nullptr, "\r\n"},
        {"ANSI bytes", "\x9e\x9a;\"\xe8\r\n\xf8\"\r\n\x8a", nullptr, "\r\n"},
        {"UTF-8", utf8 + "\r\n" + utf8 + "\r\n\"" + utf8 + "\r\n\"", TEncoding::UTF8(), "\r\n"},
        {"LF lines", "a;\"b\nc\"\nd\n\n", nullptr, "\n"},
        {"long separator", "a<>b\"<>\"c<><>d<", nullptr, "<>"},
        {"no separator", "a\r\n\"b", nullptr, ""},
        {"empty", "", nullptr, "\r\n"},
    };
    for (const Case &c : cases) {
        const TEncoding *enc = c.encoding ? c.encoding : TEncoding::ANSI();
        QList<QStringList> expected;
        QList<bool> expectedOk;
        QList<qint64> expectedPos;
        MemStream ref(c.bytes);
        for (;;) {
            QByteArray line;
            bool found = false;
            // Gives false at the end of the data, possibly together with a last piece of text.
            // Such a piece still counts as a line, so the loop ends without storing it only if it
            // is empty. An empty line in the middle comes with true and is kept.
            const bool ok = ReadQuotedLine(&ref.buffer, line, c.separator, found, "\"");
            if (!ok && line.isEmpty())
                break;
            QStringList cells;
            CSVSplitLine(enc->GetString(line), cells);
            expected << cells;
            expectedOk << ok;
            expectedPos << ref.buffer.pos();
            if (!ok)
                break;
        }
        // Block size 1 puts an edge between any two bytes, the small odd sizes shift the edges
        // along the lines, and the largest takes each case in one read.
        for (qsizetype block : {1, 2, 3, 5, 7, 64, 1 << 20}) {
            MemStream in(c.bytes);
            CsvFileReader reader(&in.buffer, c.encoding, c.separator);
            reader.setBlockSize(block);
            const std::string where = std::string(c.name) + ", block " + std::to_string(block);
            QStringList cells;
            for (qsizetype i = 0; i < expected.size(); ++i) {
                // The last line may come with false and still have cells, so a caller has to look
                // at the cells before stopping.
                EXPECT_EQ(reader.readCells(cells), expectedOk[i]) << where << ", line " << i;
                EXPECT_EQ(cells, expected[i]) << where << ", line " << i;
                // The reader fetches whole blocks ahead, yet the position must be the end of the
                // line just returned, as if it had read no further.
                EXPECT_EQ(reader.position(), expectedPos[i]) << where << ", line " << i;
            }
            // Past the end the caller's list is cleared, so cells of the last line cannot be taken
            // for a new one.
            EXPECT_FALSE(reader.readCells(cells)) << where;
            EXPECT_TRUE(cells.isEmpty()) << where;
        }
    }
}

TEST(CsvProcessor, FileReaderSplitsWithProcessorSettings)
{
    MemStream in("' a ',b\r\n'c\r\nd'\r\n");
    CsvFileReader reader(&in.buffer);
    // The reader splits with its own processor, so these settings are made there, before the first
    // line is read.
    reader.processor().ValuesSeparator = u',';
    reader.processor().TextQualifier = u'\'';
    reader.processor().CsvToCsvFmt = cfsTrim | cfsCRLFtoCR;
    QStringList cells;
    ASSERT_TRUE(reader.readCells(cells));
    EXPECT_EQ(cells, (QStringList{u"a"_s, u"b"_s}));
    // Lines still continue on double quotes only, as the quoted-line reader does.
    ASSERT_TRUE(reader.readCells(cells));
    // The break ended the line inside the single quotes, so the qualifier is never closed and
    // stays in the cell as an ordinary character.
    EXPECT_EQ(cells, (QStringList{u"'c"_s}));
    ASSERT_TRUE(reader.readCells(cells));
    EXPECT_EQ(cells, (QStringList{u"d'"_s}));
    QString text = u"stale"_s;
    // At the end the text is cleared as well, so the stale value does not remain.
    EXPECT_FALSE(reader.readLine(text));
    EXPECT_TRUE(text.isEmpty());
}

// Cells of the last line lend their storage to the next line's, never while the caller holds them.
TEST(CsvProcessor, FileReaderLeavesKeptCellsAlone)
{
    MemStream in("alpha;\"be;ta\";gamma\r\nx;y;z\r\nlonger one;w\r\n");
    CsvFileReader reader(&in.buffer);
    QStringList cells;
    ASSERT_TRUE(reader.readCells(cells));
    // Qt copies share their storage until one side changes. The list and the single cell kept here
    // would change too if the reader wrote into that storage without checking for other holders.
    const QStringList keptList = cells;
    const QString keptCell = cells[2];
    ASSERT_TRUE(reader.readCells(cells));
    EXPECT_EQ(cells, (QStringList{u"x"_s, u"y"_s, u"z"_s}));
    EXPECT_EQ(keptList, (QStringList{u"alpha"_s, u"be;ta"_s, u"gamma"_s}));
    EXPECT_EQ(keptCell, u"gamma"_s);
    // Two cells after three: the list must shrink, and the longer text must fit whatever storage
    // is reused.
    ASSERT_TRUE(reader.readCells(cells));
    EXPECT_EQ(cells, (QStringList{u"longer one"_s, u"w"_s}));

    TCSVProcessor p;
    p.ProcessText(u"one;two"_s);
    QStringList filled;
    // The same rule for the processor alone: a list filled from it must survive the next
    // ProcessText.
    p.FillStrArray(filled, false);
    p.ProcessText(u"three;four"_s);
    EXPECT_EQ(filled, (QStringList{u"one"_s, u"two"_s}));
    EXPECT_EQ(*p.DataLink(), (QStringList{u"three"_s, u"four"_s}));
}

// A generated file read through small blocks gives the rows Python's csv module reads.
TEST(CsvProcessor, FileReaderAgreesWithPythonCsvModule)
{
    // The fixed seed repeats the same rows on each run. The parts mix separators, quotes, line
    // breaks, blanks and a two-byte character, so cells often need quoting. The expected rows are
    // those Python reads back from its own text. json.dumps escapes the non-ASCII letters, so the
    // console encoding plays no part.
    const QByteArray out = pythonOutput(uR"(
import csv, io, json, random, sys
random.seed(7)
parts = ['a', 'ž', ' ', ';', '"', '\r\n', 'x1', '']
rows = [[''.join(random.choice(parts) for _ in range(random.randrange(6)))
         for _ in range(random.randrange(1, 8))] for _ in range(400)]
s = io.StringIO(newline='')
csv.writer(s, delimiter=';', quotechar='"', lineterminator='\r\n').writerows(rows)
text = s.getvalue()
back = list(csv.reader(io.StringIO(text, newline=''), delimiter=';', quotechar='"'))
sys.stdout.write(json.dumps({'text': text, 'rows': back}))
)"_s);
    const QJsonObject res = QJsonDocument::fromJson(out).object();
    const QJsonArray rows = res[u"rows"_s].toArray();
    ASSERT_EQ(rows.size(), 400);
    MemStream in(res[u"text"_s].toString().toUtf8());
    CsvFileReader reader(&in.buffer, TEncoding::UTF8());
    // Small against the text of 400 rows, so the block edges fall at many different places in
    // cells, quotes and breaks.
    reader.setBlockSize(61);
    QStringList cells;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(reader.readCells(cells)) << "row " << i;
        EXPECT_EQ(cells, jsonStrings(rows[i])) << "row " << i;
    }
    EXPECT_FALSE(reader.readCells(cells));
}
