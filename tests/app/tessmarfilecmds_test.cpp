// The file and general commands through the real program: each step is one headless run of a
// command file on a copy of the fixture tree, and the whole tree is compared after it.
#include "platform/codepage.h"

#include "app/tessmarbinary.h"
#include "support/filetree.h"
#include "support/python.h"
#include "support/xmllint.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A step: the command text, the end code and how the tree changes.
struct Step
{
    QString commands;
    QByteArray endCode;
    std::function<void(FileTree &)> change;
};

class TessmarFileCmds : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        copyTree(testFixtureDir(u"framework/commands/filecmds"_s), path(u"tree"_s));
        fixture = tree();
    }
    FileTree tree() const { return treeOf(path(u"tree"_s)); }
    // One run of the command text (Windows-1250, as a user's editor writes it); the run's
    // result code from Tessmar.end.
    QByteArray runCommands(const QString &Commands)
    {
        writeTsc(ansiCodePage().encode(Commands));
        QFile::remove(path(u"Commands.log"_s));
        const ProcessResult r = run();
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return endFile();
    }
    QString script(const QString &Name, const QByteArray &Body)
    {
        const QString file = path(Name);
        writeScript(file, Body);
        return file;
    }
    // Runs the steps from the fixture tree on.
    void runSteps(const QList<Step> &Steps)
    {
        FileTree expected = fixture;
        for (const Step &step : Steps) {
            SCOPED_TRACE(step.commands.toStdString());
            EXPECT_EQ(runCommands(step.commands), step.endCode);
            if (step.change)
                step.change(expected);
            EXPECT_EQ(tree(), expected);
            // A step that went wrong would spoil the ones after it.
            if (HasFailure())
                return;
        }
    }

    FileTree fixture;
};

} // namespace

TEST_F(TessmarFileCmds, FileProcessingCommandsEditMatchingFiles)
{
    const QByteArray a = fixture[u"a.txt"_s];
    const QList<Step> steps = {
        // Backups only of files that changed.
        {u"INT_COMMONPARAMS(3)\r\nREPLACESTR(tree/*.txt,abc,X)\r\n"_s, "0",
         [&](FileTree &t) {
             t[u"a.txt"_s] = "first X line\r\nkeep this\r\nX again\r\nlast\r\n";
             t[u"a.txt.bak"_s] = a;
         }},
        {u"REMOVELINES(tree/*.txt,again)\r\n"_s, "0",
         [](FileTree &t) { t[u"a.txt"_s] = "first X line\r\nkeep this\r\nlast\r\n"; }},
        // Option 1 walks the subfolders too.
        {u"INT_COMMONPARAMS(1)\r\nREPLACELINES(tree/*.txt,abc,,abc,ABC)\r\n"_s, "0",
         [](FileTree &t) { t[u"sub/c.txt"_s] = "ABC in sub\r\n"; }},
        {u"PIECELINES(tree/b.txt,'2,1', ,nothing)\r\n"_s, "0",
         [](FileTree &t) { t[u"b.txt"_s] = "here\r\n"; }},
        // A new target, and the target itself is skipped when the mask matches it.
        {u"STRTOFILE(stale,tree/all.txt)\r\nMERGEFILES(tree/*.txt,tree/all.txt,1)\r\n"_s, "0",
         [](FileTree &t) { t[u"all.txt"_s] = t[u"a.txt"_s] + t[u"b.txt"_s]; }},
        {u"INISETFIELD(tree/settings.ini,General,Visible,1)\r\n"_s, "0",
         [](FileTree &t) { t[u"settings.ini"_s] = "[General]\r\nVisible=1\r\n"; }},
        // A file that is not there: nothing is changed and the run ends well.
        {u"REPLACESTR(tree/none.txt,a,b)\r\n"_s, "0", {}},
    };
    runSteps(steps);

    // The XML edits: xmllint reads the nodes back.
    EXPECT_EQ(runCommands(u"XMLOPTIONS(tree/data.xml,root\\opts,c,a)\r\n"
                          u"XMLSETFIELD(tree/*.xml,root\\name,nový)\r\n"_s),
              "0");
    const QByteArray xml = readFile(path(u"tree/data.xml"_s));
    EXPECT_TRUE(xmllintAccepts(xml)) << xml.constData();
    EXPECT_EQ(xmllintXPath(xml, u"string(/root/opts)"_s).trimmed(), "b,c");
    EXPECT_EQ(xmllintXPath(xml, u"string(/root/name)"_s).trimmed(), u"nový"_s.toUtf8());
    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "CMD;00000;XMLOPTIONS=tree/data.xml#root\\opts#c#a;OK");
}

