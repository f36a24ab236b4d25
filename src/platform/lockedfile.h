// Small settings files shared between processes: read and replaced whole. A replacement is
// written to a temporary file in the same folder and renamed over the old one, so a reader
// never sees half a file; the old file's mode and group are kept. Writers exclude each other
// with a record lock on the file that only a process with the file open for writing can hold,
// waited for kSettingsLockWaitMs at most (lockwait.h); a stop signal ends the wait at once. A
// file is opened without waiting (a pipe at its name is no settings file) and only a regular
// file is read.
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

// Reads the whole file. False when the file is missing (state.exists false) or cannot be read
// (state.exists true, no bytes): not a regular file, or in the middle of a rewrite in place that
// did not end within the limit (errno EWOULDBLOCK; EINTR after a stop signal).
bool readLockedFile(const QString &fileName, LockedFileState &state);

// What a change wants done with the file.
enum class LockedFileChange {
    Write, // write the new bytes (nothing is written when they equal the file's bytes)
    Keep,  // leave the file as it is (a missing file stays missing)
    Fail,  // leave it and report failure
};

// Under the writers' lock: reads the current file and lets change compute the new bytes; a
// file that exists but cannot be read is left alone, as is one whose lock another writer kept
// past the limit (errno EWOULDBLOCK; EINTR after a stop signal). change may be called again
// when another writer replaced or made the file meanwhile. A symbolic link is followed, so the file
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
