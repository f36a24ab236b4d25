// Settings and registry files shared by runs: runs of one user that write one file at the same
// time all get through and lose nothing; a file whose lock another process keeps costs a run one
// short wait, not one per read; another user's link planted at a registry name in a sticky
// folder is never written through.
#include "app/tessmarbinary.h"
#include "platform/lockwait.h"
#include "support/listedmember.h"
#include "support/lockholder.h"
#include "support/peerwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

class TessmarSettings : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        locks = path(u"locks"_s);
        ASSERT_TRUE(QDir().mkpath(locks));
    }
    // A run with its own program folder (Folder), the lock folder and registry folder given.
    QProcessEnvironment runEnv(const QString &Folder, const QString &Registry) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TESSMAR_APPDIR"_s, Folder);
        env.insert(u"KELVO_REGISTRY_DIR"_s, Registry);
        env.insert(u"XDG_CONFIG_HOME"_s, Folder + u"/config"_s);
        env.insert(u"TESSMAR_LOCK_DIR"_s, locks);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        return env;
    }

    QString locks;
};

QStringList hiddenAndAll(const QString &Dir)
{
    return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

} // namespace

// Three runs started together, each writing 120 keys of one ini file and 40 values of one
// registry file, and ten writing 150 keys each with all of them on two cores (each write waits
// its turn for a bounded time in all): every run ends 0, every key and value is there, and
// nothing is left beside the files.
TEST_F(TessmarSettings, RunsWritingOneSettingsFileAtOnceAllGetThrough)
{
    struct Case
    {
        int runs;
        bool pinned;
        int keys;
    };
    for (const Case c : {Case{3, false, 120}, Case{10, true, 150}}) {
        SCOPED_TRACE(std::to_string(c.runs) + (c.pinned ? " pinned" : ""));
        const QString shared = path(u"shared"_s);
        const QString registry = path(u"sharedreg"_s);
        QDir(shared).removeRecursively();
        QDir(registry).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(registry));
        const QString ini = shared + u"/shared.ini"_s;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int k = 0; k < c.runs; ++k) {
            const QString folder = path(u"run%1"_s.arg(k));
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFile(folder + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
            const QByteArray prefix(1, char('a' + k));
            QByteArray tsc;
            for (int i = 1; i <= c.keys; ++i)
                tsc += "FIL_WRITEINI(" + ini.toUtf8() + ",S," + prefix + QByteArray::number(i) +
                       ",v)\r\n";
            for (int i = 1; i <= 40; ++i)
                tsc += "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T," + prefix +
                       QByteArray::number(i) + ",v)\r\n";
            writeFile(folder + u"/job.tsc"_s, tsc);
            auto run = std::make_unique<QProcess>();
            run->setProcessEnvironment(runEnv(folder, registry));
            const QString job = folder + u"/job.tsc"_s;
            if (c.pinned)
                run->start(u"taskset"_s, {u"-c"_s, u"0,1"_s, tessmarBinary(), job});
            else
                run->start(tessmarBinary(), {job});
            runs.push_back(std::move(run));
        }
        for (int k = 0; k < c.runs; ++k) {
            QProcess &run = *runs[size_t(k)];
            ASSERT_TRUE(waitForRunEnd(run));
            EXPECT_EQ(run.exitCode(), 0) << k << run.readAllStandardError().constData();
            EXPECT_EQ(readFile(path(u"run%1/Tessmar.end"_s.arg(k))), "0") << k;
        }
        const QByteArray iniText = readFile(ini);
        const QByteArray regText = readFile(registry + u"/HKCU.reg"_s);
        int missing = 0;
        for (int k = 0; k < c.runs; ++k) {
            const QByteArray prefix(1, char('a' + k));
            for (int i = 1; i <= c.keys; ++i)
                missing += !iniText.contains("\r\n" + prefix + QByteArray::number(i) + "=v\r\n");
            for (int i = 1; i <= 40; ++i)
                missing += !regText.contains("\"" + prefix + QByteArray::number(i) + "\"=\"v\"");
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(hiddenAndAll(shared), QStringList{u"shared.ini"_s});
        EXPECT_EQ(hiddenAndAll(registry), QStringList{u"HKCU.reg"_s});
    }
}

