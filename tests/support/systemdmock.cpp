/*
 * Builds a fake service manager by sending Python method bodies to a python-dbusmock process over
 * D-Bus. start() brings up the bus, installs each entry of methods() with AddMethod and then runs
 * TessmarSetup, which creates the state the other bodies use. That state (units, chosen
 * behaviours, call log) lives in the mock process, and this side keeps only whether the start
 * worked and the last error. The public methods are thin calls of the Tessmar* helpers through
 * mockCall().
 */
#include "systemdmock.h"

#include "peerwait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kBusName = u"org.freedesktop.systemd1"_s;
const QString kMainPath = u"/org/freedesktop/systemd1"_s;
const QString kManager = u"org.freedesktop.systemd1.Manager"_s;
const QString kMock = u"org.freedesktop.DBus.Mock"_s;
// The name under which the connection is handed to m_bus.start() and looked up again in
// mockCall().
const QString kConn = u"tessmar_systemdmock"_s;

// Code shared by the methods below: checks the unit's behaviour for an action.
const QString kCheck = uR"(
n = str(args[0])
b = self.t_behave.get(n + ':' + ACTION, '')
if b == 'deny':
    raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')
if b == 'refuse':
    raise dbus.exceptions.DBusException('Job type not applicable', name='org.freedesktop.systemd1.JobTypeNotApplicable')
if n not in self.units:
    raise dbus.exceptions.DBusException('Unit %s not loaded.' % n, name='org.freedesktop.systemd1.NoSuchUnit')
u = objects[self.units[n]]
)"_s;

// Puts the quoted action into the shared prologue: check("start") looks up 'a.service:start' for
// the unit a.service. The code appended to it can use n (unit name), b (behaviour) and u (unit
// object). "deny" and "refuse" are raised before the unit is looked up, so they work for unknown
// units too; other values pass through for the method itself to handle.
QString check(const QString &action)
{
    return QString(kCheck).replace(u"ACTION"_s, u'\'' + action + u'\'');
}

struct MockMethod
{
    // In the order AddMethod takes them: interface, method name, D-Bus signatures of arguments and
    // result, and the Python body, which answers by setting ret.
    QString iface, name, in, out, code;
};

