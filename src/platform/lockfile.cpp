#include "platform/lockfile.h"

#include "platform/fileops.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens and makes that lose to another process making or removing the file are tried again
// this many times.
constexpr int kLockFileRaces = 3;

void closeKeepingErrno(int fd)
{
    const int err = errno;
    ::close(fd);
    errno = err;
}

// Puts a new lock file in place while there is none; -1 with EEXIST when another process made
// one meanwhile.
int makeLockFile(const QByteArray &path, const LockFileRules &rules)
{
    std::optional<OwnTempFile> made;
    const int fd = makeLockFileBeside(path, rules, made);
    if (fd < 0)
        return -1;
    if (::renameat2(AT_FDCWD, made->path().constData(), AT_FDCWD, path.constData(),
                    RENAME_NOREPLACE) == 0) {
        made->release();
        return fd;
    }
    const int err = errno;
    made->remove();
    ::close(fd);
    // A file system without the exclusive rename: made in place (briefly its owner's only).
    if (err == EINVAL || err == ENOSYS) {
        const int made = openRegularFile(path, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        if (made >= 0 && rules.setAccess)
            rules.setAccess(made);
        return made;
    }
    errno = err;
    return -1;
}

} // namespace

int makeLockFileBeside(const QByteArray &Path, const LockFileRules &Rules,
                       std::optional<OwnTempFile> &Temp)
{
    Temp.emplace(OwnTempFile::folderOf(Path), "lck");
    const int fd = Temp->duplicateHandle();
    if (fd < 0)
        Temp->remove();
    if (fd >= 0 && Rules.setAccess)
        Rules.setAccess(fd);
    return fd;
}

LockFileResult openLockFile(const QByteArray &Path, const LockFileRules &Rules)
{
    for (int attempt = 0; attempt < kLockFileRaces; ++attempt) {
        LockFileResult result;
        result.how = LockFileOpen::Opened;
        result.fd = openRegularFile(Path, Rules.access | O_NOFOLLOW);
        if (result.fd < 0 && errno == ENOENT) {
            result.how = LockFileOpen::Made;
            result.fd = makeLockFile(Path, Rules);
            if (result.fd >= 0)
                return result;
            if (errno == EEXIST)
                continue;
        }
        struct stat st
        {
        };
        if (result.fd < 0) {
            // One that may not be opened is judged by its name.
            const int err = errno;
            if ((err == EACCES || err == EPERM) && Rules.trusted &&
                ::lstat(Path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !Rules.trusted(st))
                return {LockFileOpen::Untrusted, -1, st};
            errno = err;
            return {};
        }
        if (::fstat(result.fd, &st) != 0) {
            closeKeepingErrno(result.fd);
            return {};
        }
        if (st.st_nlink == 0) {
            // Removed by its holder since the open: a turn went by.
            ::close(result.fd);
            continue;
        }
        if (!Rules.trusted || Rules.trusted(st))
            return result;
        ::close(result.fd);
        return {LockFileOpen::Untrusted, -1, st};
    }
    errno = EAGAIN;
    return {};
}