// A HKCU.reg of a UTF-16 byte order mark and one odd byte: the first run's registry writes read
// back, and the next run finds them there and leaves the file as it was.
TEST_F(TessmarSettings, AnOddUtf16RegistryFileIsWrittenOnce)
{
    const QString registry = path(u"registry"_s);
    ASSERT_TRUE(QDir().mkpath(registry));
    writeFile(registry + u"/HKCU.reg"_s, QByteArray("\xFF\xFE\x41", 3));
    writeTsc("SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)\r\n"
             "SYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name)\r\n@^out.txt=@result\r\n");
    QByteArray first;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        QFile::remove(path(u"out.txt"_s));
        const ProcessResult r = runProcess(tessmarBinary(), {}, {}, runEnv(dir.path(), registry));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(path(u"out.txt"_s)), "Value");
        const QByteArray now = readFile(registry + u"/HKCU.reg"_s);
        EXPECT_TRUE(now.startsWith("\xFF\xFE") && now.size() % 2 == 0)
            << now.toHex(' ').constData();
        if (k == 0)
            first = now;
        else
            EXPECT_EQ(now, first);
    }
}

// A group-writable tessmar.ini or HKCU.reg whose content byte another process keeps locked (as
// a member of the group may): the run waits for it once, goes on with what a file that cannot
// be read gives, ends in a few seconds instead of one wait per read, and its log names the file
// once.
TEST_F(TessmarSettings, HeldSettingsFileCostsOneWaitARun)
{
    const QString reg = path(u"registry/HKCU.reg"_s);
    ASSERT_TRUE(QDir().mkpath(path(u"registry"_s)));
    writeFile(reg, "Windows Registry Editor Version 5.00\r\n\r\n");
    QByteArray tsc = "@^out.txt=ran\r\n";
    for (int i = 0; i < 20; ++i)
        tsc += "FIL_READINI(tessmar.ini,General,Key" + QByteArray::number(i) +
               ",x)\r\nSYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,V" + QByteArray::number(i) +
               ")\r\n";
    writeTsc(tsc);
    for (const QString &held : {path(u"tessmar.ini"_s), reg}) {
        SCOPED_TRACE(qPrintable(held));
        ASSERT_EQ(::chmod(QFile::encodeName(held).constData(), 0664), 0);
        QFile::remove(path(u"Data/Log/tessmar.log"_s));
        QFile::remove(path(u"out.txt"_s));
        LockHolder holder(held, {u"write-lock-0"_s});
        ASSERT_TRUE(holder.holds()) << holder.errors().constData();
        QElapsedTimer took;
        took.start();
        const ProcessResult r =
            runProcess(tessmarBinary(), {}, {}, runEnv(dir.path(), path(u"registry"_s)));
        // One wait per read would be well over a minute.
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(path(u"out.txt"_s)), "ran");
        const QByteArray log = programLog();
        EXPECT_EQ(log.count("Lock of " + QFile::encodeName(held) + " not taken"), 1)
            << log.constData();
    }
}

