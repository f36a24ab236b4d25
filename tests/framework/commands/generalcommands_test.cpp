/*
 * Runs command lines of the general group through the interpreter and checks what each one leaves
 * behind: the result, the error number, variables, shown texts and files. The file tests work in a
 * scratch folder whose path replaces %1. They compare the whole tree, keyed by relative path with
 * a closing slash for folders, so a stray or lost file shows up as well as a wrong one. The
 * expected tree grows from the `before` snapshot along with the commands, which makes the order of
 * the steps inside a test matter. Tests that change the current folder or PATH put it back,
 * because both belong to the whole process.
 */
#include "framework/commands/generalcommands.h"

#include "filecmdsfixture.h"
#include "framework/base/errorobject.h"
#include "support/eventwait.h"
#include "support/python.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

class GeneralCommands : public FileCmdsTest
{
protected:
    // A shell script in the scratch folder.
    QString script(const QString &name, const QByteArray &body)
    {
        // The name may contain a subfolder, as bin/xdg-open does, but that folder has to exist
        // before the call.
        const QString file = path(name);
        writeScript(file, body);
        return file;
    }
};

TEST_F(GeneralCommands, ResultsAndTexts)
{
    struct Case
    {
        QString line;
        QString expected;
    };
    const Case cases[] = {
        {u"SETRESULT"_s, u"True"_s},
        {u"SETRESULT(0)"_s, u"0"_s},
        {u"RESRESULT"_s, u"False"_s},
        {u"SAMESTR(Ab,Ab)"_s, u"True"_s},
        {u"SAMESTR(Ab,ab)"_s, u"False"_s},
        {u"SAMETEXT(Ab,ab)"_s, u"True"_s},
        {u"POSSTREXIST(bc,abcd)"_s, u"True"_s},
        {u"POSSTREXIST(bc,abcd,NOT)"_s, u"False"_s},
        {u"FILEEXISTS(%1/a.txt)"_s, u"True"_s},
        {u"FILEEXISTS(%1/sub)"_s, u"False"_s},
        {u"DIREXISTS(%1/sub)"_s, u"True"_s},
        {u"ERRTORESULT"_s, u"True"_s},
    };
    // The rows share one interpreter, so ERRTORESULT at the end also tells that no earlier row
    // left an error behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_TRUE(in.run(withDir(c.line)));
        EXPECT_EQ(VarToTextDef(in.result, u""), c.expected);
    }
    EXPECT_FALSE(in.run(u"FOO(1)"_s)) << "unknown names go on to the owner";
}

TEST_F(GeneralCommands, ErrorsAndTheErrorVariable)
{
    run(u"SETERROR(145,disk)"_s);
    EXPECT_EQ(in.err.XLastError(), 145);
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"145"_s);
    // ERRTORESULT turns the pending error into a result: False while 145 is set, True in the table
    // above, where there was none.
    EXPECT_EQ(run(u"ERRTORESULT"_s), u"False"_s);
    run(u"CLRERROR"_s);
    run(u"ECHO(x)"_s);
    // ERROR is read after a further command, ECHO, so the 0 shows that the cleared state survives
    // the next command.
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"0"_s);
    EXPECT_TRUE(in.shown.contains(u"x"_s));
}

TEST_F(GeneralCommands, HeadlessRequestsTakeTheirAutomaticAnswers)
{
    EXPECT_EQ(run(u"MSGYN(Dál?,0)"_s), u"False"_s);
    EXPECT_EQ(run(u"MSGOC(Dál?)"_s), u"True"_s);
    // LASTKEY is preset to x, so the 0 read afterwards must have been written by WAITKEY itself.
    cmd.SetVariable(u"LASTKEY", u"x");
    run(u"WAITKEY(a,60000)"_s);
    EXPECT_EQ(cmd.GetVariable(u"LASTKEY"), u"0"_s);
    EXPECT_TRUE(in.shown.contains(u"Stiskni klávesu A"_s)) << in.shown.join(u'|').toStdString();
}

