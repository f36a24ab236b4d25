// Writing a file by the name it is given. The name is walked once (followLinks with
// RefuseStickyPlants: nothing of another user's in a sticky folder is followed, entered or
// written, at the name or on the way), its folder is opened and checked, and every later look,
// open, rename and removal goes through that folder's descriptor, never the name's text again.
// A file that takes the place of another is made, written, checked and put in place through its
// own descriptor and the folder's; the name it is put at must still hold what was written, else
// the write fails and says so. This is the one road by which the program writes a file a name
// leads to: scripts/check-file-writes keeps everything above src/platform on it.
#pragma once

#include "platform/fileops.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>
#include <sys/stat.h>

class OwnTempFile;
class QFile;
class QIODevice;

// What a write does with a symbolic link at the last part of the name.
enum class EndLink {
    // A name the user gives: the link is followed, as the kernel would, to the file it leads to
    // (made there when missing), unless it is another user's in a sticky folder (EACCES).
    Follow,
    // A copy, a move or a file of the program's own put in place: the link is replaced as a name,
    // never followed.
    Replace,
};

// A file to write, its name resolved once: the checked folder's descriptor and the last name in
// it. A link that appears at that name afterwards is never followed (ELOOP).
class WriteTarget
{
public:
    WriteTarget() = default;
    ~WriteTarget();
    WriteTarget(WriteTarget &&Other) noexcept;
    WriteTarget &operator=(WriteTarget &&Other) noexcept;
    WriteTarget(const WriteTarget &) = delete;
    WriteTarget &operator=(const WriteTarget &) = delete;

    // Resolves Name (in the file system's encoding); False with errno. EACCES: another user's
    // entry in a sticky folder at the name or on the way (refused() names it). A name that ends
    // in "/" or names a folder answers EISDIR.
    bool resolve(const QByteArray &Name, EndLink Links);
    bool resolve(QStringView FileName, EndLink Links);
    // Entry Name (no "/" in it) in the folder DirFd has open, one the caller reached and checked
    // and keeps open for as long as the target is used (no copy of the descriptor is made);
    // Folder is its name for messages and the stop's net.
    bool resolveIn(int DirFd, const QByteArray &Folder, const QByteArray &Name);

    bool isValid() const { return m_dirFd >= 0; }
    int dirFd() const { return m_dirFd; }
    // What the folder is.
    const struct stat &dir() const { return m_dir; }
    // The last name, in dirFd().
    const QByteArray &name() const { return m_name; }
    // The folder's name with its "/" (empty for the current folder), for messages.
    const QByteArray &folder() const { return m_folder; }
    QByteArray path() const { return m_folder + m_name; }
    // The path as the run names it (a held folder by its path), for messages and comparisons.
    QString fileName() const;
    // The name of the plant that resolve refused (EACCES); empty otherwise.
    const QByteArray &refused() const { return m_refused; }
    // The same as the run names it, for messages; empty when none was refused.
    QString refusedName() const;
    // What is at the name now (not followed); False with errno (ENOENT: nothing).
    bool entry(struct stat &St) const;

private:
    void close();

    int m_dirFd = -1;
    bool m_dirBorrowed = false;
    struct stat m_dir
    {
    };
    QByteArray m_folder;
    QByteArray m_name;
    QByteArray m_refused;
};

// How openForWriting opens the target's file.
enum class WriteOpen {
    Append,   // made when missing, written at its end
    Truncate, // made when missing, emptied once taken
    Existing, // an existing regular file only (ENOENT, else EINVAL), read and written in place
};
// Opens the target's file for writing without waiting, made with 0666 less the umask when
// missing; the open file decides, whatever the name became since it was resolved: a link there
// is not followed (ELOOP), a folder answers EISDIR, another user's file in a sticky folder
// EACCES, a read-only file EACCES; a pipe (with a reader), a terminal or a device is written as
// it is. -1 with errno on failure.
[[nodiscard]] int openForWriting(const WriteTarget &Target, WriteOpen How);
// resolve with EndLink::Follow, then openForWriting; Refused, when given, gets the name of
// another user's entry in a sticky folder that answered EACCES (the plant on the way or at the
// name), not set for other refusals.
[[nodiscard]] int openNamedForWriting(QStringView FileName, WriteOpen How,
                                      QString *Refused = nullptr);

