// Copies of this test program act as the program's copies: started with TESSMAR_GUARD_CHILD
// set, the binary does one job as a copy and ends instead of running the tests.
#include "framework/base/appfolders.h"
#include "framework/base/fileutils.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/instanceguard.h"
#include "framework/base/sharedmem.h"
#include "platform/sysinfo.h"

#include "support/peerwait.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

QString guardName()
{
    return qEnvironmentVariable("TESSMAR_GUARD_NAME");
}

void waitForStdinLine()
{
    std::string line;
    std::getline(std::cin, line);
}

// The jobs of a copy: "report" prints whether another copy ran at its start; "hold" keeps
// the guard until its input ends; "start" runs the framework start (which empties the work
// folder when alone), prints the work folder and, after one input line, the framework stop.
int runChild(const QByteArray &job)
{
    InitInstanceGuard(guardName());
    if (job == "report") {
        std::printf("%d\n", AnotherInstanceRunning() ? 1 : 0);
        return 0;
    }
    if (job == "hold") {
        std::printf("held\n");
        std::fflush(stdout);
        waitForStdinLine();
        CloseInstanceHandles();
        return 0;
    }
    if (job == "start") {
        StartFramework(false);
        std::printf("%s\n", qPrintable(TmpDatDir()));
        std::fflush(stdout);
        waitForStdinLine();
        StopFramework();
        return 0;
    }
    return 2;
}

// A copy of this program with a job, running until it is told to end or killed.
class Copy
{
public:
    explicit Copy(const QByteArray &job)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TESSMAR_GUARD_CHILD"_s, QString::fromLatin1(job));
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {});
        m_process.waitForStarted(kPeerStartLimitMs);
    }
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString firstLine()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(kPeerStartLimitMs)) {
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Lets a waiting copy go on and waits for its end.
    bool finish()
    {
        m_process.write("\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(kPeerStartLimitMs) && m_process.exitCode() == 0;
    }
    // Ends it as a crash would.
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

QString reportOfNewCopy()
{
    Copy copy("report");
    const QString line = copy.firstLine();
    copy.finish();
    return line;
}

// Each test gets its own lock folder and guard name, so copies of other runs never count.
class InstanceGuardTest : public ::testing::Test
{
protected:
    ScratchDir scratch;
    ScopedEnv locks{"TESSMAR_LOCK_DIR", scratch.path().toLocal8Bit()};
    ScopedEnv name{"TESSMAR_GUARD_NAME",
                   QStringLiteral("guardtest%1").arg(QCoreApplication::applicationPid()).toUtf8()};
};

} // namespace

TEST_F(InstanceGuardTest, SecondCopySeesTheFirstUntilItEndsEvenByCrash)
{
    EXPECT_EQ(reportOfNewCopy(), u"0"_s);
    Copy first("hold");
    ASSERT_EQ(first.firstLine(), u"held"_s);
    EXPECT_EQ(reportOfNewCopy(), u"1"_s);
    first.crash();
    EXPECT_EQ(reportOfNewCopy(), u"0"_s);
}

TEST_F(InstanceGuardTest, SharedBlockHoldsTheFirstRunWhileACopyRuns)
{
    const QString block = u"Global\\SHAREDMEM_QZAPP_GLOBAL_"_s + guardName();
    {
        Copy first("hold");
        ASSERT_EQ(first.firstLine(), u"held"_s);
        // Other programs write into the copy's block by its name.
        EXPECT_TRUE(SetSharedMemValue(block, u"Stav"_s, u"OK"_s));
        int handle = -1;
        ASSERT_EQ(OpenSharedMem(block, handle, false), 2);
        QString text;
        ASSERT_TRUE(ReadSharedMemText(handle, text));
        CloseSharedMem(handle, block);
        const QStringList lines = text.split(u"\r\n"_s, Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << text.toStdString();
        EXPECT_EQ(lines[0], u"FirstRunUser="_s + systemUserName());
        EXPECT_TRUE(lines[1].startsWith(u"FirstRun="_s));
        EXPECT_EQ(lines[2].size(), u"FirstRunEx=yyyymmddhhnnsszzz"_s.size());
        EXPECT_EQ(lines[3], u"Stav=OK"_s);
        EXPECT_TRUE(first.finish());
    }
    // The block went with the last copy.
    EXPECT_FALSE(SetSharedMemValue(block, u"Stav"_s, u"OK"_s));
}

TEST_F(InstanceGuardTest, OnlyTheLastCopyRemovesTheSharedWorkFolder)
{
    // The copies share the work folder below the user's runtime folder.
    ScopedEnv run("XDG_RUNTIME_DIR", scratch.filePath(u"run"_s).toLocal8Bit());
    ScopedEnv app("TESSMAR_APPDIR", (scratch.filePath(u"app"_s) + u'/').toLocal8Bit());
    QDir().mkpath(scratch.filePath(u"run"_s));
    QFile::setPermissions(scratch.filePath(u"run"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(scratch.filePath(u"app"_s));

    Copy first("start");
    const QString workFolder = first.firstLine();
    ASSERT_TRUE(workFolder.contains(u"Temp_QZ/"_s)) << workFolder.toStdString();
    writeFile(workFolder + u"inuse.txt"_s, "first copy's file");

    // A second copy neither empties the folder at its start nor removes it at its stop.
    Copy second("start");
    EXPECT_EQ(second.firstLine(), workFolder);
    EXPECT_TRUE(second.finish());
    EXPECT_TRUE(QFile::exists(workFolder + u"inuse.txt"_s));

    EXPECT_TRUE(first.finish());
    EXPECT_FALSE(QDir(workFolder).exists());
    // With the folders the first copy made above it.
    EXPECT_EQ(QDir(scratch.filePath(u"run"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QByteArray job = qgetenv("TESSMAR_GUARD_CHILD"); !job.isEmpty())
        return runChild(job);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
