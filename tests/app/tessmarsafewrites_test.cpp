// Writes that did not happen, run as an unlucky user meets them (a read-only folder or file, a
// full disk, a group's shared folder): no such write answers success, and no file is removed
// before its copy is on the disk.
#include "app/tessmarbinary.h"
#include "framework/base/fatalendfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A second member of the unprivileged user's group.
constexpr uid_t kGroupMember = 1234;

struct RunAs
{
    uid_t uid = kUnprivilegedUser;
    QString umask = u"022"_s;
    // A folder that becomes a small tmpfs, filled up, for the run (in a mount namespace of its
    // own); empty for none.
    QString fullFolder;
};

mode_t modeOf(const QString &Name)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(Name).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void chmodTo(const QString &Name, mode_t Mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Name).constData(), Mode), 0) << qPrintable(Name);
}

class TessmarSafeWrites : public TessmarAsUserTest
{
protected:
    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped())
            return;
        app = ownFolder(u"app"_s);
    }
    // Runs the program in app with Args as How says; the run's program folder is app, its
    // registry in the user's home unless registry names another folder.
    ProcessResult run(const QStringList &Args, const RunAs &How = {})
    {
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        if (!registry.isEmpty())
            env.insert(u"KELVO_REGISTRY_DIR"_s, registry);
        const QString id = QString::number(How.uid);
        const QString group = QString::number(kUnprivilegedUser);
        QStringList program{u"setpriv"_s,
                            u"--reuid="_s + id,
                            u"--regid="_s + group,
                            u"--clear-groups"_s,
                            u"sh"_s,
                            u"-c"_s,
                            u"cd \"$1\" && umask "_s + How.umask +
                                u" && shift && exec \"$0\" \"$@\""_s,
                            userProgram,
                            app};
        program += Args;
        if (How.fullFolder.isEmpty())
            return runProcess(program.takeFirst(), program, {}, env);
        const ProcessResult r =
            runProcess(u"unshare"_s,
                       QStringList{u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                                   u"mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 200\n"
                                   u"head -c 1M /dev/zero > \"$1/.fill\" 2>/dev/null\n"
                                   u"chown \"$2\" \"$1\" && shift 2 || exit 201\n"
                                   u"exec \"$@\""_s,
                                   u"sh"_s, How.fullFolder, id + u':' + group} +
                           program,
                       {}, env);
        return r;
    }
    QByteArray appFile(const QString &Name) const { return readFile(app + u'/' + Name); }
    bool skipWithoutNamespace(const ProcessResult &R)
    {
        return R.exitCode == 200 || (R.exitCode != 0 && R.err.startsWith("unshare"));
    }

    QString app;
    QString registry;
};

// ClearCommandLog=2 moves Commands.log into its backup folder at the end, 3 copies it there
// and then removes it. Where the backup cannot be made whole (a read-only folder, one that
// cannot be made, a link that leads nowhere, a full disk) the log stays as the run wrote it,
// one line on standard error names the backup, and the run ends with 74; its commands ran and
// Tessmar.end holds their answer.
TEST_F(TessmarSafeWrites, ACommandLogWhoseBackupFailedStays)
{
    enum class Bak { Writable, ReadOnly, CannotBeMade, DanglingLink, Full };
    struct Case
    {
        const char *name;
        int clear;
        Bak bak;
    } const cases[] = {
        {"writable, move", 2, Bak::Writable},
        {"writable, copy", 3, Bak::Writable},
        {"read-only, move", 2, Bak::ReadOnly},
        {"read-only, copy", 3, Bak::ReadOnly},
        {"not made, move", 2, Bak::CannotBeMade},
        {"dangling link, copy", 3, Bak::DanglingLink},
        {"full, move", 2, Bak::Full},
        {"full, copy", 3, Bak::Full},
    };
    const QString closed = ownFolder(u"closed"_s);
    chmodTo(closed, 0555);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(app).removeRecursively();
        app = ownFolder(u"app"_s);
        QString bak = path(u"bak"_s);
        QFile::remove(bak);
        QDir(bak).removeRecursively();
        RunAs how;
        switch (c.bak) {
        case Bak::Writable:
            bak = ownFolder(u"bak"_s);
            break;
        case Bak::ReadOnly:
            bak = ownFolder(u"bak"_s);
            chmodTo(bak, 0555);
            break;
        case Bak::CannotBeMade:
            bak = closed + u"/bak"_s;
            break;
        case Bak::DanglingLink:
            ASSERT_TRUE(QFile::link(closed + u"/none"_s, bak));
            break;
        case Bak::Full:
            bak = ownFolder(u"bak"_s) + u"/fs"_s;
            ASSERT_TRUE(QDir().mkpath(bak));
            how.fullFolder = bak;
            break;
        }
        writeFile(app + u"/tessmar.ini"_s,
                  "[General]\r\nClearCommandLog=" + QByteArray::number(c.clear) +
                      "\r\nCommandLogBakDir=" + bak.toUtf8() + "\r\n");
        const ProcessResult r = run({u"-cmd=WRITELINE(o.txt,x)"_s}, how);
        if (c.bak == Bak::Full && skipWithoutNamespace(r))
            GTEST_SKIP() << "no mount namespace here: " << r.err.constData();
        EXPECT_EQ(appFile(u"o.txt"_s), "x\r\n");
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "0");
        const QByteArray log = appFile(u"Commands.log"_s);
        if (c.bak == Bak::Writable) {
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(log, "<missing>");
            const QStringList backups = QDir(bak).entryList({u"Commands_*.log"_s});
            ASSERT_EQ(backups.size(), 1);
            EXPECT_TRUE(readFile(bak + u'/' + backups[0]).contains("END;00000;"));
            continue;
        }
        EXPECT_EQ(r.exitCode, cExitResultNotWritten) << r.err.constData();
        EXPECT_TRUE(log.contains("WRITELINE") && log.contains("END;00000;")) << log.constData();
        EXPECT_EQ(r.err.count("tessmar: cannot write "), 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains("/Commands_")) << r.err.constData();
    }
}

