#include "platform/systemevents.h"
#include "platform/ownedtempfolder.h"
#include "platform/owntempfile.h"
#include "platform/runfolders.h"
#include "platform/tempfiletable.h"

#include "platform/plainfileio.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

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

// Counts the stop signals for the main thread's notifier (one descriptor, written in the handler).
int termEvent = -1;
std::atomic<bool> termWatched{false};
std::atomic<int> firstStopSignal{0};
std::atomic<bool> interruptSeen{false};
std::atomic<TermSignalWatcher::ArrivalFn> arrivalFn{nullptr};
// The run's end file is written: a stop no longer ends the process by the default action.
std::atomic<bool> stopsSettled{false};
// The stop net is armed: a stop signal posts stopNetWake (async-signal-safe, no descriptor).
std::atomic<bool> stopNetArmed{false};
sem_t stopNetWake;
struct sigaction previousActions[kStopSignalCount]
{
};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TermSignalWatcher::ArrivalFn>::is_always_lock_free);

void wakeStopNet()
{
    if (stopNetArmed.load())
        (void)::sem_post(&stopNetWake);
}

void onStopSignal(int Signal)
{
    const int saved = errno;
    int first = 0;
    firstStopSignal.compare_exchange_strong(first, Signal);
    if (Signal == SIGINT && interruptSeen.exchange(true) && !stopsSettled.load()) {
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
    wakeStopNet();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t rc = ::write(termEvent, &one, sizeof one);
    errno = saved;
}

} // namespace

TermSignalWatcher::TermSignalWatcher(std::function<void()> onSignal, ArrivalFn onArrival)
    : m_onSignal(std::move(onSignal))
{
    if (termWatched.exchange(true))
        return;
    termEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (termEvent < 0) {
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
    // A signal that came before is still counted: the notifier reports it at once.
    m_notifier = std::make_unique<QSocketNotifier>(termEvent, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        uint64_t count = 0;
        while (::read(termEvent, &count, sizeof count) > 0) {
        }
        if (m_onSignal)
            m_onSignal();
    });
}

void TermSignalWatcher::keepUntilExit()
{
    m_keep = m_active;
}

TermSignalWatcher::~TermSignalWatcher()
{
    if (!m_active)
        return;
    m_notifier.reset();
    // The handler and its counter stay: a stop while the process ends is caught as before.
    if (m_keep)
        return;
    for (std::size_t i = 0; i < kStopSignalCount; ++i)
        ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
    arrivalFn = nullptr;
    firstStopSignal = 0;
    interruptSeen = false;
    ::close(termEvent);
    termEvent = -1;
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

void setStopSignalsSettled(bool Settled)
{
    stopsSettled = Settled;
}

// ---- The stop's safety net

namespace {

// The entry name of a file the net writes (after its last "/").
const char *entryName(const char *FileName)
{
    const char *slash = std::strrchr(FileName, '/');
    return slash ? slash + 1 : FileName;
}

// What the net leaves, copied in by setStopNetOutcome. Plain bytes under a mutex that is held
// only for a copy, so the net's thread never waits on a thread held elsewhere.
struct StopNetOutcome
{
    char endFile[PATH_MAX] = {};
    std::size_t endFileSize = 0;
    StopNetFolder endFolder;
    char content[32] = {};
    std::size_t contentSize = 0;
    int status = 0;
    int failedStatus = 0;
};

pthread_mutex_t stopNetLock = PTHREAD_MUTEX_INITIALIZER;
StopNetOutcome stopNetOutcome;
// The net has taken its copy of the outcome and of the Commands.log folder: the folders it
// holds are no longer closed.
bool stopNetFired = false;
StopNetFolder stopNetCommandLogFolder;
// Commands.log's folder is the end file's folder, held once (the usual case).
constexpr int kSameAsEndFolder = -2;

// Lets a folder of the net go: its own descriptor closed, a run folder's shared one left open.
void letGo(StopNetFolder &Folder)
{
    if (Folder.fd >= 0 && !Folder.held)
        ::close(Folder.fd);
    Folder = {};
}

// Whether A and B have one folder open.
bool sameOpenFolder(int A, int B)
{
    struct stat a, b;
    return A >= 0 && B >= 0 && ::fstat(A, &a) == 0 && ::fstat(B, &b) == 0 && sameEntry(a, b);
}

int stopNetDelayMs = 0;
sem_t stopNetGuard;
// How long the net's own work may take before the process ends without it.
constexpr int kStopNetWorkMs = 3000;

void sleepUntil(const timespec &Deadline)
{
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Deadline, nullptr) == EINTR) {
    }
}

