#include "platform/savefile.h"

#include "platform/fileops.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

bool commitSaveFile(QSaveFile &File)
{
    if (!File.isOpen())
        return false;
    if (!File.flush()) {
        // Cancelled, commit() discards the new file at once instead of renaming it.
        File.cancelWriting();
        (void)File.commit();
        return false;
    }
    return File.commit();
}

std::unique_ptr<RegisteredTempFile> noteSaveFileTemp(const QSaveFile &File)
{
    // The name behind the handle: QSaveFile does not tell its temporary file's name.
    const int fd = File.handle();
    if (fd < 0)
        return {};
    QByteArray name(4096, Qt::Uninitialized);
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), name.data(), size_t(name.size()));
    if (n <= 0 || n >= name.size())
        return {};
    name.truncate(n);
    // An unnamed file (O_TMPFILE, where the file system has it) leaves nothing behind.
    if (name.endsWith(" (deleted)"))
        return {};
    // Written in place (no new file): the target itself is never noted.
    if (isFileOfHandle(File.fileName(), fd))
        return {};
    return std::make_unique<RegisteredTempFile>(name);
}
