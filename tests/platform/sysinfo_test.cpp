/*
 * Checks the system queries against independent sources or fixed expectations: Python for names
 * and error texts, a second thread for thread ids, the C maths library for loading shared objects.
 * Settings that would vary by machine, such as the XDG folders, are set by the test for its own
 * duration.
 */
#include "platform/sysinfo.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

TEST(SysInfo, AgreesWithPython)
{
    const QStringList expected = QString::fromUtf8(pythonOutput(uR"(
import os, socket, pwd
print(socket.gethostname())
print(pwd.getpwuid(os.geteuid()).pw_name)
for c in (1, 2, 5, 28): print(os.strerror(c))
)"_s))
                                     .split(u'\n', Qt::SkipEmptyParts);
    // One line each for host and user, then four error texts. The assertion stops the test before
    // a short list is indexed past its end.
    ASSERT_EQ(expected.size(), 6);
    EXPECT_EQ(systemHostName(), expected[0]);
    EXPECT_EQ(systemUserName(), expected[1]);
    EXPECT_EQ(systemErrorMessage(1), expected[2]);
    EXPECT_EQ(systemErrorMessage(2), expected[3]);
    EXPECT_EQ(systemErrorMessage(5), expected[4]);
    EXPECT_EQ(systemErrorMessage(28), expected[5]);
}

TEST(SysInfo, ProcessFacts)
{
    const int64_t before = monotonicMilliseconds();
    sleepMilliseconds(5);
    // A sleep may last longer than asked, so only the lower bound is checked: from 1000 the clock
    // must reach at least 1005.
    EXPECT_GE(monotonicMilliseconds(), before + 5);

    uint32_t other = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] { other = currentThreadId(); }));
    worker->start();
    // The wait ends only after the worker has finished, so its id can be read below without a
    // lock.
    worker->wait();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, currentThreadId());

    setLastSystemError(13);
    EXPECT_EQ(lastSystemError(), 13);
    // Puts the error back to 0 so that the 13 does not linger for code run later in this thread.
    setLastSystemError(0);
}

TEST(SysInfo, MachineNumberFollowsTheMachineId)
{
    const QByteArray id = machineIdText();
    if (id.isEmpty())
        GTEST_SKIP() << "no machine id on this system";
    EXPECT_EQ(id, id.trimmed());
    // Two calls must agree, since the number has to stay the same for one machine.
    EXPECT_EQ(machineSerialNumber(), machineSerialNumber());
    EXPECT_NE(machineSerialNumber(), 0u);
}

TEST(SysInfo, SharedObjects)
{
    QString error;
    EXPECT_EQ(loadSharedObject(u"/no/such/lib.so"_s, &error), nullptr);
    EXPECT_TRUE(error.contains(u"/no/such/lib.so"_s)) << error.toStdString();
    void *libm = loadSharedObject(u"libm.so.6"_s);
    ASSERT_NE(libm, nullptr);
    EXPECT_NE(sharedObjectSymbol(libm, "cos"), nullptr);
    EXPECT_EQ(sharedObjectSymbol(libm, "no_such_symbol"), nullptr);
    EXPECT_TRUE(sharedObjectFileName(libm).endsWith(u"libm.so.6"_s));
    unloadSharedObject(libm);
}

TEST(SysInfo, SpecialFoldersFollowXdg)
{
    ScratchDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + u"/cfg"_s).toLocal8Bit());
    ScopedEnv data("XDG_DATA_HOME", (dir.path() + u"/data"_s).toLocal8Bit());
    EXPECT_EQ(specialFolderPath(SpecialFolder::AppData), dir.path() + u"/cfg/"_s);
    EXPECT_EQ(specialFolderPath(SpecialFolder::LocalAppData), dir.path() + u"/data/"_s);
    // The common folder stays fixed although both XDG variables are set.
    EXPECT_EQ(specialFolderPath(SpecialFolder::CommonAppData), u"/var/lib/"_s);
    EXPECT_TRUE(specialFolderPath(SpecialFolder::Documents).endsWith(u'/'));
}

TEST(SysInfo, TerminalFacts)
{
    ScratchDir dir;
    FILE *file = std::fopen(dir.filePath(u"t"_s).toLocal8Bit().constData(), "w");
    ASSERT_NE(file, nullptr);
    // A regular file is no terminal, so its width is -1. The file must stay open until both
    // queries are done, as they work on its descriptor.
    EXPECT_FALSE(isTerminal(fileno(file)));
    EXPECT_EQ(terminalColumns(fileno(file)), -1);
    std::fclose(file);
}
