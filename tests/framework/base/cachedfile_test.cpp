#include "framework/base/cachedfile.h"
#include "framework/base/cachedfile_p.h"

#include "framework/base/appfolders.h"
#include "framework/base/appfolders_p.h"
#include "framework/base/fatalendfile.h"
#include "platform/fileops.h"
#include "platform/processes.h"

#include "support/eventwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Drives the size checks' tick count by hand.
class ManualTicks
{
public:
    ManualTicks()
    {
        detail::setCachedFileTickSource([this] { return m_now.load(); });
    }
    ~ManualTicks() { detail::setCachedFileTickSource({}); }
    void advance(uint32_t ms) { m_now += ms; }

private:
    std::atomic<uint32_t> m_now{1000000};
};

class CachedFileTest : public ::testing::Test
{
protected:
    // A file that could not be written is reported for the whole process.
    void TearDown() override { detail::forgetResultFileFailures(); }

    ScratchDir scratch;
    QString dir() const { return scratch.path() + u'/'; }
    QString logName() const { return dir() + u"Commands.log"_s; }
    QString bakDir() const { return dir() + u"CommandLogBak/"_s; }
};

TEST_F(CachedFileTest, WritesAtOnceWithoutCacheSize)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    EXPECT_TRUE(file.IsCacheEmpty());
    EXPECT_TRUE(file.WriteCached(u"one", false));
    EXPECT_EQ(readFile(logName(), {}), "one");
    EXPECT_TRUE(file.WriteLn(u"two"));
    EXPECT_TRUE(file.WriteLnCached(u"three", false));
    EXPECT_EQ(readFile(logName(), {}), "onetwo\r\nthree\r\n");
    EXPECT_TRUE(file.IsCacheEmpty());
    EXPECT_GT(file.LastWriteDT(), 0);
}

TEST_F(CachedFileTest, CacheFlushesOnlyWhenLongerThanItsSize)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.FileWriteCacheSize = 100;

    file.WriteCached(QString(100, u'a'), false); // exactly the size: stays
    EXPECT_FALSE(QFile::exists(logName()));
    EXPECT_FALSE(file.IsCacheEmpty());
    file.WriteCached(u"b", false); // 101 characters: one append of both
    EXPECT_EQ(readFile(logName(), {}), QByteArray(100, 'a') + "b");
    EXPECT_TRUE(file.IsCacheEmpty());

    file.WriteCached(QString(60, u'c'), false);
    EXPECT_EQ(readFile(logName(), {}).size(), 101);
    file.WriteCached(QString(60, u'd'), false);
    EXPECT_EQ(readFile(logName(), {}).size(), 221);

    file.WriteCached(u"forced", true);
    EXPECT_TRUE(readFile(logName(), {}).endsWith("forced"));

    file.CacheEnabled = false;
    file.WriteCached(u"x", false);
    EXPECT_TRUE(readFile(logName(), {}).endsWith("forcedx"));
}

TEST_F(CachedFileTest, DestroyAndRenameFlushTheCache)
{
    const QString other = dir() + u"other.log"_s;
    {
        TCachedFileWithBak file;
        file.FileWriteCacheSize = 1000;
        file.SetFileNameCached(logName());
        file.WriteCached(u"first", false);
        // Same name in other letter case: no flush.
        file.SetFileNameCached(logName().toUpper());
        EXPECT_FALSE(QFile::exists(logName()));
        EXPECT_EQ(file.FileNameCached(), logName());
        file.SetFileNameCached(other);
        EXPECT_EQ(readFile(logName(), {}), "first");
        file.WriteCached(u"second", false);
        EXPECT_FALSE(QFile::exists(other));
    }
    EXPECT_EQ(readFile(other, {}), "second");
}

TEST_F(CachedFileTest, TextIsWrittenAsWindows1250)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    const QString text = u"Příliš žluťoučký kůň úpěl ďábelské ódy"_s;
    file.WriteLn(text);
    const QByteArray decoded =
        pythonOutput(u"import sys;sys.stdout.buffer.write(open(sys.argv[1],'rb').read()"
                     u".decode('cp1250').encode('utf-8'))"_s,
                     {logName()});
    EXPECT_EQ(QString::fromUtf8(decoded), text + u"\r\n"_s);
    EXPECT_EQ(readFile(logName(), {}).size(), text.size() + 2);
}

