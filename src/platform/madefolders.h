// Folders that a run makes for its own work below a base folder ($XDG_RUNTIME_DIR, $TMPDIR,
// the user-data folder): the work folder with the folders above it, a folder of one archive
// run. The base is opened and judged as a run folder is (runFolderRefusal) before anything is
// made in it, and so is every folder below it; each is made by mkdirat in the folder above,
// held open, and the folders made are removed through those descriptors, only while the name
// still holds the folder made and it is empty.
#pragma once

#include "platform/ownedtempfolder.h"
#include "platform/runfolders.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <sys/stat.h>
#include <vector>

class MadeFolderChain
{
public:
    // How the last folder is made: at its name (an existing folder there is taken), or as a new
    // folder whose name's "XXXXXX" becomes six random letters or digits.
    enum class Last { Named, Unique };
    // Whether the last folder, made by the run, is removed with the others: a folder that other
    // copies of the program share (found there by the next copy) is left to remove(Always).
    enum class Sharing { Own, Shared };

    // Base (absolute, its links followed: the run named it), then each of Parts below it: a
    // folder there is opened without following a link, a missing one made (mode 0700). Each
    // folder, the base first, is judged before anything is made in it; where one is refused or
    // cannot be had, the chain stops (isValid() False) and what it made is removed again.
    // BaseHeld, when given, is Base's folder as the caller holds it open: used, while Base's name
    // leads to it, instead of a descriptor of its own (judged all the same).
    MadeFolderChain(QStringView Base, const QList<QByteArray> &Parts, Last LastPart = Last::Named,
                    Sharing Share = Sharing::Own,
                    std::shared_ptr<const HeldFolderFd> BaseHeld = nullptr);
    // remove(LastFolder::IfMade).
    ~MadeFolderChain();
    MadeFolderChain(const MadeFolderChain &) = delete;
    MadeFolderChain &operator=(const MadeFolderChain &) = delete;

    bool isValid() const { return m_error == 0; }
    // errno of the failure, and the folder that failed (refused, or could not be had).
    int error() const { return m_error; }
    QString failedFolder() const;
    // The last folder, absolute, without a trailing "/".
    QString path() const;
    // The last folder held open (O_RDONLY; the base's O_PATH for no Parts), and what it is.
    int handle() const;
    const struct stat &status() const;
    // The last folder's descriptor as one the run folders share (holdJudgedRunFolder): closed
    // when the chain and every other holder let it go. Null when the chain is invalid.
    std::shared_ptr<const HeldFolderFd> sharedHandle();
    // Whether the run made the last folder.
    bool madeLast() const;
    // The folders of Older that this chain holds too count as made by it.
    void adoptMade(const MadeFolderChain &Older);

    // The last folder, which the chain made, is the caller's from now on (OwnedTempFolder): copies
    // of its descriptor and of the folder above it's, with its names; the chain never removes it.
    OwnedTempFolder::Made handOverLast();

    // IfMade: the folders the run made, the last one unless it is shared; Always: the last
    // folder as well, made or found. Deepest first, each only while its name holds the folder
    // held and it is empty; the base never.
    enum class LastFolder { IfMade, Always };
    void remove(LastFolder Which);

private:
    bool judge(const QByteArray &Name);

    struct Level
    {
        int fd = -1;
        QByteArray name; // in the folder above (the base: its whole name)
        struct stat st
        {
        };
        bool made = false;
        bool removed = false;
        // fd, once it is shared (sharedHandle): closed by the last holder.
        std::shared_ptr<const HeldFolderFd> shared;
    };
    std::vector<Level> m_levels;
    QByteArray m_path;
    QByteArray m_failed;
    int m_error = 0;
    Sharing m_share;
};

// A new folder Prefix + six letters or digits as OwnedTempFolder makes one, in a folder of the
// run's own temporary work ($TMPDIR): the folder of Prefix is judged as a run folder before the
// folder is made in it (MadeFolderChain), and the folder is made, locked and at the end removed
// through that folder's descriptor. Invalid, with the reason, where it cannot be made.
std::unique_ptr<OwnedTempFolder> newJudgedTempFolder(const QString &Prefix);
