#include "platform/sharedmemblock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray sharedMemObjectName(QStringView Name)
{
    QString name = Name.mid(Name.lastIndexOf(u'\\') + 1).toString();
    name.replace(u'/', u'_');
    return '/' + name.toUtf8();
}

SharedMemBlock::~SharedMemBlock()
{
    close();
}

SharedMemBlock::OpenResult SharedMemBlock::open(QStringView Name, qsizetype size, mode_t mode)
{
    close();
    m_name = sharedMemObjectName(Name);
    OpenResult result = Existed;
    int fd = ::shm_open(m_name.constData(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = ::shm_open(m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            result = Created;
            ::fchmod(fd, mode);
            if (::ftruncate(fd, size) != 0) {
                ::close(fd);
                ::shm_unlink(m_name.constData());
                return Failed;
            }
        } else if (errno == EEXIST) {
            fd = ::shm_open(m_name.constData(), O_RDWR | O_CLOEXEC, 0);
        }
    }
    if (fd < 0)
        return Failed;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || st.st_size < size) {
        ::close(fd);
        return Failed;
    }
    ::flock(fd, LOCK_SH);
    m_fd = fd;
    m_size = size;
    return result;
}

QByteArray SharedMemBlock::read() const
{
    if (m_fd < 0)
        return {};
    QByteArray data(m_size, '\0');
    if (::pread(m_fd, data.data(), size_t(m_size), 0) != m_size)
        return {};
    return data;
}

bool SharedMemBlock::write(const QByteArray &data)
{
    if (m_fd < 0)
        return false;
    void *map = ::mmap(nullptr, size_t(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (map == MAP_FAILED)
        return false;
    std::memset(map, 0, size_t(m_size));
    std::memcpy(map, data.constData(), size_t(std::min(m_size, data.size())));
    ::munmap(map, size_t(m_size));
    return true;
}

void SharedMemBlock::close()
{
    if (m_fd < 0)
        return;
    // An exclusive hold succeeds only when no other process has the block open.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        ::shm_unlink(m_name.constData());
    ::close(m_fd);
    m_fd = -1;
}