TEST_F(CachedFileTest, CreatesMissingFolderOnFirstAppend)
{
    TCachedFileWithBak file;
    const QString name = dir() + u"a/b/c.log"_s;
    file.SetFileNameCached(name);
    EXPECT_TRUE(file.Write(u"x"));
    EXPECT_EQ(readFile(name, {}), "x");
}

// The folders of the file below its own folder base are reached without following a link, at
// each open and kept open alike: through a link nothing is written and the text waits; made as
// real folders they take it. A name outside the base is taken as it is named.
TEST_F(CachedFileTest, OwnFolderPartsAreNeverReachedThroughALink)
{
    const QString elsewhere = dir() + u"elsewhere/Log/"_s;
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString app = dir() + u"app/"_s;
    ASSERT_TRUE(QDir().mkpath(app));
    ASSERT_TRUE(QFile::link(dir() + u"elsewhere"_s, app + u"Data"_s));
    const QString name = app + u"Data/Log/run.log"_s;
    for (const bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen);
        TCachedFileWithBak file;
        file.SetOwnFolderBase(app);
        file.SetKeepOpen(keepOpen);
        file.SetFileNameCached(name);
        EXPECT_FALSE(file.WriteLn(u"one"));
        EXPECT_FALSE(file.IsCacheEmpty());
        file.SetFileNameCached({});
    }
    EXPECT_TRUE(filesIn(elsewhere).isEmpty());

    TCachedFileWithBak named;
    named.SetOwnFolderBase(app);
    named.SetFileNameCached(dir() + u"elsewhere/../app/Data/Log/named.log"_s);
    EXPECT_TRUE(named.WriteLn(u"named"));
    EXPECT_EQ(filesIn(elsewhere), QStringList{u"named.log"_s});

    ASSERT_TRUE(QFile::remove(app + u"Data"_s));
    TCachedFileWithBak file;
    file.SetOwnFolderBase(app);
    file.SetFileNameCached(name);
    EXPECT_TRUE(file.WriteLn(u"two"));
    EXPECT_EQ(readFile(name, {}), "two\r\n");
}

TEST_F(CachedFileTest, UnwritableFileKeepsTextAndAnswersFalse)
{
    // A folder of that name cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(logName()));
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    EXPECT_FALSE(file.WriteLn(u"lost?"));
    EXPECT_FALSE(file.IsCacheEmpty());
    EXPECT_FALSE(file.WriteLn(u"again"));

    ASSERT_TRUE(QDir(logName()).removeRecursively());
    EXPECT_TRUE(file.WriteLn(u"now"));
    EXPECT_EQ(readFile(logName(), {}), "lost?\r\nagain\r\nnow\r\n");
}

TEST_F(CachedFileTest, TextKeptForAnUnwritableFileIsBounded)
{
    ASSERT_TRUE(QDir().mkpath(logName()));
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakSize(50);
    for (int i = 0; i < 20; ++i)
        file.WriteLn(u"line %1"_s.arg(i, 2, 10, QChar(u'0')));
    ASSERT_TRUE(QDir(logName()).removeRecursively());
    file.WriteLn(u"end");
    // Only whole lines, the newest ones.
    EXPECT_EQ(readFile(logName(), {}),
              "line 15\r\nline 16\r\nline 17\r\nline 18\r\nline 19\r\nend\r\n");
}

