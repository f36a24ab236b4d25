/*
 * Carries out service requests as blocking D-Bus calls to systemd. They all pass through call,
 * which takes the connection from bus and turns an error's name into a result code with
 * codeOfError. Property reads first have LoadUnit name the unit's object and then fetch a whole
 * interface from it; start, stop and restart go through jobCall, which can wait for the queued
 * job. installUnit and uninstallUnit also change files in the unit folder, whose path is shared by
 * all threads under a mutex. A call may hold its thread for up to kCallTimeoutMs.
 */
#include "platform/systemdunits.h"

#include "platform/filereplace.h"
#include "platform/sysinfo.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QVariantMap>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace systemd {

namespace {

const QString kService = u"org.freedesktop.systemd1"_s;
const QString kManagerPath = u"/org/freedesktop/systemd1"_s;
const QString kManager = u"org.freedesktop.systemd1.Manager"_s;
const QString kUnit = u"org.freedesktop.systemd1.Unit"_s;
const QString kServiceIface = u"org.freedesktop.systemd1.Service"_s;
const QString kProps = u"org.freedesktop.DBus.Properties"_s;
constexpr int kCallTimeoutMs = 25000;

QMutex &unitDirLock()
{
    static QMutex lock;
    return lock;
}
// Touch the value only with unitDirLock held, as unitDir and setUnitDir do.
QString &unitDirValue()
{
    static QString dir = u"/etc/systemd/system"_s;
    return dir;
}

QDBusConnection bus()
{
    // A private connection, opened on first use from the address the environment names.
    static const QString name = u"tessmar_systemd"_s;
    // Looks the name up only; a name not yet registered gives an unconnected object.
    QDBusConnection conn(name);
    if (conn.isConnected())
        return conn;
    // A lost connection stays registered under its name, and connectToBus would hand it out again,
    // so the name is freed first.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

// Sorts error names into the few codes the service layer knows; a name not listed becomes
// cRequestFailed. NoReply is also what a call that timed out reports, so a slow manager counts as
// none.
int codeOfError(const QString &Name)
{
    if (Name == u"org.freedesktop.DBus.Error.AccessDenied" ||
        Name == u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
        Name == u"org.freedesktop.DBus.Error.AuthFailed")
        return cAccessDenied;
    if (Name == u"org.freedesktop.systemd1.NoSuchUnit" ||
        Name == u"org.freedesktop.systemd1.LoadFailed")
        return cUnitMissing;
    if (Name == u"org.freedesktop.systemd1.JobTypeNotApplicable" ||
        Name == u"org.freedesktop.systemd1.OnlyByDependency" ||
        Name == u"org.freedesktop.systemd1.UnitMasked" ||
        Name == u"org.freedesktop.systemd1.NotSupported")
        return cCannotAcceptControl;
    if (Name == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
        Name == u"org.freedesktop.DBus.Error.NoServer" ||
        Name == u"org.freedesktop.DBus.Error.Disconnected" ||
        Name == u"org.freedesktop.DBus.Error.NoReply")
        return cNoManager;
    return cRequestFailed;
}

Reply fail(int Code, const QString &Text)
{
    return {Code, Text};
}

// One call; Reply gets the answer's arguments.
Reply call(const QString &Path, const QString &Iface, const QString &Method,
           const QVariantList &Args, QVariantList *Answer = nullptr)
{
    QDBusConnection conn = bus();
    if (!conn.isConnected())
        return fail(cNoManager, u"D-Bus: "_s + conn.lastError().message());
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, Path, Iface, Method);
    msg.setArguments(Args);
    // With no leave to ask for a password, a call that needs one fails at once and ends as
    // cAccessDenied.
    msg.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage answer = conn.call(msg, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return fail(codeOfError(answer.errorName()),
                    answer.errorName() + u": "_s + answer.errorMessage());
    if (Answer)
        *Answer = answer.arguments();
    return {};
}

// LoadUnit also loads a unit that is not in memory, and it answers a path even for a name without
// a unit file. Success here does not prove that the unit exists; unitProps tests LoadState for
// that.
Reply unitPath(QStringView Service, QString &Path)
{
    QVariantList answer;
    const Reply rc = call(kManagerPath, kManager, u"LoadUnit"_s, {unitName(Service)}, &answer);
    if (!rc.ok())
        return rc;
    Path = answer.value(0).value<QDBusObjectPath>().path();
    return Path.isEmpty() ? fail(cRequestFailed, u"LoadUnit: no path"_s) : Reply{};
}

Reply getAll(const QString &Path, const QString &Iface, QVariantMap &Props)
{
    QVariantList answer;
    const Reply rc = call(Path, kProps, u"GetAll"_s, {Iface}, &answer);
    if (!rc.ok())
        return rc;
    // The a{sv} answer arrives still packed in a QDBusArgument and is unpacked into the map here.
    const QDBusArgument arg = answer.value(0).value<QDBusArgument>();
    arg >> Props;
    return {};
}

// The unit's properties of one interface; a unit that is not found counts as missing.
Reply unitProps(QStringView Service, const QString &Iface, QVariantMap &Props)
{
    QString path;
    Reply rc = unitPath(Service, path);
    if (!rc.ok())
        return rc;
    QVariantMap unit;
    rc = getAll(path, kUnit, unit);
    if (!rc.ok())
        return rc;
    if (unit.value(u"LoadState"_s).toString() == u"not-found")
        return fail(cUnitMissing, u"Unit "_s + unitName(Service) + u" not found."_s);
    // The Unit interface was already fetched for the LoadState test, so only another interface
    // costs a further call.
    if (Iface == kUnit) {
        Props = unit;
        return {};
    }
    return getAll(path, Iface, Props);
}

// Waits until the job object is gone (the job has ended), at most Ms.
void awaitJob(const QString &Job, int Ms)
{
    QElapsedTimer timer;
    timer.start();
    // systemd drops a job's object when the job ends, so the first failed read is the sign to
    // stop. The limit is looked at between calls only.
    while (timer.elapsed() < Ms) {
        QVariantList answer;
        if (!call(Job, kProps, u"Get"_s, {u"org.freedesktop.systemd1.Job"_s, u"State"_s}, &answer)
                 .ok())
            return;
        QThread::msleep(50);
    }
}

// An ok reply means that the manager queued the job, not that the job succeeded; awaitJob does not
// report its outcome. Ask unitInfo for the state reached. With JobWaitMs 0 or less it returns as
// soon as the job is queued.
Reply jobCall(const QString &Method, QStringView Service, int JobWaitMs)
{
    QVariantList answer;
    const Reply rc =
        call(kManagerPath, kManager, Method, {unitName(Service), u"replace"_s}, &answer);
    if (!rc.ok())
        return rc;
    if (JobWaitMs > 0)
        awaitJob(answer.value(0).value<QDBusObjectPath>().path(), JobWaitMs);
    return {};
}

// A systemd command-line word: quoted, with "\", quote and "%" escaped.
QString execWord(const QString &Word)
{
    QString text = Word;
    // Backslashes go first, or those added for the quotes would be doubled again. The word a"b\c
    // 5% becomes "a\"b\\c 5%%".
    text.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'%', u"%%"_s);
    return u'"' + text + u'"';
}

QString unitFileText(QStringView Service, const QString &Description, const QStringList &Requires,
                     const QStringList &ExecStart)
{
    QStringList deps;
    for (const QString &d : Requires)
        deps << unitName(d);
    QStringList exec;
    for (const QString &w : ExecStart)
        exec << execWord(w);
    // A line break in the description would begin a new line of the unit file, so it becomes a
    // space; the copy is needed because replace changes the string in place.
    QString text = u"[Unit]\nDescription="_s + QString(Description).replace(u'\n', u' ') + u'\n';
    // Requires alone sets no order; After makes the unit start once those it needs have started.
    if (!deps.isEmpty())
        text += u"Requires="_s + deps.join(u' ') + u"\nAfter="_s + deps.join(u' ') + u'\n';
    text += u"\n[Service]\nExecStart="_s + exec.join(u' ') +
            u"\n\n[Install]\n"
            u"WantedBy=multi-user.target\n"_s;
    (void)Service;
    return text;
}

} // namespace

