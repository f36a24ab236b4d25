/*
 * Runs the file-editing commands on a scratch copy of the fixture tree and checks the resulting
 * bytes, the log lines and the error codes. Commands of the general group go as text through
 * run(), which returns the answer as a string; runAction() fills the parameters itself and calls
 * ProcessFilesCmd, so it also reaches actions that have no general command. Both use the same
 * command object, so options given to SetCommonParams hold for the later calls of that test.
 * Expected trees are built from the snapshot taken before the test, so a stray or missing file
 * fails the comparison as a wrong byte does.
 */
#include "framework/commands/filecommands.h"

#include "framework/base/appwait.h"

#include "filecmdsfixture.h"
#include "support/macroenv.h"
#include "support/scopedsetting.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test compares the whole tree after its actions.
class FileCommands : public FileCmdsTest
{
protected:
    // Runs an action of the engine (also those of the FIL_ group) on the line's parameters.
    QVariant runAction(TProcessFilesCmds code, const QString &line, QStringView mask = u"*.*")
    {
        // Starts invalid, so a caller can tell an action that set a result from one that did not.
        QVariant result;
        bool handled = true;
        bool abort = false;
        // arg() replaces each "%1", so a line may name the scratch folder more than once, as
        // WRITEFILE does below.
        cmd.CmdPars()->FillFromData(line.arg(dir.path()));
        ProcessFilesCmd(&cmd, code, result, false, mask, handled, abort);
        return result;
    }
};

TEST_F(FileCommands, ReplaceStrBacksUpOnlyChangedFiles)
{
    // Option 3 turns backups on. b.txt holds no match, so the answer is empty and no b.txt.bak may
    // appear.
    cmd.SetCommonParams(u"3");
    EXPECT_EQ(run(u"REPLACESTR(%1/b.txt,abc,X)"_s), u""_s);
    EXPECT_EQ(treeOf(dir.path()), before);

    EXPECT_EQ(run(u"REPLACESTR(%1/a.txt,abc,X)"_s), u"True"_s);
    FileTree expected = before;
    expected[u"a.txt"_s] = "first X line\r\nkeep this\r\nX again\r\nlast\r\n";
    expected[u"a.txt.bak"_s] = before[u"a.txt"_s];
    EXPECT_EQ(treeOf(dir.path()), expected);
    EXPECT_TRUE(in.shown.contains(u"Processing a.txt found, replaced, backed"_s))
        << in.shown.join(u'|').toStdString();
}