// However long the file fails, the text that waits is the newest whole lines that fit the bound
// (a last line longer than the bound is cut from its start), forced or cached, as it was when
// each line cut the cache at once.
TEST_F(CachedFileTest, TextKeptOverALongFailureIsTheNewestThatFits)
{
    struct Case {
        const char *name;
        uint32_t bakSize;
        bool forced;
    };
    for (const Case c : {Case{"forced", 200, true}, Case{"cached", 200, false},
                         Case{"small bound", 30, true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir own;
        const QString name = own.path() + u"/x.log"_s;
        ASSERT_TRUE(QDir().mkpath(name));
        TCachedFileWithBak file;
        file.SetFileNameCached(name);
        file.SetBakSize(c.bakSize);
        file.FileWriteCacheSize = 64;
        // The cache as it was: cut at the newest line start that leaves at most the bound.
        QString model;
        const auto bound = [&] {
            if (model.size() <= qsizetype(c.bakSize))
                return;
            qsizetype cut = model.size() - c.bakSize;
            const qsizetype lineEnd = model.indexOf(u'\n', cut - 1);
            if (lineEnd >= 0 && lineEnd + 1 < model.size())
                cut = lineEnd + 1;
            model.remove(0, cut);
        };
        for (int i = 0; i < 400; ++i) {
            // Lines of every length up to past the bound.
            const QString line = u"%1:"_s.arg(i) + QString(i * 7 % (c.bakSize + 9), u'x');
            model += line + u"\r\n"_s;
            const bool flushed = file.WriteLnCached(line, c.forced);
            if (c.forced || model.size() > 64)
                bound();
            ASSERT_FALSE(flushed && c.forced);
        }
        ASSERT_TRUE(QDir(name).removeRecursively());
        file.WriteLnCached(u"end", true);
        EXPECT_EQ(readFile(name, {}), (model + u"end\r\n"_s).toLatin1());
    }
}

// A line forced out with nothing waiting goes to the file from where it is: one that cannot be
// written waits in the cache with its line end, in order, for the next write that can.
TEST_F(CachedFileTest, ForcedLineThatCannotBeWrittenWaitsWithItsLineEnd)
{
    ASSERT_TRUE(QDir().mkpath(logName()));
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(file.WriteLnCached(u"line %1"_s.arg(i), true));
    EXPECT_FALSE(file.IsCacheEmpty());
    ASSERT_TRUE(QDir(logName()).removeRecursively());
    EXPECT_TRUE(file.WriteLnCached(u"end", true));
    EXPECT_TRUE(file.IsCacheEmpty());
    EXPECT_EQ(readFile(logName(), {}), "line 0\r\nline 1\r\nline 2\r\nend\r\n");
}

TEST_F(CachedFileTest, SizeCheckRunsAtMostEveryTenSecondsAndMovesLargerFiles)
{
    ManualTicks ticks;
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    file.SetBakSize(10);

    file.Write(QString(10, u'a')); // the first check comes 10 s after creation
    ticks.advance(10001);
    file.Write(u""); // nothing to write: no append, no check
    EXPECT_TRUE(QFile::exists(logName()));
    file.Write(u"b"); // 11 bytes, checked now (exactly 10 would stay)
    EXPECT_FALSE(QFile::exists(logName()));
    ASSERT_EQ(filesIn(bakDir()).size(), 1);
    EXPECT_EQ(readFile(bakDir() + filesIn(bakDir()).first(), {}), QByteArray(10, 'a') + "b");

    file.Write(QString(20, u'c')); // a new file; next check not before 10 s
    ticks.advance(5000);
    file.Write(u"d");
    EXPECT_EQ(readFile(logName(), {}).size(), 21);
    ticks.advance(5001);
    file.Write(u"e");
    EXPECT_FALSE(QFile::exists(logName()));
    EXPECT_EQ(filesIn(bakDir()).size(), 2);
}

TEST_F(CachedFileTest, FileOfExactlyBakSizeStaysButBakNowIfSizeGotMovesIt)
{
    ManualTicks ticks;
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    file.SetBakSize(10);
    ticks.advance(20000);
    file.Write(QString(10, u'a'));
    EXPECT_TRUE(QFile::exists(logName()));
    EXPECT_TRUE(file.BakNowIfSizeGot());
    EXPECT_FALSE(QFile::exists(logName()));
    EXPECT_EQ(filesIn(bakDir()).size(), 1);

    file.Write(u"small");
    EXPECT_TRUE(file.BakNowIfSizeGot());
    EXPECT_TRUE(QFile::exists(logName()));
}

TEST_F(CachedFileTest, NoPeriodicBackupWithoutBakDirButBakNowUsesBackupDataFolder)
{
    ManualTicks ticks;
    SetUsrDatDir(dir() + u"usr/"_s);
    const ScopedRestore userFolders(detail::resetUserFolders);
    ASSERT_FALSE(BakDatDir().isEmpty());
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakSize(5);
    ticks.advance(20000);
    file.Write(u"0123456789");
    EXPECT_TRUE(QFile::exists(logName()));

    EXPECT_TRUE(file.BakNow(true)); // copy: the file stays
    EXPECT_TRUE(QFile::exists(logName()));
    const QStringList baks = filesIn(BakDatDir());
    ASSERT_EQ(baks.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(u"^Commands_\\d{8}_\\d{6}\\.log$"_s).match(baks.first()).hasMatch())
        << baks.first().toStdString();
    EXPECT_EQ(readFile(BakDatDir() + baks.first(), {}), "0123456789");
}

TEST_F(CachedFileTest, BackupsInTheSameSecondGetACounterInsteadOfOverwriting)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    file.SetBakExt(u"bak");
    for (const char *text : {"first", "second", "third"}) {
        file.Write(QString::fromLatin1(text));
        EXPECT_TRUE(file.BakNow(false));
    }
    QStringList contents;
    for (const QString &name : filesIn(bakDir())) {
        EXPECT_TRUE(name.endsWith(u".bak"_s)) << name.toStdString();
        contents << QString::fromLatin1(readFile(bakDir() + name, {}));
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{u"first"_s, u"second"_s, u"third"_s}));
}