timespec monotonicAfter(int Ms)
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += Ms / 1000;
    t.tv_nsec += long(Ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// A text built in a fixed buffer, without the allocator.
struct FixedText
{
    char data[PATH_MAX + 128] = {};
    std::size_t size = 0;

    bool append(const char *Data, std::size_t Size)
    {
        if (Size > sizeof data - 1 - size)
            return false;
        std::memcpy(data + size, Data, Size);
        size += Size;
        data[size] = 0;
        return true;
    }
    bool append(const char *Text) { return append(Text, std::strlen(Text)); }
    bool appendNumber(long Value)
    {
        char digits[24];
        std::size_t n = 0;
        unsigned long v = Value < 0 ? 0UL - (unsigned long)Value : (unsigned long)Value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (Value < 0)
            digits[n++] = '-';
        std::reverse(digits, digits + n);
        return append(digits, n);
    }
};

void sayOnStandardError(const FixedText &Line)
{
    (void)writeAll(STDERR_FILENO, Line.data, int64_t(Line.size));
}

// As replaceFileByRename: a new file beside the end file under a temporary name of the
// program's (".tessmar-<pid>-new.XXXXXX", owntempfile.h), put on the disk and renamed
// over it; where the folder takes no new file, a regular file of that name with no other name
// is rewritten in place. Links, pipes and devices are never opened. Everything goes through the
// folder opened when the name was set, never through the name again.
bool writeNetEndFile(const StopNetOutcome &Out)
{
    if (Out.endFolder.fd < 0) {
        errno = Out.endFolder.error;
        return false;
    }
    const int dirFd = Out.endFolder.fd;
    const char *name = entryName(Out.endFile);
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    FixedText temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
            const auto mix = uint64_t(::getpid()) * 2654435761u + uint64_t(attempt) +
                             uint64_t(monotonicAfter(0).tv_nsec);
            std::memcpy(random, &mix, sizeof random);
        }
        char unique[6];
        for (std::size_t i = 0; i < sizeof unique; ++i)
            unique[i] = kLetters[random[i] % (sizeof kLetters - 1)];
        temp = {};
        if (!temp.append(".tessmar-") || !temp.appendNumber(long(::getpid())) ||
            !temp.append("-new.") || !temp.append(unique, sizeof unique)) {
            errno = ENAMETOOLONG;
            break;
        }
        fd = ::openat(dirFd, temp.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0) {
        (void)::flock(fd, LOCK_EX | LOCK_NB); // a live writer's, for a run that cleans up
        struct stat mine
        {
        };
        const bool known = ::fstat(fd, &mine) == 0;
        const bool written =
            known && writeAll(fd, Out.content, int64_t(Out.contentSize)) && ::fdatasync(fd) == 0;
        // Held for reading while its names are looked at; no write is closed under the end
        // file's name.
        const int pin = readOnlyPin(fd);
        const int held = pin >= 0 ? pin : fd;
        const bool closed = held == fd || ::close(fd) == 0;
        // Only the file written takes the end file's name, and only it is removed (owntempfile.h).
        const bool put = closed && written && putOwnEntry(dirFd, temp.data, name, mine);
        const int saved = errno;
        if (known && !put)
            (void)removeEntryHolding(dirFd, temp.data, mine);
        ::close(held);
        errno = saved;
        if (put)
            return true;
        // The end file's name, or the new file's, held another's entry: no rewrite in place.
        if (saved == EAGAIN)
            return false;
    }
    // The reason of the first road, where the second does not apply.
    const int reason = errno;
    struct stat st
    {
    };
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1) {
        errno = reason;
        return false;
    }
    // A read-only file stays as it is, also for root; so does another user's file in a sticky
    // folder (isOthersStickyPlant).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    struct stat dir
    {
    };
    if (st.st_uid != ::geteuid() && (::fstat(dirFd, &dir) != 0 || isOthersStickyPlant(st, dir))) {
        errno = EACCES;
        return false;
    }
    fd = ::openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        ::pwrite(fd, Out.content, Out.contentSize, 0) == ssize_t(Out.contentSize) &&
        ::ftruncate(fd, off_t(Out.contentSize)) == 0 && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && written;
}

