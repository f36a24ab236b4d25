// Sources of the system's events for a program that has no window to receive broadcasts:
// changes of the realtime clock (a timerfd with cancel-on-set), the termination signal
// (SIGTERM through a self-pipe) and the credentials of a local socket's peer. The watchers
// call their routine on the thread that created them, from its event loop.
#pragma once

#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

class ClockChangeWatcher
{
public:
    explicit ClockChangeWatcher(std::function<void()> onChange);
    ~ClockChangeWatcher();
    ClockChangeWatcher(const ClockChangeWatcher &) = delete;
    ClockChangeWatcher &operator=(const ClockChangeWatcher &) = delete;

    bool isActive() const { return m_fd >= 0; }
    // Takes a pending event and arms the timer again; true when the clock was set.
    bool takeEvent();

private:
    bool arm();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onChange;
};

// One watcher at a time owns the signal; the previous disposition comes back when it ends.
class TermSignalWatcher
{
public:
    explicit TermSignalWatcher(std::function<void()> onSignal);
    ~TermSignalWatcher();
    TermSignalWatcher(const TermSignalWatcher &) = delete;
    TermSignalWatcher &operator=(const TermSignalWatcher &) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onSignal;
};

// The user id of the process at the other end of a connected local socket (taken when it
// connected); false when it cannot be read.
bool socketPeerUid(int fd, uid_t &uid);
// The peer runs as the effective user of this process.
bool socketPeerIsSameUser(int fd);