TEST_F(CachedFileTest, BackupNamesOfAFileAreExactlyTheNamesItsBackupsGet)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    for (int i = 0; i < 2; ++i) { // the second in the same second gets a counter
        file.Write(u"text");
        EXPECT_TRUE(file.BakNow(false));
    }
    const QStringList made = filesIn(bakDir());
    ASSERT_EQ(made.size(), 2);
    // Names of other files that a pattern "Commands*" or "Commands_*.log" would take.
    const QStringList others{u"Commands-other_20240101_101010.log"_s, u"Commands_2024.log"_s,
                             u"Commands_20240101_101010.bak"_s, u"Commands_20240101_1010101.log"_s,
                             u"COMMANDS_20240101_101010.log"_s, u"Commands_20240101_101010_x.log"_s,
                             // A line end after a backup's name, or a digit of another script.
                             u"Commands_20240101_101010.log\n"_s,
                             u"Commands_20240101_101010_1.log\r\n"_s,
                             u"Commands_2024010\u0661_101010.log"_s, u"Commands.log"_s};
    for (const QString &name : others)
        writeFile(bakDir() + name, "other");
    QStringList found = BakFileNamesOf(logName(), {}, bakDir());
    found.sort();
    EXPECT_EQ(found, made);
    // The extension of the backups is the one asked for; no folder, no backups.
    writeFile(bakDir() + u"Commands_20240101_101010_12.bak"_s, "bak");
    EXPECT_EQ(
        BakFileNamesOf(logName(), u"bak", bakDir()),
        (QStringList{u"Commands_20240101_101010.bak"_s, u"Commands_20240101_101010_12.bak"_s}));
    EXPECT_TRUE(BakFileNamesOf(logName(), {}, {}).isEmpty());
}

TEST_F(CachedFileTest, BakNowWithoutFileNameIsTrue)
{
    TCachedFileWithBak file;
    EXPECT_TRUE(file.BakNow(false));
    EXPECT_TRUE(file.BakNowIfSizeGot());
}

TEST_F(CachedFileTest, DeleteFileAndClearCacheDropsBoth)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.Write(u"on disk");
    file.FileWriteCacheSize = 100;
    file.WriteCached(u"cached", false);
    file.DeleteFileAndClearCache();
    EXPECT_TRUE(file.IsCacheEmpty());
    EXPECT_FALSE(QFile::exists(logName()));
    file.DeleteFileAndClearCache(); // a missing file is no failure
}

TEST(CachedFileNames, BackupNameFromFolderNameStampAndExtension)
{
    struct Case
    {
        QString bakExt;
        QString expectedExt;
    } cases[] = {{u""_s, u".log"_s}, {u"bak"_s, u".bak"_s}, {u".bak"_s, u".bak"_s}};
    for (const Case &c : cases) {
        const QString name = GetBakFileName(u"/x/Commands.log", c.bakExt, u"/y/CommandLogBak/");
        const QRegularExpression pattern(u"^/y/CommandLogBak/Commands_(\\d{8})_(\\d{6})"_s +
                                         QRegularExpression::escape(c.expectedExt) + u'$');
        const auto match = pattern.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(match.captured(1), FormatDateTime(u"yyyymmdd", Now()));
    }
    // Without a trailing separator and with "\" separators.
    EXPECT_TRUE(GetBakFileName(u"C.log", {}, u"\\y\\bak").startsWith(u"/y/bak/C_"_s));
}

