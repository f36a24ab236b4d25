// The writers of names the user gives, run by the victim (the unprivileged user) in folders that a
// second user (1234) may write, who puts his own entries at the names the commands write or at the
// program's own temporary files: nothing of the victim's outside the named file changes, nothing
// lands in the second user's folders, no command answers OK for a file that is not what it wrote,
// in a sticky folder his entry is refused with 114 naming it, and a line that failed says why. A
// download the server removes as it sends it ends as a copy on one side at least.
#include "app/tessmarbinary.h"
#include "support/simserver.h"
#include "support/tempfileswap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <new>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kOther = 1234;

enum class Folder { Sticky, Open, Group, Own };
enum class Plant { None, LinkToVictim, LinkToHis, HardLink, Fifo, Folder };

const char *folderName(Folder F)
{
    switch (F) {
    case Folder::Sticky:
        return "1777";
    case Folder::Open:
        return "0777";
    case Folder::Group:
        return "2775 group";
    case Folder::Own:
        return "0755 own";
    }
    return "";
}

const char *plantName(Plant P)
{
    switch (P) {
    case Plant::None:
        return "nothing";
    case Plant::LinkToVictim:
        return "link to the victim's private file";
    case Plant::LinkToHis:
        return "link to his file";
    case Plant::HardLink:
        return "hard link of his file";
    case Plant::Fifo:
        return "pipe";
    case Plant::Folder:
        return "folder";
    }
    return "";
}

// A writer: its command line (%T the target, %S the source file, %M the sources' mask, %P a
// picture), its target's name, the text it leaves in a file it wrote, whether it follows a link
// at the name as the kernel would (else it replaces the link as a name), and the victim's own
// file it rewrites where nothing is planted (none for a writer that makes its file).
struct Writer
{
    const char *command;
    const char *target;
    const char *marker;
    bool followsLinks;
    const char *rewrites = nullptr;
};

const Writer kWriters[] = {
    {"COPYFILE(%S,%T)", "cpy.txt", "SRC", false},
    {"MERGEFILES(%M,%T)", "mrg.txt", "SRC", true},
    {"MERGEFILES(%M,%T,1)", "mrg1.txt", "SRC", true},
    {"WRITELINE(%T,WL)", "wl.txt", "WL", true},
    {"STRTOFILE(ST,%T)", "stf.txt", "ST", true},
    {"REPLACESTR(%T,s,RS)", "rs.txt", "RS", true, "base s\r\n"},
    {"FIL_CSVSETCOL(%T,1,CS,1)", "cs.csv", "CS", true, "a;b\r\n"},
    {"FIL_SETXMLCRC(%T)", "crc.xml", "crc=", true, "<r>x</r>"},
    {"@^%T=AT", "var.txt", "AT", true},
    {"FIL_IMAGERESIZE(%P,8,8,90,JPG,%T)", "img.jpg", "JFIF", true},
};

QByteArray bytesOf(const QString &Name)
{
    return QFile::encodeName(Name);
}

void chownTo(const QString &Name, uid_t Uid, gid_t Gid)
{
    ASSERT_EQ(::lchown(bytesOf(Name).constData(), Uid, Gid), 0) << qPrintable(Name);
}

void chmodTo(const QString &Name, mode_t Mode)
{
    ASSERT_EQ(::chmod(bytesOf(Name).constData(), Mode), 0) << qPrintable(Name);
}