// EnableUnitFiles opens the files it is given, so it needs full paths: /x/a.service with
// "ExecStart=/bin/foo --bar" registers a.service with the program /bin/foo. DisableUnitFiles takes
// bare unit names and passes over unknown ones. t_add is stored on the object as a plain function,
// which Python does not bind, so it gets self through a default argument. It makes the object path
// from the name: a-b.service becomes .../unit/a_b_service.
QList<MockMethod> methods()
{
    const QString unitIface = u"'org.freedesktop.systemd1.Unit'"_s;
    const QString svcIface = u"'org.freedesktop.systemd1.Service'"_s;
    // The same job path answers each start, stop and restart, so it does not tell jobs apart.
    const QString job = u"\nret = dbus.ObjectPath('/org/freedesktop/systemd1/job/1')\n"_s;
    // state is a Python expression, not plain text: "st" names a variable of the body, while
    // "'active'" is a literal with its own quotes.
    const auto setState = [&](const QString &state) {
        return u"u.UpdateProperties("_s + unitIface + u", {'ActiveState': "_s + state + u"})\n"_s;
    };
    // Only StartUnit and StopUnit look at "hang", and only StartUnit at "fail". A start that hangs
    // ends as activating with MainPID 0, a normal one as active with MainPID 4242. StopUnit
    // changes ActiveState alone, while KillUnit also sets MainPID to 0 and returns no job.
    return {
        {kManager, u"LoadUnit"_s, u"s"_s, u"o"_s,
         check(u"load"_s) + u"ret = dbus.ObjectPath(self.units[n])\n"_s},
        {kManager, u"StartUnit"_s, u"ss"_s, u"o"_s,
         check(u"start"_s) + u"st = {'hang': 'activating', 'fail': 'failed'}.get(b, 'active')\n"_s +
             setState(u"st"_s) + u"u.UpdateProperties("_s + svcIface +
             u", {'MainPID': dbus.UInt32(4242 if st == 'active' else 0)})\n"_s + job},
        {kManager, u"StopUnit"_s, u"ss"_s, u"o"_s,
         check(u"stop"_s) + u"st = 'deactivating' if b == 'hang' else 'inactive'\n"_s +
             setState(u"st"_s) + job},
        {kManager, u"RestartUnit"_s, u"ss"_s, u"o"_s,
         check(u"restart"_s) + setState(u"'active'"_s) + job},
        {kManager, u"KillUnit"_s, u"ssi"_s, u""_s,
         check(u"kill"_s) + setState(u"'inactive'"_s) + u"u.UpdateProperties("_s + svcIface +
             u", {'MainPID': dbus.UInt32(0)})\n"_s},
        {kManager, u"FreezeUnit"_s, u"s"_s, u""_s,
         check(u"freeze"_s) + u"u.UpdateProperties("_s + unitIface +
             u", {'FreezerState': 'frozen'})\n"_s},
        {kManager, u"ThawUnit"_s, u"s"_s, u""_s,
         check(u"thaw"_s) + u"u.UpdateProperties("_s + unitIface +
             u", {'FreezerState': 'running'})\n"_s},
        {kManager, u"Reload"_s, u""_s, u""_s, u""_s},
        {kManager, u"EnableUnitFiles"_s, u"asbb"_s, u"ba(sss)"_s, uR"(
import os, shlex
for f in args[0]:
    n = os.path.basename(str(f))
    text = open(str(f)).read()
    line = [l for l in text.splitlines() if l.startswith('ExecStart=')][0][10:]
    self.t_add(n, shlex.split(line)[0], '')
ret = (True, dbus.Array([], signature='(sss)'))
)"_s},
        {kManager, u"DisableUnitFiles"_s, u"asb"_s, u"a(sss)"_s, uR"(
for f in args[0]:
    n = str(f)
    if n in self.units:
        self.RemoveObject(self.units.pop(n))
ret = dbus.Array([], signature='(sss)')
)"_s},
        {kMock, u"TessmarSetup"_s, u""_s, u""_s, uR"(
self.t_behave = {}
def t_add(n, exe, user, self=self):
    path = '/org/freedesktop/systemd1/unit/' + n.replace('.', '_').replace('-', '_')
    self.units[n] = path
    self.AddObject(path, 'org.freedesktop.systemd1.Unit', {'Id': n, 'Names': [n],
        'LoadState': 'loaded', 'ActiveState': 'inactive', 'SubState': 'dead',
        'FreezerState': 'running'}, [])
    objects[path].AddProperties('org.freedesktop.systemd1.Service', {
        'ExecStart': dbus.Array([dbus.Struct((exe, [exe], False, dbus.UInt64(0), dbus.UInt64(0),
            dbus.UInt64(0), dbus.UInt64(0), dbus.UInt32(0), dbus.Int32(0), dbus.Int32(0)),
            signature='sasbttttuii')], signature='(sasbttttuii)'),
        'User': user, 'MainPID': dbus.UInt32(0)})
self.t_add = t_add
)"_s},
        {kMock, u"TessmarAddUnit"_s, u"sss"_s, u""_s,
         u"self.t_add(str(args[0]), str(args[1]), str(args[2]))\n"_s},
        {kMock, u"TessmarSetState"_s, u"sss"_s, u""_s,
         u"objects[self.units[str(args[0])]].UpdateProperties('org.freedesktop.systemd1.Unit', {str(args[1]): str(args[2])})\n"_s},
        {kMock, u"TessmarBehave"_s, u"ss"_s, u""_s,
         u"self.t_behave[str(args[0])] = str(args[1])\n"_s},
        {kMock, u"TessmarState"_s, u"s"_s, u"s"_s,
         u"ret = str(objects[self.units[str(args[0])]].props['org.freedesktop.systemd1.Unit']['ActiveState'])\n"_s},
        {kMock, u"TessmarCalls"_s, u""_s, u"as"_s, uR"(
ret = [' '.join([str(c[1])] + [(','.join(str(x) for x in a) if isinstance(a, list) else str(a))
                               for a in c[2]])
       for c in self.call_log if not str(c[1]).startswith('Tessmar')]
)"_s},
    };
}

} // namespace