namespace {

// Another user of a shared registry folder, who plants links there.
constexpr uid_t kPlantingUser = 12345;

class TessmarSettingsAsUser : public TessmarAsUserTest
{
protected:
    // A folder that the members of Group share (2775), as a group's shared folder is made.
    static void makeGroupFolder(const QString &Dir, gid_t Group)
    {
        ASSERT_TRUE(QDir().mkpath(Dir));
        ASSERT_EQ(::chown(QFile::encodeName(Dir).constData(), 0, Group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(Dir).constData(), 02775), 0);
    }

    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        app = ownFolder(u"app"_s);
        writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        writeFile(app + u"/Tessmar.tsc"_s, "@^out.txt=ran\r\n");
        victim = home + u"/notes.txt"_s;
        writeFile(victim, "notes");
        ASSERT_EQ(
            ::chown(QFile::encodeName(victim).constData(), kUnprivilegedUser, kUnprivilegedUser),
            0);
        registry = path(u"registry"_s);
        ASSERT_TRUE(QDir().mkpath(registry));
        ASSERT_EQ(::chmod(QFile::encodeName(registry).constData(), 01777), 0);
    }
    QProcessEnvironment userEnv() const
    {
        QProcessEnvironment env = TessmarAsUserTest::userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        env.insert(u"KELVO_REGISTRY_DIR"_s, registry);
        env.insert(u"TESSMAR_LOCK_DIR"_s, home);
        return env;
    }
    ProcessResult runAsUser(const QString &Tsc) const
    {
        writeFile(app + u"/Tessmar.tsc"_s, Tsc.toUtf8());
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, {});
        return runProcess(command.program, command.args, {}, userEnv());
    }
    // A program folder of Uid's own (Name in the scratch folder) whose command file is Tsc.
    QString ownRunFolder(const QString &Name, uid_t Uid, const QByteArray &Tsc) const
    {
        const QString folder = path(Name);
        EXPECT_TRUE(QDir().mkpath(folder));
        writeFile(folder + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        writeFile(folder + u"/Tessmar.tsc"_s, Tsc);
        for (const QString &name : {folder, folder + u"/tessmar.ini"_s, folder + u"/Tessmar.tsc"_s})
            EXPECT_EQ(::chown(QFile::encodeName(name).constData(), Uid, Uid), 0);
        return folder;
    }
    // The environment of a run from its own program folder, which is its home and holds its
    // registry and its instance locks.
    QProcessEnvironment ownRunEnv(const QString &Folder) const
    {
        QProcessEnvironment env = userEnv();
        env.insert(u"HOME"_s, Folder);
        env.insert(u"TESSMAR_APPDIR"_s, Folder);
        env.insert(u"XDG_CONFIG_HOME"_s, Folder + u"/config"_s);
        env.insert(u"KELVO_REGISTRY_DIR"_s, Folder + u"/registry"_s);
        env.insert(u"TESSMAR_LOCK_DIR"_s, Folder);
        return env;
    }
    // setpriv's arguments that run the program as Uid with Group as its one supplementary group
    // (none for gid_t(-1)), under the umask Umask.
    QStringList asUser(uid_t Uid, gid_t Group, const QString &Umask = u"022"_s) const
    {
        const QString id = QString::number(Uid);
        return {u"--reuid="_s + id,
                u"--regid="_s + id,
                Group == gid_t(-1) ? u"--clear-groups"_s : u"--groups="_s + QString::number(Group),
                u"sh"_s,
                u"-c"_s,
                u"umask "_s + Umask + u" && exec \"$0\""_s,
                userProgram};
    }

    QString app, victim, registry;
};

} // namespace

// In a sticky registry folder (1777) another user's link HKCU.reg to the user's own file: no run
// reads it or writes through it (a plain run notes its command file there). The run says so on
// one line of standard error and ends with 74; the commands ran; a registry write of a command
// fails.
TEST_F(TessmarSettingsAsUser, PlantedRegistryLinkInAStickyFolderIsNeverWrittenThrough)
{
    const QString link = registry + u"/HKCU.reg"_s;
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kPlantingUser, kPlantingUser), 0);
    const ProcessResult r = runAsUser(
        u"@^out.txt=ran\r\nSYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)\r\n"_s);
    EXPECT_EQ(r.exitCode, 74) << r.err.constData();
    EXPECT_EQ(r.err.count("\n"), 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains("tessmar: cannot read " + QFile::encodeName(link) +
                               ": another user's link in a sticky folder"))
        << r.err.constData();
    EXPECT_EQ(readFile(victim), "notes");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(app + u"/out.txt"_s), "ran");
}