// Every entry of a folder, hidden ones too.
QStringList entriesOf(const QString &Dir)
{
    return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// The CMD line of Commands.log that names Target, or empty.
QByteArray lineNaming(const QList<QByteArray> &Lines, const QByteArray &Target)
{
    for (const QByteArray &line : Lines)
        if (line.contains(Target))
            return line;
    return {};
}

// A command that says it did its work: no error in its line, and no False (or -1) result.
bool answeredOk(const QByteArray &Line, const QByteArray &Result)
{
    return Line.startsWith("CMD;00000;") && Result != "False" && Result != "-1";
}

class TessmarHostileWrites : public TessmarAsUserTest
{
protected:
    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped())
            return;
        app = ownFolder(u"app"_s);
        writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        sources = ownFolder(u"app/m"_s);
        writeFile(sources + u"/src.txt"_s, "SRC\r\n");
        chownTo(sources + u"/src.txt"_s, kUnprivilegedUser, kUnprivilegedUser);
        QImage picture(16, 16, QImage::Format_RGB888);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(sources + u"/src.bmp"_s, "BMP"));
        priv = ownFolder(u"priv"_s);
        chmodTo(priv, 0700);
        his = path(u"h"_s);
        ASSERT_TRUE(QDir().mkpath(his));
        chownTo(his, kOther, kOther);
        // Each writer's own private file of the victim's and file of his, which its plants lead
        // to, so that what one writer does is told from another's.
        for (const Writer &w : kWriters) {
            writeFile(secretOf(w), secretText(w));
            chownTo(secretOf(w), kUnprivilegedUser, kUnprivilegedUser);
            chmodTo(secretOf(w), 0600);
            writeFile(hisOf(w), hisText(w));
            chownTo(hisOf(w), kOther, kOther);
            chmodTo(hisOf(w), 0666);
        }
    }
    QString secretOf(const Writer &W) const { return priv + u'/' + QString::fromUtf8(W.target); }
    QString hisOf(const Writer &W) const { return his + u'/' + QString::fromUtf8(W.target); }
    static QByteArray secretText(const Writer &W) { return "secret " + QByteArray(W.target); }
    static QByteArray hisText(const Writer &W) { return "his " + QByteArray(W.target); }
    QStringList allTargets() const
    {
        QStringList names;
        for (const Writer &w : kWriters)
            names << QString::fromUtf8(w.target);
        names.sort();
        return names;
    }
    // The folder the targets lie in, made anew as Kind says.
    QString makeShared(Folder Kind)
    {
        const QString shared = path(u"shared"_s);
        QDir(shared).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(shared));
        switch (Kind) {
        case Folder::Sticky:
            chmodTo(shared, 01777);
            break;
        case Folder::Open:
            chmodTo(shared, 0777);
            break;
        case Folder::Group:
            chownTo(shared, 0, kUnprivilegedUser);
            chmodTo(shared, 02775);
            break;
        case Folder::Own:
            chownTo(shared, kUnprivilegedUser, kUnprivilegedUser);
            chmodTo(shared, 0755);
            break;
        }
        return shared;
    }
    // The second user's entry at Name for W (in his group, or the victim's in a group's folder).
    void plant(const QString &Name, const Writer &W, Plant What, gid_t Group)
    {
        const QByteArray name = bytesOf(Name);
        switch (What) {
        case Plant::None:
            return;
        case Plant::LinkToVictim:
            ASSERT_EQ(::symlink(bytesOf(secretOf(W)).constData(), name.constData()), 0);
            break;
        case Plant::LinkToHis:
            ASSERT_EQ(::symlink(bytesOf(hisOf(W)).constData(), name.constData()), 0);
            break;
        case Plant::HardLink:
            ASSERT_EQ(::link(bytesOf(hisOf(W)).constData(), name.constData()), 0);
            return; // the file stays his, in his group
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
            chmodTo(Name, 0666);
            break;
        case Plant::Folder:
            ASSERT_EQ(::mkdir(name.constData(), 0777), 0);
            chmodTo(Name, 0777);
            break;
        }
        chownTo(Name, kOther, Group);
    }
    // One run of the command file as the victim under umask 002 (members of a group share what
    // they make); its CMD lines. Its exit status is 0 unless Run takes the run's result.
    QList<QByteArray> runAsVictim(const QByteArray &Commands, ProcessResult *Run = nullptr)
    {
        writeFile(app + u"/Tessmar.tsc"_s, "stoponerror=0\r\n" + Commands);
        chownTo(app + u"/Tessmar.tsc"_s, kUnprivilegedUser, kUnprivilegedUser);
        QFile::remove(app + u"/Commands.log"_s);
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        const QString id = QString::number(kUnprivilegedUser);
        const ProcessResult r = runProcess(
            u"setpriv"_s,
            {u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, u"sh"_s, u"-c"_s,
             u"cd \"$1\" && umask 002 && shift && exec \"$0\" \"$@\""_s, userProgram, app},
            {}, env);
        if (Run)
            *Run = r;
        else
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        QList<QByteArray> lines;
        for (const QByteArray &line : readFile(app + u"/Commands.log"_s).split('\n'))
            if (line.startsWith("CMD;"))
                lines << line.chopped(line.endsWith('\r') ? 1 : 0);
        return lines;
    }
    // The writer's line, then its result kept in the program folder as Tag.
    QByteArray command(const Writer &W, const QString &Target, const QString &Tag) const
    {
        return QString::fromUtf8(W.command)
                   .replace(u"%T"_s, Target)
                   .replace(u"%S"_s, sources + u"/src.txt"_s)
                   .replace(u"%M"_s, sources + u"/*.txt"_s)
                   .replace(u"%P"_s, sources + u"/src.bmp"_s)
                   .toUtf8() +
               "\r\n@^" + resultFile(Tag).toUtf8() + "=@result\r\n";
    }
    QString resultFile(const QString &Tag) const { return app + u"/res-"_s + Tag; }
    QByteArray result(const QString &Tag) const { return readFile(resultFile(Tag)); }

    QString app;
    QString sources;
    QString priv;
    QString his;
};

