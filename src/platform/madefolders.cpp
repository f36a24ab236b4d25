/*
 * Opens a base folder and then opens or makes each folder below it through the descriptor of the
 * one above, keeping them all as levels. A level is judged as soon as it is added, before anything
 * is made in it; the first failure sets m_error, removes what was made and ends the construction.
 * Removal works through the same descriptors, so the destructor closes them only afterwards.
 * newJudgedTempFolder uses such a chain for one new folder, locks it and hands it to an
 * OwnedTempFolder.
 */
#include "madefolders.h"

#include "platform/fileops.h"
#include "platform/owntempfile.h"
#include "platform/paths.h"
#include "platform/runfolderopen.h"
#include "platform/runfolders.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kUniqueAttempts = 100;
constexpr QByteArrayView kUniqueMark = "XXXXXX";

// A link or a plain file at Name makes the open fail, so the chain never leaves the folder it
// holds.
int openPart(int DirFd, const QByteArray &Name)
{
    return ::openat(DirFd, Name.constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Makes Name in DirFd; EEXIST when something is there.
bool makePart(int DirFd, const QByteArray &Name)
{
    if (::mkdirat(DirFd, Name.constData(), 0700) != 0)
        return false;
    noteFolderChange();
    return true;
}

} // namespace

MadeFolderChain::MadeFolderChain(QStringView Base, const QList<QByteArray> &Parts, Last LastPart,
                                 Sharing Share, std::shared_ptr<const HeldFolderFd> BaseHeld)
    : m_share(Share)
{
    QByteArray name = QFile::encodeName(ExpandFileName(nativePath(Base)));
    // "/run/x//" becomes "/run/x", but a lone "/" is kept.
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    Level base;
    base.name = name;
    struct stat named
    {
    };
    // The caller's descriptor is used only while the name still leads to the same device and
    // inode; otherwise the base is opened anew. A descriptor taken over this way belongs to its
    // shared holder, so the chain does not close it.
    if (BaseHeld && BaseHeld->fd >= 0 && ::fstat(BaseHeld->fd, &base.st) == 0 &&
        reachedStat(name, named) == 0 && sameEntry(named, base.st)) {
        base.fd = BaseHeld->fd;
        base.shared = std::move(BaseHeld);
    } else {
        // Reached as the file layer reaches it: a base below a run folder through that folder.
        base.fd = reachedOpen(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (base.fd < 0 || (!base.shared && ::fstat(base.fd, &base.st) != 0)) {
        m_error = errno;
        m_failed = name;
        if (base.fd >= 0)
            ::close(base.fd);
        return;
    }
    m_levels.push_back(base);
    if (!judge(name))
        return;
    for (qsizetype i = 0; i < Parts.size(); ++i) {
        const int dirFd = m_levels.back().fd;
        Level part;
        part.name = Parts.at(i);
        if (LastPart == Last::Unique && i + 1 == Parts.size()) {
            const QByteArray pattern = part.name;
            for (int attempt = 0; attempt < kUniqueAttempts && !part.made; ++attempt) {
                // The previous try replaced the mark with random characters, so each try starts
                // from the pattern again. Only EEXIST is worth another try; an existing folder is
                // never taken here.
                part.name = pattern;
                part.name.replace(kUniqueMark.toByteArray(), uniqueNamePart());
                part.made = makePart(dirFd, part.name);
                if (!part.made && errno != EEXIST)
                    break;
            }
            part.fd = part.made ? openPart(dirFd, part.name) : -1;
        } else {
            part.fd = openPart(dirFd, part.name);
            if (part.fd < 0 && errno == ENOENT) {
                part.made = makePart(dirFd, part.name);
                // Another copy of the program may have made it first.
                if (part.made || errno == EEXIST)
                    part.fd = openPart(dirFd, part.name);
            }
        }
        const QByteArray partName = name + '/' + part.name;
        if (part.fd < 0 || ::fstat(part.fd, &part.st) != 0) {
            // m_error must not stay 0, as isValid() would then call the broken chain valid. It is
            // also set before remove(), which treats the last level differently in a valid chain.
            m_error = errno != 0 ? errno : EEXIST;
            m_failed = partName;
            if (part.fd >= 0)
                ::close(part.fd);
            // A folder made and not opened is at its name still: removed while empty.
            if (part.made) {
                struct stat st;
                if (::fstatat(dirFd, part.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                    (void)::unlinkat(dirFd, part.name.constData(), AT_REMOVEDIR);
            }
            remove(LastFolder::IfMade);
            return;
        }
        // Only a folder of the user's is what the run made (nobody but the user could swap it).
        part.made = part.made && part.st.st_uid == ::geteuid();
        // Added before it is judged: judge() reads the last level, and on a refusal remove() must
        // find this folder among the levels to take it away again.
        m_levels.push_back(part);
        name = partName;
        if (!judge(name))
            return;
    }
    m_path = name;
}

MadeFolderChain::~MadeFolderChain()
{
    remove(LastFolder::IfMade);
    for (Level &level : m_levels) {
        if (!level.shared)
            closeFile(level.fd);
    }
}

bool MadeFolderChain::judge(const QByteArray &Name)
{
    RefusedRunFolder refused{Name, {}};
    const int refusal = runFolderRefusal(m_levels.back().st, Name, &refused);
    if (refusal == 0)
        return true;
    m_error = refusal;
    m_failed = refused.entry;
    remove(LastFolder::IfMade);
    return false;
}

QString MadeFolderChain::failedFolder() const
{
    return QFile::decodeName(m_failed);
}

QString MadeFolderChain::path() const
{
    return QFile::decodeName(m_path);
}

int MadeFolderChain::handle() const
{
    return m_levels.empty() ? -1 : m_levels.back().fd;
}

std::shared_ptr<const HeldFolderFd> MadeFolderChain::sharedHandle()
{
    if (!isValid() || m_levels.empty())
        return nullptr;
    Level &last = m_levels.back();
    // From here on the holder closes the descriptor. The level keeps the number for its own use,
    // and its share keeps it open at least as long as the chain lives.
    if (!last.shared) {
        auto held = std::make_shared<HeldFolderFd>();
        held->fd = last.fd;
        held->st = last.st;
        last.shared = std::move(held);
    }
    return last.shared;
}

const struct stat &MadeFolderChain::status() const
{
    static const struct stat none
    {};
    return m_levels.empty() ? none : m_levels.back().st;
}

bool MadeFolderChain::madeLast() const
{
    return !m_levels.empty() && m_levels.back().made;
}

void MadeFolderChain::adoptMade(const MadeFolderChain &Older)
{
    for (Level &level : m_levels) {
        for (const Level &older : Older.m_levels) {
            // Folders are matched by device and inode, not by name. One that Older has already
            // removed is passed over, since its inode number may have been given to another
            // folder.
            if (older.made && !older.removed && sameEntry(level.st, older.st))
                level.made = true;
        }
    }
}

OwnedTempFolder::Made MadeFolderChain::handOverLast()
{
    OwnedTempFolder::Made folder;
    if (!isValid() || m_levels.size() < 2 || !m_levels.back().made)
        return folder;
    Level &last = m_levels.back();
    // Copies are handed out because the chain closes its own descriptors when it ends. A duplicate
    // shares the open file description, so a flock taken through handle() stays held by the copy.
    folder.baseFd = ::fcntl(m_levels[m_levels.size() - 2].fd, F_DUPFD_CLOEXEC, 0);
    folder.fd = folder.baseFd >= 0 ? ::fcntl(last.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (folder.fd < 0) {
        closeFile(folder.baseFd);
        return folder;
    }
    folder.name = last.name;
    folder.path = path();
    // Keeps the chain's destructor from removing the folder. On the failed returns above, made
    // stays as it was, and a folder the chain made is still removed.
    last.made = false;
    return folder;
}

std::unique_ptr<OwnedTempFolder> newJudgedTempFolder(const QString &Prefix)
{
    const qsizetype slash = Prefix.lastIndexOf(u'/');
    // "/tmp/run/pack-" is split into the base "/tmp/run/" and the pattern "pack-XXXXXX"; a prefix
    // without "/" uses the current folder.
    const QString base = slash < 0 ? QStringLiteral(".") : Prefix.left(slash + 1);
    const QByteArray pattern = QFile::encodeName(Prefix.mid(slash + 1)) + kUniqueMark.toByteArray();
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        MadeFolderChain chain(base, {pattern}, MadeFolderChain::Last::Unique);
        if (!chain.isValid()) {
            OwnedTempFolder::Made failed;
            failed.error =
                QString::fromLocal8Bit(std::strerror(chain.error())) + u' ' + chain.failedFolder();
            return std::make_unique<OwnedTempFolder>(failed);
        }
        // A run that cleans up may hold the new folder for a moment, and removes it.
        if (::flock(chain.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        OwnedTempFolder::Made made = chain.handOverLast();
        if (made.fd >= 0)
            return std::make_unique<OwnedTempFolder>(made);
    }
    OwnedTempFolder::Made none;
    none.error = QStringLiteral("no folder of its own could be made");
    return std::make_unique<OwnedTempFolder>(none);
}

void MadeFolderChain::remove(LastFolder Which)
{
    // With three levels i takes the values 2 and 1, so the base at 0 is never touched; with no
    // levels the loop does not start.
    for (size_t i = m_levels.size(); i-- > 1;) {
        Level &level = m_levels[i];
        // In a chain that failed no level counts as the last, so even a shared folder that this
        // run made is removed.
        const bool last = isValid() && i + 1 == m_levels.size();
        const bool wanted =
            last ? Which == LastFolder::Always || (level.made && m_share == Sharing::Own)
                 : level.made;
        if (!wanted || level.removed)
            continue;
        const int dirFd = m_levels[i - 1].fd;
        struct stat now;
        // A folder that cannot be removed is skipped without ending the loop. The folders above it
        // then are not empty, and unlinkat leaves them in place too.
        if (::fstatat(dirFd, level.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameEntry(now, level.st) ||
            ::unlinkat(dirFd, level.name.constData(), AT_REMOVEDIR) != 0)
            continue;
        level.removed = true;
        noteFolderChange();
    }
}