// The fields after the command's name in /proc/PID/stat: state, parent, group, session.
bool readStat(long Pid, long &Parent, long &Group, long &Session)
{
    FixedText path;
    if (!path.append("/proc/") || !path.appendNumber(Pid) || !path.append("/stat"))
        return false;
    const int fd = ::open(path.data, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    const char *p = std::strrchr(text, ')');
    if (!p || p[1] != ' ' || !p[2] || p[3] != ' ')
        return false;
    p += 4;
    long *fields[] = {&Parent, &Group, &Session};
    for (long *field : fields) {
        long value = 0;
        bool any = false;
        for (; *p >= '0' && *p <= '9'; ++p, any = true)
            value = value * 10 + (*p - '0');
        if (!any || *p != ' ')
            return false;
        ++p;
        *field = value;
    }
    return true;
}

// Kills each process group that a child of this process leads in this session (a program the
// run waits for, with what it started); a child that made a session of its own is the user's.
void killChildGroups()
{
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    const long self = ::getpid();
    const long ownGroup = ::getpgrp();
    const long ownSession = ::getsid(0);
    struct Entry
    {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) static char buffer[16384];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const Entry *>(buffer + at);
            at += entry->reclen;
            long pid = 0;
            const char *c = entry->name;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            long parent = 0, group = 0, session = 0;
            if (*c != 0 || pid <= 1 || !readStat(pid, parent, group, session))
                continue;
            if (parent == self && group == pid && group != ownGroup && session == ownSession)
                (void)::kill(pid_t(-group), SIGKILL);
        }
    }
    ::close(proc);
}

// The status the guard ends the process with once the net has begun (-1: not yet): the failed
// one while a file whose failure fails the run is being written.
std::atomic<int> stopNetExitStatus{-1};

// What the net is doing, for the guard's line when it hangs there.
enum class NetStep : int { Begun, CommandLog, EndFile, ProgramLog, Lines };
std::atomic<NetStep> stopNetStep{NetStep::Begun};

// The command the run is in (setStopNetCommand). One writer, the run's thread, between two
// steps of the version; the net copies it without a lock, and again while the version is odd
// or moved on.
struct StopNetCommand
{
    long number = 0;
    char text[2048] = {};
    std::size_t textSize = 0;
    char line[4096] = {};
    std::size_t lineSize = 0;
    // The line is the frame around the text, put together only when the net writes it.
    bool framed = false;
    char head[64] = {};
    std::size_t headSize = 0;
    char tail[1024] = {};
    std::size_t tailSize = 0;
};

std::atomic<unsigned> stopNetCommandVersion{0};
StopNetCommand stopNetCommand;
char stopNetCommandLog[PATH_MAX] = {};
std::atomic<std::size_t> stopNetCommandLogSize{0};
std::atomic<StopNetLogFlush> stopNetLogFlush{nullptr};

static_assert(std::atomic<NetStep>::is_always_lock_free);
static_assert(std::atomic<StopNetLogFlush>::is_always_lock_free);

bool readStopNetCommand(StopNetCommand &Out)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned before = stopNetCommandVersion.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            std::memcpy(&Out, &stopNetCommand, sizeof Out);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (stopNetCommandVersion.load(std::memory_order_relaxed) == before)
                return Out.number > 0;
        }
        (void)::sched_yield();
    }
    return false;
}

// Cut at the end of a whole UTF-8 character.
std::size_t fittingSize(QByteArrayView Text, std::size_t Room)
{
    std::size_t size = std::min(std::size_t(Text.size()), Room);
    if (size < std::size_t(Text.size())) {
        while (size > 0 && (uchar(Text[qsizetype(size)]) & 0xC0) == 0x80)
            --size;
    }
    return size;
}