// The same folder, where a command file writes an ini file of its own naming through another
// user's link, or over another user's file: FIL_WRITEINI fails with 114 naming his entry and its
// kind, the files stay as they were, and nothing is said on standard error for a file the program
// does not name itself.
TEST_F(TessmarSettingsAsUser, PlantedIniInAStickyFolderFailsTheWrite)
{
    const QString link = registry + u"/job.ini"_s;
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kPlantingUser, kPlantingUser), 0);
    const QString theirs = registry + u"/their.ini"_s;
    writeFile(theirs, "[S]\r\nk=theirs\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kPlantingUser, kPlantingUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0666), 0);
    for (const auto &[ini, kind] : {std::pair{link, "link"}, std::pair{theirs, "file"}}) {
        SCOPED_TRACE(qPrintable(ini));
        QFile::remove(app + u"/Tessmar.end"_s);
        QFile::remove(app + u"/Commands.log"_s);
        const ProcessResult r = runAsUser(u"FIL_WRITEINI("_s + ini + u",S,k,mine)\r\n"_s);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "114");
        EXPECT_EQ(r.err, QByteArray());
        const QByteArray log = readFile(app + u"/Commands.log"_s);
        EXPECT_TRUE(log.contains("another user's " + QByteArray(kind) +
                                 " in a sticky folder, never used " + QFile::encodeName(ini)))
            << log.constData();
    }
    EXPECT_EQ(readFile(victim), "notes");
    EXPECT_EQ(readFile(theirs), "[S]\r\nk=theirs\r\n");
}

// Three users of a group share a folder (2775) and start runs together that write one ini file
// there: they take turns on the lock files each of them makes (only its maker can hold one),
// every run ends 0 and no key is lost.
TEST_F(TessmarSettingsAsUser, UsersOfAGroupWritingOneFileAtOnceAllGetThrough)
{
    constexpr gid_t group = 4242;
    const QString shared = path(u"groupshared"_s);
    ASSERT_NO_FATAL_FAILURE(makeGroupFolder(shared, group));
    const QString ini = shared + u"/shared.ini"_s;
    const uid_t users[] = {kUnprivilegedUser, kPlantingUser, kPlantingUser + 1};
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const uid_t uid : users) {
        QByteArray tsc;
        for (int i = 1; i <= 120; ++i)
            tsc += "FIL_WRITEINI(" + ini.toUtf8() + ",S,u" + QByteArray::number(uid) + "_" +
                   QByteArray::number(i) + ",v)\r\n";
        const QString folder = ownRunFolder(u"user%1"_s.arg(uid), uid, tsc);
        auto run = std::make_unique<QProcess>();
        run->setProcessEnvironment(ownRunEnv(folder));
        run->start(u"taskset"_s, QStringList{u"-c"_s, u"0,1"_s, u"setpriv"_s} + asUser(uid, group));
        runs.push_back(std::move(run));
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        ASSERT_TRUE(waitForRunEnd(*runs[k]));
        EXPECT_EQ(runs[k]->exitCode(), 0) << k << runs[k]->readAllStandardError().constData();
        EXPECT_EQ(readFile(path(u"user%1/Tessmar.end"_s.arg(users[k]))), "0") << k;
    }
    const QByteArray text = readFile(ini);
    int missing = 0;
    for (const uid_t uid : users)
        for (int i = 1; i <= 120; ++i)
            missing += !text.contains("\r\nu" + QByteArray::number(uid) + "_" +
                                      QByteArray::number(i) + "=v\r\n");
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(hiddenAndAll(shared), QStringList{u"shared.ini"_s});
}

