#include "platform/systemevents.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

// ---- Clock changes

ClockChangeWatcher::ClockChangeWatcher(std::function<void()> onChange)
    : m_onChange(std::move(onChange))
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    if (!arm()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        if (takeEvent() && m_onChange)
            m_onChange();
    });
}

ClockChangeWatcher::~ClockChangeWatcher()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

// An absolute expiry far ahead: it never fires, it only reports a set clock.
bool ClockChangeWatcher::arm()
{
    itimerspec spec{};
    spec.it_value.tv_sec = INT32_MAX;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) ==
           0;
}

bool ClockChangeWatcher::takeEvent()
{
    if (m_fd < 0)
        return false;
    uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    const bool changed = got < 0 && errno == ECANCELED;
    if (changed || got > 0)
        arm();
    return changed;
}

// ---- Stop signals

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kStopSignalCount = std::size(kStopSignals);

int termPipe[2] = {-1, -1};
std::atomic<bool> termWatched{false};
std::atomic<int> firstStopSignal{0};
std::atomic<bool> interruptSeen{false};
std::atomic<TermSignalWatcher::ArrivalFn> arrivalFn{nullptr};
struct sigaction previousActions[kStopSignalCount]
{
};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TermSignalWatcher::ArrivalFn>::is_always_lock_free);

void onStopSignal(int Signal)
{
    const int saved = errno;
    int first = 0;
    firstStopSignal.compare_exchange_strong(first, Signal);
    if (Signal == SIGINT && interruptSeen.exchange(true)) {
        // Ctrl+C again while the stop is under way: the default action, after this handler.
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGINT, &fallback, nullptr);
        ::raise(SIGINT);
        errno = saved;
        return;
    }
    if (const TermSignalWatcher::ArrivalFn arrival = arrivalFn.load())
        arrival();
    const char byte = 1;
    [[maybe_unused]] const ssize_t rc = ::write(termPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TermSignalWatcher::TermSignalWatcher(std::function<void()> onSignal, ArrivalFn onArrival)
    : m_onSignal(std::move(onSignal))
{
    if (termWatched.exchange(true))
        return;
    if (::pipe2(termPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        termWatched = false;
        return;
    }
    firstStopSignal = 0;
    interruptSeen = false;
    arrivalFn = onArrival;
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has been recorded.
    for (const int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        ::sigaction(kStopSignals[i], &action, &previousActions[i]);
        // SIGINT or SIGHUP ignored by whoever started us (nohup, a background job) stays so.
        if (kStopSignals[i] != SIGTERM && previousActions[i].sa_handler == SIG_IGN)
            ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
    }
    m_active = true;
    if (m_onSignal)
        serve(std::move(m_onSignal));
}

void TermSignalWatcher::serve(std::function<void()> onSignal)
{
    if (!m_active || m_notifier)
        return;
    m_onSignal = std::move(onSignal);
    // A signal that came before is still in the pipe: the notifier reports it at once.
    m_notifier = std::make_unique<QSocketNotifier>(termPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char buffer[16];
        while (::read(termPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (m_onSignal)
            m_onSignal();
    });
}

TermSignalWatcher::~TermSignalWatcher()
{
    if (!m_active)
        return;
    for (std::size_t i = 0; i < kStopSignalCount; ++i)
        ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
    arrivalFn = nullptr;
    firstStopSignal = 0;
    interruptSeen = false;
    m_notifier.reset();
    ::close(termPipe[0]);
    ::close(termPipe[1]);
    termPipe[0] = termPipe[1] = -1;
    termWatched = false;
}

int TermSignalWatcher::receivedSignal() const
{
    return m_active ? firstStopSignal.load() : 0;
}

bool stopSignalArrived()
{
    return termWatched && firstStopSignal != 0;
}

// ---- Peer credentials

bool socketPeerUid(int fd, uid_t &uid)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

bool socketPeerIsSameUser(int fd)
{
    uid_t uid = 0;
    return socketPeerUid(fd, uid) && uid == ::geteuid();
}
