#include "platform/plainfileio.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

bool isOthersStickyPlant(const struct stat &Entry, const struct stat &Folder)
{
    return (Folder.st_mode & S_ISVTX) && Entry.st_uid != ::geteuid() &&
           Entry.st_uid != Folder.st_uid;
}

namespace {

// A folder that users other than the running one may write, sticky or not: its mode lets its
// group or everyone write, or it belongs to another user than root.
bool isFolderOthersWrite(const struct stat &Folder)
{
    return (Folder.st_mode & (S_IWGRP | S_IWOTH)) ||
           (Folder.st_uid != ::geteuid() && Folder.st_uid != 0);
}

} // namespace

bool isLinkedFilePlant(const struct stat &Entry, const struct stat &Folder)
{
    return S_ISREG(Entry.st_mode) && Entry.st_nlink > 1 && isFolderOthersWrite(Folder);
}

bool isOwnNamePlant(const struct stat &Entry, const struct stat &Folder)
{
    return isOthersStickyPlant(Entry, Folder) || isLinkedFilePlant(Entry, Folder);
}

bool writeAll(int Fd, const char *Data, int64_t Size)
{
    while (Size > 0) {
        const ssize_t n = ::write(Fd, Data, size_t(std::min<int64_t>(Size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        Data += n;
        Size -= n;
    }
    return true;
}
