#include "runfolders.h"

#include "ownedtempfolder.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Held
{
    RunFolderKind kind;
    // As the run names it, in the file system's encoding, without a trailing "/".
    QByteArray name;
    std::shared_ptr<const HeldFolderFd> folder;
    // The folders found at the name and not used, said once each.
    std::vector<std::pair<dev_t, ino_t>> noticed;
    // Why the folder at the name was not used at the last look; empty while one is.
    QString refused;
};

struct Table
{
    std::mutex lock;
    std::vector<Held> held;
    // Read without the lock on every name: most runs hold nothing below most names.
    std::atomic<bool> any{false};
};

Table &table()
{
    static Table t;
    return t;
}

std::atomic<RunFolderCheckFn> g_check{nullptr};
// While a folder at a run folder's name is checked, the names are looked at as they are now.
thread_local bool t_checking = false;
std::atomic<RunFolderNoticeFn> g_notice{nullptr};
// Folders made, removed or moved by the run, and new folders taken at a run folder's name.
std::atomic<uint64_t> g_changes{0};

QByteArray withoutTrailingSlashes(QByteArray Name)
{
    while (Name.size() > 1 && Name.endsWith('/'))
        Name.chop(1);
    return Name;
}

QByteArray folderBytes(QStringView Folder)
{
    QString native = Folder.toString();
    native.replace(u'\\', u'/');
    return withoutTrailingSlashes(QFile::encodeName(native));
}

// The entry Name lies strictly below (the longest), with At also the one it names itself, or
// null. A ".." in the rest would leave it.
Held *heldBelow(std::vector<Held> &All, const QByteArray &Name, bool At = false)
{
    Held *best = nullptr;
    for (Held &h : All) {
        const qsizetype n = h.name.size();
        const bool below = Name.startsWith(h.name) &&
                           (Name.size() > n + 1 ? Name.at(n) == '/' || h.name == "/"
                                                : At && (Name.size() == n || Name.at(n) == '/'));
        if (below && (!best || n > best->name.size()))
            best = &h;
    }
    if (!best)
        return nullptr;
    const QByteArray rest = Name.mid(best->name.size());
    if (rest.contains("/../") || rest.endsWith("/.."))
        return nullptr;
    return best;
}

// Name less the folder's part and its slashes; "." for the folder itself.
QByteArray restBelow(const QByteArray &Name, qsizetype Prefix)
{
    qsizetype at = Prefix;
    while (at < Name.size() && Name.at(at) == '/')
        ++at;
    return at < Name.size() ? Name.mid(at) : QByteArray(".");
}