FixedText programLine(const char *Text)
{
    FixedText line;
    (void)(line.append(program_invocation_short_name) && line.append(": ") && line.append(Text));
    return line;
}

FixedText cannotWriteLine(const char *FileName, const char *Reason)
{
    FixedText line = programLine("cannot write ");
    (void)(line.append(FileName) && line.append(": ") && line.append(Reason) && line.append("\n"));
    return line;
}

const char *reasonText(int Error)
{
    const char *text = strerrordesc_np(Error);
    return text ? text : "";
}

// A line that never waits: said only when standard error takes it at once (a pipe that nobody
// reads may be full), in one write of at most PIPE_BUF bytes.
void sayWithoutWaiting(const FixedText &Line)
{
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0)
        (void)::write(STDERR_FILENO, Line.data, std::min(Line.size, std::size_t(PIPE_BUF)));
}

// Appends the held command's line to Commands.log: a regular file of this user's with no other
// name, never through a link, never waiting for a pipe.
bool appendCommandLogLine(const char *FileName, const StopNetFolder &Folder,
                          const StopNetCommand &Command)
{
    if (Folder.fd < 0) {
        errno = Folder.error;
        return false;
    }
    const int fd =
        ::openat(Folder.fd, entryName(FileName),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool written = ::fstat(fd, &st) == 0;
    if (written && (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())) {
        errno = EPERM;
        written = false;
    }
    written = written && writeAll(fd, Command.line, int64_t(Command.lineSize));
    const int reason = errno;
    if (::close(fd) != 0 && written)
        return false;
    errno = reason;
    return written;
}

// The held command's line of its frame and text; none when it does not fit.
void frameCommandLine(StopNetCommand &Command)
{
    const std::size_t size = Command.headSize + Command.textSize + Command.tailSize;
    Command.lineSize = 0;
    if (size > sizeof Command.line)
        return;
    std::memcpy(Command.line, Command.head, Command.headSize);
    std::memcpy(Command.line + Command.headSize, Command.text, Command.textSize);
    std::memcpy(Command.line + Command.headSize + Command.textSize, Command.tail, Command.tailSize);
    Command.lineSize = size;
}

[[noreturn]] void fireStopNet()
{
    static StopNetOutcome out;
    static StopNetCommand command;
    static char commandLog[PATH_MAX];
    pthread_mutex_lock(&stopNetLock);
    out = stopNetOutcome;
    const StopNetFolder commandLogFolder =
        stopNetCommandLogFolder.fd == kSameAsEndFolder ? out.endFolder : stopNetCommandLogFolder;
    stopNetFired = true;
    pthread_mutex_unlock(&stopNetLock);
    const std::size_t commandLogSize = stopNetCommandLogSize.load(std::memory_order_acquire);
    std::memcpy(commandLog, stopNetCommandLog, commandLogSize);
    commandLog[commandLogSize] = 0;
    const bool inCommand = readStopNetCommand(command);
    if (inCommand && command.framed)
        frameCommandLine(command);
    const bool endFile = out.endFileSize > 0;
    stopNetExitStatus = endFile ? out.failedStatus : out.status;
    // Said before any write, which may hang: never waiting, as standard error may be a pipe
    // that nobody reads.
    FixedText line = programLine("still running ");
    (void)(line.appendNumber(stopNetDelayMs / 1000) &&
           line.append(" s after the stop signal: ended"));
    if (inCommand) {
        (void)(line.append(" in command ") && line.appendNumber(command.number) &&
               line.append(": ") && line.append(command.text, command.textSize));
    }
    (void)line.append("\n");
    sayWithoutWaiting(line);
    killChildGroups();
    removeRegisteredTempFiles();
    // The held command's line before the end file, which a job waits for.
    stopNetStep = NetStep::CommandLog;
    stopNetExitStatus = out.failedStatus;
    const bool logged = !inCommand || commandLogSize == 0 || command.lineSize == 0 ||
                        appendCommandLogLine(commandLog, commandLogFolder, command);
    const int logReason = errno;
    stopNetExitStatus = endFile ? out.failedStatus : logged ? out.status : out.failedStatus;
    stopNetStep = NetStep::EndFile;
    const bool written = !endFile || writeNetEndFile(out);
    const int reason = errno;
    const int status = written && logged ? out.status : out.failedStatus;
    stopNetExitStatus = status;
    stopNetStep = NetStep::ProgramLog;
    const StopNetLogFlush flush = stopNetLogFlush.load();
    const bool flushed = !flush || flush();
    // What failed, after the writes.
    stopNetStep = NetStep::Lines;
    if (!logged)
        sayOnStandardError(cannotWriteLine(commandLog, reasonText(logReason)));
    if (!written)
        sayOnStandardError(cannotWriteLine(out.endFile, reasonText(reason)));
    if (!flushed)
        sayOnStandardError(programLine("the program log's cached lines are lost: the log was "
                                       "held by the command that did not end\n"));
    ::_exit(status);
}

// Woken by the first stop signal; the guard starts counting at the same moment.
void *stopNetMain(void *)
{
    while (::sem_wait(&stopNetWake) != 0) {
    }
    (void)::sem_post(&stopNetGuard);
    sleepUntil(monotonicAfter(stopNetDelayMs));
    fireStopNet();
}

// Ends the process when the net's own work hangs too (a file system that does not answer), and
// says which file it was held on.
void *stopNetGuardMain(void *)
{
    while (::sem_wait(&stopNetGuard) != 0) {
    }
    sleepUntil(monotonicAfter(stopNetDelayMs + kStopNetWorkMs));
    int status = stopNetExitStatus.load();
    if (status < 0) {
        pthread_mutex_lock(&stopNetLock);
        status =
            stopNetOutcome.endFileSize > 0 ? stopNetOutcome.failedStatus : stopNetOutcome.status;
        pthread_mutex_unlock(&stopNetLock);
    }
    static const char kHeld[] = "the write did not return";
    switch (stopNetStep.load()) {
    case NetStep::CommandLog:
        sayWithoutWaiting(cannotWriteLine(stopNetCommandLog, kHeld));
        break;
    case NetStep::EndFile:
        pthread_mutex_lock(&stopNetLock);
        sayWithoutWaiting(cannotWriteLine(stopNetOutcome.endFile, kHeld));
        pthread_mutex_unlock(&stopNetLock);
        break;
    case NetStep::ProgramLog:
        sayWithoutWaiting(programLine("the program log's cached lines are lost: their write did "
                                      "not return\n"));
        break;
    default:
        break;
    }
    ::_exit(status);
}

bool startNetThread(void *(*Main)(void *), const char *Name)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    (void)pthread_attr_setstacksize(&attr, 256 * 1024);
    (void)pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, Main, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (started)
        (void)pthread_setname_np(thread, Name);
    return started;
}

} // namespace

