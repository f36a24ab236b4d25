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

// Reads the whole file under a shared lock of its folder. False when the file is missing
// (state.exists false) or cannot be read (state.exists true, no bytes).
bool readLockedFile(const QString &fileName, LockedFileState &state);

// What a change wants done with the file.
enum class LockedFileChange {
    Write, // write the new bytes (nothing is written when they equal the file's bytes)
    Keep,  // leave the file as it is (a missing file stays missing)
    Fail,  // leave it and report failure
};

// Under the exclusive lock: reads the current file and lets change compute the new bytes; a
// file that exists but cannot be read is left alone. A symbolic link is followed, so the file
// it names is replaced, or made when it does not exist yet. The folder must exist. newFileMode is
// the mode of a file that did not exist yet (before the umask). Answers false when the file could
// not be read or written (errno set) or when change answered Fail.
[[nodiscard]] bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &current, QByteArray &next)> &change,
    mode_t newFileMode = 0666);

// A key that changes whenever the file is replaced or rewritten (device, inode, size, change
// time); empty when the file does not exist.
QByteArray fileChangeStamp(const QString &fileName);