// Several writers and a thread that keeps backing the file up: every line must appear exactly
// once, whole, across the file and its backups.
TEST_F(CachedFileTest, ConcurrentWritersAndBackupsLoseNoLine)
{
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    file.SetBakSize(4000);
    file.FileWriteCacheSize = 300;

    constexpr int threads = 4;
    constexpr int linesPerThread = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::atomic<int> backedUpTo{0};
    // About one backup every 160 lines, moved or copied, while the writers run; writers wait
    // when the backer falls behind, so a busy machine cannot starve it.
    std::thread backer([&] {
        int next = 160;
        for (int n = 0; !done;) {
            if (written < next) {
                std::this_thread::yield();
                continue;
            }
            if (++n % 2)
                file.BakNow(false);
            else
                file.BakNowIfSizeGot();
            backedUpTo = next;
            next += 160;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&file, &written, &backedUpTo, t] {
            for (int i = 0; i < linesPerThread; ++i) {
                while (written > backedUpTo + 480)
                    std::this_thread::yield();
                file.WriteLnCached(u"thread %1 line %2 žluťoučký"_s.arg(t).arg(i), i % 7 == 0);
                ++written;
            }
        });
    }
    for (auto &writer : writers)
        writer.join();
    done = true;
    backer.join();
    file.WriteCached({}, true);

    QByteArray all = readFile(logName(), {});
    const QStringList baks = filesIn(bakDir());
    EXPECT_GT(baks.size(), 1);
    for (const QString &name : baks)
        all += readFile(bakDir() + name, {});
    QSet<QString> seen;
    const QRegularExpression whole(u"^thread (\\d) line (\\d+) žluťoučký$"_s);
    const QString text =
        QString::fromUtf8(pythonOutput(u"import sys;sys.stdout.buffer.write(sys.stdin.buffer.read()"
                                       u".decode('cp1250').encode('utf-8'))"_s,
                                       {}, all));
    ASSERT_TRUE(text.endsWith(u"\r\n"_s));
    const QStringList lines = text.chopped(2).split(u"\r\n"_s);
    for (const QString &line : lines) {
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(seen.contains(line)) << line.toStdString();
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), threads * linesPerThread);
}

} // namespace

TEST_F(CachedFileTest, KeptOpenFileFollowsItsNameBackupsAndDeletion)
{
    ManualTicks ticks;
    TCachedFileWithBak file;
    file.SetFileNameCached(logName());
    file.SetBakDir(bakDir());
    file.SetBakSize(10);
    file.SetKeepOpen(true);

    file.WriteLn(u"a");
    file.WriteLn(u"b");
    EXPECT_EQ(readFile(logName(), {}), "a\r\nb\r\n"); // each line reaches the file at once

    // Removed or replaced behind its back: the next write after the name check reopens.
    ASSERT_TRUE(QFile::remove(logName()));
    ticks.advance(101);
    file.WriteLn(u"c");
    EXPECT_EQ(readFile(logName(), {}), "c\r\n");
    writeFile(dir() + u"other"_s, "x\r\n");
    ASSERT_TRUE(QFile::remove(logName()));
    ASSERT_TRUE(QFile::rename(dir() + u"other"_s, logName()));
    ticks.advance(101);
    file.WriteLn(u"d");
    EXPECT_EQ(readFile(logName(), {}), "x\r\nd\r\n");

    // A program started meanwhile may have removed it: checked at the next write.
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess(u"/bin/rm"_s, {logName()}, {}, -1, child), 0);
    processEventsUntil([&] { return !QFile::exists(logName()); });
    ASSERT_FALSE(QFile::exists(logName()));
    if (child.handle >= 0)
        ::close(child.handle);
    file.WriteLn(u"d2");
    EXPECT_EQ(readFile(logName(), {}), "d2\r\n");

    // Its own deletion and backups close it at once.
    file.DeleteFileAndClearCache();
    file.WriteLn(u"e");
    EXPECT_EQ(readFile(logName(), {}), "e\r\n");
    file.BakNow(false);
    file.WriteLn(u"f");
    EXPECT_EQ(readFile(logName(), {}), "f\r\n");
    ticks.advance(10001);
    file.Write(QString(20, u'g')); // past BakSize at the size check: moved away
    EXPECT_FALSE(QFile::exists(logName()));
    file.WriteLn(u"h");
    EXPECT_EQ(readFile(logName(), {}), "h\r\n");
    EXPECT_EQ(filesIn(bakDir()).size(), 2);

    // A new name flushes to the old file and moves on.
    file.SetFileNameCached(dir() + u"second.log"_s);
    file.WriteLn(u"i");
    EXPECT_EQ(readFile(dir() + u"second.log"_s, {}), "i\r\n");
    EXPECT_EQ(readFile(logName(), {}), "h\r\n");
}