// The descriptor of "/proc/self/fd/N/..." (folderPathOfHandle), and where the rest starts.
int handleOfName(const QByteArray &Name, qsizetype &RestAt)
{
    static constexpr QByteArrayView prefix("/proc/self/fd/");
    if (!Name.startsWith(prefix))
        return -1;
    qsizetype slash = Name.indexOf('/', prefix.size());
    if (slash < 0)
        slash = Name.size();
    if (slash <= prefix.size())
        return -1;
    bool ok = false;
    const int fd = Name.mid(prefix.size(), slash - prefix.size()).toInt(&ok);
    if (!ok || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        return -1;
    RestAt = slash;
    return fd;
}

// Opens the folder at Name, with what it is.
std::shared_ptr<const HeldFolderFd> openFolderAt(const QByteArray &Name)
{
    auto made = std::make_shared<HeldFolderFd>();
    made->fd = ::open(Name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (made->fd < 0 || ::fstat(made->fd, &made->st) != 0)
        return nullptr;
    return made;
}

// The text that says the folder St at H's name was not used, the first time only.
QString noticeOnce(Held &H, const struct stat &St, bool HeldUsed)
{
    const auto id = std::make_pair(St.st_dev, St.st_ino);
    if (std::find(H.noticed.begin(), H.noticed.end(), id) != H.noticed.end())
        return {};
    H.noticed.push_back(id);
    return u"The folder at "_s + QFile::decodeName(H.name) +
           (HeldUsed ? u" is not the run's own and is never used; the run's own is used."_s
                     : u" is not the run's own and is never used."_s);
}

// The folder to reach Name's run folder through: the held one while its name leads to it, a
// new one that passes the check (held from then on), or the held program folder where another
// is there; null with errno where none may be used. Each folder is held open from its first
// use, so a folder at the name is never taken for the held one by its numbers alone.
std::shared_ptr<const HeldFolderFd> folderNow(const QByteArray &Name, RunFolderKind Kind,
                                              std::shared_ptr<const HeldFolderFd> Held)
{
    struct stat seen;
    if (::stat(Name.constData(), &seen) != 0)
        return nullptr;
    if (Held && sameEntry(Held->st, seen))
        return Held;
    std::shared_ptr<const HeldFolderFd> now = openFolderAt(Name);
    if (!now || (Held && sameEntry(Held->st, now->st)))
        return Held && now ? Held : now;
    RefusedRunFolder refused;
    const int refusal = checkRunFolderAtName(now->st, Name, &refused);
    QString text;
    {
        Table &t = table();
        std::lock_guard guard(t.lock);
        for (auto &h : t.held) {
            if (h.name != Name)
                continue;
            h.refused = refusal == 0 ? QString() : refused.why;
            if (refusal == 0)
                h.folder = now;
            // Only a folder refused for whose it is is said; a check that failed (too many open
            // files) is no such refusal.
            else if (refusal != EPERM && refusal != EACCES)
                continue;
            else if (const QString once =
                         noticeOnce(h, now->st, Held && Kind == RunFolderKind::Program);
                     !once.isEmpty())
                text = refused.why.isEmpty() ? once : once + u' ' + refused.why + u'.';
        }
    }
    if (refusal == 0)
        noteFolderChange();
    // Said outside the table's lock: the log's own file may lie in a run folder.
    if (const RunFolderNoticeFn notice = g_notice.load(); notice && !text.isEmpty())
        notice(text);
    if (refusal == 0)
        return now;
    if (Held && Kind == RunFolderKind::Program)
        return Held;
    errno = refusal;
    return nullptr;
}

} // namespace

bool isRunFolderHeld(RunFolderKind Kind, QStringView Folder)
{
    const QByteArray name = folderBytes(Folder);
    Table &t = table();
    std::lock_guard guard(t.lock);
    return std::any_of(t.held.begin(), t.held.end(),
                       [&](const Held &h) { return h.kind == Kind && h.name == name; });
}

void addRunFolder(RunFolderKind Kind, QStringView Folder, std::shared_ptr<const HeldFolderFd> Held,
                  const QString &Refused)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    t.held.push_back({Kind, folderBytes(Folder), std::move(Held), {}, Refused});
    t.any = true;
}

void releaseRunFolders(RunFolderKind Kind)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    std::erase_if(t.held, [Kind](const Held &h) { return h.kind == Kind; });
    t.any = !t.held.empty();
}

bool isRunFolderName(const QByteArray &Name)
{
    Table &t = table();
    if (!t.any)
        return false;
    const QByteArray name = withoutTrailingSlashes(Name);
    std::lock_guard guard(t.lock);
    return std::any_of(t.held.begin(), t.held.end(), [&](const Held &h) { return h.name == name; });
}

bool isMovedRunFolderName(const QByteArray &Name)
{
    Table &t = table();
    if (!t.any)
        return false;
    const QByteArray name = withoutTrailingSlashes(Name);
    std::vector<std::shared_ptr<const HeldFolderFd>> held;
    {
        std::lock_guard guard(t.lock);
        for (const Held &h : t.held)
            if (h.name == name && h.folder)
                held.push_back(h.folder);
    }
    struct stat st;
    if (held.empty() || ::lstat(name.constData(), &st) == 0 || errno != ENOENT)
        return false;
    // A removed folder has no links left.
    return std::any_of(held.begin(), held.end(),
                       [&](const auto &f) { return ::fstat(f->fd, &st) == 0 && st.st_nlink > 0; });
}

qsizetype descriptorPrefixOf(const QByteArray &Name)
{
    qsizetype restAt = 0;
    return handleOfName(Name, restAt) >= 0 ? restAt : 0;
}

qsizetype runFolderPrefixOf(const QByteArray &Name)
{
    Table &t = table();
    if (!t.any)
        return 0;
    std::lock_guard guard(t.lock);
    const Held *h = heldBelow(t.held, Name);
    return h ? h->name.size() : 0;
}

uint64_t runFolderChanges()
{
    return g_changes.load(std::memory_order_relaxed);
}

void noteFolderChange()
{
    g_changes.fetch_add(1, std::memory_order_relaxed);
}

void setRunFolderCheck(RunFolderCheckFn Check)
{
    g_check = Check;
}

int checkRunFolderAtName(const struct stat &St, const QByteArray &Name, RefusedRunFolder *Refused)
{
    const RunFolderCheckFn check = g_check.load();
    if (!check)
        return 0;
    const bool nested = std::exchange(t_checking, true);
    const int refusal = check(St, Name, Refused);
    t_checking = nested;
    return refusal;
}