bool armStopNet(int DelayMs)
{
    static std::atomic<bool> armed{false};
    if (armed.exchange(true))
        return stopNetArmed.load();
    if (::sem_init(&stopNetWake, 0, 0) != 0 || ::sem_init(&stopNetGuard, 0, 0) != 0)
        return false;
    stopNetDelayMs = std::max(DelayMs, 0);
    // The net's threads take no signal: the stop signals reach the threads they are meant for.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const bool started =
        startNetThread(stopNetGuardMain, "stop-guard") && startNetThread(stopNetMain, "stop-net");
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started)
        return false;
    stopNetArmed = true;
    // A stop signal that came before: the net counts from now.
    if (stopSignalArrived())
        wakeStopNet();
    return true;
}

void setStopNetOutcome(const QByteArray &EndFile, StopNetFolder EndFolder,
                       const QByteArray &Content, int Status, int FailedStatus)
{
    StopNetOutcome out;
    if (EndFile.size() < qsizetype(sizeof out.endFile) && !EndFile.contains('\0')) {
        std::memcpy(out.endFile, EndFile.constData(), std::size_t(EndFile.size()));
        out.endFileSize = std::size_t(EndFile.size());
    }
    out.contentSize = std::min(std::size_t(Content.size()), sizeof out.content);
    std::memcpy(out.content, Content.constData(), out.contentSize);
    out.status = Status;
    out.failedStatus = FailedStatus;
    if (out.endFileSize > 0)
        out.endFolder = EndFolder;
    else
        letGo(EndFolder);
    pthread_mutex_lock(&stopNetLock);
    if (!stopNetFired) {
        std::swap(stopNetOutcome, out);
        // Commands.log's folder stays held where it shared the end folder replaced by another.
        if (stopNetCommandLogFolder.fd == kSameAsEndFolder &&
            !sameOpenFolder(out.endFolder.fd, stopNetOutcome.endFolder.fd))
            std::swap(stopNetCommandLogFolder, out.endFolder);
    }
    pthread_mutex_unlock(&stopNetLock);
    // The outcome replaced, or one that came too late for the net.
    letGo(out.endFolder);
}

