// Instance locks between processes: a lock file held with a shared flock by every process that
// uses it (the kernel drops the hold when a process ends, also after a crash). Whether another
// process holds the file is tested under an exclusive flock of a gate file beside it, so that
// two processes starting at the same moment cannot both take themselves for the first one.
// Every user who may run the program can open the gate and so hold it: it is waited for a
// short, fixed time only (lockwait.h), and a test that could not take it answers "held by
// others", which is the safe answer.
#pragma once

#include <QString>
#include <QStringView>

#include <sys/types.h>

// flock, repeated when a signal interrupts it; 0 or -1 (errno) as flock.
int flockRetrying(int fd, int operation);
// The folder of locks shared by all users, with a trailing "/": /run/lock/ when writable, else
// /tmp/. The environment variable TESSMAR_LOCK_DIR names another folder for both kinds of lock.
QString systemLockFolder();
// The folder TESSMAR_LOCK_DIR names, with a trailing "/"; empty when it is not set.
QString namedLockFolder();
// The user's lock file Name: in userRuntimeFolder() (privatefolder.h), or, in the folder
// TESSMAR_LOCK_DIR names, which every user shares, as "tessmar-<uid>-" + Name (as the shared
// memory blocks are named there), so that a file another user's run left never stands for the
// user's. Empty when there is no folder.
QString userLockFile(QStringView Name);

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Opens (or creates with fileMode) fileName and its gate (fileName + ".gate") and holds the
    // file. Answers false when that failed; heldByOthers() then answers true, as nobody can
    // tell, as it does when the gate could not be taken in time.
    bool acquire(const QString &fileName, mode_t fileMode);
    // Another process held the file when this one took it.
    bool heldByOthersAtStart() const { return m_othersAtStart; }
    // The file was tested under the gate when it was taken: heldByOthersAtStart() is known, not
    // only the safe answer.
    bool testedAtStart() const { return m_testedAtStart; }
    // Another process holds the file now (true when it is not held here or the gate could not
    // be taken in time).
    bool heldByOthersNow() const;
    void release();

private:
    int m_fd = -1;
    QString m_gateName;
    mode_t m_mode = 0644;
    bool m_othersAtStart = false;
    bool m_testedAtStart = false;
};
