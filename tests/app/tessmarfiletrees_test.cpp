// Folder trees through the real program: recursive commands stay in the tree they are given
// (links are not followed, they are removed as links), a deletion that leaves files says so,
// settings are written where their links lead, a backup archive stays until its replacement is
// complete, and a restore brings back exactly the files of the archive.
#include "platform/sevenzip.h"

#include "app/tessmarbinary.h"
#include "support/filetree.h"
#include "support/peerwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarFileTrees : public TessmarBinaryTest
{
protected:
    // One run of the command text; the run's Tessmar.end. With a limit, every file the run and
    // its 7zz write is cut there (writes past it fail with EFBIG).
    QByteArray runCommands(const QByteArray &Commands, qint64 FileSizeLimit = -1,
                           bool AsUser = false)
    {
        writeTsc("stoponerror=0\r\n" + Commands);
        QFile::remove(path(u"Commands.log"_s));
        QProcess p;
        if (FileSizeLimit >= 0) {
            p.setChildProcessModifier([FileSizeLimit] { limitFileSizeInChild(FileSizeLimit); });
        }
        if (AsUser) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"HOME"_s, dir.path());
            p.setProcessEnvironment(env);
            const UnprivilegedCommand user = unprivilegedCommand(userProgram, {});
            p.start(user.program, user.args);
        } else {
            p.start(tessmarBinary(), {});
        }
        EXPECT_TRUE(waitForRunEnd(p));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return endFile();
    }
    // The file names of an archive, sorted, as 7zz lists them.
    QStringList archived(const QString &Arc) const
    {
        const SevenZipResult r = runSevenZip({u"l"_s, u"-ba"_s, u"-slt"_s, Arc});
        QStringList names;
        for (const QString &line : r.output.split(u'\n')) {
            if (line.startsWith(u"Path = "_s))
                names << line.mid(7);
        }
        names.sort();
        return names;
    }
    QByteArray p8(const QString &Name) const { return path(Name).toUtf8(); }
    // The CMD line of the command Name.
    QByteArray cmdLine(const QByteArray &Name) const
    {
        for (const QByteArray &line : cmdLines()) {
            if (line.contains(Name))
                return line;
        }
        return "<none>";
    }
    // Everything below the scratch folder belongs to the unprivileged user.
    void giveToUser() const
    {
        QDirIterator it(dir.path(),
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList names{dir.path()};
        while (it.hasNext())
            names << it.next();
        for (const QString &name : names)
            ASSERT_EQ(
                ::lchown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser),
                0)
                << qPrintable(name);
    }
    // The program log as text (it is written in Windows-1250).
    QString logText() const { return QStringDecoder("windows-1250").decode(programLog()); }
};