// A name with a dot anywhere is taken to carry its type: "backup.timer" stays as it is, while "
// ssh " becomes "ssh.service".
QString unitName(QStringView Service)
{
    const QString name = Service.trimmed().toString();
    return name.contains(u'.') ? name : name + u".service"_s;
}

QString unitDir()
{
    const QMutexLocker guard(&unitDirLock());
    return unitDirValue();
}

void setUnitDir(const QString &Dir)
{
    const QMutexLocker guard(&unitDirLock());
    unitDirValue() = Dir;
}

Reply unitInfo(QStringView Service, UnitInfo &Info)
{
    // Cleared first, so a failed call leaves no states of an earlier one behind.
    Info = {};
    QVariantMap props;
    const Reply rc = unitProps(Service, kUnit, props);
    if (!rc.ok())
        return rc;
    Info.activeState = props.value(u"ActiveState"_s).toString();
    Info.subState = props.value(u"SubState"_s).toString();
    Info.freezerState = props.value(u"FreezerState"_s).toString();
    return {};
}

Reply unitExecPath(QStringView Service, QString &Path)
{
    Path.clear();
    QVariantMap props;
    const Reply rc = unitProps(Service, kServiceIface, props);
    if (!rc.ok())
        return rc;
    // a(sasbttttuii): the first command's path.
    const QDBusArgument arg = props.value(u"ExecStart"_s).value<QDBusArgument>();
    // A missing or differently typed property gives ok with an empty Path, so callers must test
    // the path too.
    if (arg.currentType() != QDBusArgument::ArrayType)
        return {};
    arg.beginArray();
    if (!arg.atEnd()) {
        arg.beginStructure();
        arg >> Path;
        // The first command's other fields, and below them any further commands, are read and
        // dropped.
        while (!arg.atEnd())
            (void)arg.asVariant();
        arg.endStructure();
    }
    while (!arg.atEnd())
        (void)arg.asVariant();
    arg.endArray();
    return {};
}

