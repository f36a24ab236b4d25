/*
 * Takes a file's name away while it is being replaced, from inside the test process or from a
 * child. TempFileSwap learns of a temporary file either from a thread running watchNewEntries() or
 * from a hook in the file layer; both end in swap(), which moves the file off and plants a link.
 * NameTaker sends one request at a time through a pipe to takeNames() in a child and waits for its
 * one-byte answer.
 */
#include "support/tempfileswap.h"

#include "platform/owntempfile_p.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

int watchNewEntries(const QList<QByteArray> &Folders,
                    const std::function<bool(int Folder, const QByteArray &Name)> &Act,
                    std::atomic<int> &Ready, const std::atomic<int> &Stop)
{
    // Non-blocking, so that a read after a quiet poll returns -1, the event loop is skipped and
    // Stop is looked at again.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        return 2;
    std::map<int, int> folderOfWatch;
    for (int n = 0; n < Folders.size(); ++n) {
        const int wd = ::inotify_add_watch(watch, Folders[n].constData(), IN_CREATE);
        if (wd < 0) {
            ::close(watch);
            return 2;
        }
        // The kernel gives one watch per folder, so a folder listed twice reports under its later
        // index.
        folderOfWatch[wd] = n;
    }
    Ready = 1;
    alignas(inotify_event) char events[16384];
    while (!Stop) {
        // The 20 ms limit bounds how long a set Stop goes unnoticed while nothing happens.
        pollfd wake{watch, POLLIN, 0};
        (void)::poll(&wake, 1, 20);
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            // Moves on before any continue, or a skipped event would be read forever. len counts
            // the name with its padding of zero bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto found = folderOfWatch.find(event->wd);
            if (found == folderOfWatch.end() || event->len == 0)
                continue;
            // Only the map entry goes; the kernel's watch stays, and its further events fail the
            // lookup above.
            if (!Act(found->second, QByteArray(event->name)))
                folderOfWatch.erase(found);
        }
    }
    ::close(watch);
    return 0;
}

namespace {

// The hook is a plain function without an object, so it finds its swap here. One ThePut swap is
// served at a time, the latest built.
TempFileSwap *swapAtPut = nullptr;

} // namespace

void TempFileSwap::swapAtThePut(int DirFd, const char *Temp)
{
    struct stat dir, folder;
    TempFileSwap *self = swapAtPut;
    const QByteArray name(Temp);
    // The hook gets a descriptor, not a path, so device and inode tell whether it is the watched
    // folder. Puts in other folders pass untouched.
    if (!self || !name.startsWith(".tessmar-") || self->m_planted.contains(name) ||
        ::fstat(DirFd, &dir) != 0 || ::stat(self->m_folder.constData(), &folder) != 0 ||
        dir.st_dev != folder.st_dev || dir.st_ino != folder.st_ino)
        return;
    self->swap(name);
}

