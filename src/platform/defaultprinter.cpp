/*
 * Asks one source after another for a queue name and returns the first that is not empty. The
 * environment and the option files are read directly; only the last source starts a process, and
 * the caller is blocked while it waits for the answer. Nothing is cached, so each call searches
 * again.
 */
#include "platform/defaultprinter.h"

#include "platform/paths.h"
#include "platform/processes.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// "Default name[/instance] [options]" of an lpoptions file.
QString lpoptionsDefault(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(u"Default ", Qt::CaseInsensitive))
            continue;
        // "Default office/duplex sides=two" gives "office/duplex", then "office". The first such
        // line ends the search in this file.
        const QString dest = line.sliced(8).trimmed().section(u' ', 0, 0);
        return dest.section(u'/', 0, 0);
    }
    return {};
}

QString lpstatDefault()
{
    const QString lpstat = QStandardPaths::findExecutable(u"lpstat"_s);
    if (lpstat.isEmpty())
        return {};
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test of the answer below relies on the untranslated English text.
    env.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(env);
    startWithStartSignals(process);
    process.start(lpstat, {u"-d"_s});
    if (!process.waitForFinished(3000)) {
        // After the kill, a short wait lets the process end before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const qsizetype colon = out.indexOf(u": "_s);
    if (!out.startsWith(u"system default destination", Qt::CaseInsensitive) || colon < 0)
        return {};
    return out.sliced(colon + 2).trimmed();
}

} // namespace

QString systemDefaultPrinterName()
{
    for (const char *var : {"PRINTER", "LPDEST"}) {
        // The value is taken as it stands apart from the trimming; an instance after "/" is not
        // cut off here.
        const QString value = qEnvironmentVariable(var).trimmed();
        if (!value.isEmpty())
            return value;
    }
    for (const QString &file : {homeFolder() + u".cups/lpoptions"_s, u"/etc/cups/lpoptions"_s}) {
        const QString dest = lpoptionsDefault(file);
        if (!dest.isEmpty())
            return dest;
    }
    return lpstatDefault();
}
