/*
 * Controls systemd units by blocking D-Bus calls to the service manager and translates its answers
 * into numeric result codes. Each request goes through call(), which obtains the shared
 * connection, sends the message and, on failure, stores the error text for the calling thread.
 * Queries first resolve a unit name to an object path and then read its properties; start, stop
 * and restart queue a job and can wait for it to end. Installing and uninstalling also write or
 * delete the unit file, and have the manager reload so that it notices. The unit folder is shared
 * by all threads under a mutex.
 */
#include "framework/services/systemdunits.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QVariantMap>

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

// Kept per thread, so a failure elsewhere cannot replace the text before the caller reads it.
// Success does not clear it, so it is meaningful only after a result other than cOk.
thread_local QString tLastError;

QMutex &unitDirLock()
{
    static QMutex lock;
    return lock;
}
// Callers must hold unitDirLock while they use the returned reference.
QString &unitDirValue()
{
    static QString dir = u"/etc/systemd/system"_s;
    return dir;
}

QDBusConnection bus()
{
    // A private connection, opened on first use from the address the environment names.
    static const QString name = u"tessmar_systemd"_s;
    QDBusConnection conn(name);
    if (conn.isConnected())
        return conn;
    // The dead connection has to be dropped by name first, because connectToBus would hand back
    // the one already registered under that name.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
}

// Groups D-Bus error names by what the caller can do about them: missing rights, missing unit, an
// operation the unit does not accept, or no reachable manager. A name not listed becomes
// cRequestFailed.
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

int fail(int Code, const QString &Text)
{
    tLastError = Text;
    return Code;
}

// One call; Reply gets the answer's arguments.
int call(const QString &Path, const QString &Iface, const QString &Method, const QVariantList &Args,
         QVariantList *Reply = nullptr)
{
    QDBusConnection conn = bus();
    if (!conn.isConnected())
        return fail(cNoManager, u"D-Bus: "_s + conn.lastError().message());
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, Path, Iface, Method);
    msg.setArguments(Args);
    // With no prompt allowed, a call that would need a password is refused at once, and
    // codeOfError turns that into cAccessDenied.
    msg.setInteractiveAuthorizationAllowed(false);
    // When the time runs out, the answer is a NoReply error, so a manager that is too slow is
    // reported as cNoManager.
    const QDBusMessage answer = conn.call(msg, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return fail(codeOfError(answer.errorName()),
                    answer.errorName() + u": "_s + answer.errorMessage());
    if (Reply)
        *Reply = answer.arguments();
    return cOk;
}

// LoadUnit also finds units that are not in the manager's memory yet. It can return a path even
// when no unit file exists, which is why unitProps checks LoadState afterwards.
int unitPath(QStringView Service, QString &Path)
{
    QVariantList reply;
    const int rc = call(kManagerPath, kManager, u"LoadUnit"_s, {unitName(Service)}, &reply);
    if (rc != cOk)
        return rc;
    Path = reply.value(0).value<QDBusObjectPath>().path();
    return Path.isEmpty() ? fail(cRequestFailed, u"LoadUnit: no path"_s) : cOk;
}

int getAll(const QString &Path, const QString &Iface, QVariantMap &Props)
{
    QVariantList reply;
    const int rc = call(Path, kProps, u"GetAll"_s, {Iface}, &reply);
    if (rc != cOk)
        return rc;
    const QDBusArgument arg = reply.value(0).value<QDBusArgument>();
    arg >> Props;
    return cOk;
}

// The unit's properties of one interface; a unit that is not found counts as missing.
int unitProps(QStringView Service, const QString &Iface, QVariantMap &Props)
{
    QString path;
    int rc = unitPath(Service, path);
    if (rc != cOk)
        return rc;
    // The Unit interface is read even when another one is wanted, since LoadState is found only
    // there.
    QVariantMap unit;
    rc = getAll(path, kUnit, unit);
    if (rc != cOk)
        return rc;
    if (unit.value(u"LoadState"_s).toString() == u"not-found")
        return fail(cUnitMissing, u"Unit "_s + unitName(Service) + u" not found."_s);
    if (Iface == kUnit) {
        Props = unit;
        return cOk;
    }
    return getAll(path, Iface, Props);
}