TEST_F(GeneralCommands, CopyCreatesTheFolderAndKeepsTheDestinationOnFailure)
{
    // The destination ends in a slash, so the file keeps its name: a.txt arrives as x/a.txt, and
    // the missing folder x is made on the way.
    EXPECT_EQ(run(u"COPYFILE(%1/a.txt,%1/x/,1)"_s), u"True"_s);
    FileTree expected = before;
    expected[u"x/"_s] = {};
    expected[u"x/a.txt"_s] = before[u"a.txt"_s];
    EXPECT_EQ(treeOf(dir.path()), expected);

    // Three copies that must leave the tree alone: with option 2 an existing destination is
    // refused, a missing source must not cost the destination its old content, and a file copied
    // onto itself succeeds without being emptied.
    EXPECT_EQ(run(u"COPYFILE(%1/b.txt,%1/x/a.txt,2)"_s), u"False"_s);
    EXPECT_EQ(run(u"COPYFILE(%1/missing.txt,%1/x/a.txt)"_s), u"False"_s);
    EXPECT_EQ(run(u"COPYFILE(%1/a.txt,%1/a.txt)"_s), u"True"_s);
    EXPECT_EQ(treeOf(dir.path()), expected);

    // The same copy that option 2 refused above now replaces the destination, so it was the option
    // and not the paths that stopped it.
    EXPECT_EQ(run(u"COPYFILE(%1/b.txt,%1/x/a.txt)"_s), u"True"_s);
    expected[u"x/a.txt"_s] = before[u"b.txt"_s];
    EXPECT_EQ(treeOf(dir.path()), expected);
}

TEST_F(GeneralCommands, MovesAndRenames)
{
    // The content of a.txt replaces b.txt and then travels on to sub/r.txt. The third move is
    // refused by option 2 because sub/c.txt exists, so both a.txt and b.txt are gone and sub/c.txt
    // is unchanged.
    EXPECT_EQ(run(u"MOVEFILE(%1/a.txt,%1/b.txt)"_s), u"True"_s);
    EXPECT_EQ(run(u"RENAMEFILE(%1/b.txt,%1/sub/r.txt)"_s), u"True"_s);
    EXPECT_EQ(run(u"MOVEFILE(%1/sub/r.txt,%1/sub/c.txt,2)"_s), u"False"_s);
    FileTree expected = before;
    expected.remove(u"a.txt"_s);
    expected.remove(u"b.txt"_s);
    expected[u"sub/r.txt"_s] = before[u"a.txt"_s];
    EXPECT_EQ(treeOf(dir.path()), expected);

    // The result 1 is no count of files, since both r.txt and c.txt are copied. The quotes keep
    // the comma of '1,2' inside one parameter.
    EXPECT_EQ(run(u"COPYFILES(%1/sub,%1/copy,'1,2')"_s), u"1"_s);
    EXPECT_EQ(run(u"MOVEFILES(%1/*.csv,%1/moved,2)"_s), u"1"_s);
    expected[u"copy/"_s] = {};
    expected[u"copy/r.txt"_s] = before[u"a.txt"_s];
    expected[u"copy/c.txt"_s] = before[u"sub/c.txt"_s];
    expected[u"moved/"_s] = {};
    expected[u"moved/list.csv"_s] = before[u"list.csv"_s];
    expected.remove(u"list.csv"_s);
    EXPECT_EQ(treeOf(dir.path()), expected);
}

TEST_F(GeneralCommands, DeleteFilesByMasksAgeAndKeepMasks)
{
    QDir().mkpath(path(u"tmp/deep"_s));
    for (const QString &name : {u"tmp/x.tmp"_s, u"tmp/y.bak"_s, u"tmp/keep1.bak"_s,
                                u"tmp/deep/z.tmp"_s, u"tmp/new.tmp"_s, u"tmp/note.txt"_s})
        writeFile(path(name), "x");
    // Old files: written three days ago.
    const utimbuf old{time(nullptr) - 72 * 3600, time(nullptr) - 72 * 3600};
    // new.tmp is missing from this list on purpose: it keeps its fresh time and so tests the age
    // limit.
    for (const QString &name : {u"tmp/x.tmp"_s, u"tmp/y.bak"_s, u"tmp/keep1.bak"_s,
                                u"tmp/deep/z.tmp"_s, u"tmp/note.txt"_s})
        ::utime(QFile::encodeName(path(name)).constData(), &old);
    // The tree is taken again here because `before` knows nothing of tmp.
    const FileTree start = treeOf(dir.path());

    // Files 72 hours old pass the limit of 48. x.tmp, y.bak and deep/z.tmp go, while keep1.bak is
    // held by the keep mask, new.tmp is too young and note.txt matches no mask. The emptied folder
    // deep stays.
    EXPECT_EQ(run(u"DELETEFILES(%1/tmp,*.tmp;*.bak,'1,3',48,keep*.bak)"_s), u"True"_s);
    FileTree expected = start;
    for (const QString &name : {u"tmp/x.tmp"_s, u"tmp/y.bak"_s, u"tmp/deep/z.tmp"_s})
        expected.remove(name);
    EXPECT_EQ(treeOf(dir.path()), expected);

    EXPECT_EQ(run(u"DELTREE(%1/tmp)"_s), u"True"_s);
    for (const QString &name :
         {u"tmp/"_s, u"tmp/deep/"_s, u"tmp/keep1.bak"_s, u"tmp/new.tmp"_s, u"tmp/note.txt"_s})
        expected.remove(name);
    EXPECT_EQ(treeOf(dir.path()), expected);
}

