/*
 * Runs a Python child that takes the locks and keeps them for as long as it lives. The
 * constructors hand it the file names and lock kinds and return once it has printed "held", has
 * ended or has stayed silent too long. letGo ends it through its standard input, and the kernel
 * drops the locks with its descriptors.
 */
#include "lockholder.h"

#include "support/peerwait.h"
#include "support/python.h"

#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Descriptors stay open in fds, each and turn, because closing one drops its lock. The "each"
// kinds compare device and inode at the name every 0.2 ms and lock a new file before closing the
// old one. new_turn locks byte 0 of the ".next" file before the rename, so the name never shows an
// unlocked file. "write-lock-0-moving" is tested before the "write-lock-" prefix, whose rest must
// be a number. Kinds without a loop just block in readline.
const QString holderScript = uR"(import fcntl, os, select, struct, sys, time
if sys.argv[1] == '--each':
    what, paths = sys.argv[2].split(','), sys.argv[3:]
else:
    what, paths = sys.argv[2].split(','), [sys.argv[1]]
fds = []
def byte_lock(fd, kind, byte):
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', kind, 0, byte, 1, 0))
def identity(st):
    return (st.st_dev, st.st_ino)
each, moving, turn = {}, None, None
def take_shared(fd, kind):
    if kind == 'read-lock-each':
        byte_lock(fd, fcntl.F_RDLCK, 0)
    else:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 0, 0)
def hold_each(path, kind):
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        take_shared(fd, kind)
    except OSError:
        os.close(fd)
        raise
    if path in each:
        os.close(each[path][2])
    each[path] = (identity(os.fstat(fd)), kind, fd)
def new_turn(path):
    global turn
    fd = os.open(path + '.next', os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
    os.fchmod(fd, 0o2654)
    byte_lock(fd, fcntl.F_WRLCK, 0)
    os.rename(path + '.next', path)
    if turn is not None:
        os.close(turn)
    turn = fd
def hold(path):
    global moving
    for w in what:
        if w == 'flock-folder':
            fds.append(os.open(os.path.dirname(path) or '.', os.O_RDONLY))
            fcntl.flock(fds[-1], fcntl.LOCK_EX)
        elif w == 'flock-file':
            fds.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            fcntl.flock(fds[-1], fcntl.LOCK_EX)
        elif w == 'read-lock':
            fds.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            fcntl.lockf(fds[-1], fcntl.LOCK_SH, 0, 0)
        elif w in ('read-lock-each', 'shared-each'):
            hold_each(path, w)
        elif w.startswith('made-lock-'):
            mask = os.umask(0)
            fds.append(os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, int(w[10:], 8)))
            os.umask(mask)
            byte_lock(fds[-1], fcntl.F_WRLCK, 0)
        elif w == 'write-lock-0-moving':
            moving = path
            new_turn(path)
        elif w.startswith('write-lock-'):
            fds.append(os.open(path, os.O_RDWR))
            fcntl.lockf(fds[-1], fcntl.LOCK_EX, 1, int(w[11:]))
if sys.argv[1] == '--each':
    for p in paths:
        try:
            hold(p)
            print('held-file', p, flush=True)
        except OSError:
            pass
else:
    hold(paths[0])
print('held', flush=True)
while (each or moving) and not select.select([sys.stdin], [], [], 0.0002 if each else 0.1)[0]:
    if moving:
        new_turn(moving)
    for p, (seen, kind, _) in list(each.items()):
        try:
            if identity(os.stat(p)) != seen:
                hold_each(p, kind)
        except OSError:
            pass
sys.stdin.readline()
)"_s;

} // namespace

// A lock that cannot be taken raises in the script, so "held" is not printed and holds() stays
// false.
LockHolder::LockHolder(const QString &FileName, const QStringList &What, uid_t Uid, gid_t Group)
{
    start({u"-c"_s, holderScript, FileName, What.join(u',')}, Uid, Group);
}

LockHolder::LockHolder(const QStringList &FileNames, const QStringList &What, uid_t Uid,
                       gid_t Group)
{
    // Here the script skips files it cannot lock and still prints "held", so holds() can be true
    // with heldFiles() empty.
    start(QStringList{u"-c"_s, holderScript, u"--each"_s, What.join(u',')} + FileNames, Uid, Group);
}

void LockHolder::start(QStringList args, uid_t Uid, gid_t Group)
{
    QString program = pythonProgram();
    // Only root can change user; otherwise Uid and Group are ignored and the holder runs as the
    // test's own user.
    if (Uid != uid_t(-1) && ::geteuid() == 0) {
        const QString id = QString::number(Uid);
        args.prepend(program);
        // Root's supplementary groups must not carry over. Uid 1000 with Group 50 gives
        // --reuid=1000 --regid=1000 --groups=50.
        const QString groups =
            Group == gid_t(-1) ? u"--clear-groups"_s : u"--groups="_s + QString::number(Group);
        args = QStringList{u"--reuid="_s + id, u"--regid="_s + id, groups} + args;
        program = u"setpriv"_s;
    }
    m_process.start(program, args);
    QByteArray said;
    // Output may come in pieces, so it is gathered in said. The wait fails when the child ends or
    // the limit passes, which leaves m_holds false.
    while (m_process.waitForReadyRead(kPeerStartLimitMs)) {
        said += m_process.readAllStandardOutput();
        const QList<QByteArray> lines = said.split('\n');
        if (lines.contains("held")) {
            // "held" is printed last, so the file lines are all in by now; "held-file /tmp/a"
            // gives "/tmp/a".
            for (const QByteArray &line : lines) {
                if (line.startsWith("held-file "))
                    m_heldFiles.append(QFile::decodeName(line.mid(10)));
            }
            m_holds = true;
            break;
        }
    }
}

LockHolder::~LockHolder()
{
    letGo();
}

void LockHolder::letGo()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Either the newline or the closed channel wakes the script and ends it.
    m_process.write("\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kPeerStartLimitMs)) {
        m_process.kill();
        m_process.waitForFinished(kPeerStartLimitMs);
    }
    m_holds = false;
}
