// Small settings files shared between processes: read and replaced whole, under an flock of
// the file's folder (shared for reading, exclusive for read-modify-write). A replacement is
// written to a temporary file in the same folder and renamed over the old one, so a reader
// never sees half a file; the old file's mode and group are kept.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

struct LockedFileState
{
    bool exists = false;
    QByteArray bytes;
};

// Reads the whole file under a shared lock of its folder. False (and state.exists false) when
// the file is missing or cannot be read.
bool readLockedFile(const QString &fileName, LockedFileState &state);

// Under the exclusive lock: reads the current file, lets change compute the new bytes, and
// replaces the file when they differ from the current ones. change answers false to write
// nothing. The folder must exist. newFileMode is the mode of a file that did not exist yet
// (before the umask). Answers false when the file could not be read or written (errno set).
bool updateLockedFile(const QString &fileName,
                      const std::function<bool(const LockedFileState &current, QByteArray &next)>
                          &change,
                      mode_t newFileMode = 0666);

// A key that changes whenever the file is replaced or rewritten (device, inode, size, change
// time); empty when the file does not exist.
QByteArray fileChangeStamp(const QString &fileName);
