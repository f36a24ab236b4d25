// Small settings files shared between processes: read and replaced whole. A replacement is
// written to a temporary file in the same folder and renamed over the old one, so a reader
// never sees half a file; the old file's mode and group are kept. After the walk of the name
// (links the caller wrote followed, another user's plant in a sticky folder refused) nothing is
// resolved by name again: the file, its lock file and the temporary files are looked at,
// opened (never through a link), renamed and removed through the descriptor of the folder the
// walk reached.
// Writers take turns on a lock file beside the file (".NAME.lock", lockfile.h): the turn is
// held by the process that holds the write lock on the lock file standing at the name. Each
// writer who may write the folder makes its own (0644: only its maker can hold it), held before
// it is put in place, and removes it as it lets go. A waiter only reads and probes one: it waits
// while a trusted one is held (nobody else can write it, and its owner is shown to write the
// folder and, in a sticky folder, the settings file: by the user and group databases, or by a
// lock file of the group with the set-group bit beside group execute, which the kernel keeps for
// a member alone; a user who may only read the file, or whose right nobody can see, holds no
// turn), and replaces a free one (its holder ended) or one it does not trust by an exchange,
// never waiting on it. Every writer judges a lock file alike: one whose own lock file the others
// would not trust lets it go. A writer whose right rests on a group of its process that the
// databases do not list shows that group on its lock file; where one group cannot show it, it
// does not write beside the others (EWOULDBLOCK, told as LockWaitResult::UnlistedWriter).
// What stands at the name and is no lock file (isHeldLockFileKind) is left as it is. A holder of
// the turn never waits for read locks on the file. Writers without a lock file (who may not write
// the folder and rewrite the file in place, or meet another user's lock file in a sticky folder, or
// what is no lock file) hold the file's writers' byte, which a reader's lock can keep from them,
// and then look at the lock file: while a holder holds it they let go of the byte and wait; one
// that may not write the file itself does not change it. A holder takes the writers' byte when it
// may write the file, else waits until no writer holds it, so that a rename never loses a change
// made in place. A writer waits its turn behind writers that go on (the lock file at the name
// changes), kSettingsTurnWaitMs at most in all; one that keeps a lock without progress, or a
// reader's lock that a writer without a lock file needs, is waited for kSettingsLockWaitMs at
// most (lockwait.h), and the first such wait for a file in a run is the only one: the rest of
// the run tries its locks once and takes the file as busy. A stop signal ends a wait at once. A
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
// when another writer replaced or made the file meanwhile. A symbolic link in the name is followed
// by the walk, so the file it names is replaced, or made when it does not exist yet; a link put
// at the name after the walk is never followed (ELOOP); in a sticky folder another user's
// link or file (isOthersEntryInStickyFolder, at every step) is refused with EACCES, and told to
// the refused-file reporter for a file the program takes as its own, as is such a file with a
// second name in a folder others write (isOwnNamePlant). The folder must exist.
// newFileMode is the mode of a file that did not exist yet (before the umask). Answers false when
// the file could not be read or written (errno set, and settingsWriteError) or when change
// answered Fail (errno 0).
[[nodiscard]] bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &current, QByteArray &next)> &change,
    mode_t newFileMode = 0666);

// Why the calling thread's last failed write of a settings file failed: the errno of the step
// that failed, set by updateLockedFile, or by a writer on top of it that failed before it (0 when
// no step failed: a change was refused). Only a failed write sets it, so what runs between the
// write and the caller's look (a log line, a read of another file) leaves it as it was, and
// errno left over from an earlier step is never taken for it: a caller clears it before its
// writes and reads it after one failed.
int settingsWriteError();
void setSettingsWriteError(int Error);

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
