/*
 * Reads or writes a whole file in one call that opens, transfers and closes its own descriptor.
 */
#include "platform/ownfileio.h"

#include "platform/fileops.h"
#include "platform/lockedfile.h"
#include "platform/paths.h"

#include <QFile>

#include <cerrno>

bool readOwnFile(QStringView FileName, QByteArray &Bytes)
{
    // A failed open thus leaves Bytes empty, without the caller's old content.
    Bytes.clear();
    QByteArray name = QFile::encodeName(nativePath(FileName));
    int fd = openOwnFileForReading(name);
    if (fd < 0) {
        // Only EACCES leads to the search for another user's entry; a missing file (ENOENT) fails
        // unreported.
        if (errno != EACCES)
            return false;
        if (const QString plant = othersEntryOnTheWay(FileName); !plant.isEmpty())
            reportRefusedOwnFile(plant, RefusedUse::Read);
        return false;
    }
    const bool ok = readWholeFile(fd, Bytes);
    closeFile(fd);
    return ok;
}

bool writeOwnFile(QStringView FileName, QByteArrayView Bytes)
{
    int fd = openOwnFile(FileName, OwnFileWrite::Truncate);
    if (fd < 0)
        return false;
    // The open already truncated the file, so a failure here loses the old content.
    const bool ok = writeAll(fd, Bytes.data(), Bytes.size());
    closeFile(fd);
    return ok;
}