TEST_F(TessmarFileCmds, FileAndFolderCommandsMoveTheTree)
{
    const FileTree f = fixture;
    const QList<Step> steps = {
        {u"COPYFILE(tree/a.txt,tree/x/,1)\r\n"_s, "0",
         [&](FileTree &t) {
             t[u"x/"_s] = {};
             t[u"x/a.txt"_s] = f[u"a.txt"_s];
         }},
        // A copy that may not replace its target keeps the target whole.
        {u"stoponerror=0\r\nCOPYFILE(tree/b.txt,tree/x/a.txt,2)\r\n"_s, "0", {}},
        {u"MOVEFILE(tree/b.txt,tree/x/b.txt)\r\nRENAMEFILE(tree/x/b.txt,tree/x/r.txt)\r\n"_s, "0",
         [&](FileTree &t) {
             t.remove(u"b.txt"_s);
             t[u"x/r.txt"_s] = f[u"b.txt"_s];
         }},
        {u"COPYFILES(tree/sub,tree/copy,'1,2')\r\nMOVEFILES(tree/*.csv,tree/moved,2)\r\n"_s, "0",
         [&](FileTree &t) {
             t[u"copy/"_s] = {};
             t[u"copy/c.txt"_s] = f[u"sub/c.txt"_s];
             t[u"moved/"_s] = {};
             t[u"moved/list.csv"_s] = f[u"list.csv"_s];
             t.remove(u"list.csv"_s);
         }},
        // Relative names follow CHDIR.
        {u"CHDIR(tree/sub)\r\nCREATEDIR(n1/n2)\r\nCOPYFILE(c.txt,n1/n2/d.txt)\r\n"_s, "0",
         [&](FileTree &t) {
             t[u"sub/n1/"_s] = {};
             t[u"sub/n1/n2/"_s] = {};
             t[u"sub/n1/n2/d.txt"_s] = f[u"sub/c.txt"_s];
         }},
        {u"DELETEFILE(tree/x/r.txt)\r\nDELETEDIR(tree/x)\r\n"_s, "0",
         [](FileTree &t) {
             t.remove(u"x/r.txt"_s);
             t.remove(u"x/a.txt"_s);
         }},
        {u"DELTREE(tree/copy)\r\nDELETEFILES(tree/sub,*.txt,1)\r\n"_s, "0",
         [](FileTree &t) {
             t.remove(u"copy/"_s);
             t.remove(u"copy/c.txt"_s);
             t.remove(u"sub/c.txt"_s);
             t.remove(u"sub/n1/n2/d.txt"_s);
         }},
        // An empty folder would delete in the command file's own folder: refused.
        {u"DELETEFILES(,*.*)\r\n"_s, "123", {}},
        {u"DELTREE\r\n"_s, "123", {}},
        {u"CHDIR(tree/none)\r\nDELETEFILE(tree/a.txt)\r\n"_s, "105", {}},
    };
    runSteps(steps);
    EXPECT_TRUE(QFileInfo::exists(path(u"Tessmar.tsc"_s)));
}

// A source that is no regular file (a pipe nobody writes, one whose writer sends nothing, a link
// to a pipe) is refused by every copy at once, and nothing is left at the target; a link to a
// regular file is still copied as its content.
TEST_F(TessmarFileCmds, CopiesRefuseSourcesThatAreNoRegularFiles)
{
    ASSERT_TRUE(QDir().mkpath(path(u"pipes"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"out"_s)));
    for (const QString &name : {u"pipes/idle.fifo"_s, u"pipes/held.fifo"_s})
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path(u"pipes/idle.fifo"_s), path(u"pipes/link.fifo"_s)));
    const int writer = ::open(QFile::encodeName(path(u"pipes/held.fifo"_s)).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    const ScopedRestore closeWriter([writer] { ::close(writer); });
    const std::unique_ptr<QTemporaryDir> other = otherFileSystemTempDir(dir.path());
    struct Case
    {
        QString commands;
        QByteArray result;
    };
    QList<Case> cases = {
        {u"COPYFILE(pipes/idle.fifo,out/)"_s, "False"},
        {u"COPYFILE(pipes/held.fifo,out/)"_s, "False"},
        {u"COPYFILE(pipes/link.fifo,out/x.txt)"_s, "False"},
        {u"COPYFILES(pipes/*.fifo,out)"_s, "0"},
    };
    if (other)
        cases.append({u"MOVEFILE(pipes/held.fifo,"_s + other->path() + u"/)"_s, "False"});
    const auto leftIn = [](const QString &Folder) {
        return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.toStdString());
        EXPECT_EQ(runCommands(u"stoponerror=0\r\n"_s + c.commands + u"\r\n@^r.txt=@result\r\n"_s),
                  "0");
        EXPECT_EQ(readFile(path(u"r.txt"_s)), c.result);
        EXPECT_EQ(leftIn(path(u"out"_s)), QStringList());
        if (other) {
            EXPECT_EQ(leftIn(other->path()), QStringList());
        }
        EXPECT_EQ(leftIn(path(u"pipes"_s)),
                  (QStringList{u"held.fifo"_s, u"idle.fifo"_s, u"link.fifo"_s}));
    }

    ASSERT_TRUE(QFile::link(path(u"tree/a.txt"_s), path(u"pipes/a.lnk"_s)));
    EXPECT_EQ(runCommands(u"COPYFILE(pipes/a.lnk,out/)\r\n@^r.txt=@result\r\n"_s), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_EQ(readFile(path(u"out/a.lnk"_s)), fixture[u"a.txt"_s]);
    EXPECT_FALSE(QFileInfo(path(u"out/a.lnk"_s)).isSymLink());
}

