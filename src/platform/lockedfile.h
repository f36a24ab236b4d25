// Small settings files shared between processes: read and replaced whole. A replacement is
// written to a temporary file in the same folder and renamed over the old one, so a reader
// never sees half a file; the old file's mode and group are kept. Writers take turns on a lock
// file beside the file (".NAME.lock", removed again by each writer as it lets go, and by a
// writer that did not get its turn when its holder is gone) that only those who may change the
// folder can make, read or write, and exclude each other with a record lock on the file that
// only a process with the file open for writing can hold. A lock file that others could hold (a
// leftover readable by those who may not write the folder) is replaced by a new one, never
// waited on. Where no lock file can be made (a group-writable file in a folder the writer may
// not change) or the one there is another user's in a sticky folder, the record lock is all
// there is. A writer waits its turn behind writers that go on, kSettingsTurnWaitMs at most in
// all; one that keeps a lock without progress, or a reader's lock held by a rewrite in place, is
// waited for kSettingsLockWaitMs at most (lockwait.h), and the first such wait for a file in a
// run is the only one: the rest of the run tries its locks once and takes the file as busy. A
// stop signal ends a wait at once. A file is opened without waiting (a pipe at its name is no
// settings file) and only a regular file is read.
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
// did not end within the limit (errno EWOULDBLOCK; EINTR after a stop signal). A file the
// program takes as its own (setOwnFileTest) is opened with openOwnFileForReading: another
// user's file or link in a sticky folder, there or on the way to it, counts as missing and is
// told to the refused-file reporter.
bool readLockedFile(const QString &fileName, LockedFileState &state);

// What a change wants done with the file.
enum class LockedFileChange {
    Write, // write the new bytes (nothing is written when they equal the file's bytes)
    Keep,  // leave the file as it is (a missing file stays missing)
    Fail,  // leave it and report failure
};

// Under the writers' lock: reads the current file and lets change compute the new bytes; a
// file that exists but cannot be read is left alone, as is one whose lock another writer kept
// past the limit, or whose turn did not come within the whole limit (errno EWOULDBLOCK; EINTR
// after a stop signal). change may be called again
// when another writer replaced or made the file meanwhile. A symbolic link is followed, so the file
// it names is replaced, or made when it does not exist yet; in a sticky folder another user's
// link or file (isOthersEntryInStickyFolder, at every step) is refused with EACCES, and told to
// the refused-file reporter for a file the program takes as its own. The folder must exist.
// newFileMode is the mode of a file that did not exist yet (before the umask). Answers false when
// the file could not be read or written (errno set) or when change answered Fail.
[[nodiscard]] bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &current, QByteArray &next)> &change,
    mode_t newFileMode = 0666);

// Which files the program takes as its own (its settings and registry files), whatever folder
// they lie in: FileName as the caller gave it. None by default.
using OwnFileTest = bool (*)(const QString &FileName);
void setOwnFileTest(OwnFileTest Test);

// Where another user's plant refused at the name of an own file or on the way to it is told
// (FileName the plant's name, othersEntryOnTheWay in fileops.h), so that the program can fail a run
// whose own files could not be read or written. None by default.
enum class RefusedUse { Read, Write };
using RefusedFileReporter = void (*)(const QString &FileName, RefusedUse Use);
void setRefusedFileReporter(RefusedFileReporter Reporter);
// Tells the reporter; for the readers of own files outside this file.
void reportRefusedOwnFile(const QString &FileName, RefusedUse Use);

// A key that changes whenever the file is replaced or rewritten (device, inode, size, change
// time); empty when the file does not exist.
QByteArray fileChangeStamp(const QString &fileName);