TempFileSwap::TempFileSwap(const QString &Folder, const QString &Victim, At When)
    : m_folder(QFile::encodeName(Folder)), m_victim(QFile::encodeName(Victim)),
      m_atThePut(When == At::ThePut)
{
    if (m_atThePut) {
        swapAtPut = this;
        detail::beforeOwnEntryPut = &TempFileSwap::swapAtThePut;
        m_ready = 1;
        return;
    }
    m_thread = std::thread([this] {
        const auto act = [this](int, const QByteArray &Name) {
            // Planting the link raises a create event under the same name; without m_planted the
            // swap would take its own link away.
            if (Name.startsWith(".tessmar-") && !m_planted.contains(Name))
                swap(Name);
            return true;
        };
        // The -1 also ends the constructor's wait, which lasts while m_ready is 0.
        if (watchNewEntries({m_folder}, act, m_ready, m_stop) != 0)
            m_ready = -1;
    });
    // Watching from now on, or not at all.
    while (m_ready == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TempFileSwap::~TempFileSwap()
{
    stop();
}

void TempFileSwap::stop()
{
    // Clears the hook only while it is still this object's, as a later swap may have taken it
    // over. A second stop(), as from the destructor, does no harm.
    if (m_atThePut && swapAtPut == this) {
        detail::beforeOwnEntryPut = nullptr;
        swapAtPut = nullptr;
    }
    m_stop = 1;
    if (m_thread.joinable())
        m_thread.join();
}

void TempFileSwap::swap(const QByteArray &Name)
{
    const QByteArray at = m_folder + '/' + Name;
    // The first swap goes to away-1. If the rename fails, nothing is counted and no link is made.
    const QByteArray away = m_folder + "/away-" + QByteArray::number(m_swapped + 1);
    if (::rename(at.constData(), away.constData()) != 0)
        return;
    ++m_swapped;
    m_planted.insert(Name);
    (void)::symlink(m_victim.constData(), at.constData());
}

namespace {

// The taker's loop: a request is the kind ('k' keep, 'd' drop, 'n' nothing to move) and the name,
// ending in a newline; the answer one byte, '1' when the name was taken.
int takeNames(const QByteArray &Folder, int Ask, int Answer)
{
    QByteArray request;
    int moved = 0;
    char c = 0;
    while (::read(Ask, &c, 1) == 1) {
        if (c != '\n') {
            request += c;
            continue;
        }
        const QByteArray at = Folder + '/' + request.mid(1);
        const QByteArray away = Folder + "/away-" + QByteArray::number(++moved);
        // "dfoo" moves foo to away-1 and deletes it there; "nfoo" skips the move but still uses up
        // a number.
        bool taken = request[0] == 'n' || (::rename(at.constData(), away.constData()) == 0 &&
                                           (request[0] != 'd' || ::unlink(away.constData()) == 0));
        // O_EXCL makes this fail if the name is still occupied, so an existing file is never
        // overwritten.
        const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        taken = taken && fd >= 0 && ::write(fd, "theirs", 6) == 6;
        if (fd >= 0)
            ::close(fd);
        request.clear();
        const char done = taken ? '1' : '0';
        if (::write(Answer, &done, 1) != 1)
            return 1;
    }
    return 0;
}

} // namespace

NameTaker::NameTaker(const QString &Folder, uid_t Uid)
{
    int ask[2];
    int answer[2];
    if (::pipe2(ask, O_CLOEXEC) != 0)
        return;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(ask[0]);
        ::close(ask[1]);
        return;
    }
    const QByteArray folder = QFile::encodeName(Folder);
    // The child closes its copy of the write end of ask; otherwise its read would never see the
    // end of input, and the destructor would wait forever.
    m_child = startInChild(
        [&] {
            ::close(ask[1]);
            ::close(answer[0]);
            return takeNames(folder, ask[0], answer[1]);
        },
        {.unprivileged = true, .uid = Uid});
    ::close(ask[0]);
    ::close(answer[1]);
    m_ask = ask[1];
    m_answer = answer[0];
}

NameTaker::~NameTaker()
{
    // Closing the request pipe ends the child's loop, so it must come before the wait.
    if (m_ask >= 0)
        ::close(m_ask);
    if (m_answer >= 0)
        ::close(m_answer);
    (void)waitForChild(m_child);
}

bool NameTaker::take(const QByteArray &Name, Moved What)
{
    const char kind = What == Moved::Drop ? 'd' : What == Moved::Nothing ? 'n' : 'k';
    // Taking a.txt with Drop sends "da.txt" and a newline. The name itself must hold no newline,
    // as that ends a request.
    const QByteArray request = kind + Name + '\n';
    char done = 0;
    return m_child > 0 &&
           ::write(m_ask, request.constData(), size_t(request.size())) == request.size() &&
           ::read(m_answer, &done, 1) == 1 && done == '1';
}

bool makeFolderOthersMayChange(const QString &Scratch, const QString &Folder)
{
    // The modes are set with chmod because the umask would cut them at creation.
    return ::chmod(QFile::encodeName(Scratch).constData(), 0755) == 0 &&
           QDir(Folder).removeRecursively() && QDir().mkpath(Folder) &&
           ::chmod(QFile::encodeName(Folder).constData(), 0777) == 0;
}
