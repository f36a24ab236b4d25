// Another process that holds locks on a file and its folder until it is let go, as another user
// of the machine could: flock of the folder or the file, a record lock over the whole file
// (read) or over one byte (write). It runs as Uid (through setpriv) when the test runs as root.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class LockHolder
{
public:
    // What is held, in this order: "flock-folder", "flock-file" (exclusive flocks, the file
    // opened for reading), "read-lock" (a shared record lock over the whole file, opened for
    // reading), "read-lock-each" (a shared record lock of byte 0, opened for reading, taken
    // again on each new file that appears at the name, as long as it is held), "shared-each"
    // (as a reader of the file holds it: a shared flock and a shared record lock over the whole
    // file, taken again the same way), "write-lock-N"
    // (an exclusive record lock of byte N, opened for writing), "write-lock-0-moving" (turns
    // taken on the lock file FileName one after another as a writer that goes on does: every
    // 0.1 s a new file, 02654 (which shows a member of its group) and its byte 0 locked, renamed
    // over the last one), "made-lock-MODE"
    // (a lock file of the holder's own: FileName made new with open(O_CREAT | O_EXCL) and that
    // octal mode, no umask applied, its byte 0 write-locked). Group, when given, is the holder's
    // supplementary group.
    LockHolder(const QString &FileName, const QStringList &What, uid_t Uid = uid_t(-1),
               gid_t Group = gid_t(-1));
    // The same held on each of FileNames that can be taken (heldFiles), the others passed over.
    LockHolder(const QStringList &FileNames, const QStringList &What, uid_t Uid,
               gid_t Group = gid_t(-1));
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // The locks are held (False: the holder could not take them; its standard error says why).
    bool holds() const { return m_holds; }
    QByteArray errors() { return m_process.readAllStandardError(); }
    QStringList heldFiles() const { return m_heldFiles; }
    void letGo();

private:
    void start(QStringList Args, uid_t Uid, gid_t Group);

    QProcess m_process;
    QStringList m_heldFiles;
    bool m_holds = false;
};
