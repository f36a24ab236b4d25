/*
 * Runs the two functions that rewrite a CSV file in place, one changing separators and quoting,
 * the other replacing text in chosen columns. Each case writes the input bytes, calls the function
 * and compares the whole file, so line ends and quotes count as much as cell text. The last test
 * covers input that must be refused, where the file has to stay as it was.
 */
#include "framework/services/csvrewrite.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture for each test, so the directory and the error object start fresh
// there. Cases inside one test share both, and writeFile puts the input back before each call.
class CsvRewrite : public ::testing::Test
{
protected:
    QString file() const { return dir.filePath(u"t.csv"_s); }

    ScratchDir dir;
    TErr err;
};

TEST_F(CsvRewrite, ConvertsEveryRecord)
{
    struct Case
    {
        QByteArray in;
        QChar srcSep;
        QChar dstSep;
        QChar dstQual;
        TCSVFieldStyles styles;
        QByteArray out;
    };
    // Cells are quoted again by the target's needs: "b,c" loses its quotes once the separator is a
    // semicolon, while a cell with a line break keeps them. A last record without a line end gains
    // one, but an empty file stays empty. The bytes 8A and 9E are not valid UTF-8 and must still
    // come through unchanged.
    const Case cases[] = {
        // A quoted cell over two lines is one record; empty lines go.
        {"a;\"x\r\ny\";c\r\n\r\nd;e;f", u';', u'|', u'"', {}, "a|\"x\r\ny\"|c\r\nd|e|f\r\n"},
        {"a,\"b,c\",d\r\n", u',', u';', u'\'', {}, "a;b,c;d\r\n"},
        {"a;b\r\n", u';', u';', u'"', cfsTxtQualAlways, "\"a\";\"b\"\r\n"},
        // A file of bare LF lines keeps them.
        {"a;b\n1;\"2\n3\"\n", u';', u',', u'"', {}, "a,b\n1,\"2\n3\"\n"},
        {"\x8A;\x9E\r\n", u';', u',', u'"', {}, "\x8A,\x9E\r\n"},
        {"", u';', u',', u'"', {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        writeFile(file(), c.in);
        EXPECT_TRUE(
            ConvertCSVFileFormat(&err, file(), c.srcSep, u'"', c.dstSep, c.dstQual, c.styles));
        EXPECT_EQ(readFile(file()), c.out);
    }
    // The error object is not cleared between cases, so this one check covers the whole loop.
    EXPECT_EQ(err.ErrCounter(), 0) << err.EStr().toStdString();
}

TEST_F(CsvRewrite, ReplacesListedColumnsInTheLineRange)
{
    struct Case
    {
        // Columns count from 1 and may be written as "2" or "col2" in either case. Entries that
        // name no column, such as "x", "0" or "-1", are passed over and the call still succeeds.
        QString columns;
        QString replacement;
        // Both ends are inclusive, count from 1 and skip empty lines: 3 to 3 changes the record
        // starting with "2", which is the fourth line of the text. A last of -1 means up to the
        // end.
        int first;
        int last;
        // When empty, the whole cell is replaced. Otherwise each match inside the cell is,
        // ignoring case, so "aBC abc" becomes "# #".
        QString search;
        QByteArray out;
    };
    const QByteArray in = "h1;h2;h3;h4\r\n1;Abc;x;\"a;b\"\r\n\r\n2;aBC abc;y;q\r\n3;z\r\n";
    // Record "3;z" has no fourth cell and gains none. In the last case a second pass over column 2
    // would find the "b" and "B" just inserted and turn "AbBc" into "AbBbBc".
    const Case cases[] = {
        {u"2,col4"_s, u"R"_s, 2, -1, {}, "h1;h2;h3;h4\r\n1;R;x;\"R\"\r\n2;R;y;R\r\n3;R\r\n"},
        {u"COL2"_s, u"#"_s, 2, -1, u"abc"_s,
         "h1;h2;h3;h4\r\n1;#;x;\"a;b\"\r\n2;# #;y;q\r\n3;z\r\n"},
        {u"4"_s, u";"_s, 1, 2, u"b"_s,
         "h1;h2;h3;h4\r\n1;Abc;x;\"a;;\"\r\n2;aBC abc;y;q\r\n3;z\r\n"},
        {u"x, 0,-1, col"_s,
         u"R"_s,
         1,
         -1,
         {},
         "h1;h2;h3;h4\r\n1;Abc;x;\"a;b\"\r\n2;aBC abc;y;q\r\n3;z\r\n"},
        {u"3"_s,
         u"a;b"_s,
         3,
         3,
         {},
         "h1;h2;h3;h4\r\n1;Abc;x;\"a;b\"\r\n2;aBC abc;\"a;b\";q\r\n3;z\r\n"},
        // A column listed again, in any spelling, is still rewritten once.
        {u"col2,COL2, 2,02"_s, u"bB"_s, 2, -1, u"b"_s,
         "h1;h2;h3;h4\r\n1;AbBc;x;\"a;b\"\r\n2;abBC abBc;y;q\r\n3;z\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns.toStdString() + " " + c.search.toStdString());
        writeFile(file(), in);
        EXPECT_TRUE(
            ReplaceCSVColumns(&err, file(), c.columns, c.replacement, c.first, c.last, c.search));
        EXPECT_EQ(readFile(file()), c.out);
    }
}

// Every record read stays one line: emptied, or with a line break in its new cell.
TEST_F(CsvRewrite, ReplacementKeepsOneLinePerRecord)
{
    struct Case
    {
        QByteArray in;
        QString replacement;
        QString search;
        QByteArray out;
    };
    // In the last case the final CR has no LF after it, so it belongs to the cell. Ending that
    // line with a bare LF would make the two read as one CR LF and lose the cell's CR, hence CR LF
    // throughout.
    const Case cases[] = {
        {"a\r\nb;c\r\n", {}, {}, "\r\n;c\r\n"},
        {"a;b\nc;d\n", u"x\ny"_s, {}, "\"x\ny\";b\n\"x\ny\";d\n"},
        // A bare-LF file that gains a CR LF would read back with its lines merged.
        {"a;b\nc;d\n", u"x\r\ny"_s, {}, "\"x\r\ny\";b\r\n\"x\r\ny\";d\r\n"},
        {"a;b\nc\r", u"x"_s, u"a"_s, "x;b\r\nc\r\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        writeFile(file(), c.in);
        EXPECT_TRUE(ReplaceCSVColumns(&err, file(), u"1", c.replacement, 1, -1, c.search));
        EXPECT_EQ(readFile(file()), c.out);
    }
}

// The last part never closes its quotes: it is no line, so the file is refused, not cut.
TEST_F(CsvRewrite, RefusesAnUnclosedQuotedFieldAndMissingFiles)
{
    const QByteArray in = "a;b\r\nc;\"open\r\nrest";
    writeFile(file(), in);
    EXPECT_FALSE(ConvertCSVFileFormat(&err, file(), u';', u'"', u',', u'"', {}));
    EXPECT_EQ(err.XLastError(), cErrCodeBadDataDetail);
    EXPECT_FALSE(ReplaceCSVColumns(&err, file(), u"1", u"x", 1, -1, {}));
    // Neither call may leave a partial result: even the well-formed first record keeps its old
    // separator.
    EXPECT_EQ(readFile(file()), in);

    // Cleared so that the code checked next can only come from the missing file.
    err.ClearError();
    EXPECT_FALSE(ReplaceCSVColumns(&err, dir.filePath(u"none.csv"_s), u"1", u"x", 1, -1, {}));
    EXPECT_EQ(err.XLastError(), cErrCodeFileNotFound);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"none.csv"_s)));
}

} // namespace
