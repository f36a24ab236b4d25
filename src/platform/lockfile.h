// Lock files: small regular files beside what they guard, on which processes hold locks. A lock
// file is opened never through a symbolic link and without waiting (a pipe planted at the name is
// no lock file); a missing one is made whole under a name of its own and put in place only while
// there is none, so that nobody finds it before it has its access. What counts as a lock file to
// trust is the caller's rule.
#pragma once

#include "platform/owntempfile.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <sys/stat.h>

struct LockFileRules
{
    // O_RDONLY or O_RDWR: how an existing file is opened (a new one is open for both).
    int access = 0;
    // Gives a new file its mode (and group) before it is put in place; the umask does not apply.
    std::function<void(int Fd)> setAccess;
    // Whether an existing file may be used, by its status (that of the name when the file cannot
    // be opened); empty: every regular file.
    std::function<bool(const struct stat &)> trusted;
};

enum class LockFileOpen {
    Opened,    // an existing file (fd)
    Made,      // made by this call (fd)
    Untrusted, // the file at the name does not meet the rule (refused: its status)
    Failed,    // errno; EAGAIN when others made or removed it meanwhile again and again
};

struct LockFileResult
{
    LockFileOpen how = LockFileOpen::Failed;
    int fd = -1;
    struct stat refused
    {
    };
};

// The lock file at Path, made when missing. A file removed by its holder between the open and
// the look counts as missing.
LockFileResult openLockFile(const QByteArray &Path, const LockFileRules &Rules);

// Makes a new lock file with Rules.setAccess under a temporary name of its own beside Path (Temp,
// which removes it unless released once it is in place) and answers it open for reading and
// writing, not yet put in place; -1 with errno.
int makeLockFileBeside(const QByteArray &Path, const LockFileRules &Rules,
                       std::optional<OwnTempFile> &Temp);
