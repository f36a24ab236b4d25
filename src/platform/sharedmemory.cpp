/*
 * Keeps named blocks in POSIX shared memory that processes find by name. openSharedBlock creates
 * or opens a block and gives the caller a descriptor to close; the read and write functions map it
 * only for the length of one copy. The name stays until unlinkSharedBlock removes it, whoever has
 * closed the block.
 */
#include "platform/sharedmemory.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray shmName(QStringView name)
{
    QString base = name.toString();
    QString scope = QString::number(::getuid());
    if (base.startsWith(u"Global\\", Qt::CaseInsensitive)) {
        base = base.mid(7);
        scope = QStringLiteral("all");
    } else if (base.startsWith(u"Local\\", Qt::CaseInsensitive)) {
        base = base.mid(6);
    }
    // The object name may hold no slash but its first: "Global\a/b" gives "/tessmar-all-a_b".
    base.replace(u'/', u'_').replace(u'\\', u'_');
    return "/tessmar-" + scope.toUtf8() + '-' + base.toUtf8();
}

} // namespace

int openSharedBlock(QStringView name, bool writable, qsizetype size, bool &created)
{
    created = false;
    const QByteArray path = shmName(name);
    // A user id is all digits, so a per-user name cannot match this prefix.
    const bool global = path.startsWith("/tessmar-all-");
    const mode_t mode = global ? 0666 : 0600;
    const int access = writable ? O_RDWR : O_RDONLY;
    // O_EXCL lets exactly one process create the block. It is opened for writing even for a
    // read-only caller, because ftruncate needs that.
    int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
        created = true;
        if (global)
            ::fchmod(fd, mode); // past the umask
        if (::ftruncate(fd, size) != 0) {
            ::close(fd);
            ::shm_unlink(path.constData());
            return -1;
        }
        if (writable)
            return fd;
        ::close(fd);
    } else if (errno != EEXIST) {
        return -1;
    }
    // Reached for an existing block, whose size is left alone, or to reopen a new one read-only.
    return ::shm_open(path.constData(), access, mode);
}

bool readSharedBlock(int handle, qsizetype size, QByteArray &bytes)
{
    bytes.clear();
    void *data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, handle, 0);
    if (data == MAP_FAILED)
        return false;
    // Copies the bytes, so they outlive the mapping.
    bytes = QByteArray(static_cast<const char *>(data), size);
    ::munmap(data, size_t(size));
    return true;
}

// The handle must be open for writing. Bytes of the block past the data stay unchanged, and empty
// data answers false, as a mapping of length zero fails.
bool writeSharedBlock(int handle, const QByteArray &bytes)
{
    void *data =
        ::mmap(nullptr, size_t(bytes.size()), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    if (data == MAP_FAILED)
        return false;
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    ::munmap(data, size_t(bytes.size()));
    return true;
}

// Removes only the name; the memory lasts until the last descriptor and mapping are gone.
void unlinkSharedBlock(QStringView name)
{
    ::shm_unlink(shmName(name).constData());
}
