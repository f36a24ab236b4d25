// Working folders that a run makes beside the files it writes, and the clean-up of those that a
// run which has ended left behind. A folder in use is held by an exclusive flock on the folder
// itself; the lock goes with its process however the process ends (SIGKILL included), so a
// later run tells a dead run's folder (its lock can be taken) from one in use (it cannot).
#pragma once

#include "platform/heldfolderfd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <sys/stat.h>

// A new folder Prefix + six letters or digits (mkdtemp, mode 0700), locked as long as the
// object lives and then removed with what it holds (links as links).
class OwnedTempFolder
{
public:
    explicit OwnedTempFolder(const QString &Prefix);
    // A folder made by the caller (newJudgedTempFolder, madefolders.h), held as one made here:
    // Name in the folder that BaseFd has open, Fd its own descriptor (locked), Path its whole
    // name. The object takes both descriptors, and at its end removes the folder through BaseFd,
    // only while Name still holds it. Without Fd (-1) it holds none, for Error.
    struct Made
    {
        int baseFd = -1;
        QByteArray name;
        int fd = -1;
        QString path;
        QString error;
    };
    explicit OwnedTempFolder(Made Folder);
    ~OwnedTempFolder();
    OwnedTempFolder(const OwnedTempFolder &) = delete;
    OwnedTempFolder &operator=(const OwnedTempFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    // The folder without a trailing "/"; empty when it could not be made.
    QString path() const { return m_path; }
    QString filePath(QStringView Name) const;
    // The folder's own descriptor: the folder made, wherever its name is moved and whatever is
    // put at it meanwhile; -1 when it could not be made.
    int handle() const { return m_fd; }
    // That descriptor for others to hold too (a chain of folders made in it): it stays open, and
    // the folder locked, until the last holder lets it go. Null when it could not be made.
    std::shared_ptr<const HeldFolderFd> sharedHandle();
    // Why it could not be made.
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
    // m_fd once shared: closed by the last holder.
    std::shared_ptr<const HeldFolderFd> m_shared;
    // The folder it was made in, and its name there, for a folder the caller made.
    int m_baseFd = -1;
    QByteArray m_name;
};

// Removes what the open folder holds: files and links as they are, folders with their contents
// through descriptors, never following a link. False when something stayed.
bool removeFolderContents(int FolderFd);
// Whether A and B (stat results) are one entry: the same device and inode.
bool sameEntry(const struct stat &A, const struct stat &B);

// Whether Name is one that OwnedTempFolder makes from Base (the prefix without its folder):
// Base and exactly six ASCII letters or digits, nothing before or after.
bool isOwnedTempFolderName(QByteArrayView Name, QByteArrayView Base);
// Removes, in the folder of Prefix, the folders Prefix + six letters or digits that a run which
// has ended left: only real folders (never a link) of the effective user whose lock can be
// taken at once; a folder that any process holds stays, and so does one whose lock cannot be
// had for another reason. What such a folder holds goes with it, links as links, never
// followed. A folder named Prefix + Keep (when given) always stays. BeforeRemove (when given)
// gets each folder to be removed, open and locked, first. How many folders were removed.
int removeDeadTempFolders(const QString &Prefix, QByteArrayView Keep = {},
                          const std::function<void(int FolderFd)> &BeforeRemove = {});