// A pipe among the files of a command that opens what it is handed keeps no run waiting: it is
// named in the log and an error, the other files are done, and the command does not answer
// success. The commands that only name, rename or move a file take it as before.
TEST_F(TessmarFileCmds, CommandsThatReadFilesLeaveOutPipes)
{
    ASSERT_TRUE(QDir().mkpath(path(u"pipes"_s)));
    const QString pipe = path(u"pipes/p.txt"_s);
    const auto isPipe = [](const QString &Name) {
        struct stat st;
        return ::lstat(QFile::encodeName(Name).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    const QByteArray text = "abc\r\n";
    struct Case
    {
        QString commands;
        QByteArray result;
        QByteArray text; // pipes/a.txt after the command
    };
    const Case readers[] = {
        {u"INT_COMMONPARAMS(1)\r\nREPLACESTR(pipes/*.txt,abc,abd)"_s, "False", "abd\r\n"},
        {u"REMOVELINES(pipes/*.txt,abc)"_s, "False", ""},
        {u"MERGEFILES(pipes/*.txt,all.txt)"_s, "False", text},
        {u"DISPVERS(pipes/*.txt)"_s, "False", text},
    };
    for (const Case &c : readers) {
        SCOPED_TRACE(c.commands.toStdString());
        writeFile(path(u"pipes/a.txt"_s), text);
        if (!isPipe(pipe)) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        }
        EXPECT_EQ(runCommands(u"stoponerror=0\r\n"_s + c.commands + u"\r\n@^r.txt=@result\r\n"_s),
                  "114");
        EXPECT_EQ(readFile(path(u"r.txt"_s)), c.result);
        EXPECT_EQ(readFile(path(u"pipes/a.txt"_s)), c.text);
        EXPECT_TRUE(isPipe(pipe));
        EXPECT_FALSE(QFileInfo::exists(path(u"all.txt"_s)));
        const QString log = QStringDecoder("windows-1250").decode(programLog());
        EXPECT_TRUE(log.contains(u"Nelze číst soubor "_s + pipe));
    }

    EXPECT_EQ(runCommands(u"FIL_WRITEFILE(pipes/*.txt,list.txt)\r\nFIL_RENAME(pipes/*.txt,U)\r\n"
                          u"MOVEFILES(pipes/*.*,moved,2)\r\n@^r.txt=@result\r\n"_s),
              "0");
    EXPECT_EQ(readFile(path(u"list.txt"_s)),
              (path(u"pipes/a.txt"_s) + u"\r\n"_s + pipe + u"\r\n"_s).toUtf8());
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_TRUE(isPipe(path(u"moved/P.TXT"_s)));
    EXPECT_EQ(readFile(path(u"moved/A.TXT"_s)), text);
}

// STRTOFILE, WRITELINE, WRITEDATA and the file variable write Windows-1250 bytes; Python's codec
// reads them back.
TEST_F(TessmarFileCmds, WrittenTextsAreWindows1250Bytes)
{
    EXPECT_EQ(runCommands(u"STRTOFILE(Žluťoučký,tree/out.txt)\r\n"
                          u"WRITELINE(tree/out.txt,kůň)\r\n"
                          u"WRITEDATA(tree/out.txt,úpěl)\r\n"
                          u"STRTOFILE(!,tree/out.txt,1)\r\n"
                          u"@v=ďábelské ódy\r\n"
                          u"@^tree/var.txt=@v\r\n"_s),
              "0");
    const QString decode = u"import sys; sys.stdout.buffer.write(open(sys.argv[1],'rb').read()"
                           u".decode('cp1250').encode('utf-8'))"_s;
    EXPECT_EQ(QString::fromUtf8(pythonOutput(decode, {path(u"tree/out.txt"_s)})),
              u"Žluťoučkýkůň\r\núpěl!"_s);
    EXPECT_EQ(QString::fromUtf8(pythonOutput(decode, {path(u"tree/var.txt"_s)})),
              u"ďábelské ódy"_s);
    FileTree expected = fixture;
    expected[u"out.txt"_s] = readFile(path(u"tree/out.txt"_s));
    expected[u"var.txt"_s] = readFile(path(u"tree/var.txt"_s));
    EXPECT_EQ(tree(), expected);
}

// Programs get their arguments split by the Windows rules, never through a shell; the exit
// code is the program's affair, a time-out and a missing program are errors of the run.
TEST_F(TessmarFileCmds, ExecuteExtRunsShellScripts)
{
    const QString out = path(u"tree/args.txt"_s);
    const QString args = script(u"args.sh"_s, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done"
                                              " > \"$(dirname \"$0\")/tree/args.txt\"\nexit 3\n");
    const QString slow = script(u"slow.sh"_s, "sleep 2\n");
    struct Case
    {
        QString commands;
        QByteArray endCode;
        QByteArray written;
    } cases[] = {
        {u"EXECUTEEXT("_s + args + u",'a \"b c\" \"d \"\"e\"\"\" $x;y',,60000)\r\n"_s, "0",
         "[a]\n[b c]\n[d \"e\"]\n[$x;y]\n"},
        {u"EXECUTEEXT(%CMDDIR%args.sh,'1 2',,60000)\r\n"_s, "0", "[1]\n[2]\n"},
        {u"EXECUTEEXT("_s + slow + u",,,100)\r\n"_s, "117", {}},
        {u"EXECUTEEXT(%CMDDIR%none.sh,,,1000)\r\n"_s, "103", {}},
        {u"EXECUTEEXT(%CMDDIR%none.sh,,,1000,2)\r\n"_s, "0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.toStdString());
        QFile::remove(out);
        EXPECT_EQ(runCommands(c.commands), c.endCode);
        EXPECT_EQ(QFileInfo::exists(out), !c.written.isEmpty());
        if (!c.written.isEmpty()) {
            EXPECT_EQ(readFile(out), c.written);
        }
    }
}

// Results and errors reach the variables, Commands.log and Tessmar.end byte for byte.
TEST_F(TessmarFileCmds, ResultsAndErrorsReachTheResultFiles)
{
    EXPECT_EQ(runCommands(u"stoponerror=0\r\n"
                          u"SETRESULT(ano;ne)\r\n"
                          u"@^tree/r1.txt=@result\r\n"
                          u"SAMETEXT(Ab,ab)\r\n"
                          u"@^tree/r2.txt=@result\r\n"
                          u"SETERROR(14999,disk \"full\")\r\n"
                          u"ERRTORESULT\r\n"
                          u"CLRERROR\r\n"
                          u"FILEEXISTS(tree/a.txt)\r\n"
                          u"@^tree/r3.txt=@result\r\n"_s),
              "14999");
    EXPECT_EQ(readFile(path(u"tree/r1.txt"_s)), "ano;ne");
    EXPECT_EQ(readFile(path(u"tree/r2.txt"_s)), "True");
    EXPECT_EQ(readFile(path(u"tree/r3.txt"_s)), "True");
    QByteArray log = readFile(path(u"Commands.log"_s));
    // The start line carries today's date; an error text composed from a detail ends in two
    // blanks.
    log.replace(QRegularExpression(u"INF;00000;Start;[^\r]*"_s)
                    .match(QString::fromLatin1(log))
                    .captured()
                    .toLatin1(),
                "INF;00000;Start;<date>");
    const QByteArray expected =
        "FIL;00000;Command FileName;" + path(u"Tessmar.tsc"_s).toUtf8() +
        "\r\n"
        "INF;00000;Start;<date>\r\n"
        "CMD;00000;\"SETRESULT=ano;ne\";OK\r\n"
        "CMD;00000;@^tree/r1.txt=@result;OK\r\n"
        "CMD;00000;SAMETEXT=Ab#ab;OK\r\n"
        "CMD;00000;@^tree/r2.txt=@result;OK\r\n"
        "CMD;14999;\"SETERROR=14999#disk \"\"full\"\"\";\"[14999]:disk \"\"full\"\"  \"\r\n"
        "CMD;00000;ERRTORESULT;OK\r\n"
        "CMD;00000;CLRERROR;OK\r\n"
        "CMD;00000;FILEEXISTS=tree/a.txt;OK\r\n"
        "CMD;00000;@^tree/r3.txt=@result;OK\r\n"
        "END;14999;Konec;\"disk \"\"full\"\"  \"\r\n";
    EXPECT_EQ(log.toStdString(), expected.toStdString());
}