namespace {

// One change of the held command between two steps of its version.
template <class Change> void changeStopNetCommand(Change &&Apply)
{
    const unsigned version = stopNetCommandVersion.load(std::memory_order_relaxed);
    stopNetCommandVersion.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Apply(stopNetCommand);
    stopNetCommandVersion.store(version + 2, std::memory_order_release);
}

} // namespace

void setStopNetCommand(long Number, QByteArrayView Text, QByteArrayView Line)
{
    changeStopNetCommand([&](StopNetCommand &c) {
        c.number = Number;
        c.textSize = fittingSize(Text, sizeof c.text);
        std::memcpy(c.text, Text.data(), c.textSize);
        // A line is appended whole or not at all.
        c.lineSize = std::size_t(Line.size()) <= sizeof c.line ? std::size_t(Line.size()) : 0;
        std::memcpy(c.line, Line.data(), c.lineSize);
        c.framed = false;
    });
}

void clearStopNetCommand()
{
    changeStopNetCommand([](StopNetCommand &c) {
        c.number = 0;
        c.textSize = 0;
        c.lineSize = 0;
        c.framed = false;
    });
}

bool setStopNetCommandFrame(QByteArrayView Head, QByteArrayView Tail)
{
    StopNetCommand &kept = stopNetCommand;
    if (std::size_t(Head.size()) > sizeof kept.head || std::size_t(Tail.size()) > sizeof kept.tail)
        return false;
    changeStopNetCommand([&](StopNetCommand &c) {
        c.headSize = std::size_t(Head.size());
        std::memcpy(c.head, Head.data(), c.headSize);
        c.tailSize = std::size_t(Tail.size());
        std::memcpy(c.tail, Tail.data(), c.tailSize);
    });
    return true;
}

bool setStopNetCommandFramed(long Number, QStringView Text, StopNetTextPut Put)
{
    bool put = false;
    changeStopNetCommand([&](StopNetCommand &c) {
        put = std::size_t(Text.size()) <= sizeof c.text && Put(Text, c.text);
        c.number = put ? Number : 0;
        c.textSize = put ? std::size_t(Text.size()) : 0;
        c.lineSize = 0;
        c.framed = put;
    });
    return put;
}

void setStopNetCommandLog(const QByteArray &FileName, StopNetFolder Folder)
{
    // Set between commands by the run's thread, before the net can read it.
    const std::size_t size =
        FileName.size() < qsizetype(sizeof stopNetCommandLog) && !FileName.contains('\0')
            ? std::size_t(FileName.size())
            : 0;
    stopNetCommandLogSize.store(0, std::memory_order_release);
    std::memcpy(stopNetCommandLog, FileName.constData(), size);
    stopNetCommandLog[size] = 0;
    if (size == 0)
        letGo(Folder);
    pthread_mutex_lock(&stopNetLock);
    if (sameOpenFolder(Folder.fd, stopNetOutcome.endFolder.fd)) {
        letGo(Folder);
        Folder.fd = kSameAsEndFolder;
    }
    if (!stopNetFired)
        std::swap(stopNetCommandLogFolder, Folder);
    pthread_mutex_unlock(&stopNetLock);
    letGo(Folder);
    stopNetCommandLogSize.store(size, std::memory_order_release);
}

void setStopNetLogFlush(StopNetLogFlush Flush)
{
    stopNetLogFlush = Flush;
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