// Unchanged characters come back as the bytes they were, whatever the file's encoding.
TEST_F(FileCommands, ReplaceStrKeepsTheFilesOwnEncoding)
{
    struct Case
    {
        QString name;
        QByteArray bytes;
        QByteArray expected;
    };
    // The "Ž" put in must take the form of the file around it: the two bytes C5 BD after a byte
    // order mark or a utf-8 declaration, the single byte 8E in the file that has neither.
    const Case cases[] = {
        {u"bom.txt"_s, "\xEF\xBB\xBFk\xC5\xAF\xC5\x88 abc\r\n",
         "\xEF\xBB\xBFk\xC5\xAF\xC5\x88 Ž\r\n"},
        {u"decl.xml"_s, "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC4\x8D abc</r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC4\x8D \xC5\xBD</r>"},
        {u"ansi.txt"_s, "\x8A\x81\x98 abc \xFF", "\x8A\x81\x98 \x8E \xFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        writeFile(path(c.name), c.bytes);
        // Read after the file is written and before the command runs; a different number
        // afterwards shows that a new file took the old one's place.
        const ino_t inode = inodeOf(path(c.name));
        EXPECT_EQ(run(u"REPLACESTR(%1/"_s + c.name + u",abc,Ž)"_s), u"True"_s);
        EXPECT_EQ(readFile(path(c.name)), c.expected);
        EXPECT_NE(inodeOf(path(c.name)), inode) << "rewritten in place";
    }
}

TEST_F(FileCommands, RemoveLinesReportsTheCount)
{
    run(u"REMOVELINES(%1/*.txt,abc)"_s);
    EXPECT_TRUE(in.shown.contains(u"    2 lines found in "_s + path(u"a.txt"_s) + u", removed"_s))
        << in.shown.join(u'|').toStdString();
    // Both matching lines go together with their line ends. Without common option 1 the search
    // stays in the top folder, so sub/c.txt keeps its line.
    FileTree expected = before;
    expected[u"a.txt"_s] = "keep this\r\nlast\r\n";
    EXPECT_EQ(treeOf(dir.path()), expected);
}

TEST_F(FileCommands, ReadOnlyOptionOnlyCounts)
{
    // Option 1 takes in subfolders, which is why sub/c.txt is counted. Backups are on too, yet RO
    // must leave neither a changed file nor a .bak.
    cmd.SetCommonParams(u"1,3");
    EXPECT_EQ(run(u"REMOVELINES(%1/*.txt,abc,RO)"_s), u"True"_s);
    EXPECT_TRUE(in.shown.contains(u"    1 lines found in "_s + path(u"sub/c.txt"_s)));
    EXPECT_EQ(treeOf(dir.path()), before);
}

// A file of LF lines is edited line by line and keeps its line ends.
TEST_F(FileCommands, LineActionsKeepBareLineFeeds)
{
    struct Case
    {
        QString line;
        QByteArray expected;
    };
    const Case cases[] = {
        {u"REMOVELINES(%1/lf.txt,abc)"_s, "one\nthree\n"},
        {u"REPLACELINES(%1/lf.txt,abc,,abc,X)"_s, "one\ntwo X\nthree\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Written anew for each case, since the one before has edited it.
        writeFile(path(u"lf.txt"_s), "one\ntwo abc\nthree\n");
        EXPECT_EQ(run(c.line), u"True"_s);
        EXPECT_EQ(readFile(path(u"lf.txt"_s)), c.expected);
    }
}

TEST_F(FileCommands, LineEditsChangeOnlyMatchingLines)
{
    struct Case
    {
        QString line;
        QByteArray expected;
    };
    // In REPLACELINES the first abc picks the lines and the last two parameters are the text and
    // its replacement. The apostrophes keep '2,1' one parameter; with a space as the separator it
    // gives the second piece alone, so "first abc line" becomes "abc" and "abc again" becomes
    // "again".
    const Case cases[] = {
        {u"REPLACELINES(%1/a.txt,abc,,abc,ABC)"_s,
         "first ABC line\r\nkeep this\r\nABC again\r\nlast\r\n"},
        {u"PIECELINES(%1/a.txt,'2,1', ,abc)"_s, "abc\r\nkeep this\r\nagain\r\nlast\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeFile(path(u"a.txt"_s), before[u"a.txt"_s]);
        run(c.line);
        EXPECT_EQ(readFile(path(u"a.txt"_s)), c.expected);
    }
}

// A backup that cannot be made leaves the file as it was.
TEST_F(FileCommands, FailedBackupStopsTheChange)
{
    cmd.SetCommonParams(u"3");
    // A folder that is not empty takes the backup's name, so no file can be put there.
    QDir().mkpath(path(u"a.txt.bak/x"_s));
    const FileTree start = treeOf(dir.path());
    for (const QString &line : {u"REPLACESTR(%1/a.txt,abc,X)"_s, u"REMOVELINES(%1/a.txt,abc)"_s,
                                u"INISETFIELD(%1/a.txt,S,K,V)"_s}) {
        SCOPED_TRACE(line.toStdString());
        // Clears the error of the previous command, so that the 114 below belongs to this one.
        in.err.ClearError();
        EXPECT_EQ(run(line), u"False"_s);
        EXPECT_EQ(in.err.XLastError(), 114);
        EXPECT_EQ(treeOf(dir.path()), start);
    }
}

TEST_F(FileCommands, ReplaceVarsWritesEveryFile)
{
    const MacroEnv env("TESSMAR_TEST_WORD", QByteArray("slovo"));
    writeFile(path(u"vars.csv"_s), "a;%TESSMAR_TEST_WORD%\r\n");
    EXPECT_EQ(run(u"REPLACEVARS(%1/*.csv)"_s), u"True"_s);
    EXPECT_EQ(readFile(path(u"vars.csv"_s)), "a;slovo\r\n");
    // A file with nothing to expand keeps its bytes but is still logged as processed.
    EXPECT_EQ(readFile(path(u"list.csv"_s)), before[u"list.csv"_s]);
    EXPECT_TRUE(in.shown.contains(u"Processing list.csv found, processed"_s));
    writeFile(path(u"vars.csv"_s), "a;%TESSMAR_TEST_WORD%\r\n");
    // With 3 as the second parameter the answer is still True, but the macro stays unexpanded.
    EXPECT_EQ(run(u"REPLACEVARS(%1/vars.csv,3)"_s), u"True"_s);
    EXPECT_EQ(readFile(path(u"vars.csv"_s)), "a;%TESSMAR_TEST_WORD%\r\n");
}

TEST_F(FileCommands, MergeFilesStartsANewTargetAndSkipsIt)
{
    // The target matches *.txt itself, so it must be skipped as a source, and its stale line must
    // not survive in the result.
    writeFile(path(u"all.txt"_s), "stale\r\n");
    run(u"MERGEFILES(%1/*.txt,%1/all.txt,1)"_s);
    FileTree expected = before;
    expected[u"all.txt"_s] = before[u"a.txt"_s] + before[u"b.txt"_s];
    EXPECT_EQ(treeOf(dir.path()), expected);
    EXPECT_TRUE(in.shown.contains(u"Processing all.txt found, same, skipped"_s));
}

// The application ending while the files are merged (the stop comes as b.txt is reached): the
// merge stops with 104 and leaves the target as it found it, nothing beside it.
TEST_F(FileCommands, MergeFilesStoppedLeavesTheTargetAsItWas)
{
    struct Case
    {
        QString options;
        QByteArray old; // empty: no target
    };
    const Case cases[] = {{u""_s, "old\r\n"}, {u"1"_s, "old\r\n"}, {u"1"_s, {}}};
    // Replaces the log handler, so it has to go on filling in.shown itself. a.txt is merged before
    // b.txt, so the stop arrives in the middle of the work.
    in.cmd.OnDisplayLog = [this](const QString &text) {
        in.shown.append(text);
        if (text.startsWith(u"Processing b.txt"_s))
            RequestTerminate();
    };
    // Clears the stop however the test ends; left set, it would reach the tests after this one.
    const ScopedRestore reset([] { ResetAppTerminateFlags(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.toStdString() + " " + c.old.toStdString());
        // The case before has requested the stop; without this reset the merge would begin already
        // stopped.
        ResetAppTerminateFlags();
        in.err.ClearError();
        FileTree expected = before;
        // Removes the target of the case before, since the last case needs to start with none.
        QFile::remove(path(u"all.txt"_s));
        if (!c.old.isEmpty()) {
            writeFile(path(u"all.txt"_s), c.old);
            expected[u"all.txt"_s] = c.old;
        }
        EXPECT_EQ(run(u"MERGEFILES(%1/*.txt,%1/all.txt,"_s + c.options + u")"_s), u"False"_s);
        EXPECT_EQ(in.err.XFirstError(), 104) << qPrintable(in.err.EStr());
        EXPECT_EQ(treeOf(dir.path()), expected);
    }
}

TEST_F(FileCommands, CommonOptionsCreateAndReportEveryFile)
{
    // new.txt does not exist, so it is created empty, and its log line says "processed" without
    // "found".
    cmd.SetCommonParams(u"2,7");
    run(u"REPLACESTR(%1/new.txt,a,b)"_s);
    EXPECT_TRUE(in.shown.contains(u"Vytvářím "_s + path(u"new.txt"_s)));
    EXPECT_TRUE(in.shown.contains(u"Processing new.txt processed"_s));
    FileTree expected = before;
    expected[u"new.txt"_s] = "";
    EXPECT_EQ(treeOf(dir.path()), expected);
}

TEST_F(FileCommands, XmlAndIniEdits)
{
    // The third parameter is added and the fourth removed: "a,b" with c and a gives "b,c". The
    // doubled backslash is one in the command, parting the steps of the path.
    EXPECT_EQ(run(u"XMLOPTIONS(%1/data.xml,root\\opts,c,a)"_s), u"True"_s);
    EXPECT_TRUE(in.shown.contains(u"Processing data.xml found, changed a,b to b,c"_s))
        << in.shown.join(u'|').toStdString();
    EXPECT_EQ(run(u"XMLSETFIELD(%1/data.xml,root\\name,new)"_s), u"True"_s);
    const QString xml = QString::fromUtf8(readFile(path(u"data.xml"_s)));
    EXPECT_TRUE(xml.contains(u"<opts>b,c</opts>"_s)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<name>new</name>"_s)) << xml.toStdString();

    EXPECT_EQ(run(u"INISETFIELD(%1/settings.ini,General,Visible,1)"_s), u"True"_s);
    EXPECT_TRUE(readFile(path(u"settings.ini"_s)).contains("Visible=1"));
}

// A stamp that cannot be made says so instead of "processed".
TEST_F(FileCommands, FailedXmlStampIsReported)
{
    writeFile(path(u"bad.xml"_s), "<root><unclosed></root>");
    EXPECT_EQ(run(u"FIL_SETXMLCRC(%1/bad.xml)"_s), u""_s) << "FIL_ is not a general command";
    // Called directly because the general group does not know the command. The unclosed element
    // makes the file malformed, so the action must answer false and leave an error.
    EXPECT_FALSE(runAction(parprocApplyCRC, u"SETXMLCRC(%1/bad.xml)"_s, u"*.xml").toBool());
    EXPECT_FALSE(in.shown.join(u'|').contains(u"found, processed"_s));
    EXPECT_FALSE(in.err.NoError());

    EXPECT_TRUE(runAction(parprocApplyCRC, u"SETXMLCRC(%1/data.xml)"_s, u"*.xml").toBool());
    EXPECT_TRUE(in.shown.contains(u"Processing data.xml found, processed"_s));
}

TEST_F(FileCommands, CsvActionsOfTheEngine)
{
    // Columns count from 1 and the header row is left alone. The quoted "a;b" must stay one column
    // although it holds the separator.
    runAction(parprocCSVSetColData, u"CSVSETCOL(%1/list.csv,2,Z)"_s, u"*.csv");
    EXPECT_EQ(readFile(path(u"list.csv"_s)), "col1;col2;col3\r\n1;Z;\"a;b\"\r\n2;Z;c\r\n");

    // Works on the file the first action left. Once "|" separates the columns, a;b needs no quotes
    // and loses them.
    runAction(parprocCSV2CSV, u"CSV2CSV(%1/list.csv,,;,\",|)"_s, u"*.csv");
    EXPECT_EQ(readFile(path(u"list.csv"_s)), "col1|col2|col3\r\n1|Z|a;b\r\n2|Z|c\r\n");
}

// With backups on, no copy of the plain text is left beside the scrambled file.
TEST_F(FileCommands, EncDecLinesScramblesAndRestoresMarkedBlocks)
{
    cmd.SetCommonParams(u"3");
    const QByteArray plain = "a {$CRYPT}secret{$CRYPTEND} b\r\n";
    writeFile(path(u"s.txt"_s), plain);
    EXPECT_TRUE(runAction(parprocEncDecLines, u"ENCDECLINES(%1/s.txt)"_s).toBool());
    const QByteArray scrambled = readFile(path(u"s.txt"_s));
    EXPECT_TRUE(scrambled.contains("{$CRYPTED}")) << scrambled.constData();
    EXPECT_FALSE(scrambled.contains("secret"));
    EXPECT_FALSE(QFile::exists(path(u"s.txt.bak"_s)));
    // The same action works both ways: it scrambles a {$CRYPT} block and, run again on the
    // {$CRYPTED} one, restores the first bytes exactly.
    EXPECT_TRUE(runAction(parprocEncDecLines, u"ENCDECLINES(%1/s.txt)"_s).toBool());
    EXPECT_EQ(readFile(path(u"s.txt"_s)), plain);
}

TEST_F(FileCommands, BytesEncodingsAndListsOfTheEngine)
{
    struct Case
    {
        TProcessFilesCmds code;
        QString line;
        QString file;
        QByteArray expected;
    };
    // The order matters, as SETBIT edits the b.txt that SETBYTE left. Byte 0 becomes 78, "N"; then
    // clearing bit 5 of byte 1 turns "o" (6F) into "O" (4F). Offsets and bits both count from 0.
    const Case cases[] = {
        {parprocSetByte, u"SETBYTE(%1/b.txt,0,78)"_s, u"b.txt"_s, "Nothing here\r\n"},
        {parprocSetBit, u"SETBIT(%1/b.txt,1,5,0)"_s, u"b.txt"_s, "NOthing here\r\n"},
        {parprocTextConvert, u"TEXTCONVERT(%1/w.txt,UTF-8)"_s, u"w.txt"_s,
         "\xEF\xBB\xBFk\xC5\xAF\xC5\x88\r\n"},
        {parprocWriteFile, u"WRITEFILE(%1/s*.ini,%1/list.txt)"_s, u"list.txt"_s,
         (dir.path() + u"/settings.ini\r\n"_s).toUtf8()},
    };
    writeFile(path(u"w.txt"_s), "k\xF9\xF2\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_NE(runAction(c.code, c.line), QVariant());
        EXPECT_EQ(readFile(path(c.file)), c.expected);
    }
}

TEST_F(FileCommands, RenameAndSubFolders)
{
    cmd.SetCommonParams(u"1");
    runAction(parprocRenameFiles, u"RENAME(%1/*.txt,U)"_s);
    // Built from empty, since a copy of the snapshot would keep the old names as keys.
    FileTree expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QString name = it.key();
        if (name.endsWith(u".txt"_s)) {
            // Only the file name goes to upper case: "sub/c.txt" splits at 4 into "sub/" and
            // "C.TXT". With no slash, -1 + 1 gives 0 and the whole name is changed.
            const qsizetype slash = name.lastIndexOf(u'/') + 1;
            name = name.left(slash) + name.mid(slash).toUpper();
        }
        expected.insert(name, it.value());
    }
    EXPECT_EQ(treeOf(dir.path()), expected);
}

} // namespace