int stateOf(const QVariantMap &Props)
{
    // The freezer state is examined first because a frozen unit still reports "active". If it is
    // absent or has another value, ActiveState decides: "reloading" gives 4, while "inactive" and
    // "failed" fall through to 1.
    const QString freezer = Props.value(u"FreezerState"_s).toString();
    if (freezer == u"frozen")
        return 7;
    if (freezer == u"freezing")
        return 6;
    if (freezer == u"thawing")
        return 5;
    const QString active = Props.value(u"ActiveState"_s).toString();
    if (active == u"active" || active == u"reloading")
        return 4;
    if (active == u"activating")
        return 2;
    if (active == u"deactivating")
        return 3;
    return 1;
}

// Waits until the job object is gone (the job has ended), at most Ms.
void awaitJob(const QString &Job, int Ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms) {
        QVariantList reply;
        // The poll is expected to fail once the job has gone. Restoring the text keeps that normal
        // ending from looking like an error in lastErrorText.
        const QString saved = tLastError;
        const int rc =
            call(Job, kProps, u"Get"_s, {u"org.freedesktop.systemd1.Job"_s, u"State"_s}, &reply);
        tLastError = saved;
        // Any error ends the wait, not just a vanished job. Neither that nor a timeout is passed
        // to the caller.
        if (rc != cOk)
            return;
        QThread::msleep(50);
    }
}

// cOk means that the manager accepted the job, not that the unit reached the desired state;
// unitInfo tells that. With JobWaitMs of 0 or less it returns as soon as the job is queued.
int jobCall(const QString &Method, QStringView Service, int JobWaitMs)
{
    QVariantList reply;
    const int rc = call(kManagerPath, kManager, Method, {unitName(Service), u"replace"_s}, &reply);
    if (rc != cOk)
        return rc;
    if (JobWaitMs > 0)
        awaitJob(reply.value(0).value<QDBusObjectPath>().path(), JobWaitMs);
    return cOk;
}

// A systemd command-line word: quoted, with "\", quote and "%" escaped.
QString execWord(const QString &Word)
{
    QString text = Word;
    // Backslashes come first so that those added for quotes are not doubled. The word 50%" becomes
    // "50%%\"" in the file, and systemd reads it back as 50%".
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
    // A line feed in the description would end the setting and let the rest be read as a line of
    // its own, so it becomes a space.
    QString text = u"[Unit]\nDescription="_s + QString(Description).replace(u'\n', u' ') + u'\n';
    // Requires alone does not set an order; After makes this unit start once its dependencies have
    // started.
    if (!deps.isEmpty())
        text += u"Requires="_s + deps.join(u' ') + u"\nAfter="_s + deps.join(u' ') + u'\n';
    text += u"\n[Service]\nExecStart="_s + exec.join(u' ') +
            u"\n\n[Install]\n"
            u"WantedBy=multi-user.target\n"_s;
    (void)Service;
    return text;
}

} // namespace

// "cron" becomes "cron.service", while "backup.timer" stays as it is because it contains a dot.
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

int unitInfo(QStringView Service, UnitInfo &Info)
{
    // Resetting first means that a failed query leaves state 0, which lies outside the 1 to 7 that
    // stateOf returns.
    Info = {};
    QVariantMap props;
    const int rc = unitProps(Service, kUnit, props);
    if (rc != cOk)
        return rc;
    Info.state = stateOf(props);
    Info.activeState = props.value(u"ActiveState"_s).toString();
    Info.subState = props.value(u"SubState"_s).toString();
    return cOk;
}

int unitExecPath(QStringView Service, QString &Path)
{
    Path.clear();
    QVariantMap props;
    const int rc = unitProps(Service, kServiceIface, props);
    if (rc != cOk)
        return rc;
    // a(sasbttttuii): the first command's path.
    const QDBusArgument arg = props.value(u"ExecStart"_s).value<QDBusArgument>();
    // A unit without this property gives cOk with an empty path, as does an empty command list, so
    // callers must check the path too.
    if (arg.currentType() != QDBusArgument::ArrayType)
        return cOk;
    // arg has to be const: on a non-const QDBusArgument, calls such as beginStructure pick the
    // overloads that write instead of read.
    arg.beginArray();
    if (!arg.atEnd()) {
        arg.beginStructure();
        arg >> Path;
        // Reads past the remaining fields of the command, which are not needed.
        while (!arg.atEnd())
            (void)arg.asVariant();
        arg.endStructure();
    }
    while (!arg.atEnd())
        (void)arg.asVariant();
    arg.endArray();
    return cOk;
}

