// Writes into folders that are not there yet, through the real program run as an unprivileged
// user in a fresh program folder: a merge makes its target's missing folders; Data/ of the
// program folder is there for the commands from the start where the log goes into it, else it is
// made by the first write in it, and a run that writes nothing there leaves none; a file at the
// result folder's name is still the file for the commands that work on it.
#include "app/tessmarbinary.h"
#include "support/runprocess.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarMissingFolders : public TessmarAsUserTest
{
protected:
    // A folder of the scratch folder that the user owns.
    QString userFolder(const QString &Name)
    {
        const QString folder = path(Name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(
            ::chown(QFile::encodeName(folder).constData(), kUnprivilegedUser, kUnprivilegedUser),
            0);
        return folder;
    }
    void userFile(const QString &Name, const QByteArray &Text)
    {
        writeFile(Name, Text);
        ASSERT_EQ(
            ::chown(QFile::encodeName(Name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    }
    // A fresh case: the program folder app/ with only its settings (the log in logs/ when
    // LogElsewhere), and the command file in work/ beside a.txt, c.txt and f.txt. After each
    // command its @result is appended to work/r.txt behind a "|".
    void prepare(const QString &Case, const QList<QByteArray> &Commands, bool LogElsewhere)
    {
        root = path(Case);
        QDir(root).removeRecursively();
        app = userFolder(Case + u"/app"_s);
        work = userFolder(Case + u"/work"_s);
        const QString logs = userFolder(Case + u"/logs"_s);
        QByteArray ini = "[General]\r\nClearCommandLog=0\r\n";
        if (LogElsewhere)
            ini += "LogLocation=" + QFile::encodeName(logs) + "/\r\n";
        userFile(app + u"/tessmar.ini"_s, ini);
        userFile(work + u"/a.txt"_s, "abc\r\n");
        userFile(work + u"/c.txt"_s, "cc\r\n");
        userFile(work + u"/f.txt"_s, "abc\r\nxyz\r\n");
        QByteArray tsc;
        for (const QByteArray &command : Commands)
            tsc += command + "\r\n@^%CMDDIR%r.txt=@&|@result\r\n";
        userFile(work + u"/t.tsc"_s, tsc);
    }
    ProcessResult runCase()
    {
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, {work + u"/t.tsc"_s});
        QProcess proc;
        proc.setWorkingDirectory(work);
        proc.setProcessEnvironment(env);
        proc.start(command.program, command.args);
        ProcessResult r;
        if (proc.waitForStarted() && waitForRunEnd(proc) &&
            proc.exitStatus() == QProcess::NormalExit)
            r.exitCode = proc.exitCode();
        r.out = proc.readAllStandardOutput();
        r.err = proc.readAllStandardError();
        return r;
    }
    // Name below the case's folder.
    QString at(const QString &Name) const { return root + u'/' + Name; }

    QString root;
    QString app;
    QString work;
};

// Each case's files: name below the case's folder and what it holds.
using Files = QList<std::pair<QString, QByteArray>>;

} // namespace

// A merge target whose folders are missing gets them, and the merge is done.
TEST_F(TessmarMissingFolders, MergeMakesTheTargetsMissingFolders)
{
    struct Case
    {
        const char *what;
        QByteArray command;
        Files files;
    };
    const Case cases[] = {
        {"one folder", "MERGEFILES(a.txt,nd/m.txt)", {{u"work/nd/m.txt"_s, "abc\r\n"}}},
        {"two folders, a new target",
         "MERGEFILES(a.txt,n1/n2/m.txt,1)",
         {{u"work/n1/n2/m.txt"_s, "abc\r\n"}}},
        {"by its whole name",
         "MERGEFILES(a.txt,%CMDDIR%w/m.txt)",
         {{u"work/w/m.txt"_s, "abc\r\n"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(u"m"_s + QString::number(++n), {c.command}, false);
        const ProcessResult r = runCase();
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(at(u"app/Tessmar.end"_s)), "0");
        EXPECT_EQ(readFile(at(u"work/r.txt"_s)), "|True");
        for (const auto &[name, text] : c.files)
            EXPECT_EQ(readFile(at(name)), text) << qPrintable(name);
    }
}

// In a fresh program folder, with the log in Data/Log/ and with LogLocation naming another
// folder: the writes below %APPDIR%Data/ (or on a way through it and back), and a copy or move to
// its name find Data/ as though it had been there (made as the log makes it); DIREXISTS at the
// start says whether the log made it, and a run that writes nothing there leaves no Data/ where
// the log goes elsewhere.
TEST_F(TessmarMissingFolders, DataIsThereForTheCommandsWhetherTheLogMadeItOrNot)
{
    struct Case
    {
        const char *what;
        QByteArray command;
        QByteArray result; // work/r.txt; "*" for any
        Files files;
    };
    const Case cases[] = {
        {"a copy into it",
         "COPYFILE(a.txt,%APPDIR%Data/c.txt)",
         "|True",
         {{u"app/Data/c.txt"_s, "abc\r\n"}}},
        {"a copy to its name with the slash",
         "COPYFILE(a.txt,%APPDIR%Data/)",
         "|True",
         {{u"app/Data/a.txt"_s, "abc\r\n"}}},
        {"a move to its name",
         "MOVEFILE(c.txt,%APPDIR%Data)",
         "|True",
         {{u"app/Data/c.txt"_s, "cc\r\n"}}},
        {"an ini value",
         "FIL_WRITEINI(%APPDIR%Data/y.ini,S,k,v)",
         "*",
         {{u"app/Data/y.ini"_s, "[S]\r\nk=v\r\n"}}},
        {"a merge",
         "MERGEFILES(a.txt,%APPDIR%Data/m.txt)",
         "|True",
         {{u"app/Data/m.txt"_s, "abc\r\n"}}},
        {"a text", "STRTOFILE(s,%APPDIR%Data/g.txt)", "|0", {{u"app/Data/g.txt"_s, "s"}}},
        {"a relative name after CHDIR",
         "CHDIR(%APPDIR%)\r\nCOPYFILE(%CMDDIR%a.txt,Data/c.txt)",
         "*",
         {{u"app/Data/c.txt"_s, "abc\r\n"}}},
        {"a copy on a way through it and back",
         "COPYFILE(a.txt,%APPDIR%Data/../dd.txt)",
         "|True",
         {{u"app/dd.txt"_s, "abc\r\n"}}},
    };
    for (const bool logElsewhere : {false, true}) {
        SCOPED_TRACE(logElsewhere ? "LogLocation elsewhere" : "the log in Data/Log/");
        int n = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            prepare(u"d"_s + QString::number(++n), {c.command}, logElsewhere);
            const ProcessResult r = runCase();
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(readFile(at(u"app/Tessmar.end"_s)), "0");
            if (c.result != "*") {
                EXPECT_EQ(readFile(at(u"work/r.txt"_s)), c.result);
            }
            for (const auto &[name, text] : c.files)
                EXPECT_EQ(readFile(at(name)), text) << qPrintable(name);
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(at(u"app/Data"_s)).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, kUnprivilegedUser);
            EXPECT_EQ(QFileInfo::exists(at(u"app/Data/Log/tessmar.log"_s)), !logElsewhere);
        }
        // Only a look at it.
        prepare(u"look"_s, {"DIREXISTS(%APPDIR%Data)", "FILEEXISTS(%APPDIR%Data/c.txt)"},
                logElsewhere);
        const ProcessResult r = runCase();
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(at(u"work/r.txt"_s)), logElsewhere ? "|False|False" : "|True|False");
        EXPECT_EQ(QFileInfo::exists(at(u"app/Data"_s)), !logElsewhere);
    }
}

// CMDRESDIR naming a file (the result files cannot be written: the run ends with 74): the
// commands that work on that file still read and write it. Disabled while ReachedName answers
// ENOTDIR for the name of a run folder where a file is (platform/runfolders.cpp).
TEST_F(TessmarMissingFolders, AFileAtTheResultFoldersNameIsStillAFile)
{
    struct Case
    {
        const char *what;
        QByteArray command;
        QByteArray result;
        Files files;
    };
    const Case cases[] = {
        {"merged into",
         "MERGEFILES(a.txt,%CMDDIR%f.txt)",
         "|5",
         {{u"work/f.txt"_s, "abc\r\nxyz\r\nabc\r\n"}}},
        {"merged from",
         "MERGEFILES(%CMDDIR%f.txt,m.txt)",
         "|True",
         {{u"work/m.txt"_s, "abc\r\nxyz\r\n"}}},
        {"texts replaced",
         "REPLACESTR(%CMDDIR%f.txt,abc,X)",
         "|True",
         {{u"work/f.txt"_s, "X\r\nxyz\r\n"}}},
        {"a byte set",
         "FIL_SETBYTE(%CMDDIR%f.txt,0,78)",
         "|True",
         {{u"work/f.txt"_s, "Nbc\r\nxyz\r\n"}}},
        {"lines cut into pieces",
         "PIECELINES(%CMDDIR%f.txt,'2,1', ,abc)",
         "|True",
         {{u"work/f.txt"_s, "\r\nxyz\r\n"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(u"r"_s + QString::number(++n), {"CMDRESDIR=%CMDDIR%f.txt\r\n" + c.command}, false);
        const ProcessResult r = runCase();
        EXPECT_EQ(r.exitCode, 74) << r.err.constData();
        EXPECT_EQ(readFile(at(u"work/r.txt"_s)), c.result);
        for (const auto &[name, text] : c.files)
            EXPECT_EQ(readFile(at(name)), text) << qPrintable(name);
    }
}

// A copy, move or rename to the name of the program's own log folder, or of Data/ on its way,
// before the log made it: no file takes the name (the command answers False with 114), and the
// log goes on into its folder. With LogLocation elsewhere the name is any other's.
TEST_F(TessmarMissingFolders, TheLogsOwnFolderIsNeverTakenByAFile)
{
    struct Case
    {
        const char *what;
        QByteArray command;
        QString taken; // below app/
    };
    const Case cases[] = {
        {"a copy", "COPYFILE(a.txt,%APPDIR%Data/Log)", u"Data/Log"_s},
        {"a move", "MOVEFILE(c.txt,%APPDIR%Data/Log)", u"Data/Log"_s},
        {"a rename", "RENAMEFILE(c.txt,%APPDIR%Data/Log)", u"Data/Log"_s},
        {"a rename to Data", "RENAMEFILE(c.txt,%APPDIR%Data)", u"Data"_s},
        {"a relative name", "CHDIR(%APPDIR%Data)\r\nCOPYFILE(%CMDDIR%a.txt,Log)", u"Data/Log"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(u"l"_s + QString::number(++n), {"stoponerror=0\r\n" + c.command}, false);
        const ProcessResult r = runCase();
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(at(u"work/r.txt"_s)), "|False");
        EXPECT_TRUE(readFile(at(u"app/Commands.log"_s)).contains("[114]"));
        EXPECT_TRUE(QFileInfo(at(u"app/"_s + c.taken)).isDir());
        EXPECT_TRUE(QFileInfo::exists(at(u"app/Data/Log/tessmar.log"_s)));
        EXPECT_EQ(readFile(at(u"work/c.txt"_s)), "cc\r\n");
    }
    prepare(u"elsewhere"_s, {"COPYFILE(a.txt,%APPDIR%Data/Log)"}, true);
    const ProcessResult r = runCase();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(at(u"work/r.txt"_s)), "|True");
    EXPECT_EQ(readFile(at(u"app/Data/Log"_s)), "abc\r\n");
    // The log's folder moved away and back by its user is a folder at the name: both answer True.
    prepare(u"back"_s,
            {"RENAMEFILE(%APPDIR%Data,%APPDIR%Data_old)\r\n@^moved.txt=@result\r\n"
             "RENAMEFILE(%APPDIR%Data_old,%APPDIR%Data)"},
            false);
    const ProcessResult back = runCase();
    EXPECT_EQ(back.exitCode, 0) << back.err.constData();
    EXPECT_EQ(readFile(at(u"work/moved.txt"_s)), "True");
    EXPECT_EQ(readFile(at(u"work/r.txt"_s)), "|True");
    EXPECT_TRUE(QFileInfo::exists(at(u"app/Data/Log/tessmar.log"_s)));
}
