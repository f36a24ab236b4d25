#include "support/tempfileswap.h"

#include <QFile>

#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

TempFileSwap::TempFileSwap(const QString &Folder, const QString &Victim)
    : m_folder(QFile::encodeName(Folder)), m_victim(QFile::encodeName(Victim))
{
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0)
        return;
    if (::inotify_add_watch(m_watch, m_folder.constData(), IN_CREATE) < 0) {
        ::close(m_watch);
        m_watch = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

TempFileSwap::~TempFileSwap()
{
    stop();
    if (m_watch >= 0)
        ::close(m_watch);
}

void TempFileSwap::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TempFileSwap::run()
{
    alignas(inotify_event) char events[16384];
    while (!m_stop) {
        pollfd wake{m_watch, POLLIN, 0};
        (void)::poll(&wake, 1, 20);
        const ssize_t got = ::read(m_watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const QByteArray name(event->len > 0 ? event->name : "");
            if (name.startsWith(".tessmar-") && !m_planted.contains(name))
                swap(name);
        }
    }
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