// How a FileReplacement makes its new file.
struct ReplaceOptions
{
    EndLink links = EndLink::Follow;
    // The new file takes the old one's mode (and owner and group, where allowed), as an edit of
    // it; else the mode of any new file (0666 less the umask), as a file made anew.
    bool keepOldMode = true;
    // An existing target is not replaced (EEXIST).
    bool failIfExists = false;
    // An existing read-only target is not replaced (EACCES).
    bool keepReadOnly = true;
    // The folder's entry is on the disk too before commit answers (the file's data always is).
    bool syncFolder = true;
    // A few lower-case letters for the temporary file's name (owntempfile.h).
    QByteArrayView kind = "new";
    // Where nothing is at the target, an empty file is made at its name at once (never where
    // anything is: EEXIST), so that no other entry takes the name while the new file is written;
    // commit puts the new file only over that one, and a replacement dropped removes it again.
    bool takeName = false;
};

// A file that takes the place of the target as a whole: made under a temporary name of the
// program's in the target's folder (OwnTempFile), written through handle() or device(), and put
// in place by commit(). Until then the target keeps its old file, and a replacement dropped on the
// way leaves nothing behind.
class FileReplacement
{
public:
    FileReplacement(WriteTarget &&Target, const ReplaceOptions &Options = {});
    FileReplacement(QStringView FileName, const ReplaceOptions &Options = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // The new file is there to be written; else error() says why.
    bool isValid() const;
    int error() const { return m_error; }
    const WriteTarget &target() const { return m_target; }
    // Whether a file stood at the target when the replacement began, and what it was (its links
    // followed as Options say).
    bool targetExisted() const { return m_existed; }
    const struct stat &old() const { return m_old; }
    // The new file, open for reading and writing at its start.
    int handle() const;
    // The same as a device for Qt's writers; it stays the replacement's.
    QIODevice &device();
    // The temporary file's name, for messages.
    QString tempFileName() const;
    // Puts the new file in place: on the disk, its temporary name still holding it, renamed over
    // the target (RENAME_NOREPLACE with failIfExists) and the target's name holding it then.
    // False with errno when any step fails (EAGAIN: a name did not hold the file written, which
    // someone moved or replaced on the way); the old file stays then.
    [[nodiscard]] bool commit();
    // The same, put in place only while the target's name still holds the file Expected says (the
    // one the new file was made from), or, with none, while nothing is there: else ESTALE, and the
    // caller may make it again from what is there now.
    // ExpectedFd, when given, is that file held open by the caller, which the rename then looks
    // at instead of opening the entry again.
    [[nodiscard]] bool commitOver(const struct stat *Expected, int ExpectedFd = -1);
    // commit(), and a new file that cannot be put in place is kept beside the target under a new
    // name of its own (the target's name with ".received", else with a random part after it;
    // never over anything) instead of being dropped: Kept gets that name as the run shows it.
    // False with errno of the commit; Kept stays empty when the file could not be kept either
    // (it no longer stood at its temporary name).
    [[nodiscard]] bool commitOrKeep(QString &Kept);
    // Drops the new file; the target stays as it was.
    void cancel();

private:
    void begin(const ReplaceOptions &Options);
    bool takeName();
    void dropTakenPin();
    bool fail(int Error);
    bool put(bool Conditional, const struct stat *Expected, QByteArray *Kept, int ExpectedFd = -1);

    WriteTarget m_target;
    std::unique_ptr<OwnTempFile> m_temp;
    std::unique_ptr<QFile> m_device;
    struct stat m_old
    {
    };
    bool m_existed = false;
    // The empty file takeName made at the target, held open (so that its inode is no other
    // entry's) until the new file replaces it; -1: none.
    struct stat m_taken
    {
    };
    int m_takenPin = -1;
    bool m_failIfExists = false;
    bool m_syncFolder = true;
    int m_error = 0;
};

// Whether a replacement that failed with Error could not make or put a new file in the folder
// (no right, a read-only or full file system) while the old file may still be rewritten in place.
[[nodiscard]] bool folderTakesNoNewFile(int Error);
// Whether a step failed because the system ran short (no descriptor left for the process or the
// system, no memory or buffer space) or the disk failed (EIO): it says nothing of the file, its
// folder or other processes, and another road to the same write meets it as well.
[[nodiscard]] bool systemRanShort(int Error);

// Copies the bytes of the open file From, from its current position, to the end of To; a stop
// signal ends it between two blocks (EINTR). False with errno on failure.
[[nodiscard]] bool copyBytes(int From, int To);

// Makes the parts, one after another, the whole content of FileName. A call that fails leaves
// the old content byte for byte, or no file where there was none:
// - an existing file is replaced (FileReplacement) by a new one with its mode (and, where
//   allowed, owner);
// - where its folder takes no new files, it is rewritten in place (rewriteInPlace), which
//   needs it readable as well as writable;
// - a symbolic link is followed and stays, unless it is another user's in a sticky folder
//   (EACCES); one whose file does not exist yet makes that file.
// A read-only file is refused (EACCES); a device or pipe is written in place, having no old
// content to keep. False with errno on failure; Refused as openNamedForWriting's.
[[nodiscard]] bool replaceFileContents(QStringView FileName,
                                       std::initializer_list<QByteArrayView> Parts,
                                       QString *Refused = nullptr);
// Appends Bytes to the file at FileName, its links followed as replaceFileContents does, as
// every appending writer does: where nothing is at the name, a new file holding Preamble and
// Bytes is put there whole, only while the name is free (RENAME_NOREPLACE); where something
// is, or another writer put something there meanwhile, Bytes are appended to it in one write,
// after Preamble where it is empty, and one that fails takes back only its own bytes
// (appendAll). So writers appending to one file at once keep every piece. False with errno;
// Refused as openNamedForWriting's.
[[nodiscard]] bool appendFileContents(QStringView FileName, QByteArrayView Preamble,
                                      QByteArrayView Bytes, QString *Refused = nullptr);
// The same for the bytes New holds, written from its start by its caller (a file built from
// several sources): New, made without failIfExists, is put at its target's name with its mode
// only while nothing is there; else its bytes are appended to what is there, and New goes.
[[nodiscard]] bool appendFileContents(FileReplacement &New);
// Makes the parts the whole content of a file of the program's own by renaming a new file over
// the name: a reader finds the old file, no file or the new one whole, never an empty or partial
// one. The new file gets the mode of any new file (0666 less the umask). A symbolic link of that
// name is replaced, never followed; a read-only file of that name is replaced too (the folder
// decides). Where the folder takes no new file, or the old file may not be replaced, a regular
// file of that name with no other name is rewritten in place (rewriteInPlace); a link, a device,
// a file with other names or another user's file in a sticky folder (EACCES) is then left alone.
// False with errno on failure.
[[nodiscard]] bool replaceFileByRename(QStringView FileName,
                                       std::initializer_list<QByteArrayView> Parts);
// The same in a folder the caller holds: Target resolved with resolveIn.
[[nodiscard]] bool replaceFileByRename(WriteTarget &&Target,
                                       std::initializer_list<QByteArrayView> Parts);

// Copies contents, permissions and times into a new file that replaces Dest (FileReplacement,
// a link at Dest replaced as a name). FailIfExists refuses an existing target; otherwise a
// read-only target is refused. The source must be a regular file (a link to one counts unless
// Links refuses it): a folder is refused with EISDIR, a pipe, device or socket with EINVAL,
// before anything waits on it. The copy is on the disk before it takes Dest's name. Refused as
// openNamedForWriting's.
[[nodiscard]] bool copyFile(QStringView Source, QStringView Dest, bool FailIfExists,
                            SourceLinks Links = SourceLinks::Follow, QString *Refused = nullptr);
// Renames Source to Dest in one step through the two folders' descriptors, replacing an
// existing Dest unless FailIfExists; a read-only Dest is refused. Across file systems the data
// is copied to a replacement of Dest (copyFile's road), put on the disk, and Source is removed
// only once that is on the disk too and Source's name still holds the file copied, so neither is
// lost on failure; that copy takes only a regular file, as copyFile with Links. A link is moved
// as the link (a new link with the same text, also a relative one) on every file system.
[[nodiscard]] bool moveFile(QStringView Source, QStringView Dest, bool FailIfExists,
                            SourceLinks Links = SourceLinks::Follow);
// How moveFile treats an existing Dest and a linked Source.
struct MoveOptions
{
    bool failIfExists = false;
    // A read-only Dest is not replaced (EACCES); a file the program made anew (a new archive,
    // an extracted file) takes its place as the tool that made it would.
    bool keepReadOnly = true;
    SourceLinks links = SourceLinks::Follow;
};
[[nodiscard]] bool moveFile(QStringView Source, QStringView Dest, const MoveOptions &Options);
// moveFile of the entry Below (a relative name) of the folder DirFd has open, reached from that
// folder as openFolderOfEntryBelow reaches it, whatever has become of the folder's name: a file
// that a tool made in a folder of the program's own. Folder is the folder's name, for messages.
[[nodiscard]] bool moveFileFrom(int DirFd, const QByteArray &Folder, const QByteArray &Below,
                                QStringView Dest, const MoveOptions &Options);
