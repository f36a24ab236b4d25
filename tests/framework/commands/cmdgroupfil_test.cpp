/*
 * Runs the FIL commands through the interpreter on files in the test's folder: INI values, XML and
 * template transforms, CSV rewriting, workbooks, archives and the search for versioned files. The
 * %1 in a command stands for that folder. A test compares the command's answer with the files it
 * left and, on failure, with the interpreter's error state. Tree snapshots show that reading or
 * failing commands have changed nothing.
 */
#include "framework/commands/cmdgroupfil.h"

#include "filecmdsfixture.h"
#include "framework/base/errorcodes.h"
#include "support/calcoffice.h"
#include "support/python.h"
#include "support/transformrun.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FilCommands : public FileCmdsTest
{
protected:
    FilCommands() { InstallFilCmdGroup(); }
    // The group is registered outside the fixture, so the empty handler is what undoes the
    // constructor's work.
    ~FilCommands() override { SetQZCmdGroupHandler(u"FIL", {}); }
};

// Reading never writes a missing key back; writing changes only what differs.
TEST_F(FilCommands, IniValues)
{
    // The key exists with the value 0, so the default 1 must not be used; the next two calls, with
    // a missing key and a missing file, do fall back to it.
    EXPECT_EQ(run(u"FIL_READINI(%1/settings.ini,General,Visible,1)"_s), u"0"_s);
    EXPECT_EQ(run(u"FIL_READINI(%1/settings.ini,General,Missing,1)"_s), u"1"_s);
    EXPECT_EQ(run(u"FIL_READINI(%1/none.ini,General,Visible,x)"_s), u"x"_s);
    EXPECT_EQ(treeOf(dir.path()), before);
    // Visible already has this value, so the write must succeed and still leave the tree as it
    // was.
    EXPECT_TRUE(in.run(withDir(u"FIL_WRITEINI(%1/settings.ini,General,Visible,0)"_s)));
    EXPECT_EQ(treeOf(dir.path()), before);
    EXPECT_TRUE(in.run(withDir(u"FIL_WRITEINI(%1/settings.ini,Nové,Klíč,ano)"_s)));
    // No default is given, so the answer can only come from the file; the section and key also
    // carry Czech letters through the write and the read.
    EXPECT_EQ(run(u"FIL_READINI(%1/settings.ini,Nové,Klíč)"_s), u"ano"_s);
    EXPECT_EQ(run(u"FIL_SETINICONTROLCODE(%1/settings.ini)"_s), u"True"_s);
    EXPECT_TRUE(readFile(path(u"settings.ini"_s)).contains("CONTROLCODE="));
    EXPECT_EQ(run(u"FIL_SETINICONTROLCODE(%1/none.ini)"_s), u"False"_s);
}

TEST_F(FilCommands, XmlDataAndXslTransform)
{
    EXPECT_EQ(run(u"FIL_GETXMLDATA(%1/data.xml,root\\name)"_s), u"old"_s);
    EXPECT_EQ(run(u"FIL_GETXMLDATA(%1/data.xml,root\\none)"_s), u""_s);
    // The transforms write beside their source, so they work on a copy and the fixture folder
    // stays as it is.
    copyTree(testFixtureDir(u"data/xslt"_s), path(u"x"_s));
    EXPECT_EQ(run(u"FIL_TRANSFORMXSL(%1/x/data.xml,%1/x/out.txt,%1/x/list.xsl)"_s), u"True"_s);
    EXPECT_TRUE(readFile(path(u"x/out.txt"_s)).contains("<names count=\"2\">"));
    // With neither output nor stylesheet named, the result goes beside the source as data.html.
    EXPECT_EQ(run(u"FIL_TRANSFORMXSL(%1/x/data.xml)"_s), u"True"_s);
    EXPECT_TRUE(QFile::exists(path(u"x/data.html"_s)));
    EXPECT_EQ(run(u"FIL_TRANSFORMXSL(%1/x/css.xml)"_s), u"False"_s);
    EXPECT_EQ(in.err.XLastError(), cErrCodeXslNotFound);
}