// ClearCommandLog=3 clears Commands.log at the start: a log found there (one whose backup failed
// at the end) is backed up by copying first, and stays, said once with 74, when that fails too.
// Once the folder can be written again, the backups hold every run's lines.
TEST_F(TessmarSafeWrites, ACommandLogFoundAtTheStartIsBackedUpBeforeItGoes)
{
    const QString bak = ownFolder(u"bak"_s);
    chmodTo(bak, 0555);
    writeFile(app + u"/tessmar.ini"_s,
              "[General]\r\nClearCommandLog=3\r\nCommandLogBakDir=" + bak.toUtf8() + "\r\n");
    for (const QString &text : {u"first"_s, u"second"_s}) {
        SCOPED_TRACE(text.toStdString());
        const ProcessResult r = run({u"-cmd=WRITELINE(o.txt,"_s + text + u')'});
        EXPECT_EQ(r.exitCode, cExitResultNotWritten) << r.err.constData();
        EXPECT_EQ(r.err.count("tessmar: cannot write "), 1) << r.err.constData();
    }
    const QByteArray log = appFile(u"Commands.log"_s);
    EXPECT_TRUE(log.contains("o.txt#first;") && log.contains("o.txt#second;")) << log.constData();
    chmodTo(bak, 0755);
    const ProcessResult r = run({u"-cmd=WRITELINE(o.txt,third)"_s});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(appFile(u"Commands.log"_s), "<missing>");
    QByteArray backups;
    for (const QString &name : QDir(bak).entryList({u"Commands_*.log"_s}, QDir::Files))
        backups += readFile(bak + u'/' + name);
    for (const char *text : {"o.txt#first;", "o.txt#second;", "o.txt#third;"})
        EXPECT_TRUE(backups.contains(text)) << text << " in\n" << backups.constData();
}