// Each writer on its own target name, in each kind of folder, with each entry the second user
// can put at the name. In a sticky folder his entry is refused (114 naming it) and stays as it
// was; elsewhere a link is what the kernel makes of it (followed by the writers of a name,
// replaced by a copy), and whatever a command answers OK for holds what it wrote.
TEST_F(TessmarHostileWrites, WritersOfAGivenNameRefuseAnotherUsersEntryInAStickyFolder)
{
    struct Column
    {
        Folder folder;
        Plant plant;
    };
    QList<Column> columns{{Folder::Own, Plant::None}};
    for (const Folder folder : {Folder::Sticky, Folder::Open, Folder::Group})
        for (const Plant plant : {Plant::None, Plant::LinkToVictim, Plant::LinkToHis,
                                  Plant::HardLink, Plant::Fifo, Plant::Folder})
            columns.append({folder, plant});
    for (const Column &column : columns) {
        SCOPED_TRACE(std::string(folderName(column.folder)) + ", " + plantName(column.plant));
        const QString shared = makeShared(column.folder);
        const gid_t group = column.folder == Folder::Group ? kUnprivilegedUser : kOther;
        QByteArray commands;
        for (const Writer &w : kWriters) {
            const QString target = shared + u'/' + QString::fromUtf8(w.target);
            // A rewrite changes what is there: the victim's own file where nothing is planted.
            if (column.plant == Plant::None && w.rewrites) {
                writeFile(target, w.rewrites);
                chownTo(target, kUnprivilegedUser, kUnprivilegedUser);
            }
            plant(target, w, column.plant, group);
            QFile::remove(resultFile(QString::fromUtf8(w.target)));
            commands += command(w, target, QString::fromUtf8(w.target));
        }
        if (HasFatalFailure())
            return;
        const QStringList sharedBefore = entriesOf(shared);
        const QList<QByteArray> lines = runAsVictim(commands);
        const bool sticky = column.folder == Folder::Sticky;
        for (const Writer &w : kWriters) {
            SCOPED_TRACE(w.command);
            const QString target = shared + u'/' + QString::fromUtf8(w.target);
            const QByteArray line = lineNaming(lines, '/' + QByteArray(w.target));
            ASSERT_FALSE(line.isEmpty()) << lines.join('\n').constData();
            const QByteArray answer = result(QString::fromUtf8(w.target));
            const bool ok = answeredOk(line, answer);
            // A copy into a folder at its name puts the file in it, as a copy into a folder does.
            const bool copiesInto = column.plant == Plant::Folder && !w.followsLinks;
            if (column.plant == Plant::None) {
                EXPECT_TRUE(ok) << line.constData() << " " << answer.constData();
                EXPECT_TRUE(readFile(target).contains(w.marker)) << readFile(target).constData();
            } else if (sticky) {
                // Refused before anything is written, and named.
                EXPECT_TRUE(line.startsWith("CMD;00114;")) << line.constData();
                EXPECT_TRUE(line.contains(bytesOf(target))) << line.constData();
                // His folder is named as his, also by a rewrite of the files a name selects.
                if (column.plant == Plant::Folder) {
                    EXPECT_TRUE(line.contains("another user's folder in a sticky folder"))
                        << line.constData();
                }
            } else if (ok && !copiesInto) {
                EXPECT_TRUE(readFile(target).contains(w.marker)) << readFile(target).constData();
                // A copy replaces a link as a name, never writing the file it leads to.
                if (!w.followsLinks) {
                    EXPECT_FALSE(QFileInfo(target).isSymLink());
                }
            }
            // A pipe nobody reads is said as such, never as a missing device, by the writers that
            // open the name itself.
            if (column.plant == Plant::Fifo) {
                EXPECT_FALSE(line.contains("No such device")) << line.constData();
                const bool opensName = !w.rewrites && w.followsLinks &&
                                       !QByteArray(w.command).startsWith("MERGEFILES");
                if (!sticky && opensName) {
                    EXPECT_TRUE(line.contains("a pipe with no reader " + bytesOf(target)))
                        << line.constData();
                }
            }
            // What meets his entry in a sticky folder, or replaces a link as a name, leaves the
            // files the links lead to as they were.
            if (sticky || !w.followsLinks) {
                EXPECT_EQ(readFile(secretOf(w)), secretText(w));
                EXPECT_EQ(readFile(hisOf(w)), hisText(w));
            }
            if (column.plant == Plant::Folder && !copiesInto) {
                EXPECT_EQ(entriesOf(target), QStringList());
            }
        }
        if (sticky && column.plant != Plant::None) {
            EXPECT_EQ(entriesOf(shared), sharedBefore);
        }
        // Nothing lands in his folder or beside the victim's private files, and no temporary
        // file of the program's is left.
        EXPECT_EQ(entriesOf(priv), allTargets());
        EXPECT_EQ(entriesOf(his), allTargets());
        for (const QString &name : entriesOf(shared))
            EXPECT_FALSE(name.startsWith(u".tessmar-"_s)) << qPrintable(name);
    }
}

