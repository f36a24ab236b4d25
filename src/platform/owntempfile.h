// Temporary files that a run makes beside the files it writes (a copy or merge being built, a
// settings rewrite, a lock file being put in place): named as the program's and its process's,
// ".tessmar-<pid>-<kind>.XXXXXX", and locked (flock) while in use. The lock goes with its
// process however the process ends, so the next run that works in the folder tells a dead
// run's file (its lock can be taken) from one in use, and removes it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

class RegisteredTempFile;

// A new empty regular file in a folder, made with Mode (less the umask), locked and noted for
// the stop's net (tempfiletable.h) as long as the object holds it, and removed at its end unless
// release() said that it has taken its final name. Making one first collects the dead runs'
// files of that folder (once per folder in a process).
class OwnTempFile
{
public:
    // Folder with or without its "/" (empty: the current folder); Kind: a few lower-case letters
    // that say what the file is for ("cpy", "mrg", "set", ...).
    OwnTempFile(const QByteArray &Folder, QByteArrayView Kind, mode_t Mode = 0600);
    // The same in the folder that DirFd has open (Folder its name, for the stop's net). Either way
    // the file is made, and removed, through the folder's descriptor, whatever is put in the folder
    // name's place. A Borrowed DirFd is used as it is: its owner keeps it open for as long as the
    // file lives (no copy of the descriptor is made).
    enum class FolderFd { Copied, Borrowed };
    OwnTempFile(int DirFd, const QByteArray &Folder, QByteArrayView Kind, mode_t Mode = 0600,
                FolderFd Fd = FolderFd::Copied);
    ~OwnTempFile();
    OwnTempFile(const OwnTempFile &) = delete;
    OwnTempFile &operator=(const OwnTempFile &) = delete;

    // The folder part of Path (up to its last "/").
    static QByteArray folderOf(const QByteArray &Path);

    bool isValid() const { return m_fd >= 0; }
    // errno of the failed make.
    int error() const { return m_error; }
    const QByteArray &path() const { return m_path; }
    // The file's name in its folder (path() without the folder).
    QByteArray entryName() const;
    QString fileName() const;
    // The locked descriptor (read and write); it stays the object's.
    int handle() const { return m_fd; }
    // The descriptor of the folder it is in.
    int dirFd() const { return m_dirFd; }
    // A descriptor of the same open file for the caller to write and close; closing it keeps the
    // lock. -1 with errno (the make's own when the file could not be made) when none could be had.
    int duplicateHandle() const;
    // Closes the object's descriptor (its lock goes) before the file is renamed into place, so
    // that a watcher of the final name sees no write there; the file stays the object's, held open
    // for reading, until release() or remove().
    void closeHandle();
    // The file has been renamed into place or handed on: its lock goes, it is no longer removed.
    void release();
    // Removes the file now (the make failed on the way) while its name holds it, never what
    // another put at the name (removeEntryHolding); errno is kept.
    void remove();

private:
    void make(const QByteArray &Folder, QByteArrayView Kind, mode_t Mode);

    QByteArray m_path;
    int m_fd = -1;
    // A read-only open of the file after closeHandle(): its inode is nobody else's meanwhile.
    int m_pin = -1;
    int m_dirFd = -1;
    bool m_dirBorrowed = false;
    // The file is the object's: removed unless released.
    bool m_owned = false;
    int m_error = 0;
    // What the file is, so that only it is ever removed at its name.
    struct stat m_made
    {
    };
    std::unique_ptr<RegisteredTempFile> m_noted;
};

// A second open of the file Fd has open that writes nothing: it keeps the file's inode (no other
// entry gets its number) while its names are checked, and its close tells no watcher of a write.
// Makes no allocation (the stop's net). -1 with errno.
int readOnlyPin(int Fd);

// How putOwnEntry puts an entry of the program's at a name.
struct PutRules
{
    // What is at the name is replaced (a folder there: EISDIR); else only a free name is taken
    // (EEXIST).
    bool replace = true;
    // With replace: the name must hold this entry (else ESTALE); null for any.
    const struct stat *expected = nullptr;
    // With expected: that entry held open by the caller (-1: the name is opened to hold it).
    int heldOld = -1;
    // Where the file system has no flags for a rename: a look and a plain rename do instead; else
    // EINVAL.
    bool lookWithoutFlags = true;
};

// Renames Temp, an entry of the program's in the folder DirFd has open that holds Mine (its inode
// kept by the caller's open), to Name in the same folder, so that Name ends holding Mine or what
// it held before, never an entry that another put at Temp in the meantime: an existing entry is
// exchanged with it, a free name taken without replacing, and Name looked at after; where it
// does not hold Mine, the step is undone (the old entry back at Name, the other's entry back at
// Temp, his to keep) and the call fails with EAGAIN, as it does when Temp no longer holds Mine.
// With an entry expected, what came out must be that entry too: another entry of the user's that
// came out instead is put back as well (ESTALE). Where Temp holds nothing or another user's entry
// then, one who may change the folder took it after the rename, and Name keeps Mine. What came out
// of Name is removed while Temp still holds it (removeEntryHolding). Without the rename flags the
// file system takes (EINVAL), an existing entry is replaced by a plain rename after a look at Temp,
// and a swap in the moment between the two cannot be undone. Makes no allocation (the stop's net).
// False with errno.
[[nodiscard]] bool putOwnEntry(int DirFd, const char *Temp, const char *Name,
                               const struct stat &Mine, const PutRules &Rules = {});
// Removes Name in the folder DirFd has open only while it holds Held (whose inode the caller keeps
// open), never what another put at the name. Makes no allocation. False with errno (ESTALE: the
// name holds something else, which stays).
bool removeEntryHolding(int DirFd, const char *Name, const struct stat &Held);

// Whether Name (without folder) is one that OwnTempFile makes: ".tessmar-", a process id, "-",
// a kind of lower-case letters, "." and six letters or digits. Pid gets the process id.
bool isOwnTempFileName(QByteArrayView Name, pid_t *Pid = nullptr);
// The name's beginning up to the kind for this process: ".tessmar-<pid>-"; for writers that
// build the name themselves (the stop's net).
QByteArray ownTempFileStart();
// Six random letters or digits, for a new name that nobody can foresee.
QByteArray uniqueNamePart();
// A new name of this process's in Folder (with or without its "/"): ownTempFileStart(), Kind,
// "." and six random letters or digits.
QByteArray newOwnTempFileName(const QByteArray &Folder, QByteArrayView Kind);

// Removes in Folder the files OwnTempFile made for runs that have ended: only entries of the
// effective user whose process is gone, never followed, and only what the program makes under
// the name's kind: a regular file with one name (an empty one for a lock file, "lck"), a folder
// (the spreadsheet helper's, "cal"; an empty one of a removal, "del") or a link (a moved one,
// "lnk"). A file or folder goes only
// when its lock can be taken at once as well (a process that took over the id does not hold
// it), a link (which holds no lock) by the process alone. Another user's file, a live run's and
// anything else stays. How many went.
int collectDeadOwnTempFiles(const QByteArray &Folder);
// The same once per folder in this process; later calls for that folder do nothing.
void collectDeadOwnTempFilesOnce(const QByteArray &Folder);
// The same for the folder that DirFd has open (an O_PATH descriptor will do), named Folder.
void collectDeadOwnTempFilesOnce(int DirFd, const QByteArray &Folder);
