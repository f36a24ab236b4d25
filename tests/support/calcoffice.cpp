#include "calcoffice.h"

#include "python.h"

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
        m_office.start(sofficeProgram(), args);
        if (m_office.waitForFinished(30000) && m_office.exitCode() == 81)
            m_office.start(sofficeProgram(), args);
        if (!m_office.waitForStarted(10000))
            return;
        // answers once the office takes connections (a fresh profile takes a few seconds)
        const PythonResult ready = runPython(
            u"import sys, time, uno\n"
            "from com.sun.star.connection import NoConnectException\n"
            "ctx = uno.getComponentContext()\n"
            "r = ctx.ServiceManager.createInstanceWithContext("
            "'com.sun.star.bridge.UnoUrlResolver', ctx)\n"
            "for i in range(600):\n"
            "    try:\n"
            "        r.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % sys.argv[1])\n"
            "        sys.exit(0)\n"
            "    except NoConnectException:\n"
            "        time.sleep(0.1)\n"
            "sys.exit(1)\n"_s,
            {m_pipe});
        m_ready = ready.exitCode == 0;
    }
    ~SharedOffice()
    {
        if (m_office.state() == QProcess::NotRunning)
            return;
        m_office.terminate();
        if (!m_office.waitForFinished(10000)) {
            m_office.kill();
            m_office.waitForFinished(5000);
        }
    }
    bool ready() const { return m_ready; }
    QString pipe() const { return m_pipe; }

private:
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
    p.start(u"/usr/lib/libreoffice/program/soffice"_s,
            sofficeBaseArgs(profile.path())
                << u"--convert-to"_s << u"csv:Text - txt - csv (StarCalc):59,34,76"_s
                << u"--outdir"_s << outDir << file);
    p.waitForFinished(120000);
    const QString written = outDir + u"/"_s + QFileInfo(file).completeBaseName() + u".csv"_s;
    return QFileInfo::exists(written) ? written : QString();
}