// TRANSFORM runs a template on its own source with the interpreter's variables; a missing
// template fails with its numbered errors and writes nothing.
TEST_F(FilCommands, TransformThroughTheTemplate)
{
    copyTree(transformFixtureDir(), path(u"t"_s));
    // This command answers 1 or 0, not True or False.
    EXPECT_EQ(run(u"FIL_TRANSFORM(%1/t/csv-to-csv.xml,,%1/out.csv)"_s), u"1"_s)
        << in.err.EStr().toStdString();
    EXPECT_EQ(readFile(path(u"out.csv"_s)),
              readFile(transformFixture(u"expected/csv-to-csv.csv"_s)));

    // Cleared so that the code and text checked below come from the failing command.
    in.err.ClearError();
    // A new snapshot is needed, since the copied templates and out.csv are not part of the
    // fixture's first one.
    const auto treeBefore = treeOf(dir.path());
    EXPECT_EQ(run(u"FIL_TRANSFORM(%1/t/none.xml,,%1/none.csv)"_s), u"0"_s);
    EXPECT_EQ(in.err.XLastError(), cErrCodeTransformInit) << in.err.EStr().toStdString();
    EXPECT_TRUE(in.err.EStr().contains(u"none.xml"_s)) << in.err.EStr().toStdString();
    EXPECT_EQ(treeOf(dir.path()), treeBefore);
    EXPECT_FALSE(in.run(u"FIL_NOSUCH"_s));
}

// The columns may be written "colN"; the search text is found in any case. A file whose last
// quoted field never closes is left as it is.
TEST_F(FilCommands, CsvRowsThroughTheRewrites)
{
    writeFile(path(u"list.csv"_s), "h1;h2;h3\r\n1;Abc;\"x abc\"\r\n2;q;ABC\r\n");
    EXPECT_EQ(run(u"FIL_CSVSETCOL(%1/list.csv,'2,col3',Z,2,-1,abc)"_s), u"True"_s);
    // Just the matching part of a field is replaced: "x abc" becomes "x Z" and keeps its quotes,
    // and ABC matches too. The q stays because it does not contain the search text.
    EXPECT_EQ(readFile(path(u"list.csv"_s)), "h1;h2;h3\r\n1;Z;\"x Z\"\r\n2;q;Z\r\n");

    const QByteArray open = "a;b\r\nc;\"open\r\n";
    writeFile(path(u"open.csv"_s), open);
    EXPECT_EQ(run(u"FIL_CSV2CSV(%1/open.csv,,;,\",|)"_s), u"False"_s);
    EXPECT_EQ(in.err.XLastError(), cErrCodeBadDataDetail);
    EXPECT_EQ(readFile(path(u"open.csv"_s)), open);
    // A refused file must not be announced as converted either.
    EXPECT_FALSE(in.shown.join(u'|').contains(u"found, converted"_s));
}

// CSV2XLS names the workbook after the CSV file, renames the sheet and keeps its header plain
// with "noheadbold"; XLS2CSV writes the sheet back beside the workbook.
TEST_F(FilCommands, SpreadsheetRoundTrip)
{
    if (!useSharedCalcOffice())
        GTEST_SKIP() << "LibreOffice Calc with python3-uno is not installed";
    // The leading zeros show whether the code stays text; taken as a number it would come back as
    // 7.
    writeFile(path(u"list.csv"_s), "Kod;Nazev\r\n007;Rohlík\r\n");
    EXPECT_EQ(run(u"FIL_CSV2XLS(%1/list.csv,,Seznam,noheadbold,,,1)"_s), u"True"_s)
        << in.err.EStr().toStdString();
    ASSERT_TRUE(QFile::exists(path(u"list.xls"_s)));
    // The same sheet is also written as xlsx because openpyxl, used below to read it, does not
    // open the older xls format.
    EXPECT_EQ(run(u"FIL_CSV2XLS(%1/list.csv,%1/list.xlsx,Seznam,noheadbold)"_s), u"True"_s);
    const QByteArray book = pythonOutput(
        u"import openpyxl, sys\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "print(ws.title, ws['A2'].value, ws['A1'].font.b)"_s,
        {path(u"list.xlsx"_s)});
    EXPECT_EQ(book.trimmed(), "Seznam 007 False");

    // With the source gone, the list.csv read below can only come from XLS2CSV.
    QFile::remove(path(u"list.csv"_s));
    EXPECT_EQ(run(u"FIL_XLS2CSV(%1/list.xls)"_s), u"True"_s) << in.err.EStr().toStdString();
    const QByteArray csv = readFile(path(u"list.csv"_s));
    // Looks for the values alone, so the check does not depend on separators or quoting.
    EXPECT_TRUE(csv.contains("007")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("Rohlík")) << csv.toStdString();
    EXPECT_EQ(run(u"FIL_XLS2CSV(%1/none.xls)"_s), u"False"_s);
    EXPECT_FALSE(in.err.NoError());
}

