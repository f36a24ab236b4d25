// Sources of the system's events for a program that has no window to receive broadcasts:
// changes of the realtime clock (a timerfd with cancel-on-set), the stop signals (through a
// self-pipe) and the credentials of a local socket's peer. The watchers call their routine on
// the thread that created them, from its event loop.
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

// The signals that ask the program to stop: SIGTERM (the system, a supervisor), SIGINT (Ctrl+C)
// and SIGHUP (the terminal closed). One watcher at a time owns them; the previous dispositions
// come back when it ends. onArrival, when given, runs inside the signal handler at once, so that
// work which does not serve events still sees the stop: it must be async-signal-safe (a store
// to a lock-free atomic). A second SIGINT ends the process as SIGINT does by default, for a
// wait that cannot answer the first; a SIGINT after another stop signal is the first. SIGINT
// and SIGHUP that were ignored when the watcher began (nohup, a background job of a shell) stay
// ignored.
class TermSignalWatcher
{
public:
    using ArrivalFn = void (*)();
    // Catches the signals from now on. onSignal runs from the event loop of the thread that
    // serves them: this one when onSignal is given here, else the one that calls serve().
    explicit TermSignalWatcher(std::function<void()> onSignal, ArrivalFn onArrival = nullptr);
    ~TermSignalWatcher();
    // Serves the signals from now on, those caught before included (once; needs the thread's
    // event dispatcher, so the application object must exist).
    void serve(std::function<void()> onSignal);
    TermSignalWatcher(const TermSignalWatcher &) = delete;
    TermSignalWatcher &operator=(const TermSignalWatcher &) = delete;

    bool isActive() const { return m_active; }
    // The first stop signal that arrived while this watcher owned them (0: none).
    int receivedSignal() const;

private:
    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onSignal;
};

// A stop signal arrived while a watcher owns them: work that polls (a wait for a lock) ends at
// once. Any thread may ask.
bool stopSignalArrived();

// The user id of the process at the other end of a connected local socket (taken when it
// connected); false when it cannot be read.
bool socketPeerUid(int fd, uid_t &uid);
// The peer runs as the effective user of this process.
bool socketPeerIsSameUser(int fd);