SystemdMock &SystemdMock::instance()
{
    // Built once: a failed start is not tried again, and isRunning() stays false with the reason
    // in error().
    static SystemdMock mock;
    return mock;
}

SystemdMock::SystemdMock() : m_dir(std::make_unique<QTemporaryDir>())
{
    m_running = start();
}

// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the full type
// to delete it. m_bus is destroyed before m_dir, so the folder outlasts the daemon.
SystemdMock::~SystemdMock() = default;

QString SystemdMock::unitDir() const
{
    return QDir(m_dir->path()).filePath(u"units"_s);
}

bool SystemdMock::start()
{
    QDir(m_dir->path()).mkpath(u"units"_s);
    if (!m_bus.start(m_dir->path(), u"systemd"_s, kBusName, kConn)) {
        m_error = m_bus.error();
        return false;
    }
    // The program must not have opened its system bus connection before this point, or it would
    // not see the new address.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toLocal8Bit());
    for (const MockMethod &m : methods()) {
        if (!mockCall(u"AddMethod"_s, {m.iface, m.name, m.in, m.out, m.code}))
            return false;
    }
    // Has to come after the loop, since TessmarSetup is itself one of the methods installed there.
    return mockCall(u"TessmarSetup"_s, {});
}

// Blocks until the mock answers or the limit passes. On failure *reply is left untouched and
// m_error names the method; a later success does not clear m_error, so read it only after a false
// result.
bool SystemdMock::mockCall(const QString &method, const QVariantList &args, QVariantList *reply)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(kBusName, kMainPath, kMock, method);
    msg.setArguments(args);
    const QDBusMessage answer = QDBusConnection(kConn).call(msg, QDBus::Block, kPeerStartLimitMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        m_error = method + u": "_s + answer.errorMessage();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

bool SystemdMock::addUnit(const QString &unit, const QString &execPath, const QString &user)
{
    return mockCall(u"TessmarAddUnit"_s, {unit, execPath, user});
}

bool SystemdMock::setActiveState(const QString &unit, const QString &state)
{
    // Writes the property directly, without the behaviour check, and leaves no entry in calls().
    // The unit must have been added, or the lookup in the mock raises an error and this returns
    // false.
    return mockCall(u"TessmarSetState"_s, {unit, u"ActiveState"_s, state});
}

bool SystemdMock::setFreezerState(const QString &unit, const QString &state)
{
    return mockCall(u"TessmarSetState"_s, {unit, u"FreezerState"_s, state});
}

bool SystemdMock::setBehaviour(const QString &unit, const QString &action, const QString &value)
{
    // The value stays in force for each later call of that action until it is set again; the unit
    // need not exist yet.
    return mockCall(u"TessmarBehave"_s, {unit + u':' + action, value});
}

QStringList SystemdMock::calls()
{
    QVariantList reply;
    // The mock leaves out the Tessmar* helpers, so a test sees the manager's calls without its own
    // set-up. List arguments are joined with commas. A failed query also gives an empty list.
    if (!mockCall(u"TessmarCalls"_s, {}, &reply))
        return {};
    return reply.value(0).toStringList();
}

// ClearCalls is built into python-dbusmock, so methods() does not install it. A failure shows only
// in error().
void SystemdMock::clearCalls()
{
    (void)mockCall(u"ClearCalls"_s, {});
}

QString SystemdMock::activeState(const QString &unit)
{
    QVariantList reply;
    // An unknown unit raises an error in the mock and so gives an empty string.
    return mockCall(u"TessmarState"_s, {unit}, &reply) ? reply.value(0).toString() : QString();
}
