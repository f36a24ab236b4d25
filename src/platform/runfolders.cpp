#include "runfolders.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

struct Held
{
    RunFolderKind kind;
    HeldFolder folder;
    // The shown path in the file system's encoding, with and without its trailing "/".
    QByteArray prefix;
    QByteArray reach;
};

struct Table
{
    std::mutex lock;
    std::vector<Held> held;
};

Table &table()
{
    static Table t;
    return t;
}

QByteArray withSlash(QByteArray Name)
{
    if (!Name.endsWith('/'))
        Name += '/';
    return Name;
}

// A folder as it is shown: "/" separators and a trailing "/".
QString shownFolder(QStringView Folder)
{
    QString shown = Folder.toString();
    shown.replace(u'\\', u'/');
    if (!shown.endsWith(u'/'))
        shown += u'/';
    return shown;
}

// The entry Name lies in (its folder itself included); the longest, or null.
const Held *heldOf(const std::vector<Held> &All, const QByteArray &Name)
{
    const Held *best = nullptr;
    for (const Held &h : All) {
        const bool in = Name.startsWith(h.prefix) || Name == h.prefix.chopped(1);
        if (in && (!best || h.prefix.size() > best->prefix.size()))
            best = &h;
    }
    return best;
}

} // namespace

bool isRunFolderHeld(RunFolderKind Kind, QStringView Folder)
{
    const QByteArray prefix = withSlash(QFile::encodeName(shownFolder(Folder)));
    Table &t = table();
    std::lock_guard guard(t.lock);
    return std::any_of(t.held.begin(), t.held.end(),
                       [&](const Held &h) { return h.kind == Kind && h.prefix == prefix; });
}

void addRunFolder(RunFolderKind Kind, const HeldFolder &Folder)
{
    Held h{Kind, Folder, withSlash(QFile::encodeName(Folder.shown)), QByteArray()};
    h.folder.shown = shownFolder(Folder.shown);
    // With "/." the last part of the name is never the descriptor's own link, which an open or
    // look that does not follow a link would take as the link.
    h.reach = "/proc/self/fd/" + QByteArray::number(Folder.fd) + "/.";
    Table &t = table();
    std::lock_guard guard(t.lock);
    t.held.push_back(std::move(h));
}

void releaseRunFolders(RunFolderKind Kind)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    std::erase_if(t.held, [Kind](const Held &h) {
        if (h.kind != Kind)
            return false;
        ::close(h.folder.fd);
        return true;
    });
}

HeldFolder heldRunFolderOf(QStringView Name)
{
    QString native = Name.toString();
    native.replace(u'\\', u'/');
    const QByteArray name = QFile::encodeName(native);
    Table &t = table();
    std::lock_guard guard(t.lock);
    const Held *h = heldOf(t.held, name);
    return h ? h->folder : HeldFolder();
}

QByteArray reachThroughRunFolders(const QByteArray &Name)
{
    if (Name.isEmpty() || Name.startsWith("/proc/"))
        return Name;
    Table &t = table();
    std::lock_guard guard(t.lock);
    if (t.held.empty())
        return Name;
    const Held *h = heldOf(t.held, Name);
    if (!h)
        return Name;
    // A ".." would leave the held folder by its name.
    const QByteArray rest = Name.mid(h->prefix.size() - 1);
    if (rest.contains("/../") || rest.endsWith("/.."))
        return Name;
    return h->reach + rest;
}

qsizetype heldRunFolderPrefix(const QByteArray &Name)
{
    if (!Name.startsWith("/proc/self/fd/"))
        return 0;
    Table &t = table();
    std::lock_guard guard(t.lock);
    for (const Held &h : t.held) {
        if (Name.startsWith(h.reach) &&
            (Name.size() == h.reach.size() || Name.at(h.reach.size()) == '/'))
            return h.reach.size();
    }
    return 0;
}

QString shownRunFolderName(QStringView Name)
{
    if (!Name.startsWith(u"/proc/self/fd/"))
        return Name.toString();
    const QByteArray name = QFile::encodeName(Name.toString());
    Table &t = table();
    std::lock_guard guard(t.lock);
    for (const Held &h : t.held) {
        if (name.startsWith(h.reach) &&
            (name.size() == h.reach.size() || name.at(h.reach.size()) == '/')) {
            const QByteArray rest = name.mid(h.reach.size() + 1);
            const QString shown = h.folder.shown + QFile::decodeName(rest);
            return rest.isEmpty() ? h.folder.shown.chopped(1) : shown;
        }
    }
    // Another descriptor's folder (folderPathOfHandle): named by where the folder is now.
    const qsizetype end = name.indexOf('/', 14);
    const QByteArray link = end < 0 ? name : name.left(end);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0 || target[0] != '/')
        return Name.toString();
    return QFile::decodeName(QByteArray(target, n) + (end < 0 ? QByteArray() : name.mid(end)));
}