// SYS_SETREGSTRING and SYS_SETREGDATA that store nothing fail with 114 naming the registry
// file, as FIL_WRITEINI does with its file; a settings or registry file its owner made
// read-only is not written by either road (a replacing rename in a writable folder, a rewrite
// in place in a read-only one). The program's own LastCmdFile that is not stored fails the run.
TEST_F(TessmarSafeWrites, WritesThatStoreNothingFailNamingTheFile)
{
    enum class Where { ReadOnlyFolder, ReadOnlyFile, ReadOnlyFileInReadOnlyFolder };
    struct Case
    {
        const char *name;
        const char *command;
        const char *file; // the file that stays as it was, in the store folder
        Where where;
        bool ownValueFails; // LastCmdFile goes to the same registry file
    } const cases[] = {
        {"string, read-only folder", "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n,v1)",
         "HKCU.reg", Where::ReadOnlyFolder, true},
        {"data, read-only folder", "SYS_SETREGDATA(HKEY_CURRENT_USER\\Software\\T,n,7,I)",
         "HKCU.reg", Where::ReadOnlyFolder, true},
        {"string, read-only file", "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n,v1)",
         "HKCU.reg", Where::ReadOnlyFile, true},
        {"data, read-only file in place", "SYS_SETREGDATA(HKEY_CURRENT_USER\\Software\\T,n,v,S)",
         "HKCU.reg", Where::ReadOnlyFileInReadOnlyFolder, true},
        {"ini, read-only file", "FIL_WRITEINI(%1/ro.ini,S,K,new)", "ro.ini", Where::ReadOnlyFile,
         false},
        {"ini, read-only file in place", "FIL_WRITEINI(%1/ro.ini,S,K,new)", "ro.ini",
         Where::ReadOnlyFileInReadOnlyFolder, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString store = ownFolder(u"store"_s);
        QDir(store).removeRecursively();
        ownFolder(u"store"_s);
        registry = c.ownValueFails ? store : QString();
        const QString file = store + u'/' + QString::fromUtf8(c.file);
        const QByteArray before = c.ownValueFails
                                      ? "Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\T]\r\n\"n\"=\"old\"\r\n"
                                      : "[S]\r\nK=old\r\n";
        if (c.where != Where::ReadOnlyFolder) {
            writeFile(file, before);
            ASSERT_EQ(
                ::chown(QFile::encodeName(file).constData(), kUnprivilegedUser, kUnprivilegedUser),
                0);
            chmodTo(file, 0444);
        }
        if (c.where != Where::ReadOnlyFile)
            chmodTo(store, 0555);
        writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        writeFile(app + u"/Tessmar.tsc"_s,
                  "stoponerror=0\r\n" +
                      QString::fromUtf8(c.command).replace(u"%1"_s, store).toUtf8() +
                      "\r\n@r=@result\r\n");
        const ProcessResult r = run({});
        chmodTo(store, 0755);
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "114");
        const QByteArray log = appFile(u"Commands.log"_s);
        EXPECT_TRUE(log.contains("114") && log.contains(QFile::encodeName(file)))
            << log.constData();
        if (c.where == Where::ReadOnlyFolder)
            EXPECT_FALSE(QFileInfo::exists(file));
        else
            EXPECT_EQ(readFile(file), before);
        if (c.ownValueFails) {
            EXPECT_EQ(r.exitCode, cExitResultNotWritten) << r.err.constData();
            EXPECT_EQ(r.err.count("tessmar: cannot write "), 1) << r.err.constData();
            EXPECT_TRUE(r.err.contains(QFile::encodeName(file))) << r.err.constData();
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        }
    }
}

// A result.csv of the program's own naming that is refused for whatever reason (here one its
// owner made read-only, which no second look at the name tells apart from a file it may write)
// fails the command with 114 and is said once on standard error, and the run ends with 74.
TEST_F(TessmarSafeWrites, ARefusedResultFileIsSaidOnce)
{
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    const QString result = app + u"/result.csv"_s;
    writeFile(result, "old\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(result).constData(), kUnprivilegedUser, kUnprivilegedUser),
              0);
    chmodTo(result, 0444);
    const ProcessResult r = run({u"-cmd=WRITELINEACT(x)"_s});
    EXPECT_EQ(r.exitCode, cExitResultNotWritten) << r.err.constData();
    EXPECT_EQ(r.err.count("tessmar: cannot write "), 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains(QFile::encodeName(result))) << r.err.constData();
    EXPECT_EQ(appFile(u"Tessmar.end"_s), "114");
    EXPECT_EQ(readFile(result), "old\r\n");
}

// Under umask 002 two members of one group take turns in the group's 2775 folder: the files
// the first one's run made (Commands.log, the program log, a WRITELINE file, the registry file)
// are the group's to write, so the second one's run writes them too.
TEST_F(TessmarSafeWrites, NewFilesFollowTheUmaskInAGroupsFolder)
{
    const QString shared = path(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, kUnprivilegedUser), 0);
    chmodTo(shared, 02775);
    app = shared;
    registry = shared + u"/registry"_s;
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    chmodTo(app + u"/tessmar.ini"_s, 0664);
    writeFile(app + u"/Tessmar.tsc"_s, "WRITELINE(out.txt,x)\r\n");
    for (const uid_t member : {kUnprivilegedUser, kGroupMember}) {
        SCOPED_TRACE(member);
        const ProcessResult r = run({}, RunAs{member, u"002"_s, {}});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "0");
    }
    EXPECT_EQ(appFile(u"out.txt"_s), "x\r\nx\r\n");
    for (const QString &name : {u"Commands.log"_s, u"out.txt"_s, u"Data/Log/tessmar.log"_s,
                                u"registry/HKCU.reg"_s, u"Tessmar.end"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(modeOf(app + u'/' + name), mode_t(0664));
    }
}

} // namespace