// Another user who may only read the user's own folder (0755) opens the lock files beside the
// user's ini file and registry file for reading and takes a read lock on each one that appears
// there, a leftover one open to readers among them: a run writing the ini file and noting its
// command file in the registry neither waits for them nor fails, and leaves no lock file behind.
TEST_F(TessmarSettingsAsUser, ReaderOfTheFolderCannotHoldUpAWriter)
{
    const QString own = ownFolder(u"own"_s);
    const QString registryOwn = ownFolder(u"own/registry"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    const QString ini = own + u"/shared.ini"_s;
    const QStringList lockFiles{own + u"/.shared.ini.lock"_s, registryOwn + u"/.HKCU.reg.lock"_s};
    for (const QString &lock : lockFiles) {
        writeFile(lock, {});
        ASSERT_EQ(
            ::chown(QFile::encodeName(lock).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    }
    LockHolder iniReader(lockFiles[0], {u"read-lock-each"_s}, kPlantingUser);
    LockHolder regReader(lockFiles[1], {u"read-lock-each"_s}, kPlantingUser);
    ASSERT_TRUE(iniReader.holds()) << iniReader.errors().constData();
    ASSERT_TRUE(regReader.holds()) << regReader.errors().constData();
    QByteArray tsc;
    for (int i = 1; i <= 60; ++i)
        tsc += "FIL_WRITEINI(" + ini.toUtf8() + ",S,k" + QByteArray::number(i) + ",v)\r\n";
    writeFile(app + u"/Tessmar.tsc"_s, tsc);
    QProcessEnvironment env = userEnv();
    env.insert(u"KELVO_REGISTRY_DIR"_s, registryOwn);
    const UnprivilegedCommand command = unprivilegedCommand(userProgram, {});
    const ProcessResult r = runProcess(command.program, command.args, {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
    const QByteArray text = readFile(ini);
    int missing = 0;
    for (int i = 1; i <= 60; ++i)
        missing += !text.contains("\r\nk" + QByteArray::number(i) + "=v\r\n");
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(readFile(registryOwn + u"/HKCU.reg"_s).contains("LastCmdFile"));
    const QByteArray log = readFile(app + u"/Data/Log/tessmar.log"_s);
    EXPECT_FALSE(log.contains("not taken")) << log.constData();
    EXPECT_EQ(hiddenAndAll(own), (QStringList{u"registry"_s, u"shared.ini"_s}));
    EXPECT_EQ(hiddenAndAll(registryOwn), QStringList{u"HKCU.reg"_s});
}

// A member of the group of a shared folder (2775), who may write the ini file there, takes
// turns on its lock file one after another without letting anyone else in: the run's write waits a
// bounded time in all and fails with 114, and the log names the file once. He has the group by
// his process's groups alone, which his lock files show by the set-group bit beside group
// execute.
TEST_F(TessmarSettingsAsUser, WaitForATurnIsBoundedInAll)
{
    constexpr gid_t group = 4242;
    const QString shared = path(u"groupshared"_s);
    ASSERT_NO_FATAL_FAILURE(makeGroupFolder(shared, group));
    const QString ini = shared + u"/shared.ini"_s;
    const QString lock = shared + u"/.shared.ini.lock"_s;
    LockHolder member(lock, {u"write-lock-0-moving"_s}, kPlantingUser, group);
    ASSERT_TRUE(member.holds()) << member.errors().constData();
    writeFile(app + u"/Tessmar.tsc"_s, "FIL_WRITEINI(" + ini.toUtf8() + ",S,a,v)\r\n");
    const QString id = QString::number(kUnprivilegedUser);
    QElapsedTimer took;
    took.start();
    const ProcessResult r = runProcess(u"setpriv"_s,
                                       {u"--reuid="_s + id, u"--regid="_s + id,
                                        u"--groups="_s + QString::number(group), userProgram},
                                       {}, userEnv());
    // Without a bound in all the run would wait as long as the member goes on.
    EXPECT_LT(took.elapsed(), 3 * kSettingsTurnWaitMs);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "114");
    EXPECT_FALSE(QFileInfo::exists(ini));
    const QByteArray log = readFile(app + u"/Data/Log/tessmar.log"_s);
    EXPECT_EQ(log.count("Lock of " + QFile::encodeName(ini) + " not taken"), 1) << log.constData();
    const QByteArray commands = readFile(app + u"/Commands.log"_s);
    EXPECT_TRUE(
        commands.contains("another process held the turn to write it " + QFile::encodeName(ini)))
        << commands.constData();
}

namespace {

// The keys and values of a run's lines that answered OK: the keys of its FIL_WRITEINI lines and
// the names of its SYS_SETREGSTRING lines, from its Commands.log.
struct AnsweredOk
{
    QList<QByteArray> keys;
    QList<QByteArray> values;
    int failed = 0;
};

AnsweredOk answeredOk(const QByteArray &CommandLog)
{
    AnsweredOk ok;
    for (const QByteArray &line : CommandLog.split('\n')) {
        if (!line.startsWith("CMD;"))
            continue;
        // CMD;code;NAME=param#param...;answer
        const QList<QByteArray> fields = line.split(';');
        const QList<QByteArray> params =
            fields.value(2).mid(fields.value(2).indexOf('=') + 1).split('#');
        if (!line.startsWith("CMD;00000;")) {
            ++ok.failed;
            continue;
        }
        if (line.contains("FIL_WRITEINI") && params.size() == 4)
            ok.keys << params[2];
        else if (line.contains("SYS_SETREGSTRING") && params.size() == 3)
            ok.values << params[1];
    }
    return ok;
}

} // namespace

// The victim's sticky folder (1777, a group's) holds shared.ini and HKCU.reg, 0664 and the
// group's. The victim and another user each write 120 keys and 120 values there at once (umask
// 002), both in the group by their process's groups, the other one in place as the sticky folder
// lets him only, while another user with the group who only reads holds shared flocks and record
// read locks over both files, taken again on each new file. Whether or not the user and group
// databases list the other one in the group (those of the test's own, or none, as a service's
// added group or a container's gives it), every writer judges his lock file alike: every line
// that answered OK is in its file, and as the reader can hold no lock file, every line answers
// OK. Two rounds of each.
TEST_F(TessmarSettingsAsUser, AReadersLocksLoseNoUpdateOfAnInPlaceWriter)
{
    constexpr gid_t group = 4321;
    constexpr uid_t member = 1234;
    constexpr uid_t reader = 1235;
    constexpr int count = 120;
    const uid_t writers[] = {kUnprivilegedUser, member};
    const ListedMembers databases(path(u"db"_s), {{"tm-member", member, group}},
                                  {{"tm-shop", group}});
    for (int round = 0; round < 4; ++round) {
        const bool listed = round % 2;
        SCOPED_TRACE(std::to_string(round) + (listed ? " listed" : " by the process's groups"));
        const QString shared = path(u"sticky%1"_s.arg(round));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), kUnprivilegedUser, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString ini = shared + u"/shared.ini"_s;
        const QString reg = shared + u"/HKCU.reg"_s;
        writeFile(ini, "[S]\r\n");
        writeFile(reg, "Windows Registry Editor Version 5.00\r\n\r\n");
        for (const QString &file : {ini, reg}) {
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kUnprivilegedUser, group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
        }
        LockHolder readers({ini, reg}, {u"shared-each"_s}, reader, group);
        ASSERT_TRUE(readers.holds()) << readers.errors().constData();
        ASSERT_EQ(readers.heldFiles(), (QStringList{ini, reg}));
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const uid_t uid : writers) {
            QByteArray tsc;
            for (int i = 1; i <= count; ++i) {
                const QByteArray name = "u" + QByteArray::number(uid) + "_" + QByteArray::number(i);
                tsc += "FIL_WRITEINI(" + ini.toUtf8() + ",S," + name + ",v)\r\n";
                tsc += "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T," + name + ",v)\r\n";
            }
            const QString folder = ownRunFolder(u"round%1_user%2"_s.arg(round).arg(uid), uid, tsc);
            QProcessEnvironment env = ownRunEnv(folder);
            env.insert(u"KELVO_REGISTRY_DIR"_s, shared);
            auto run = std::make_unique<QProcess>();
            run->setProcessEnvironment(env);
            QStringList command = QStringList{u"setpriv"_s} + asUser(uid, group, u"002"_s);
            if (listed)
                command = databases.wrap(command);
            run->start(command.takeFirst(), command);
            runs.push_back(std::move(run));
        }
        for (auto &run : runs) {
            ASSERT_TRUE(waitForRunEnd(*run));
            EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().constData();
        }
        readers.letGo();
        const QByteArray iniText = readFile(ini);
        const QByteArray regText = readFile(reg);
        for (const uid_t uid : writers) {
            SCOPED_TRACE(uid);
            const AnsweredOk ok =
                answeredOk(readFile(path(u"round%1_user%2/Commands.log"_s.arg(round).arg(uid))));
            QList<QByteArray> lost;
            for (const QByteArray &key : ok.keys)
                if (!iniText.contains("\r\n" + key + "=v\r\n"))
                    lost << "ini " + key;
            for (const QByteArray &value : ok.values)
                if (!regText.contains("\"" + value + "\"=\"v\""))
                    lost << "reg " + value;
            EXPECT_TRUE(lost.isEmpty()) << lost.size() << " lost: " << lost.join(' ').constData();
            EXPECT_EQ(ok.keys.size() + ok.values.size(), 2 * count) << ok.failed << " failed";
        }
    }
}

// The user's settings file in root's shared sticky folder (1777, or 3777 of a group), 0664 and
// the group's, with a lock file at its name that another process holds, whose user made it with
// open(O_CREAT | O_EXCL) and keeps a write lock on it. Only a user shown to write the file holds
// a turn there: one a member the user and group databases list made (those of the test's own),
// the file's owner, or a member whose lock file shows the group by the set-group bit beside group
// execute (which the kernel keeps for a member alone; his process has the group, which the
// databases do not list) holds the owner's write up for the limit and the line fails (114), the
// file as it was. A stranger's holds nobody up, in root's 1777 folder as in the set-group one
// (which gave it the group, and kept the set-group bit without group execute), and the owner's
// line answers OK at once; so does a write of a file open to its owner alone (0644), whoever
// made the lock file. A stranger who holds a read lock on the file as well makes the owner's line
// fail, and nothing is lost.
TEST_F(TessmarSettingsAsUser, OnlyAWriterOfTheFileHoldsATurnInASharedStickyFolder)
{
    constexpr gid_t group = 4321;
    constexpr uid_t member = 1234;
    constexpr uid_t stranger = 1235;
    constexpr uid_t unlisted = 1236;
    const ListedMembers databases(path(u"db"_s), {{"tm-member", member, member}},
                                  {{"tm-member", member}, {"tm-shop", group, {"tm-member"}}});
    struct Case
    {
        const char *name;
        mode_t folderMode;
        uid_t holder;
        gid_t holderGroup; // its one supplementary group
        const char *mode;  // of the lock file it makes
        mode_t fileMode;
        bool readLock; // it holds a read lock on the settings file as well
        bool heldUp;
    } const cases[] = {
        {"a stranger's, the file its owner's alone", 03777, stranger, gid_t(-1), "2644", 0644,
         false, false},
        {"a listed member's, the file its owner's alone", 03777, member, group, "644", 0644, false,
         false},
        {"a stranger's in root's 1777 folder", 01777, stranger, gid_t(-1), "644", 0664, false,
         false},
        {"a stranger's with the group and the set-group bit", 03777, stranger, gid_t(-1), "2644",
         0664, false, false},
        {"a stranger's, and his read lock on the file", 03777, stranger, gid_t(-1), "2644", 0664,
         true, true},
        {"a listed member's", 03777, member, group, "644", 0664, false, true},
        {"an unlisted member's that shows the group", 03777, unlisted, group, "2654", 0664, false,
         true},
        {"the file owner's", 03777, kUnprivilegedUser, gid_t(-1), "644", 0664, false, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const bool heldUp = c.heldUp;
        const QString shared = path(u"shared%1"_s.arg(i));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        const QString ini = shared + u"/s.ini"_s;
        writeFile(ini, "[S]\r\nk=v1\r\n");
        ASSERT_EQ(::chown(QFile::encodeName(ini).constData(), kUnprivilegedUser, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), c.fileMode), 0);
        const QString lock = shared + u"/.s.ini.lock"_s;
        LockHolder holder(lock, {u"made-lock-"_s + QLatin1StringView(c.mode)}, c.holder,
                          c.holderGroup);
        ASSERT_TRUE(holder.holds()) << holder.errors().constData();
        struct stat made
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &made), 0);
        ASSERT_EQ(made.st_gid == group, (c.folderMode & S_ISGID) != 0);
        ASSERT_EQ(made.st_mode & 07777, mode_t(std::strtol(c.mode, nullptr, 8)));
        std::optional<LockHolder> reader;
        if (c.readLock) {
            reader.emplace(ini, QStringList{u"read-lock"_s}, c.holder, c.holderGroup);
            ASSERT_TRUE(reader->holds()) << reader->errors().constData();
        }
        const QString folder = ownRunFolder(u"writer%1"_s.arg(i), kUnprivilegedUser,
                                            "FIL_WRITEINI(" + ini.toUtf8() + ",S,k,v2)\r\n");
        QStringList command =
            databases.wrap(QStringList{u"setpriv"_s} + asUser(kUnprivilegedUser, gid_t(-1)));
        const ProcessResult r = runProcess(command.takeFirst(), command, {}, ownRunEnv(folder));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(folder + u"/Tessmar.end"_s), heldUp ? "114" : "0");
        EXPECT_EQ(readFile(ini), heldUp ? "[S]\r\nk=v1\r\n" : "[S]\r\nk=v2\r\n");
        const QByteArray log = readFile(folder + u"/Data/Log/tessmar.log"_s);
        EXPECT_EQ(log.count("Lock of " + QFile::encodeName(ini) + " not taken"), heldUp ? 1 : 0)
            << log.constData();
        const QByteArray commands = readFile(folder + u"/Commands.log"_s);
        EXPECT_EQ(commands.contains("another process held the turn to write it"), heldUp)
            << commands.constData();
        // The lock file stays: a held turn is waited on, and another user's lock file may not be
        // taken out of root's sticky folder.
        struct stat after
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, made.st_ino);
    }
}