// The writer whose command begins with Name.
const Writer &writerOf(const char *Name)
{
    for (const Writer &w : kWriters)
        if (QByteArray(w.command).startsWith(Name))
            return w;
    return kWriters[0];
}

// The words of a line whose new file another process took at its temporary name.
constexpr const char *kTakenWords =
    "the new file was moved or replaced at its temporary name by another process; nothing was "
    "written";

// The second user watches a folder both may write (0777) for the program's temporary files of a
// copy, merge or rewrite, renames each away as soon as it is made and puts a link to the victim's
// private file at its name. A command whose temporary file was taken answers failure with its
// code and the words for it, one whose was not holds what it wrote at its target, and the
// private file never changes.
TEST_F(TessmarHostileWrites, ATemporaryFileTakenAwayFailsTheWrite)
{
    // A writer, the kind its temporary file's name holds, and the code and words of its line
    // when the file was taken (COPYFILE answers False alone).
    struct Case
    {
        const Writer &writer;
        QByteArray kind;
        QByteArray code;
        QByteArray words;
    };
    const Case cases[] = {
        {writerOf("COPYFILE"), "-cpy.", "00000", {}},
        {writerOf("MERGEFILES(%M,%T)"), "-mrg.", "00114", {}},
        {writerOf("MERGEFILES(%M,%T,1)"), "-mrg.", "00114", {}},
        {writerOf("FIL_CSVSETCOL"), "-sav.", "00114", kTakenWords},
        {writerOf("FIL_SETXMLCRC"), "-xml.", "00601", {}},
    };
    constexpr int kEach = 4;
    constexpr int kFolders = kEach * int(std::size(cases));
    const QString shared = makeShared(Folder::Open);
    // One folder per command, so that a taken temporary file tells which command it was.
    QList<QByteArray> folders;
    QByteArray commands;
    for (int n = 0; n < kFolders; ++n) {
        const QString folder = shared + u"/c%1"_s.arg(n);
        ASSERT_TRUE(QDir().mkpath(folder));
        chmodTo(folder, 0777);
        folders.append(bytesOf(folder));
        const Writer &w = cases[n % std::size(cases)].writer;
        const QString target = folder + u'/' + QString::fromUtf8(w.target);
        if (w.rewrites) {
            writeFile(target, w.rewrites);
            chownTo(target, kUnprivilegedUser, kUnprivilegedUser);
        }
        commands += command(w, target, QString::number(n));
    }
    struct Shared
    {
        std::atomic<int> ready;
        std::atomic<int> stop;
        std::atomic<int> taken[kFolders];
    };
    void *memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared *flags = new (memory) Shared{};
    const QByteArray link = bytesOf(secretOf(kWriters[0]));
    const pid_t watcher = startInChild(
        [&] {
            const auto take = [&](int Folder, const QByteArray &Name) {
                if (!Name.startsWith(".tessmar-") ||
                    !Name.contains(cases[Folder % std::size(cases)].kind))
                    return true;
                const QByteArray entry = folders[Folder] + '/' + Name;
                // Not the links it puts there itself.
                struct stat st;
                if (::lstat(entry.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    return true;
                if (::rename(entry.constData(), (entry + ".away").constData()) == 0 &&
                    ::symlink(link.constData(), entry.constData()) == 0)
                    flags->taken[Folder] = 1;
                return true;
            };
            return watchNewEntries(folders, take, flags->ready, flags->stop);
        },
        {.unprivileged = true, .uid = kOther});
    ASSERT_GT(watcher, 0);
    for (int spin = 0; spin < 5000 && !flags->ready; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QList<QByteArray> lines = runAsVictim(commands);
    flags->stop = 1;
    EXPECT_EQ(waitForChild(watcher), 0);
    int taken[std::size(cases)] = {};
    for (int n = 0; n < kFolders; ++n) {
        const Case &c = cases[n % std::size(cases)];
        SCOPED_TRACE(std::string(c.writer.command) + " " + std::to_string(n));
        const QString target =
            QFile::decodeName(folders[n]) + u'/' + QString::fromUtf8(c.writer.target);
        const QByteArray line = lineNaming(lines, bytesOf(target));
        ASSERT_FALSE(line.isEmpty()) << lines.join('\n').constData();
        const bool ok = answeredOk(line, result(QString::number(n)));
        if (flags->taken[n]) {
            ++taken[n % std::size(cases)];
            EXPECT_FALSE(ok) << line.constData();
            EXPECT_TRUE(line.startsWith("CMD;" + c.code + ';')) << line.constData();
            EXPECT_TRUE(line.contains(c.words)) << line.constData();
            EXPECT_FALSE(line.contains("temporarily unavailable")) << line.constData();
        } else {
            EXPECT_TRUE(ok) << line.constData();
            EXPECT_TRUE(readFile(target).contains(c.writer.marker)) << readFile(target).constData();
        }
    }
    ::munmap(memory, sizeof(Shared));
    for (const int count : taken)
        EXPECT_GT(count, 0);
    EXPECT_EQ(readFile(secretOf(kWriters[0])), secretText(kWriters[0]));
    EXPECT_EQ(entriesOf(priv), allTargets());
}

// The file of a FILE reply, which the server removes as it sends it, is received beside its name
// in a folder the second user may write; as soon as its temporary file appears he puts a link, a
// pipe or a folder at the name, where he can after moving aside what stands there. In a sticky
// folder the name is the victim's before anything is asked and the file lands there; where he took
// it, the line names where the received file is kept; the server keeps its file whenever the
// victim has none.
TEST_F(TessmarHostileWrites, ADownloadRacedAtItsNameEndsAsACopyOnOneSide)
{
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const QString serverFile = files + u"/SRVTSMDIR/result.csv"_s;
    SimServer sim(fileReplyScenario(), {u"--files"_s, files});
    ASSERT_TRUE(sim.isRunning());
    QByteArray exported;
    for (int row = 0; row < 40000; ++row)
        exported += QByteArray::number(row) + ";row\r\n";
    struct Shared
    {
        std::atomic<int> ready;
        std::atomic<int> stop;
        std::atomic<int> planted;
    };
    void *memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    int plantedOpen = 0;
    for (const Folder kind : {Folder::Sticky, Folder::Open}) {
        for (const Plant what : {Plant::LinkToVictim, Plant::Fifo, Plant::Folder}) {
            SCOPED_TRACE(std::string(folderName(kind)) + ", " + plantName(what));
            const QString shared = makeShared(kind);
            const QString target = shared + u"/result.csv"_s;
            writeFile(serverFile, exported);
            Shared *flags = new (memory) Shared{};
            const QByteArray folder = bytesOf(shared);
            const QByteArray name = bytesOf(target);
            const QByteArray link = bytesOf(secretOf(kWriters[0]));
            const pid_t watcher = startInChild(
                [&] {
                    const auto take = [&](int, const QByteArray &Entry) {
                        if (!Entry.startsWith(".tessmar-") || !Entry.contains("-rcv."))
                            return true;
                        struct stat st;
                        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                            st.st_size == 0)
                            (void)::unlink(name.constData());
                        const int made = what == Plant::Fifo ? ::mkfifo(name.constData(), 0666)
                                         : what == Plant::Folder
                                             ? ::mkdir(name.constData(), 0777)
                                             : ::symlink(link.constData(), name.constData());
                        flags->planted = made == 0;
                        return false;
                    };
                    return watchNewEntries({folder}, take, flags->ready, flags->stop);
                },
                {.unprivileged = true, .uid = kOther});
            ASSERT_GT(watcher, 0);
            for (int spin = 0; spin < 5000 && !flags->ready; ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const QList<QByteArray> lines =
                runAsVictim("IP=" + sim.address().toUtf8() +
                            "\r\nLOGINPASS=robot-pass\r\nFILE=" + name + "\r\nEXPORT\r\n");
            flags->stop = 1;
            EXPECT_EQ(waitForChild(watcher), 0);
            const QByteArray line = lineNaming(lines, ";EXPORT");
            // Never opened when it is his pipe.
            const QFileInfo at(target);
            const bool atName = at.isFile() && !at.isSymLink() && readFile(target) == exported;
            QString kept;
            for (const QString &entry : entriesOf(shared)) {
                EXPECT_FALSE(entry.startsWith(u".tessmar-"_s)) << qPrintable(entry);
                if (entry.startsWith(u"result.csv.received"_s))
                    kept = shared + u'/' + entry;
            }
            if (kind == Folder::Sticky) {
                EXPECT_FALSE(flags->planted);
                EXPECT_TRUE(line.startsWith("CMD;00000;")) << line.constData();
                EXPECT_TRUE(atName);
            } else if (flags->planted) {
                ++plantedOpen;
                EXPECT_TRUE(line.startsWith("CMD;18009;")) << line.constData();
                ASSERT_FALSE(kept.isEmpty()) << line.constData();
                EXPECT_TRUE(line.contains(bytesOf(kept))) << line.constData();
                EXPECT_EQ(readFile(kept), exported);
            }
            if (!atName && (kept.isEmpty() || readFile(kept) != exported)) {
                EXPECT_EQ(readFile(serverFile), exported);
            }
            EXPECT_EQ(readFile(secretOf(kWriters[0])), secretText(kWriters[0]));
        }
    }
    ::munmap(memory, sizeof(Shared));
    EXPECT_GT(plantedOpen, 0);
}

// Another process takes each temporary file of the program's in the program folder as soon as
// it is made: the rewrite of the command file that encodes its password, and the end file. The
// run says for each file taken that its new file was taken, on standard error and in the
// LOGINENCODE line (114), and ends with 74; the old command file stays.
TEST_F(TessmarHostileWrites, TakenTemporaryFilesOfTheRunAreSaid)
{
    const QString tsc = app + u"/Tessmar.tsc"_s;
    // The program folder's files are all taken: what the run did goes to the victim's home.
    const QString ran = home + u"/ran.txt"_s;
    const QByteArray commands =
        "LOGINENCODE=1\r\nLOGINPASS=secret\r\n@^" + bytesOf(ran) + "=ran\r\n";
    bool sawCmd = false;
    bool sawEnd = false;
    // The swap wins the race nearly always; a run it was too slow for is made again.
    for (int attempt = 0; attempt < 10 && !(sawCmd && sawEnd); ++attempt) {
        SCOPED_TRACE(attempt);
        TempFileSwap swap(app, secretOf(kWriters[0]));
        ASSERT_TRUE(swap.isWatching());
        ProcessResult run;
        const QList<QByteArray> lines = runAsVictim(commands, &run);
        swap.stop();
        EXPECT_EQ(readFile(ran), "ran");
        QFile::remove(ran);
        const QByteArray cmdSaid = "cannot write " + bytesOf(tsc) + ": " + kTakenWords;
        const QByteArray endSaid = "cannot write " + bytesOf(app) + "/Tessmar.end: " + kTakenWords;
        const QByteArray encode = lineNaming(lines, "LOGINENCODE");
        if (encode.startsWith("CMD;00114;")) {
            sawCmd = true;
            EXPECT_TRUE(encode.contains(QByteArray(kTakenWords) + ' ' + bytesOf(tsc)))
                << encode.constData();
            EXPECT_TRUE(run.err.contains(cmdSaid)) << run.err.constData();
            EXPECT_TRUE(readFile(tsc).contains("LOGINPASS=secret"));
        } else {
            EXPECT_FALSE(readFile(tsc).contains("LOGINPASS=secret"));
        }
        if (run.err.contains(endSaid)) {
            sawEnd = true;
            EXPECT_EQ(run.exitCode, 74);
        }
        EXPECT_EQ(run.exitCode == 0, !run.err.contains("cannot write")) << run.err.constData();
        EXPECT_FALSE(run.err.contains("temporarily unavailable")) << run.err.constData();
        EXPECT_EQ(readFile(secretOf(kWriters[0])), secretText(kWriters[0]));
    }
    EXPECT_TRUE(sawCmd);
    EXPECT_TRUE(sawEnd);
}

} // namespace