// An empty folder would delete in the current folder: refused with an error.
TEST_F(GeneralCommands, DeleteRefusesAnEmptyFolder)
{
    const QString current = QDir::currentPath();
    // The scratch folder becomes the current one, so a deletion that did fall back to the current
    // folder would hit scratch files and show in the final comparison.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const QString &line : {u"DELETEFILES(,*.txt)"_s, u"DELTREE"_s, u"DELETEDIR(,1)"_s}) {
        SCOPED_TRACE(line.toStdString());
        // Cleared on each turn, so that 123 has to come from this line and not from the one
        // before.
        in.err.ClearError();
        EXPECT_EQ(run(line), u"False"_s);
        EXPECT_EQ(in.err.XLastError(), 123);
    }
    QDir::setCurrent(current);
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(GeneralCommands, ChangeDirReportsAFolderItCannotEnter)
{
    const QString current = QDir::currentPath();
    run(u"CHDIR(%1/sub)"_s);
    // The current folder is reported with symbolic links resolved, so the expected path has to be
    // canonical too.
    EXPECT_EQ(QDir::currentPath(), QDir(path(u"sub"_s)).canonicalPath());
    // The old folder is restored before the failing CHDIR, which lets the check below prove that a
    // failure leaves the current folder alone.
    QDir::setCurrent(current);
    run(u"CHDIR(%1/none)"_s);
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"105"_s);
    EXPECT_EQ(QDir::currentPath(), current);
    run(u"CREATEDIR(%1/n1/n2)"_s);
    EXPECT_TRUE(QDir(path(u"n1/n2"_s)).exists());
}

// The parameter text is split by the Windows rules into arguments, never through a shell.
TEST_F(GeneralCommands, ExecuteExtPassesArgumentsAndWaits)
{
    ensureCoreApplication();
    const QString out = path(u"args.txt"_s);
    // Each argument is printed in brackets on its own line, which makes the boundaries between
    // arguments visible. The exit code 3 is there to show that it does not become an error.
    const QString s =
        script(u"args.sh"_s, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                                 QFile::encodeName(out) + "\"\nexit 3\n");
    // The single quotes hold the whole argument text as one parameter. Inside it, double quotes
    // group words and a doubled one stands for itself, so "d ""e""" arrives as d "e". $x;y arrives
    // unchanged, where a shell would have expanded and cut it.
    run(u"EXECUTEEXT("_s + s + u",'a \"b c\" \"d \"\"e\"\"\" $x;y',,60000)"_s);
    EXPECT_EQ(readFile(out), "[a]\n[b c]\n[d \"e\"]\n[$x;y]\n");
    EXPECT_EQ(in.err.XLastError(), 0) << "the exit code is the program's own affair";

    // The script sleeps two seconds against a limit of 100, so the wait ends with error 117.
    const QString slow = script(u"slow.sh"_s, "sleep 2\n");
    run(u"EXECUTEEXT("_s + slow + u",,,100)"_s);
    EXPECT_EQ(in.err.XLastError(), 117);

    in.err.ClearError();
    run(u"EXECUTEEXT(%1/none.sh)"_s);
    EXPECT_EQ(in.err.XLastError(), 103);
    in.err.ClearError();
    // The same missing program as above, but the 2 in the fifth parameter keeps error 103 from
    // being set.
    run(u"EXECUTEEXT(%1/none.sh,,,,2)"_s);
    EXPECT_EQ(in.err.XLastError(), 0);
}