// What the user keeps at the lock file's name of a settings file in the program folder (a folder
// with notes, a pipe, another user's file, a second name of the user's file, a link) is no lock
// file of the program's: two runs writing the file each take their turn on its record lock
// alone and answer OK, and it stays where it is with what it holds; nothing of it is put under a
// name of the program's, which a later run would collect.
TEST_F(TessmarSettingsAsUser, WhatLiesAtALockFileNameStaysThere)
{
    enum class Plant { FolderWithNotes, Pipe, OthersFile, SecondName, Link };
    struct Case
    {
        const char *name;
        Plant plant;
    } const cases[] = {
        {"a folder with notes", Plant::FolderWithNotes},
        {"a pipe", Plant::Pipe},
        {"another user's file", Plant::OthersFile},
        {"a second name of the user's file", Plant::SecondName},
        {"a link", Plant::Link},
    };
    const QString lock = app + u"/.s.ini.lock"_s;
    const QByteArray lockName = QFile::encodeName(lock);
    const QString notes = app + u"/notes.txt"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(app + u"/s.ini"_s);
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        writeFile(notes, "my notes");
        ASSERT_EQ(
            ::chown(QFile::encodeName(notes).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
        uid_t owner = kUnprivilegedUser;
        switch (c.plant) {
        case Plant::FolderWithNotes:
            ASSERT_TRUE(QDir().mkpath(lock));
            writeFile(lock + u"/notes.txt"_s, "my notes");
            break;
        case Plant::Pipe:
            ASSERT_EQ(::mkfifo(lockName.constData(), 0644), 0);
            break;
        case Plant::OthersFile:
            writeFile(lock, "their notes");
            owner = kPlantingUser;
            break;
        case Plant::SecondName:
            ASSERT_EQ(::link(QFile::encodeName(notes).constData(), lockName.constData()), 0);
            break;
        case Plant::Link:
            ASSERT_TRUE(QFile::link(u"notes.txt"_s, lock));
            break;
        }
        ASSERT_EQ(::lchown(lockName.constData(), owner, owner), 0);
        struct stat before
        {
        };
        ASSERT_EQ(::lstat(lockName.constData(), &before), 0);
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE(k);
            QFile::remove(app + u"/Tessmar.end"_s);
            const ProcessResult r =
                runAsUser(u"FIL_WRITEINI(%1/s.ini,S,k,v%2)\r\n"_s.arg(app).arg(k));
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
            EXPECT_TRUE(readFile(app + u"/s.ini"_s).contains("k=v" + QByteArray::number(k)))
                << readFile(app + u"/s.ini"_s).constData();
        }
        struct stat after
        {
        };
        if (::lstat(lockName.constData(), &after) != 0) {
            ADD_FAILURE() << "nothing left at the lock file's name";
            continue;
        }
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, owner);
        if (c.plant == Plant::FolderWithNotes) {
            EXPECT_EQ(readFile(lock + u"/notes.txt"_s), "my notes");
        } else if (c.plant == Plant::OthersFile) {
            EXPECT_EQ(readFile(lock), "their notes");
        } else if (c.plant != Plant::Pipe) {
            EXPECT_EQ(readFile(lock), "my notes");
        }
        EXPECT_EQ(readFile(notes), "my notes");
        EXPECT_EQ(hiddenAndAll(app).filter(u".tessmar-"_s), QStringList());
    }
}