// On failure User becomes empty, which is also the answer for a unit that names no account; only
// the result code tells them apart.
int unitUser(QStringView Service, QString &User)
{
    QVariantMap props;
    const int rc = unitProps(Service, kServiceIface, props);
    User = props.value(u"User"_s).toString();
    return rc;
}

// Pid is 0 both on failure and when the unit has no main process, so check the result code first.
int unitMainPid(QStringView Service, uint32_t &Pid)
{
    QVariantMap props;
    const int rc = unitProps(Service, kServiceIface, props);
    Pid = props.value(u"MainPID"_s).toUInt();
    return rc;
}

int startUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"StartUnit"_s, Service, JobWaitMs);
}

int stopUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"StopUnit"_s, Service, JobWaitMs);
}

int restartUnit(QStringView Service, int JobWaitMs)
{
    return jobCall(u"RestartUnit"_s, Service, JobWaitMs);
}

// "all" addresses every process of the unit, not only the main one. No job is involved, so there
// is no waiting.
int killUnit(QStringView Service)
{
    return call(kManagerPath, kManager, u"KillUnit"_s, {unitName(Service), u"all"_s, int32_t(9)});
}

int freezeUnit(QStringView Service)
{
    return call(kManagerPath, kManager, u"FreezeUnit"_s, {unitName(Service)});
}

int thawUnit(QStringView Service)
{
    return call(kManagerPath, kManager, u"ThawUnit"_s, {unitName(Service)});
}

int installUnit(QStringView Service, const QString &Description, const QStringList &Requires,
                const QStringList &ExecStart)
{
    const QString name = unitName(Service);
    // A slash would lead the file out of the unit folder, and a service needs a command to run.
    if (name.contains(u'/') || ExecStart.isEmpty())
        return fail(cRequestFailed, u"bad unit "_s + name);
    const QString file = QDir(unitDir()).filePath(name);
    QSaveFile out(file);
    // The text goes to a temporary file that replaces the old unit only in commit(), so a failed
    // write leaves an existing unit file intact.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(unitFileText(Service, Description, Requires, ExecStart).toUtf8()) < 0 ||
        !out.commit()) {
        const int code =
            out.error() == QFileDevice::PermissionsError ? cAccessDenied : cRequestFailed;
        return fail(code, file + u": "_s + out.errorString());
    }
    // The first reload makes the manager read the new file. Enabling then creates the links
    // permanently (false) and replaces conflicting ones (true), and the second reload makes it see
    // those links. If a step fails, the written file stays in place.
    int rc = call(kManagerPath, kManager, u"Reload"_s, {});
    if (rc == cOk)
        rc = call(kManagerPath, kManager, u"EnableUnitFiles"_s, {QStringList{file}, false, true});
    if (rc == cOk)
        rc = call(kManagerPath, kManager, u"Reload"_s, {});
    return rc;
}

int uninstallUnit(QStringView Service)
{
    const QString name = unitName(Service);
    if (name.contains(u'/'))
        return fail(cRequestFailed, u"bad unit "_s + name);
    // Disabling comes first, and if it fails the unit file is kept. A running unit is not stopped
    // here.
    int rc = call(kManagerPath, kManager, u"DisableUnitFiles"_s, {QStringList{name}, false});
    if (rc != cOk)
        return rc;
    const QString file = QDir(unitDir()).filePath(name);
    // A file that is already gone is no error, so the call can be repeated after a partial
    // removal.
    if (QFile::exists(file) && !QFile::remove(file))
        return fail(cAccessDenied, file + u": cannot remove"_s);
    return call(kManagerPath, kManager, u"Reload"_s, {});
}

QString lastErrorText()
{
    return tLastError;
}

} // namespace systemd
