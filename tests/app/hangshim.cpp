// A preload library for the stop tests: calls that never return, as an open of a pipe that
// nobody writes. An open of the file TESSMAR_HANG_OPEN names, or of any file whose path begins
// with TESSMAR_HANG_OPEN_PREFIX (a hidden file of a random name), and with TESSMAR_HANG_PIDFD_POLL
// set a poll of a single pidfd (a wait for a child), sleep for good; a signal's handler runs
// and the call goes on sleeping. TESSMAR_HANG_MARK, when set, names a file made as the sleep
// begins. Reads of the file TESSMAR_SLOW_READ names take 20 ms each: a long copy of a small
// file, which a stop finds under way.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);
using PollFn = int (*)(pollfd *, nfds_t, int);
using ReadFn = ssize_t (*)(int, void *, size_t);

template <typename Fn> Fn next(const char *Name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, Name));
}

[[noreturn]] void sleepForGood()
{
    if (const char *mark = std::getenv("TESSMAR_HANG_MARK")) {
        const int fd = next<OpenFn>("open")(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    for (;;)
        ::pause();
}

void holdOpenOf(const char *Path);

// A name reached through a folder descriptor ("/proc/self/fd/N/./name"): the whole name counts.
bool holdOpenThroughFd(const char *Path)
{
    constexpr char kFd[] = "/proc/self/fd/";
    if (std::strncmp(Path, kFd, sizeof kFd - 1) != 0)
        return false;
    const char *rest = std::strchr(Path + sizeof kFd - 1, '/');
    if (!rest)
        return false;
    char link[64];
    char full[4096] = {};
    const int n = std::snprintf(link, sizeof link, "%.*s", int(rest - Path), Path);
    const ssize_t got = n > 0 ? ::readlink(link, full, sizeof full - 1) : -1;
    if (std::strncmp(rest, "/./", 3) == 0)
        rest += 2;
    if (got <= 0 || size_t(got) + std::strlen(rest) >= sizeof full)
        return false;
    std::strcpy(full + got, rest);
    holdOpenOf(full);
    return true;
}

void holdOpenOf(const char *Path)
{
    if (!Path || holdOpenThroughFd(Path))
        return;
    const char *held = std::getenv("TESSMAR_HANG_OPEN");
    if (held && *held && std::strcmp(Path, held) == 0)
        sleepForGood();
    const char *prefix = std::getenv("TESSMAR_HANG_OPEN_PREFIX");
    if (prefix && *prefix && std::strncmp(Path, prefix, std::strlen(prefix)) == 0)
        sleepForGood();
}

// The same for an open relative to the folder Dir has open: the whole name counts.
void holdOpenAt(int Dir, const char *Path)
{
    if (!Path || Path[0] == '/' || Dir == AT_FDCWD) {
        holdOpenOf(Path);
        return;
    }
    char link[64];
    char full[4096] = {};
    const int n = std::snprintf(link, sizeof link, "/proc/self/fd/%d", Dir);
    const ssize_t got = n > 0 ? ::readlink(link, full, sizeof full - 1) : -1;
    if (got <= 0 || size_t(got) + 1 + std::strlen(Path) >= sizeof full) {
        holdOpenOf(Path);
        return;
    }
    full[got] = '/';
    std::strcpy(full + got + 1, Path);
    holdOpenOf(full);
}

bool isPidfd(int Fd)
{
    char link[64];
    char target[64] = {};
    const int n = std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    if (n <= 0 || ::readlink(link, target, sizeof target - 1) <= 0)
        return false;
    return std::strcmp(target, "anon_inode:[pidfd]") == 0;
}

bool isSlowFile(int Fd)
{
    const char *slow = std::getenv("TESSMAR_SLOW_READ");
    if (!slow || !*slow)
        return false;
    char link[64];
    char target[4096] = {};
    const int n = std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    return n > 0 && ::readlink(link, target, sizeof target - 1) > 0 &&
           std::strcmp(target, slow) == 0;
}

mode_t modeOf(int Flags, va_list Args)
{
    return (Flags & O_CREAT) || (Flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(Args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdOpenOf(path);
    return next<OpenFn>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdOpenOf(path);
    return next<OpenFn>("open64")(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdOpenAt(dir, path);
    return next<OpenAtFn>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdOpenAt(dir, path);
    return next<OpenAtFn>("openat64")(dir, path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    holdOpenOf(path);
    return next<OpenFn>("open")(path, flags);
}

int __open64_2(const char *path, int flags)
{
    holdOpenOf(path);
    return next<OpenFn>("open64")(path, flags);
}

ssize_t read(int fd, void *buffer, size_t size)
{
    if (isSlowFile(fd))
        ::usleep(20000);
    return next<ReadFn>("read")(fd, buffer, size);
}

int poll(pollfd *fds, nfds_t count, int timeout)
{
    if (count == 1 && fds && std::getenv("TESSMAR_HANG_PIDFD_POLL") && isPidfd(fds[0].fd))
        sleepForGood();
    return next<PollFn>("poll")(fds, count, timeout);
}
}