QString runFolderRefusalText(const QByteArray &Name)
{
    Table &t = table();
    if (!t.any)
        return {};
    std::lock_guard guard(t.lock);
    const Held *h = heldBelow(t.held, withoutTrailingSlashes(Name), true);
    return h ? h->refused : QString();
}

void setRunFolderNotice(RunFolderNoticeFn Notice)
{
    g_notice = Notice;
}

ReachedName::ReachedName(const QByteArray &Name, RunFolderEntry Entry)
{
    qsizetype restAt = 0;
    if (const int handle = handleOfName(Name, restAt); handle >= 0) {
        // The descriptor's own folder: the name is reached from it, with or without /proc.
        m_dir = handle;
        m_rest = restBelow(Name, restAt);
        return;
    }
    Table &t = table();
    if (!t.any || t_checking) {
        m_rest = Name;
        return;
    }
    QByteArray folderName;
    RunFolderKind kind;
    std::shared_ptr<const HeldFolderFd> held;
    {
        std::lock_guard guard(t.lock);
        const Held *h = heldBelow(t.held, Name, Entry == RunFolderEntry::Folder);
        if (!h) {
            m_rest = Name;
            return;
        }
        folderName = h->name;
        kind = h->kind;
        held = h->folder;
    }
    m_rest = restBelow(Name, folderName.size());
    m_held = folderNow(folderName, kind, std::move(held));
    if (m_held)
        return;
    m_error = errno != 0 ? errno : ENOENT;
    // What is no folder at a run folder's name (the user named a file) is a name as any other.
    if (m_error == ENOTDIR && m_rest == ".") {
        m_error = 0;
        m_rest = Name;
    }
}

std::shared_ptr<const HeldFolderFd> heldRunFolderAt(const QByteArray &Folder)
{
    if (!isRunFolderName(Folder))
        return nullptr;
    const ReachedName reached(withoutTrailingSlashes(Folder));
    return reached.rest() == QByteArrayView(".") ? reached.heldFolder() : nullptr;
}

int ReachedName::dir() const
{
    return m_held ? m_held->fd : m_dir;
}

bool ReachedName::reached() const
{
    if (m_error == 0)
        return true;
    errno = m_error;
    return false;
}

QString shownRunFolderName(QStringView Name)
{
    if (!Name.startsWith(u"/proc/self/fd/"))
        return Name.toString();
    const QByteArray name = QFile::encodeName(Name.toString());
    // Another descriptor's folder (folderPathOfHandle): named by where the folder is now.
    const qsizetype end = name.indexOf('/', 14);
    const QByteArray link = end < 0 ? name : name.left(end);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0 || target[0] != '/')
        return Name.toString();
    return QFile::decodeName(QByteArray(target, n) + (end < 0 ? QByteArray() : name.mid(end)));
}

int reachedStat(const QByteArray &Name, struct stat &St, bool FollowLink, RunFolderEntry Entry)
{
    const ReachedName r(Name, Entry);
    return r.reached() ? ::fstatat(r.dir(), r.rest(), &St, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW)
                       : -1;
}

int reachedOpen(const QByteArray &Name, int Flags, mode_t Mode)
{
    const ReachedName r(Name);
    return r.reached() ? ::openat(r.dir(), r.rest(), Flags, Mode) : -1;
}

int reachedUnlink(const QByteArray &Name, int Flags)
{
    const ReachedName r(Name, RunFolderEntry::Entry);
    if (!r.reached() || ::unlinkat(r.dir(), r.rest(), Flags) != 0)
        return -1;
    if (Flags & AT_REMOVEDIR)
        noteFolderChange();
    return 0;
}

int reachedMkdir(const QByteArray &Name, mode_t Mode)
{
    const ReachedName r(Name, RunFolderEntry::Entry);
    if (!r.reached() || ::mkdirat(r.dir(), r.rest(), Mode) != 0)
        return -1;
    noteFolderChange();
    return 0;
}

ssize_t reachedReadlink(const QByteArray &Name, char *Buffer, size_t Size)
{
    const ReachedName r(Name);
    return r.reached() ? ::readlinkat(r.dir(), r.rest(), Buffer, Size) : -1;
}

int reachedAccess(const QByteArray &Name, int Mode)
{
    const ReachedName r(Name);
    return r.reached() ? ::faccessat(r.dir(), r.rest(), Mode, AT_EACCESS) : -1;
}

int reachedChmod(const QByteArray &Name, mode_t Mode)
{
    const ReachedName r(Name);
    return r.reached() ? ::fchmodat(r.dir(), r.rest(), Mode, 0) : -1;
}
