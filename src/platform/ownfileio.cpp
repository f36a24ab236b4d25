#include "platform/ownfileio.h"

#include "platform/fileops.h"

bool readOwnFile(QStringView FileName, QByteArray &Bytes)
{
    Bytes.clear();
    int fd = openRegularFileForReading(FileName);
    if (fd < 0)
        return false;
    const bool ok = readWholeFile(fd, Bytes);
    closeFile(fd);
    return ok;
}

bool writeOwnFile(QStringView FileName, QByteArrayView Bytes)
{
    int fd = openOwnFile(FileName, OwnFileWrite::Truncate);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, Bytes.data(), Bytes.size());
    closeFile(fd);
    return ok;
}