// COMPRESS packs the masks' files (with "s" from subfolders too) and leaves out the excluded
// ones; DECOMPRESS restores the items asked for.
TEST_F(FilCommands, ArchiveRoundTrip)
{
    QDir(dir.path()).mkpath(u"data/sub"_s);
    writeFile(path(u"data/a.txt"_s), "a");
    writeFile(path(u"data/skip.txt"_s), "s");
    writeFile(path(u"data/sub/b.txt"_s), "b");
    writeFile(path(u"data/c.bin"_s), "c");
    // The quotes keep "s,ni" together as one parameter; without them the comma would split it.
    EXPECT_EQ(run(u"FIL_COMPRESS(%1/data,*.txt,%1/a.7z,'s,ni',skip.txt)"_s), u"1"_s)
        << in.err.EStr().toStdString();
    // The archive is listed by 7zz itself, with one "Path = " line for each item. Names are
    // relative to the packed folder, so b.txt appears as sub/b.txt.
    const QByteArray listing = processOutput(u"7zz"_s, {u"l"_s, u"-slt"_s, path(u"a.7z"_s)});
    EXPECT_TRUE(listing.contains("Path = a.txt")) << listing.constData();
    EXPECT_TRUE(listing.contains("Path = sub/b.txt")) << listing.constData();
    EXPECT_FALSE(listing.contains("skip.txt"));
    EXPECT_FALSE(listing.contains("c.bin"));

    EXPECT_EQ(run(u"FIL_DECOMPRESS(%1/a.7z,%1/out,ni,*.txt,sub)"_s), u"1"_s)
        << in.err.EStr().toStdString();
    EXPECT_EQ(readFile(path(u"out/a.txt"_s)), "a");
    // The file is in the archive and matches *.txt, yet must not be restored, as sub is named
    // after the mask.
    EXPECT_FALSE(QFile::exists(path(u"out/sub/b.txt"_s)));
    // A missing archive answers -1, which differs from the 1 of a successful run.
    EXPECT_EQ(run(u"FIL_DECOMPRESS(%1/none.7z,%1/out)"_s), u"-1"_s);
}

TEST_F(FilCommands, FindsTheVersionedFile)
{
    // The files are written out of version order, so the order of creation cannot give the right
    // answer by chance.
    for (const char *name :
         {"setup_1.0.exe", "setup_3.0.exe", "setup_2.0.exe", "setup_2.5.exe", "setup_10.1.exe.bak"})
        writeFile(path(QString::fromLatin1(name)), "x");
    // Of several versions not below the minimum, the smallest.
    EXPECT_EQ(run(u"FIL_FINDVERSFILE(%1/setup.exe,1.5)"_s), path(u"setup_2.0.exe"_s));
    EXPECT_EQ(run(u"FIL_FINDVERSFILE(%1/setup.exe,2.1)"_s), path(u"setup_2.5.exe"_s));
    // A version equal to the minimum counts, and 3 is taken as equal to 3.0.
    EXPECT_EQ(run(u"FIL_FINDVERSFILE(%1/setup.exe,3)"_s), path(u"setup_3.0.exe"_s));
}

} // namespace