Reply unitUser(QStringView Service, QString &User)
{
    QVariantMap props;
    const Reply rc = unitProps(Service, kServiceIface, props);
    // After a failure props is empty and User becomes "", the same as for a unit that names no
    // account; only the reply tells the two apart.
    User = props.value(u"User"_s).toString();
    return rc;
}

Reply unitMainPid(QStringView Service, uint32_t &Pid)
{
    QVariantMap props;
    const Reply rc = unitProps(Service, kServiceIface, props);
    // 0 after a failure, and also for a service that has no main process running.
    Pid = props.value(u"MainPID"_s).toUInt();
    return rc;
}

Reply startUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"StartUnit"_s, Service, JobWaitMs);
}

Reply stopUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"StopUnit"_s, Service, JobWaitMs);
}

Reply restartUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"RestartUnit"_s, Service, JobWaitMs);
}

Reply killUnit(QStringView Service)
{
    // The method takes a signed 32-bit signal number, hence the explicit type. No job is made, so
    // there is nothing to wait for.
    return call(kManagerPath, kManager, u"KillUnit"_s, {unitName(Service), u"all"_s, int32_t(9)});
}

Reply freezeUnit(QStringView Service)
{
    return call(kManagerPath, kManager, u"FreezeUnit"_s, {unitName(Service)});
}

Reply thawUnit(QStringView Service)
{
    return call(kManagerPath, kManager, u"ThawUnit"_s, {unitName(Service)});
}

Reply installUnit(QStringView Service, const QString &Description, const QStringList &Requires,
                  const QStringList &ExecStart)
{
    const QString name = unitName(Service);
    // A "/" in the name would lead the file out of the unit folder, and a service needs a command
    // to run.
    if (name.contains(u'/') || ExecStart.isEmpty())
        return fail(cRequestFailed, u"bad unit "_s + name);
    const QString file = QDir(unitDir()).filePath(name);
    const QByteArray text = unitFileText(Service, Description, Requires, ExecStart).toUtf8();
    FileReplacement out(file, {.kind = "unit"});
    // Each step runs only if the one before succeeded, so commit never puts a partly written file
    // in place.
    if (!out.isValid() || !writeAll(out.handle(), text.constData(), text.size()) || !out.commit()) {
        // A replacement that could not be set up holds its own error; later steps leave theirs in
        // errno, which must be read before another call changes it.
        const int reason = out.isValid() ? errno : out.error();
        const int code = reason == EACCES || reason == EPERM ? cAccessDenied : cRequestFailed;
        return fail(code, file + u": "_s + systemErrorMessage(reason));
    }
    // The manager must read the new file before it can enable it, and a second reload makes it see
    // the links that enabling made. If one of these calls fails, the unit file stays.
    Reply rc = call(kManagerPath, kManager, u"Reload"_s, {});
    // The two flags ask for links that last beyond a reboot (runtime false) and replace
    // conflicting ones (force true).
    if (rc.ok())
        rc = call(kManagerPath, kManager, u"EnableUnitFiles"_s, {QStringList{file}, false, true});
    if (rc.ok())
        rc = call(kManagerPath, kManager, u"Reload"_s, {});
    return rc;
}

Reply uninstallUnit(QStringView Service)
{
    const QString name = unitName(Service);
    if (name.contains(u'/'))
        return fail(cRequestFailed, u"bad unit "_s + name);
    // Disabled before the file goes, so a refused request leaves the file where it is. A running
    // service is not stopped by this.
    const Reply rc =
        call(kManagerPath, kManager, u"DisableUnitFiles"_s, {QStringList{name}, false});
    if (!rc.ok())
        return rc;
    const QString file = QDir(unitDir()).filePath(name);
    // A file that is already gone is no failure, and the reload still follows.
    if (QFile::exists(file) && !QFile::remove(file))
        return fail(cAccessDenied, file + u": cannot remove"_s);
    return call(kManagerPath, kManager, u"Reload"_s, {});
}

} // namespace systemd
