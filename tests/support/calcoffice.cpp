#include "calcoffice.h"

#include "peerwait.h"
#include "python.h"

#include "platform/calchelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

// The office itself, not its start script, so that it ends with the test program.
QString sofficeProgram()
{
    return u"/usr/lib/libreoffice/program/soffice.bin"_s;
}

QStringList sofficeBaseArgs(const QString &profile)
{
    return {u"--headless"_s,
            u"--invisible"_s,
            u"--nologo"_s,
            u"--norestore"_s,
            u"--nodefault"_s,
            u"--nolockcheck"_s,
            u"-env:UserInstallation="_s + QUrl::fromLocalFile(profile).toString()};
}

// Exits with 0 once the office on the pipe answers, with 3 when the office (by its process id)
// has ended first.
const char kAnswersOnPipe[] = R"(
import os, select, sys, uno
from com.sun.star.connection import NoConnectException
pipe, pid = sys.argv[1], int(sys.argv[2])
ended = os.pidfd_open(pid)
ctx = uno.getComponentContext()
r = ctx.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', ctx)
while True:
    try:
        r.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        os._exit(0)
    except NoConnectException:
        if select.select([ended], [], [], 0.1)[0]:
            os._exit(3)
)";

// Ends the office on the pipe as the program's helper ends its own: through UNO.
const char kTerminateOnPipe[] = R"(
import sys, uno
ctx = uno.getComponentContext()
r = ctx.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', ctx)
remote = r.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % sys.argv[1])
desktop = remote.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', remote)
try:
    desktop.terminate()
except Exception:
    pass
)";

// Waits for the office's end, kills it when it does not come, and removes the pipes it left
// (LibreOffice makes them in /tmp whatever TMPDIR says; a killed office leaves them).
void endOffice(QProcess &Office, const QStringList &Pipes, int LimitMs)
{
    if (!Office.waitForFinished(LimitMs)) {
        Office.kill();
        Office.waitForFinished(-1);
    }
    removeOfficePipeFiles(Pipes);
}

// A cap for a stuck office only; a slow start is waited for. An office starting on a busy
// machine takes whole cores for minutes, so its cap is a multiple of the suite's limit.
constexpr int kOfficeStartLimitMs = 5 * kPeerStartLimitMs;

class SharedOffice
{
public:
    SharedOffice() : m_pipe(u"tessmartest%1"_s.arg(QCoreApplication::applicationPid()))
    {
        if (!QFileInfo(sofficeProgram()).isExecutable() || !m_profile.isValid())
            return;
        if (runPython(u"import uno"_s).exitCode != 0)
            return;
        // no lock files beside the documents, as the helper's own offices
        QDir().mkpath(m_profile.filePath(u"user"_s));
        QFile settings(m_profile.filePath(u"user/registrymodifications.xcu"_s));
        if (!settings.open(QIODevice::WriteOnly))
            return;
        settings.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse">
<value>false</value></prop></item>
</oor:items>
)");
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"SAL_ENABLE_FILE_LOCKING"_s, u"0"_s);
        m_office.setProcessEnvironment(env);
        m_office.setStandardOutputFile(QProcess::nullDevice());
        m_office.setStandardErrorFile(QProcess::nullDevice());
        m_office.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QStringList args =
            sofficeBaseArgs(m_profile.path())
            << u"--accept=pipe,name=%1;urp;StarOffice.ComponentContext"_s.arg(m_pipe);
        // on a new profile the office sets it up, ends with 81 and wants to be started again
        for (int run = 0; run < 3 && !m_ready; ++run) {
            m_office.start(sofficeProgram(), args);
            if (!m_office.waitForStarted(kPeerStartLimitMs))
                return;
            m_ready = answersOnPipe();
            if (!m_ready &&
                (!m_office.waitForFinished(kOfficeStartLimitMs) || m_office.exitCode() != 81))
                return;
        }
    }
    ~SharedOffice()
    {
        if (m_office.state() == QProcess::NotRunning)
            return;
        const QStringList pipes = officePipeFiles(m_office.processId());
        if (m_ready)
            (void)runPython(QString::fromLatin1(kTerminateOnPipe), {m_pipe});
        endOffice(m_office, pipes, m_ready ? kOfficeStartLimitMs : 0);
    }
    bool ready() const { return m_ready; }
    QString pipe() const { return m_pipe; }

private:
    // Waits until the office takes UNO connections or ends, however long a busy machine takes
    // to start it.
    bool answersOnPipe()
    {
        QProcess check;
        check.setProcessChannelMode(QProcess::ForwardedChannels);
        check.start(pythonProgram(), {u"-c"_s, QString::fromLatin1(kAnswersOnPipe), m_pipe,
                                      QString::number(m_office.processId())});
        if (!check.waitForFinished(kOfficeStartLimitMs))
            check.kill();
        check.waitForFinished();
        return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    }

    QString m_pipe;
    QTemporaryDir m_profile{QDir::tempPath() + u"/tessmar-office-XXXXXX"_s};
    QProcess m_office;
    bool m_ready = false;
};

SharedOffice &sharedOffice()
{
    static SharedOffice office;
    return office;
}

} // namespace

QString calcHelperScript()
{
    const QString source = qEnvironmentVariable("TESSMAR_SOURCE_DIR");
    if (!source.isEmpty())
        return source + u"/src/framework/formats/tessmar-calc.py"_s;
    return QCoreApplication::applicationDirPath() + u"/../tessmar-calc"_s;
}

QString calcOfficePipe()
{
    return sharedOffice().pipe();
}

bool useSharedCalcOffice()
{
    if (!sharedOffice().ready())
        return false;
    qputenv("TESSMAR_CALC", calcHelperScript().toLocal8Bit());
    qputenv("TESSMAR_CALC_PIPE", calcOfficePipe().toLocal8Bit());
    return true;
}

QString sofficeConvertToCsv(const QString &file, const QString &outDir)
{
    QTemporaryDir profile(QDir::tempPath() + u"/tessmar-office-XXXXXX"_s);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The office itself, so that one that does not end in time is the one killed.
    const QStringList args = sofficeBaseArgs(profile.path())
                             << u"--convert-to"_s << u"csv:Text - txt - csv (StarCalc):59,34,76"_s
                             << u"--outdir"_s << outDir << file;
    // On a new profile the office sets it up, ends with 81 and wants to be started again.
    for (int run = 0; run < 2; ++run) {
        p.start(sofficeProgram(), args);
        // An office of its own starts cold, in a new profile.
        if (p.waitForFinished(kOfficeStartLimitMs) && p.exitCode() == 81)
            continue;
        endOffice(p, officePipeFiles(p.processId()), 0);
        break;
    }
    const QString written = outDir + u"/"_s + QFileInfo(file).completeBaseName() + u".csv"_s;
    return QFileInfo::exists(written) ? written : QString();
}