// Every entry below Root, relative, sorted; a link shows as "name -> target", never followed.
QStringList entriesBelow(const QString &Root)
{
    QStringList found;
    QStringList todo{Root};
    while (!todo.isEmpty()) {
        const QString folder = todo.takeFirst();
        for (const QFileInfo &fi : QDir(folder).entryInfoList(
                 QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString name = QDir(Root).relativeFilePath(fi.filePath());
            if (fi.isSymLink()) {
                found << name + u" -> "_s + fi.symLinkTarget();
            } else if (fi.isDir()) {
                found << name + u'/';
                todo << fi.filePath();
            } else {
                found << name;
            }
        }
    }
    found.sort();
    return found;
}

TEST_F(TessmarFileTrees, RecursiveCommandsStayInTheirTree)
{
    ASSERT_TRUE(QDir().mkpath(path(u"tree/sub"_s)) && QDir().mkpath(path(u"outside/in"_s)));
    for (const QString &name :
         {u"tree/a.txt"_s, u"tree/sub/b.txt"_s, u"outside/o.txt"_s, u"outside/in/i.txt"_s})
        writeFile(path(name), "abc");
    ASSERT_TRUE(QFile::link(path(u"outside"_s), path(u"tree/sub/linked"_s)));
    ASSERT_TRUE(QFile::link(path(u"outside/o.txt"_s), path(u"tree/l.txt"_s)));
    const FileTree outside = treeOf(path(u"outside"_s));
    const QStringList links{u"l.txt -> "_s + path(u"outside/o.txt"_s),
                            u"sub/linked -> "_s + path(u"outside"_s)};

    EXPECT_EQ(runCommands("INT_COMMONPARAMS(1)\r\nREPLACESTR(tree/*.txt,abc,X)\r\n"), "0");
    EXPECT_EQ(readFile(path(u"tree/a.txt"_s)), "X");
    EXPECT_EQ(readFile(path(u"tree/sub/b.txt"_s)), "X");
    QStringList kept = QStringList({u"a.txt"_s, u"sub/"_s, u"sub/b.txt"_s}) + links;
    kept.sort();
    EXPECT_EQ(entriesBelow(path(u"tree"_s)), kept);
    EXPECT_EQ(treeOf(path(u"outside"_s)), outside);

    EXPECT_EQ(runCommands("FIL_COMPRESS(" + p8(u"tree"_s) + ",*.txt," + p8(u"t.7z"_s) +
                          ",'s,ni')\r\n@^r.txt=@result\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(archived(path(u"t.7z"_s)), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));

    // The links go as links; the folder goes with them.
    EXPECT_EQ(runCommands("DELETEDIR(tree,1)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_FALSE(QFileInfo::exists(path(u"tree"_s)));
    EXPECT_EQ(treeOf(path(u"outside"_s)), outside);

    // A folder that still stands is no success.
    ASSERT_TRUE(QDir().mkpath(path(u"kept"_s)));
    writeFile(path(u"kept/a.tmp"_s), "x");
    writeFile(path(u"kept/b.txt"_s), "x");
    EXPECT_EQ(runCommands("DELETEFILES(kept,*.tmp,5)\r\n@^r.txt=@result\r\n"), "123");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_EQ(entriesBelow(path(u"kept"_s)), QStringList{u"b.txt"_s});
}

// A copy, move, merge or versioned search takes a linked file as the file (a move moves the
// link); a link to nothing or to a folder is named in the log, the command answers that not all
// was done, and a merge puts its target back.
TEST_F(TessmarFileTrees, CopiesMovesAndMergesTakeLinkedFiles)
{
    ASSERT_TRUE(QDir().mkpath(path(u"src/sub"_s)) && QDir().mkpath(path(u"outside"_s)));
    writeFile(path(u"src/a.txt"_s), "a");
    writeFile(path(u"outside/o.txt"_s), "o");
    writeFile(path(u"outside/s.exe"_s), "s");
    ASSERT_TRUE(QFile::link(path(u"outside/o.txt"_s), path(u"src/l.txt"_s)));
    ASSERT_TRUE(QFile::link(path(u"outside/s.exe"_s), path(u"src/setup_1.2.exe"_s)));
    // A link to the merge's target is the target: it is not appended to itself.
    writeFile(path(u"all.txt"_s), "x");
    ASSERT_TRUE(QFile::link(path(u"all.txt"_s), path(u"src/0.txt"_s)));
    const FileTree outside = treeOf(path(u"outside"_s));

    EXPECT_EQ(runCommands("COPYFILES(src/*.txt,dst,2)\r\n@^c.txt=@result\r\n"
                          "MERGEFILES(src/*.txt,all.txt)\r\n@^m.txt=@result\r\n"
                          "FIL_FINDVERSFILE(" +
                          p8(u"src/setup.exe"_s) + ",1)\r\n@^v.txt=@result\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"c.txt"_s)), "1");
    EXPECT_EQ(entriesBelow(path(u"dst"_s)), (QStringList{u"0.txt"_s, u"a.txt"_s, u"l.txt"_s}));
    EXPECT_EQ(readFile(path(u"dst/l.txt"_s)), "o");
    EXPECT_EQ(readFile(path(u"all.txt"_s)), "xao");
    EXPECT_EQ(readFile(path(u"m.txt"_s)), "1");
    EXPECT_EQ(readFile(path(u"v.txt"_s)), p8(u"src/setup_1.2.exe"_s));

    // A link to nothing, and a linked folder that a walk into sub-folders does not enter.
    ASSERT_TRUE(QFile::link(path(u"outside/none.txt"_s), path(u"src/gone.txt"_s)));
    ASSERT_TRUE(QFile::link(path(u"outside"_s), path(u"src/sub/linked"_s)));
    QFile::remove(path(u"all.txt"_s));
    EXPECT_EQ(runCommands("COPYFILES(src/*.txt,dst2,'1,2')\r\n@^c.txt=@result\r\n"
                          "MERGEFILES(src/*.txt,all.txt)\r\n@^m.txt=@result\r\n"),
              "114");
    EXPECT_EQ(readFile(path(u"c.txt"_s)), "0");
    EXPECT_EQ(entriesBelow(path(u"dst2"_s)), (QStringList{u"a.txt"_s, u"l.txt"_s}));
    EXPECT_EQ(readFile(path(u"m.txt"_s)), "False");
    EXPECT_FALSE(QFileInfo::exists(path(u"all.txt"_s)));
    const QString log = logText();
    for (const QString &named : {u"src/gone.txt"_s, u"src/sub/linked"_s})
        EXPECT_TRUE(log.contains(u"Odkaz vynechán "_s + path(named))) << qPrintable(named);
    EXPECT_TRUE(cmdLines().join('\n').contains("114")) << cmdLines().join('\n').constData();

    EXPECT_EQ(runCommands("MOVEFILES(src/*.txt,mv,2)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "0");
    EXPECT_EQ(entriesBelow(path(u"mv"_s)),
              (QStringList{u"a.txt"_s, u"l.txt -> "_s + path(u"outside/o.txt"_s)}));
    QStringList left = entriesBelow(path(u"src"_s));
    EXPECT_TRUE(left.contains(u"gone.txt -> "_s + path(u"outside/none.txt"_s)));
    EXPECT_FALSE(left.contains(u"a.txt"_s));
    EXPECT_EQ(treeOf(path(u"outside"_s)), outside);
}

// A link among the merged files that leads to the target, which is not there before the merge
// (the new target is built under another name): it is the target, skipped as one of its names
// is, and the merge ends well with the target made of the other files, after the link in the
// walk or before it, relative or not, starting anew or not.
TEST_F(TessmarFileTrees, ALinkToAMergesNewTargetIsSkippedAsTheTarget)
{
    // The names as the walk's folder gives them, and bare names in the current folder.
    const QByteArray forms[] = {"MERGEFILES(w/*.txt,w/m.txt", "CHDIR(w)\r\nMERGEFILES(*.txt,m.txt"};
    for (const QByteArray &form : forms)
        for (const QByteArray &option : {QByteArray(), QByteArray(",1")}) {
            SCOPED_TRACE((form + option).constData());
            QDir(path(u"w"_s)).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(path(u"w"_s)));
            writeFile(path(u"w/a.txt"_s), "A");
            writeFile(path(u"w/b.txt"_s), "B");
            ASSERT_TRUE(QFile::link(u"m.txt"_s, path(u"w/self.txt"_s)));
            ASSERT_TRUE(QFile::link(path(u"w/m.txt"_s), path(u"w/0.txt"_s)));

            EXPECT_EQ(runCommands(form + option + ")\r\n"), "0");
            EXPECT_EQ(readFile(path(u"w/m.txt"_s)), "AB");
            const QList<QByteArray> lines = cmdLines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray &Line) {
                return Line.startsWith("CMD;00000;MERGEFILES=") && Line.endsWith(";OK");
            })) << lines.join('\n').constData();
            for (const QString &link : {u"w/self.txt"_s, u"w/0.txt"_s})
                EXPECT_TRUE(QFileInfo(path(link)).isSymLink()) << qPrintable(link);
        }
}

// A name from the disk is never a path: "..\\victim" in the tree is not the folder beside it,
// and a name that is not UTF-8 is not lost. Each command leaves them where they are, touches
// nothing outside the tree, and does not answer success.
TEST_F(TessmarFileTrees, NamesThatCannotBeCarriedStayWhereTheyAre)
{
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    for (const char *folder : {"tree", "victim", "out", "tree/..\\victim", "tree/..\\out"})
        makeFolderBytes(root + folder);
    for (const char *file :
         {"tree/a.txt", "victim/keep.txt", "tree/..\\victim/keep.txt", "tree/\xff.txt"})
        makeFileBytes(root + file, "abc");
    const FileTree outside = treeOf(path(u"victim"_s));
    const auto kept = [&](const char *file) { return existsBytes(root + file); };

    EXPECT_EQ(runCommands("INT_COMMONPARAMS(1)\r\nREPLACESTR(tree/*.txt,abc,X)\r\n"
                          "@^r.txt=@result\r\n"),
              "114");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_EQ(readFile(path(u"tree/a.txt"_s)), "X");
    EXPECT_TRUE(logText().contains(u"Název vynechán "_s + path(u"tree/\\xFF.txt"_s)));

    EXPECT_EQ(runCommands("COPYFILES(tree/*.txt,dst,'1,2')\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "0");
    EXPECT_EQ(entriesBelow(path(u"dst"_s)), QStringList{u"a.txt"_s});

    EXPECT_EQ(runCommands("FIL_COMPRESS(" + p8(u"tree"_s) + ",*.txt," + p8(u"t.7z"_s) +
                          ",'s,ni')\r\n@^r.txt=@result\r\n"),
              "2");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "-1");
    EXPECT_FALSE(QFileInfo::exists(path(u"t.7z"_s)));

    EXPECT_EQ(runCommands("DELETEFILES(tree,*.txt,1)\r\n@^r.txt=@result\r\n"), "123");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_FALSE(kept("tree/a.txt"));
    EXPECT_TRUE(kept("tree/\xff.txt") && kept("tree/..\\victim/keep.txt"));

    EXPECT_EQ(runCommands("DELETEDIR(tree,1)\r\n@^r.txt=@result\r\n"), "123");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_TRUE(kept("tree/..\\out") && kept("out"));
    EXPECT_EQ(treeOf(path(u"victim"_s)), outside);
    removeTreeBytes(root + "tree");
}

// A link to a folder met by a copy into sub-folders is named and makes the copy answer 0, also
// when its name cannot be carried; neither is entered.
TEST_F(TessmarFileTrees, ALinkedFolderIsNamedHoweverItIsCalled)
{
    ASSERT_TRUE(QDir().mkpath(path(u"outside"_s)));
    writeFile(path(u"outside/o.txt"_s), "o");
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    struct Case
    {
        QByteArray name;
        QString logged;
    } cases[] = {
        {"a", u"Odkaz vynechán "_s + path(u"src/sub/a"_s)},
        {"a\xff", u"Název vynechán "_s + path(u"src/sub/a\\xFF"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        QDir(path(u"src"_s)).removeRecursively();
        QDir(path(u"dst"_s)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path(u"src/sub"_s)));
        writeFile(path(u"src/sub/b.txt"_s), "b");
        ASSERT_EQ(::symlink(QFile::encodeName(path(u"outside"_s)).constData(),
                            (root + "src/sub/" + c.name).constData()),
                  0);
        QFile::remove(path(u"Data/Log/tessmar.log"_s));
        EXPECT_EQ(runCommands("COPYFILES(src/*.*,dst,'1,2')\r\n@^r.txt=@result\r\n"), "0");
        EXPECT_EQ(readFile(path(u"r.txt"_s)), "0");
        EXPECT_EQ(entriesBelow(path(u"dst"_s)), (QStringList{u"sub/"_s, u"sub/b.txt"_s}));
        EXPECT_TRUE(logText().contains(c.logged)) << qPrintable(logText());
        ::unlink((root + "src/sub/" + c.name).constData());
    }
}

// A name that begins with a byte-order mark is an ordinary name: copied, moved and deleted as
// any other, with its bytes as they are, in a folder of such a name too.
TEST_F(TessmarFileTrees, ANameBeginningWithAByteOrderMarkIsCarried)
{
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const QByteArray bom = "\xEF\xBB\xBF";
    makeFolderBytes(root + "src");
    makeFolderBytes(root + "src/" + bom + "sub");
    makeFileBytes(root + "src/" + bom + "x.txt", "x");
    makeFileBytes(root + "src/" + bom + "sub/" + bom + "y.txt", "y");
    // fromUtf8 drops a leading mark; the names must keep theirs.
    const QString mark = QString(QChar(0xFEFF));
    const QStringList tree{mark + u"sub/"_s, mark + u"sub/"_s + mark + u"y.txt"_s,
                           mark + u"x.txt"_s};

    EXPECT_EQ(runCommands("COPYFILES(src/*.txt,dst,'1,2')\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(entriesBelow(path(u"dst"_s)), tree);
    EXPECT_EQ(readFile(QString::fromUtf8(root + "dst/" + bom + "sub/" + bom + "y.txt")), "y");

    EXPECT_EQ(runCommands("MOVEFILES(dst/*.txt,mv,'1,2')\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(entriesBelow(path(u"mv"_s)), tree);
    EXPECT_EQ(entriesBelow(path(u"dst"_s)), QStringList{mark + u"sub/"_s});

    EXPECT_EQ(runCommands("DELETEFILES(mv,*.txt,1)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_EQ(entriesBelow(path(u"mv"_s)), QStringList{mark + u"sub/"_s});
    EXPECT_FALSE(logText().contains(u"vynechán"_s)) << qPrintable(logText());
}

// A move to another file system moves a link as the link: the same text arrives, a relative
// one too (read from its new folder from then on), and the file it led to stays as it was.
TEST_F(TessmarFileTrees, AMoveToAnotherFileSystemMovesALinkAsTheLink)
{
    const std::unique_ptr<QTemporaryDir> other = otherFileSystemTempDir(dir.path());
    if (!other)
        GTEST_SKIP() << "no second writable file system";
    ASSERT_TRUE(QDir().mkpath(path(u"src"_s)) && QDir().mkpath(path(u"outside"_s)));
    writeFile(path(u"src/a.txt"_s), "a");
    writeFile(path(u"outside/o.txt"_s), "o");
    ASSERT_TRUE(QFile::link(path(u"outside/o.txt"_s), path(u"src/l.txt"_s)));
    ASSERT_EQ(::symlink("../outside/o.txt", QFile::encodeName(path(u"src/r.txt"_s)).constData()),
              0);
    const FileTree outside = treeOf(path(u"outside"_s));
    const QString target = other->filePath(u"x"_s);

    EXPECT_EQ(runCommands("MOVEFILES(src/*.txt," + target.toUtf8() + "/,2)\r\n@^r.txt=@result\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    const auto linkText = [](const QString &Name) {
        char text[256] = {};
        return ::readlink(QFile::encodeName(Name).constData(), text, sizeof text - 1) > 0
                   ? QByteArray(text)
                   : QByteArray("<no link>");
    };
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{u"a.txt"_s, u"l.txt"_s, u"r.txt"_s}));
    EXPECT_EQ(readFile(target + u"/a.txt"_s), "a");
    EXPECT_EQ(linkText(target + u"/l.txt"_s), p8(u"outside/o.txt"_s));
    EXPECT_EQ(linkText(target + u"/r.txt"_s), "../outside/o.txt");
    EXPECT_TRUE(entriesBelow(path(u"src"_s)).isEmpty());
    EXPECT_EQ(treeOf(path(u"outside"_s)), outside);
}

// A folder to be removed that is itself a link goes as the link, with or without a trailing
// separator: the command answers True and the tree behind the link stays whole. So does a link
// that points nowhere; a link to a file is left as a file would be.
TEST_F(TessmarFileTrees, RemovingALinkedFolderRemovesTheLinkOnly)
{
    ASSERT_TRUE(QDir().mkpath(path(u"outside/in"_s)));
    writeFile(path(u"outside/o.txt"_s), "o");
    writeFile(path(u"outside/in/i.txt"_s), "i");
    const FileTree outside = treeOf(path(u"outside"_s));
    const QByteArray commands[] = {"DELTREE(linked)", "DELTREE(linked/)", "DELETEDIR(linked,1)",
                                   "DELETEDIR(linked\\,1)", "DELETEFILES(linked,*.txt,'1,4,5')"};
    for (const QByteArray &command : commands) {
        SCOPED_TRACE(command.constData());
        ASSERT_TRUE(QFile::link(path(u"outside"_s), path(u"linked"_s)));
        EXPECT_EQ(runCommands(command + "\r\n@^r.txt=@result\r\n"), "0");
        EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
        EXPECT_FALSE(QFileInfo(path(u"linked"_s)).isSymLink());
        EXPECT_EQ(treeOf(path(u"outside"_s)), outside);
        QFile::remove(path(u"linked"_s));
    }
    ASSERT_TRUE(QFile::link(path(u"nowhere"_s), path(u"dangling"_s)));
    EXPECT_EQ(runCommands("DELTREE(dangling)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_FALSE(QFileInfo(path(u"dangling"_s)).isSymLink());
    // A link to a file is no folder: it stays, as a file would.
    ASSERT_TRUE(QFile::link(path(u"outside/o.txt"_s), path(u"file"_s)));
    EXPECT_EQ(runCommands("DELTREE(file)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_TRUE(QFileInfo(path(u"file"_s)).isSymLink());
    EXPECT_EQ(treeOf(path(u"outside"_s)), outside);
}

// Run by an unprivileged user, a deletion that leaves a selected file behind (in a sub-folder
// the user may not read, or one whose files the user may not delete) answers False with 123;
// everything else it could delete is gone.
TEST_F(TessmarFileTrees, DeletionThatLeavesSelectedFilesAnswersFalse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    for (const QString &sub : {u"tree/hidden"_s, u"tree/fixed"_s, u"tree/open"_s})
        ASSERT_TRUE(QDir().mkpath(path(sub)));
    for (const QString &name : {u"tree/a.tmp"_s, u"tree/keep.txt"_s, u"tree/hidden/b.tmp"_s,
                                u"tree/fixed/c.tmp"_s, u"tree/open/d.tmp"_s})
        writeFile(path(name), "x");
    const auto own = [](const QString &name, uid_t user, mode_t mode) {
        const QByteArray n = QFile::encodeName(name);
        return ::chown(n.constData(), user, user) == 0 && ::chmod(n.constData(), mode) == 0;
    };
    for (const QString &name :
         {dir.path(), path(u"tessmar.ini"_s), path(u"tree"_s), path(u"tree/a.tmp"_s),
          path(u"tree/keep.txt"_s), path(u"tree/open"_s), path(u"tree/open/d.tmp"_s)})
        ASSERT_TRUE(own(name, kUnprivilegedUser, QFileInfo(name).isDir() ? 0755 : 0644));
    ASSERT_TRUE(own(path(u"tree/hidden"_s), 0, 0700));
    ASSERT_TRUE(own(path(u"tree/fixed"_s), 0, 0755));
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);

    EXPECT_EQ(runCommands("DELETEFILES(tree,*.tmp,1)\r\n@^r.txt=@result\r\n", -1, true), "123");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_EQ(entriesBelow(path(u"tree"_s)),
              (QStringList{u"fixed/"_s, u"fixed/c.tmp"_s, u"hidden/"_s, u"hidden/b.tmp"_s,
                           u"keep.txt"_s, u"open/"_s}));
    ASSERT_EQ(cmdLines().size(), 2);
    EXPECT_TRUE(cmdLines()[0].startsWith("CMD;00123;DELETEFILES=")) << cmdLines()[0].constData();
    const QByteArray log = programLog();
    EXPECT_TRUE(log.contains("CannotDelete " + p8(u"tree/hidden/"_s)));
    EXPECT_TRUE(log.contains("CannotDelete " + p8(u"tree/fixed/c.tmp"_s)));
}

// Settings written through a link to a file that does not exist yet (an ini file, the registry
// store) make that file; the link stays.
TEST_F(TessmarFileTrees, SettingsWrittenThroughALinkMakeTheLinkedFile)
{
    ASSERT_TRUE(QDir().mkpath(path(u"conf"_s)) && QDir().mkpath(path(u"registry"_s)) &&
                QDir().mkpath(path(u"real"_s)));
    ASSERT_TRUE(QFile::link(u"../real/set.ini"_s, path(u"conf/set.ini"_s)));
    QFile::remove(path(u"registry/HKCU.reg"_s));
    ASSERT_TRUE(QFile::link(path(u"real/HKCU.reg"_s), path(u"registry/HKCU.reg"_s)));
    EXPECT_EQ(runCommands("INISETFIELD(conf/set.ini,Sec,Key,Val)\r\n@^r.txt=@result\r\n"
                          "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "True");
    EXPECT_TRUE(QFileInfo(path(u"conf/set.ini"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(path(u"registry/HKCU.reg"_s)).isSymLink());
    EXPECT_EQ(readFile(path(u"real/set.ini"_s)), "[Sec]\r\nKey=Val\r\n");
    EXPECT_TRUE(readFile(path(u"real/HKCU.reg"_s)).contains("\"Name\"=\"Value\""));
}

// The last backup stays until the new archive is complete: nothing to archive, 7zz failing on a
// full disk (a file-size limit) or a new archive made and renamed over it. Nothing else is left
// beside it.
TEST_F(TessmarFileTrees, CompressKeepsTheLastArchiveUntilTheNewOneIsComplete)
{
    ASSERT_TRUE(QDir().mkpath(path(u"data"_s)) && QDir().mkpath(path(u"bak"_s)));
    writeFile(path(u"data/old.txt"_s), "old");
    const QString arc = path(u"bak/db.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"old.txt"_s}, path(u"data"_s)).exitCode, 0);
    QFile::remove(path(u"data/old.txt"_s));
    const QByteArray compress =
        "FIL_COMPRESS(" + p8(u"data"_s) + ",*.bin," + arc.toUtf8() + ",ni)\r\n@^r.txt=@result\r\n";
    const QStringList old{u"old.txt"_s};

    EXPECT_EQ(runCommands(compress), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "0");
    EXPECT_EQ(archived(arc), old);

    // Data that does not pack below the limit.
    constexpr qint64 kLimit = 256 * 1024;
    QFile random(u"/dev/urandom"_s);
    ASSERT_TRUE(random.open(QIODevice::ReadOnly));
    writeFile(path(u"data/big.bin"_s), random.read(kLimit * 2));
    EXPECT_EQ(runCommands(compress, kLimit), "2");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "-1");
    EXPECT_EQ(archived(arc), old);

    EXPECT_EQ(runCommands(compress), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(archived(arc), QStringList{u"big.bin"_s});
    EXPECT_EQ(entriesBelow(path(u"bak"_s)), QStringList{u"db.7z"_s});
}

// A backup never holds its own archive, however the archive is named: run after run it keeps
// the same files and the same size.
TEST_F(TessmarFileTrees, ABackupNeverStoresItsOwnArchive)
{
    ASSERT_TRUE(QDir().mkpath(path(u"data/sub"_s)));
    writeFile(path(u"data/f.txt"_s), "12345\n");
    writeFile(path(u"data/sub/g.txt"_s), "6789\n");
    ASSERT_TRUE(QFile::link(path(u"data"_s), path(u"linked"_s)));
    const QString arc = path(u"data/backup.7z"_s);
    struct Case
    {
        QByteArray archive, options;
    } cases[] = {
        {"data/backup.7z", "'s,ni'"},
        {"./linked/./backup.7z", "'s,ni'"},
        {"data/sub/../backup.7z", "'s,a,ni'"},
    };
    for (const Case &c : cases) {
        QFile::remove(arc);
        qint64 size = -1;
        for (int run = 1; run <= 3; ++run) {
            EXPECT_EQ(runCommands("FIL_COMPRESS(data,*.*," + c.archive + "," + c.options +
                                  ")\r\n@^r.txt=@result\r\n"),
                      "0")
                << c.archive.constData();
            EXPECT_EQ(readFile(path(u"r.txt"_s)), "1") << c.archive.constData();
            QStringList files = archived(arc);
            files.removeAll(u"sub"_s); // the folder's own entry, where 7zz makes one
            EXPECT_EQ(files, (QStringList{u"f.txt"_s, u"sub/g.txt"_s}))
                << c.archive.constData() << " run " << run;
            if (size < 0)
                size = QFileInfo(arc).size();
            EXPECT_EQ(QFileInfo(arc).size(), size) << c.archive.constData() << " run " << run;
        }
    }
    EXPECT_EQ(
        QDir(path(u"data"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{u"backup.7z"_s, u"f.txt"_s, u"sub"_s}));
}

// Run by a user who cannot read one of the files: the backup names it in its error and answers
// -1, and the last archive stays with its copy of the file. A link is named in the log.
TEST_F(TessmarFileTrees, ABackupWithoutAFileItCannotReadKeepsTheLastArchive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    ASSERT_TRUE(QDir().mkpath(path(u"data"_s)) && QDir().mkpath(path(u"bak"_s)));
    writeFile(path(u"data/good.txt"_s), "good");
    writeFile(path(u"data/locked.txt"_s), "locked");
    ASSERT_TRUE(QFile::link(path(u"data/good.txt"_s), path(u"data/linked.txt"_s)));
    const QString arc = path(u"bak/db.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"good.txt"_s, u"locked.txt"_s}, path(u"data"_s)).exitCode,
              0);
    const QStringList last{u"good.txt"_s, u"locked.txt"_s};
    const QByteArray lastBytes = readFile(arc);
    giveToUser();
    ASSERT_TRUE(QFile::setPermissions(path(u"data/locked.txt"_s), {}));
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);

    EXPECT_EQ(runCommands("FIL_COMPRESS(data,*.txt,bak/db.7z,ni)\r\n@^r.txt=@result\r\n", -1, true),
              "2");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "-1");
    const QByteArray line = cmdLine("FIL_COMPRESS");
    EXPECT_TRUE(line.startsWith("CMD;00002;")) << line.constData();
    EXPECT_TRUE(line.contains(p8(u"data/locked.txt"_s))) << line.constData();
    EXPECT_FALSE(line.contains("linked.txt")) << line.constData();
    EXPECT_EQ(archived(arc), last);
    EXPECT_EQ(readFile(arc), lastBytes);
    EXPECT_EQ(entriesBelow(path(u"bak"_s)), QStringList{u"db.7z"_s});

    // A link alone keeps the backup done; it is named in the log of a run without errors too.
    ASSERT_TRUE(QFile::setPermissions(path(u"data/locked.txt"_s), QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::remove(path(u"Data/Log/tessmar.log"_s)));
    EXPECT_EQ(runCommands("FIL_COMPRESS(data,*.txt,bak/db.7z,ni)\r\n@^r.txt=@result\r\n", -1, true),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(archived(arc), last);
    EXPECT_TRUE(logText().contains(u"Odkaz vynechán "_s + path(u"data/linked.txt"_s)))
        << qPrintable(logText());

    // A pipe the mask selects answers as a link does: done, no error, named in the log.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"data/pipe.txt"_s)).constData(), 0666), 0);
    EXPECT_EQ(runCommands("FIL_COMPRESS(data,*.txt,bak/db.7z,ni)\r\n@^r.txt=@result\r\n", -1, true),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_TRUE(cmdLine("FIL_COMPRESS").startsWith("CMD;00000;"))
        << cmdLine("FIL_COMPRESS").constData();
    EXPECT_EQ(archived(arc), last);
    EXPECT_TRUE(logText().contains(u"Nelze číst soubor "_s + path(u"data/pipe.txt"_s)))
        << qPrintable(logText());
}

// Names the walk leaves out (not UTF-8, holding "\") were selected too: the backup names them
// and answers -1, and the last archive stays as it was.
TEST_F(TessmarFileTrees, ABackupNamesTheNamesTheWalkLeftOut)
{
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    makeFolderBytes(root + "data");
    for (const char *file : {"data/a.txt", "data/\xff.txt", "data/b\\c.txt"})
        makeFileBytes(root + file, "abc");
    const QString arc = path(u"db.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"a.txt"_s}, path(u"data"_s)).exitCode, 0);
    const QByteArray lastBytes = readFile(arc);

    EXPECT_EQ(runCommands("FIL_COMPRESS(data,*.txt,db.7z,ni)\r\n@^r.txt=@result\r\n"), "2");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "-1");
    const QByteArray line = cmdLine("FIL_COMPRESS");
    EXPECT_TRUE(line.startsWith("CMD;00002;")) << line.constData();
    EXPECT_TRUE(line.contains(p8(u"data/\\xFF.txt"_s))) << line.constData();
    EXPECT_TRUE(line.contains(p8(u"data/b\\c.txt"_s))) << line.constData();
    EXPECT_EQ(readFile(arc), lastBytes);
    removeTreeBytes(root + "data");
}

// A tar updated with "tar -r" holds a file twice and the later entry is the one restored. Names
// that the listing cannot tell apart ("a<LF>a" is listed as "a_a") refuse the tar before
// anything is written.
TEST_F(TessmarFileTrees, DecompressRestoresTheLastOfEqualNamesAndRefusesNamesItCannotTell)
{
    ASSERT_TRUE(QDir().mkpath(path(u"src"_s)));
    const QString tar = path(u"updated.tar"_s);
    writeFile(path(u"src/x.txt"_s), "the first, longer content");
    processOutput(u"tar"_s, {u"-C"_s, path(u"src"_s), u"-cf"_s, tar, u"x.txt"_s});
    writeFile(path(u"src/x.txt"_s), "second");
    processOutput(u"tar"_s, {u"-C"_s, path(u"src"_s), u"-rf"_s, tar, u"x.txt"_s});
    ASSERT_EQ(archived(tar), (QStringList{u"x.txt"_s, u"x.txt"_s}));
    EXPECT_EQ(runCommands("FIL_DECOMPRESS(" + tar.toUtf8() + "," + p8(u"out"_s) +
                          ",ni)\r\n@^r.txt=@result\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(entriesBelow(path(u"out"_s)), QStringList{u"x.txt"_s});
    EXPECT_EQ(readFile(path(u"out/x.txt"_s)), "second");

    const QString lines = path(u"lines.tar"_s);
    pythonOutput(u"import io, sys, tarfile\n"
                 u"with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
                 u"    for name in ['ok', 'a\\na', 'a_a']:\n"
                 u"        info = tarfile.TarInfo(name)\n"
                 u"        info.size = len(name)\n"
                 u"        t.addfile(info, io.BytesIO(name.encode()))\n"_s,
                 {lines});
    EXPECT_EQ(runCommands("FIL_DECOMPRESS(" + lines.toUtf8() + "," + p8(u"lines"_s) +
                          ",ni)\r\n@^r.txt=@result\r\n"),
              "110");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "-1");
    EXPECT_TRUE(cmdLine("FIL_DECOMPRESS").startsWith("CMD;00110;"));
    EXPECT_FALSE(QFileInfo::exists(path(u"lines"_s)));
}

// Names with blanks at their ends come back as they are, and a link of the archive never
// comes out.
TEST_F(TessmarFileTrees, DecompressRestoresNamesWithBlanks)
{
    const QString tar = path(u"blanks.tar"_s);
    pythonOutput(u"import io, sys, tarfile\n"
                 u"with tarfile.open(sys.argv[1], 'w') as t:\n"
                 u"    for name in [' a', 'b', 'c ']:\n"
                 u"        info = tarfile.TarInfo(name)\n"
                 u"        info.size = len(name)\n"
                 u"        t.addfile(info, io.BytesIO(name.encode()))\n"
                 u"    info = tarfile.TarInfo('a')\n"
                 u"    info.type = tarfile.SYMTYPE\n"
                 u"    info.linkname = '/etc'\n"
                 u"    t.addfile(info)\n"_s,
                 {tar});
    EXPECT_EQ(runCommands("FIL_DECOMPRESS(" + tar.toUtf8() + "," + p8(u"out"_s) +
                          ",ni)\r\n@^r.txt=@result\r\n"),
              "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "1");
    EXPECT_EQ(entriesBelow(path(u"out"_s)), (QStringList{u" a"_s, u"b"_s, u"c "_s}));
    EXPECT_EQ(readFile(path(u"out/ a"_s)), " a");
}

// A restore that fails leaves the file it would replace as it was: on a 2 MiB file system an
// archive whose big.bin unpacks to 200 MiB fails (error 2 with "ni"; without "ni" the error is
// shown and cleared, as the README says) and big.bin keeps its bytes; no private folder stays.
// A restore that fits replaces it. The file system is a tmpfs in a mount namespace of the run's
// own.
TEST_F(TessmarFileTrees, AFailedRestoreKeepsTheFileItWouldReplace)
{
    const QString bomb = path(u"bomb.zip"_s);
    const ProcessResult made = runProcess(
        u"sh"_s,
        {u"-c"_s,
         u"head -c 209715200 /dev/zero | \"$1\" a -tzip -mx1 -bso0 -bsp0 -sibig.bin \"$2\""_s,
         u"sh"_s, sevenZipProgram(), bomb});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    QByteArray good(512 * 1024, '\0');
    for (qsizetype i = 0; i < good.size(); ++i)
        good[i] = char((i * 7919 + i / 251) & 0xff);
    writeFile(path(u"good.bin"_s), good);
    ASSERT_TRUE(QDir().mkpath(path(u"src"_s)) && QDir().mkpath(path(u"fs"_s)));
    writeFile(path(u"src/big.bin"_s), "new");
    const QString small = path(u"small.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, small, u"big.bin"_s}, path(u"src"_s)).exitCode, 0);

    struct Case
    {
        QByteArray commands;
        QByteArray end;
        QByteArray result;
        QByteArray after; // empty: the good file
    } cases[] = {
        {"FIL_DECOMPRESS(" + bomb.toUtf8() + ",fs,ni)", "2", "-1", {}},
        {"FIL_DECOMPRESS(" + bomb.toUtf8() + ",fs)", "0", "-1", {}},
        {"FIL_DECOMPRESS(" + small.toUtf8() + ",fs,ni)", "0", "1", "new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.constData());
        writeTsc("stoponerror=0\r\n" + c.commands + "\r\n@^r.txt=@result\r\n");
        QFile::remove(path(u"Commands.log"_s));
        QFile::remove(path(u"after.bin"_s));
        QFile::remove(path(u"listing.txt"_s));
        // The file system lives as long as the namespace: what the test reads is copied out.
        const ProcessResult r = runProcess(
            u"unshare"_s, {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                           u"cd \"$1\" && mount -t tmpfs -o size=2m tmpfs fs || exit 200\n"
                           u"cp good.bin fs/big.bin || exit 201\n"
                           u"\"$2\"; rc=$?\n"
                           u"ls -A fs > listing.txt; cp fs/big.bin after.bin; exit $rc"_s,
                           u"sh"_s, dir.path(), tessmarBinary()});
        if (r.exitCode == 200 || (r.exitCode != 0 && r.err.startsWith("unshare")))
            GTEST_SKIP() << "no mount namespace here: " << r.err.constData();
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(endFile(), c.end);
        EXPECT_EQ(readFile(path(u"r.txt"_s)), c.result);
        EXPECT_TRUE(cmdLine("FIL_DECOMPRESS").startsWith("CMD;0000" + c.end + ";"))
            << cmdLine("FIL_DECOMPRESS").constData();
        EXPECT_EQ(readFile(path(u"listing.txt"_s)), "big.bin\n");
        const QByteArray after = readFile(path(u"after.bin"_s));
        EXPECT_TRUE(after == (c.after.isEmpty() ? good : c.after)) << after.size() << " bytes";
    }
}

} // namespace
