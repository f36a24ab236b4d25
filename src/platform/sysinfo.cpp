/*
 * Wraps calls of the C library, the loader and Qt, and turns many of their failures into a plain
 * empty, 0, -1 or null answer. The functions keep no state of their own; what they share is the
 * thread's errno and the loader's pending dlerror text. So lastSystemError has to be asked right
 * after the call that failed, before another call overwrites errno.
 */
#include "platform/sysinfo.h"

#include "platform/paths.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

QString systemUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit; 16384 bytes are used then.
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    passwd pw{};
    passwd *result = nullptr;
    // A user without an entry gives return value 0 and a null result, so both are tested. The
    // strings in pw point into buffer and must be copied before it goes.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), size_t(buffer.size()), &result) == 0 && result &&
        result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    for (const char *name : {"USER", "LOGNAME"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return QString::fromLocal8Bit(value);
    }
    return {};
}

QString systemHostName()
{
    char buffer[256] = {};
    // The last byte is left out, so a name cut at 255 bytes still ends in a zero.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

QByteArray machineIdText()
{
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.readAll().trimmed();
        // An empty file counts like a missing one, and the next path is tried.
        if (!id.isEmpty())
            return id;
    }
    return {};
}

uint32_t machineSerialNumber()
{
    const QByteArray id = machineIdText();
    if (id.isEmpty())
        return 0;
    uint32_t hash = 2166136261u;
    for (char c : id) {
        // The cast keeps a byte above 127 from being sign-extended over the upper bits. The
        // product wraps modulo 2^32 by design: the text "a" gives 0xE40C292C.
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    return hash;
}

QString systemVersionText()
{
    utsname info{};
    if (uname(&info) != 0)
        return {};
    const QStringList parts = QString::fromLatin1(info.release).split(u'.');
    if (parts.size() < 2)
        return parts.value(0);
    // The second part may carry a suffix, so only its leading digits count: "6.1-rc3" splits into
    // "6" and "1-rc3" and gives "6.1".
    QString minor = parts[1];
    qsizetype digits = 0;
    while (digits < minor.size() && minor[digits].isDigit())
        ++digits;
    return parts[0] + u'.' + minor.left(digits);
}

QString specialFolderPath(SpecialFolder kind)
{
    QString path;
    switch (kind) {
    case SpecialFolder::AppData:
        return userConfigFolder();
    case SpecialFolder::LocalAppData:
        return userDataFolder();
    case SpecialFolder::CommonAppData:
        return QStringLiteral("/var/lib/");
    case SpecialFolder::Desktop:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case SpecialFolder::Documents:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case SpecialFolder::Pictures:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    }
    // An unknown folder stays empty; with a "/" added it would name the root folder.
    if (path.isEmpty())
        return path;
    return path.endsWith(u'/') ? path : path + u'/';
}

int64_t monotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication so that it runs in 64 bits. 12 s and 345678901 ns give
    // 12345.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t monotonicMillisecondsCoarse()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t currentThreadId()
{
    return uint32_t(syscall(SYS_gettid));
}

void sleepMilliseconds(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into ts, so the next round sleeps only the
    // rest. 1500 ms start as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int lastSystemError()
{
    return errno;
}

void setLastSystemError(int code)
{
    errno = code;
}

QString systemErrorMessage(int code)
{
    char buffer[512] = {};
    // The GNU form answers a pointer that may or may not be the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : buffer);
}

void *loadSharedObject(const QString &fileName, QString *errorText)
{
    // Drops the text of an earlier failure, so that the one read below belongs to this load.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the object's symbols out of the lookups of objects loaded later.
    void *handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && errorText) {
        const char *error = dlerror();
        *errorText = error ? QString::fromLocal8Bit(error) : QString();
    }
    return handle;
}

void unloadSharedObject(void *handle)
{
    if (handle)
        dlclose(handle);
}

void *sharedObjectSymbol(void *handle, const QByteArray &name)
{
    if (!handle || name.isEmpty())
        return nullptr;
    dlerror();
    return dlsym(handle, name.constData());
}

QString sharedObjectFileName(void *handle)
{
    if (!handle)
        return {};
    link_map *map = nullptr;
    // The map and its name belong to the loader, so the name is copied out by decodeName and
    // nothing is freed.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return QFile::decodeName(map->l_name);
}

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}

int terminalColumns(int fd)
{
    if (!isTerminal(fd))
        return -1;
    winsize size{};
    // A terminal may report 0 columns when its size was never set; that counts as unknown.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return -1;
    return size.ws_col;
}

int parallelParts(int64_t Size, int64_t PartBytes)
{
    // With parts of 4 MiB, 10 MiB want 2 parts and 100 MiB want 25, which the core limit then cuts
    // to 8 or fewer.
    const int64_t wanted = PartBytes > 0 ? Size / PartBytes : 1;
    // Most calls are for small texts: they need no processor count, whose query reads a file.
    if (wanted <= 1)
        return 1;
    // hardware_concurrency may answer 0 when the count is unknown; the clamp makes that 1.
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    return int(std::clamp<int64_t>(wanted, 1, cores));
}

bool graphicalDisplayAvailable()
{
    // Tested first, as a display may be named in the environment even when Qt draws off screen.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
