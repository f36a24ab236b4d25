#include "platform/ownfileio.h"

#include "platform/fileops.h"

bool readOwnFile(QStringView FileName, QByteArray &Bytes)
{
    Bytes.clear();
    int fd = openRegularFileForReading(FileName);
    if (fd < 0)
        return false;
    QByteArray read;
    char buffer[65536];
    int64_t n = 0;
    while ((n = readUpTo(fd, buffer, sizeof buffer)) > 0)
        read.append(buffer, qsizetype(n));
    closeFile(fd);
    if (n < 0)
        return false;
    Bytes = read;
    return true;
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
