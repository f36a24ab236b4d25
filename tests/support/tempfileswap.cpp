#include "support/tempfileswap.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

int watchNewEntries(const QList<QByteArray> &Folders,
                    const std::function<bool(int Folder, const QByteArray &Name)> &Act,
                    std::atomic<int> &Ready, const std::atomic<int> &Stop)
{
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
        folderOfWatch[wd] = n;
    }
    Ready = 1;
    alignas(inotify_event) char events[16384];
    while (!Stop) {
        pollfd wake{watch, POLLIN, 0};
        (void)::poll(&wake, 1, 20);
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto found = folderOfWatch.find(event->wd);
            if (found == folderOfWatch.end() || event->len == 0)
                continue;
            if (!Act(found->second, QByteArray(event->name)))
                folderOfWatch.erase(found);
        }
    }
    ::close(watch);
    return 0;
}

TempFileSwap::TempFileSwap(const QString &Folder, const QString &Victim)
    : m_folder(QFile::encodeName(Folder)), m_victim(QFile::encodeName(Victim))
{
    m_thread = std::thread([this] {
        const auto act = [this](int, const QByteArray &Name) {
            if (Name.startsWith(".tessmar-") && !m_planted.contains(Name))
                swap(Name);
            return true;
        };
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
    m_stop = 1;
    if (m_thread.joinable())
        m_thread.join();
}

void TempFileSwap::swap(const QByteArray &Name)
{
    const QByteArray at = m_folder + '/' + Name;
    const QByteArray away = m_folder + "/away-" + QByteArray::number(m_swapped + 1);
    if (::rename(at.constData(), away.constData()) != 0)
        return;
    ++m_swapped;
    m_planted.insert(Name);
    (void)::symlink(m_victim.constData(), at.constData());
}