// The bytes are Windows-1250 with CR LF, as Python's codec reads them.
TEST_F(GeneralCommands, WrittenTextsAreAnsiBytes)
{
    const QString file = path(u"out.txt"_s);
    EXPECT_EQ(run(u"STRTOFILE(Žluťoučký,%1/out.txt)"_s), u"0"_s);
    run(u"WRITELINE(%1/out.txt,kůň)"_s);
    run(u"WRITEDATA(%1/out.txt,úpěl)"_s);
    EXPECT_EQ(run(u"STRTOFILE(x,%1/missing/dir/\u0000)"_s), u"-1"_s);
    const QByteArray decoded = pythonOutput(
        u"import sys; sys.stdout.buffer.write(open(sys.argv[1],'rb').read().decode('cp1250')"
        ".encode('utf-8'))"_s,
        {file});
    // The three writes follow one another in the file, and WRITELINE alone adds CR LF, after its
    // own text.
    EXPECT_EQ(QString::fromUtf8(decoded), u"Žluťoučkýkůň\r\núpěl"_s);
    EXPECT_EQ(run(u"STRTOFILE(!,%1/out.txt,1)"_s), u"0"_s);
    // FA 70 EC 6C is "úpěl" in Windows-1250. With the last parameter 1 the "!" is added behind it
    // instead of replacing the file.
    EXPECT_TRUE(readFile(file).endsWith("\xFA\x70\xEC\x6C!"));
}

TEST_F(GeneralCommands, SyntaxSwitchAndFileProcessing)
{
    run(u"PARAMSDOS"_s);
    EXPECT_EQ(cmd.CmdPars()->CmdParsStyle(), cpsDosParams);
    in.run(u"REPLACESTR "_s + path(u"b.txt"_s) + u" nothing \"no thing\""_s);
    EXPECT_EQ(readFile(path(u"b.txt"_s)), "no thing here\r\n");
    // The style stays in force until it is switched, so it has to go back before SLEEP(10), which
    // is written in the bracket form.
    in.run(u"PARAMSSTD"_s);
    EXPECT_EQ(cmd.CmdPars()->CmdParsStyle(), cpsStandard);
    run(u"SLEEP(10)"_s);
}

} // namespace

// ADDTXT stamps the lines into the file and opens it with the desktop's opener: a recording
// xdg-open stands first on PATH.
TEST_F(GeneralCommands, AddTxtAppendsAndOpensTheDocument)
{
    const QString record = path(u"opened.log"_s);
    QDir().mkpath(path(u"bin"_s));
    script(u"bin/xdg-open"_s, "echo \"$@\" >> '" + QFile::encodeName(record) + "'\n");
    // The scripted opener has to be found ahead of a real one, so its folder goes in front of the
    // old PATH. The guard puts PATH back when the test ends.
    const ScopedEnv pathEnv{"PATH", QFile::encodeName(path(u"bin"_s)) + ':' + qgetenv("PATH")};
    const QString notes = path(u"notes.txt"_s);
    writeFile(notes, "old\r\n");
    EXPECT_TRUE(in.run(u"ADDTXT(%1,první,,třetí)"_s.arg(notes)));
    // Each added line is preceded by CR LF; none ends the file.
    const QStringList lines =
        QString(QStringDecoder("windows-1250").decode(readFile(notes))).split(u"\r\n"_s);
    // Six pieces: "old", two empty ones, the stamp and the two added texts. The empty parameter
    // between them gives no line. The count is asserted because the checks below index into the
    // list.
    ASSERT_EQ(lines.size(), 6) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{u"old"_s, {}, {}})) << "CR LF CR LF after the old text";
    EXPECT_TRUE(lines[3].startsWith(u"Přidáno "_s)) << lines[3].toStdString();
    EXPECT_EQ(lines.mid(4), (QStringList{u"první"_s, u"třetí"_s}));
    // The opener's shell creates the record before it writes the line: the line is waited for.
    processEventsUntil([&] { return readFile(record).endsWith('\n'); });
    EXPECT_EQ(readFile(record).trimmed(), QFile::encodeName(notes));
}
