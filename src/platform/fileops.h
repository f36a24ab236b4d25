// Files on Linux with the platform's rules that the framework relies on.
// - Sharing modes: Linux has no share modes, so an open that denies sharing also takes an
//   advisory flock that fails while another holder has a conflicting one: exclusive for
//   fmShareExclusive, fmShareDenyRead and a writing fmShareDenyWrite, shared for a reading
//   fmShareDenyWrite; fmShareDenyNone and fmShareCompat take none.
// - Read-only: a file without any write permission bit. Deleting or overwriting it fails as on
//   the original platform, also for root.
// - Hidden: a name beginning with ".".
// - File times are milliseconds since 1970 (UTC); the creation time is the birth time where the
//   file system records one and cannot be set.
// Failures leave errno set (the "system's last error", platform/sysinfo.h).
#pragma once

#include "platform/plainfileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <sys/stat.h>

class QFile;

// Open modes: one access value or'ed with one sharing value.
constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;
constexpr int fmShareCompat = 0x0000;
constexpr int fmShareExclusive = 0x0010;
constexpr int fmShareDenyWrite = 0x0020;
constexpr int fmShareDenyRead = 0x0030;
constexpr int fmShareDenyNone = 0x0040;

// File attributes.
constexpr int faReadOnly = 0x0001;
constexpr int faHidden = 0x0002;
constexpr int faSysFile = 0x0004;
constexpr int faVolumeID = 0x0008;
constexpr int faDirectory = 0x0010;
constexpr int faArchive = 0x0020;
constexpr int faNormal = 0x0080;
constexpr int faSymLink = 0x0400;
constexpr int faAnyFile = 0x01FF;

// A descriptor, or -1 with errno set. Writing opens never create; see createFile.
[[nodiscard]] int openFile(QStringView FileName, int Mode);
// The lock that openFile takes for Mode's sharing, on a file opened otherwise (the file layer's
// openForWriting); False with errno (EBUSY while another holds a conflicting one).
[[nodiscard]] bool takeShareLock(int Fd, int Mode);
// Creates or empties the file for writing (O_TRUNC), or opens it for appending; refuses a
// read-only file. -1 with errno on failure.
[[nodiscard]] int createFile(QStringView FileName, bool Append);
// How a file whose name the program makes itself (its log and the log's backups, Commands.log,
// a result file) is opened for writing.
enum class OwnFileWrite { Append, Truncate };
// Opens such a file for writing, made with 0644 less the umask when missing. Its folder may be
// one that other users write, where the name may be a link or a pipe they planted: a symbolic
// link of that name is never followed (ELOOP), the open never waits for a pipe's reader, and
// only a regular file is taken, checked on the open descriptor (a folder answers EISDIR, a
// pipe, socket or device EINVAL); an existing read-only file is refused (EACCES) as createFile
// does, and so is a plant (isOwnNamePlant: another user's file in a sticky folder, a file with
// more than one name in a folder others write), or another user's link in a sticky folder on
// the way to its folder (isOthersEntryInStickyFolder). Truncate empties the file only once it
// has been taken.
// -1 with errno on failure.
[[nodiscard]] int openOwnFile(QStringView FileName, OwnFileWrite Mode);
// openOwnFile of the entry Name in the folder that DirFd has open (Dir what it is), a folder
// the caller has reached and checked as openCheckedFolderOf or openOwnFolderBelow do: the same
// checks of the entry and of the open file, and no name above the entry looked up again.
[[nodiscard]] int openOwnFileAt(int DirFd, const struct stat &Dir, const QByteArray &Name,
                                OwnFileWrite Mode);
// Opens a regular file for reading (a symbolic link followed) without waiting: a folder answers
// EISDIR, a pipe, socket or device EINVAL, before anything waits on it. -1 with errno.
[[nodiscard]] int openRegularFileForReading(QStringView FileName);
// openRegularFileForReading of FileName as File, open in Mode (QIODevice::ReadOnly, maybe with
// Unbuffered); File's name stays empty, the caller keeps it. False with errno, File closed.
[[nodiscard]] bool openFileForReading(QFile &File, QStringView FileName,
                                      QIODevice::OpenMode Mode = QIODevice::ReadOnly);
// Opens a file the program takes as its own for reading: Name is walked (followLinks with
// RefuseOwnNamePlants) and becomes the name reached, which is opened without following a link
// and without waiting, only a regular file taken (a folder EISDIR, anything else EINVAL), and
// the open file is checked against isOwnNamePlant again. A plant on the way or at the end
// answers EACCES. -1 with errno on failure.
[[nodiscard]] int openOwnFileForReading(QByteArray &Name);
// Opens Folder, a name with no link left in it (followLinks), as a descriptor (O_PATH) that the
// entries in it are then looked at, opened, renamed and removed through, whatever is put in a
// name's place later; Stat what it is. -1 with errno on failure.
[[nodiscard]] int openWalkedFolder(const QByteArray &Folder, struct stat &Stat);
// The folder of Name, a file the program names itself, walked with RefuseStickyPlants (EACCES
// for another user's plant on the way, the folder itself included), opened by its name as given
// (a folder that a descriptor has open, reached through /proc/self/fd, stays that folder) and
// taken only as the folder the walk reached, never a link put at a name since (EAGAIN): the
// entries are then used through it as openWalkedFolder's. Folder what it is. -1 with errno.
[[nodiscard]] int openCheckedFolderOf(const QByteArray &Name, struct stat &Folder);
// Whether removeOwnFileName removes a read-only file (as removeFileName) or refuses it with
// EACCES (as deleteFile).
enum class OwnRemoval { AnyMode, KeepReadOnly };
// Removes the name of a file the program names itself (a link as the link) through the folder
// openCheckedFolderOf opens, only as the entry looked at (deleteFile): EACCES for another user's
// plant on the way to the folder or at the name; a name or
// folder that is not there, a folder part that is no folder, or a folder the user may not
// search, counts as removed. False with errno otherwise (a folder: EISDIR).
[[nodiscard]] bool removeOwnFileName(QStringView FileName,
                                     OwnRemoval ReadOnly = OwnRemoval::AnyMode);
// Why the file open as Fd, an entry of the folder Dir, is not taken as an own file: a plant
// (isOwnNamePlant: another user's in a sticky folder, or a file with more than one name in a
// folder others write; EACCES) or no regular file (EISDIR for a folder, else EINVAL); 0 when it
// is. St gets its status.
[[nodiscard]] int openedOwnFileRefusal(int Fd, const struct stat &Dir, struct stat &St);
// isOthersStickyPlant (plainfileio.h) is the rule for another user's plant in a sticky folder.
// Name, or a link on the way to it (a folder's name or a link Name leads through), is such a
// plant: followLinks with RefuseStickyPlants refuses it.
[[nodiscard]] bool isOthersEntryInStickyFolder(const QByteArray &Name);
// The folder part of Name ("." for a bare name, "/" at the root), in the file system's encoding.
[[nodiscard]] QByteArray folderOfName(const QByteArray &Name);
// The last part of Name, which lies in folderOfName(Name).
[[nodiscard]] QByteArray lastPartOfName(const QByteArray &Name);
// The name of the first such plant met on the way to FileName, or of FileName when it is one or
// a file with more than one name in a folder others write (followLinks with
// RefuseOwnNamePlants), for a message; empty when there is none.
QString othersEntryOnTheWay(QStringView FileName);
// The words for such an entry in a message, naming what Name is: another user's file, link,
// folder or pipe (a socket, a device) in a sticky folder, or a file with more than one name in a
// folder others write.
QString othersEntryInStickyFolderText(QStringView Name);
// Why openOwnFile refuses what FileName is, in words for a message: othersEntryInStickyFolderText
// for a plant there or on the way (othersEntryOnTheWay), else why the run folder it lies below
// was refused (runFolderRefusalText), else notRegularFileText; empty for a file it takes or none.
QString ownFileRefusalText(QStringView FileName);
// What FileName is when it is there but no regular file, in words for a message ("a symbolic
// link, never followed", "a folder", "a pipe", ...); empty for a regular file or none.
QString notRegularFileText(QStringView FileName);
// Opens FileName without waiting for the other end of a pipe or a device's carrier and answers
// the descriptor only for a regular file: anything else gives -1 with errno EISDIR (a folder)
// or EINVAL. Flags are added to O_NONBLOCK | O_NOCTTY | O_CLOEXEC; O_NONBLOCK stays set (it
// changes nothing for a regular file). Mode is for O_CREAT.
int openRegularFile(const QByteArray &FileName, int Flags, mode_t Mode = 0);
// A folder whose name the program makes itself (the backup folder of its log or of
// Commands.log), maybe in a folder that other users write, where the name may be a link or a
// folder they planted: it is taken only as a real folder, a symbolic link never followed
// (ELOOP), what is no folder refused (ENOTDIR), another user's entry in a sticky folder, of
// whatever kind, there or on the way, refused (EACCES, isOthersEntryInStickyFolder). The
// descriptor keeps the folder it opened whatever becomes of the name later; folderPathOfHandle
// reaches it. -1 with errno on failure.
[[nodiscard]] int openOwnFolder(QStringView Dir);
// What openOwnFolderBelow does with a part that is missing: fails (ENOENT) or makes it, in the
// folder opened before.
enum class OwnFolderMissing { Fail, Make };
// Base as it is named (a link followed: the user named it, but nothing of another user's in a
// sticky folder on the way, isOthersEntryInStickyFolder: EACCES), then each folder of Below
// ("Data/Log/") from the one opened before, as openOwnFolder takes it: a symbolic link never
// followed (ELOOP), what is no folder refused (ENOTDIR), another user's in a sticky folder
// refused (EACCES), a missing one ENOENT or made (Missing). On failure Refused, when given, is
// the name of the folder that failed (Base and the parts up to it, or the plant on Base's way).
// Reached, when given, gets what the folder opened is (for openOwnFileAt).
// -1 with errno on failure.
[[nodiscard]] int openOwnFolderBelow(QStringView Base, QStringView Below,
                                     QString *Refused = nullptr,
                                     OwnFolderMissing Missing = OwnFolderMissing::Fail,
                                     struct stat *Reached = nullptr);
// A path with a trailing "/" that reaches the folder Fd has open through the descriptor, not
// through the folder's name; for the routines that take names.
QString folderPathOfHandle(int Fd);
// The folder that holds the entry Below (a relative name, "/" between its parts) of the folder
// DirFd has open, reached from that folder part by part, each part a real folder (a symbolic
// link is never followed: ELOOP or ENOTDIR), and in Last the last part of Below: a descriptor
// (O_PATH) that the caller closes, whatever has become of the folders' names. -1 with errno.
[[nodiscard]] int openFolderOfEntryBelow(int DirFd, const QByteArray &Below, QByteArray &Last);
// What the entry Below of the folder DirFd has open is, reached as openFolderOfEntryBelow
// reaches it; a link there is looked at, not followed. False with errno.
[[nodiscard]] bool entryBelow(int DirFd, const QByteArray &Below, struct stat &St);
// What Dir is when it is there but no own folder, in words for a message (another user's
// entry in a sticky folder there or on the way, othersEntryInStickyFolderText, "a symbolic
// link, never followed", "not a folder"); empty for a folder or none.
QString notOwnFolderText(QStringView Dir);
void closeFile(int &Fd);
// Closes a file that was written to: False with errno when the close says that written bytes did
// not land (a network or quota file system may say it only there). Fd is -1 afterwards.
[[nodiscard]] bool closeWrittenFile(int &Fd);
// The file's data on the disk (its size among them) before it answers; False on failure.
[[nodiscard]] bool syncFileData(int Fd);
// Writes all bytes at the end of a file opened for appending; when that fails half-way, the
// part written is cut off again while it is provably ours alone (in one piece, the file's last
// bytes, and no other append of the program's to the file under way), else it stays: a line
// that another writer appended meanwhile is never cut. False with errno on failure.
[[nodiscard]] bool appendAll(int Fd, const char *Data, int64_t Size);
// Cuts (or extends) an open file to Size bytes; False on failure.
[[nodiscard]] bool setFileSize(int Fd, int64_t Size);
// Makes the parts the whole content of a file open for reading and writing (not appending),
// where it lies: the bytes they overwrite are kept first, and when a write fails those are
// written back and the file cut to its old size, so it ends as it was. False with errno on
// failure.
[[nodiscard]] bool rewriteInPlace(int Fd, std::initializer_list<QByteArrayView> Parts);
// Walks Name part by part and makes it the name it reaches with no symbolic link left in it:
// each link on the way (in a folder's name or at the end) is replaced by where it leads, a
// relative one read from its own folder; the last part need not exist, a folder on the way
// must (ENOENT, ENOTDIR); at a folder that may not be searched the rest is kept as it is. A
// relative Name stays relative unless a link leads elsewhere. False
// with ELOOP for links that do not end. Name is in the file system's encoding.
// With RefuseStickyPlants every entry met, the last included, is first checked with
// isOthersStickyPlant, and such a plant ends the walk with EACCES (no other failure answers
// it), Name then being the plant's name; RefuseOwnNamePlants, for a name the program takes as
// its own, checks with isOwnNamePlant, so also refuses a file with more than one name in a
// folder others write. LastMissing, when given, says whether the last part was found missing.
enum class LinkSteps { FollowAll, RefuseStickyPlants, RefuseOwnNamePlants };
[[nodiscard]] bool followLinks(QByteArray &Name, LinkSteps Steps = LinkSteps::FollowAll,
                               bool *LastMissing = nullptr);
// The process's umask, read without setting it (setting it to read it would give files that
// other threads make meanwhile the wrong mode); where the kernel does not show it, the one the
// program started with.
mode_t fileCreationMask();
// Whether the file open as Fd may grow by a byte: its file system has a free block for the
// user and the process's file-size limit lies past its end. False with errno (ENOSPC, EFBIG).
[[nodiscard]] bool fileMayGrow(int Fd);
// Reads up to Size bytes (retrying short reads); -1 on failure.
[[nodiscard]] int64_t readUpTo(int Fd, char *Data, int64_t Size);
// The same at Offset, leaving the file position as it is (several threads may read one file).
[[nodiscard]] int64_t readUpToAt(int Fd, char *Data, int64_t Size, int64_t Offset);
// The whole content of an open file from its start (the file position stays as it is); False,
// with no bytes, when a read fails.
[[nodiscard]] bool readWholeFile(int Fd, QByteArray &Bytes);
// The file position; -1 on failure.
int64_t filePosition(int Fd);
bool setFilePosition(int Fd, int64_t Position);
// The size of an open file; -1 when unknown.
int64_t fileSizeOfHandle(int Fd);
// True while FileName still names the file that Fd has open (not removed, moved or replaced).
// A symbolic link at the name counts as the file it leads to with LinkAtName::Follow, and as
// itself with LinkAtName::AsLink (for a file opened with O_NOFOLLOW). Name is in the file
// system's encoding.
enum class LinkAtName { Follow, AsLink };
bool isFileOfHandle(const QByteArray &Name, int Fd, LinkAtName Link);
bool isFileOfHandle(QStringView FileName, int Fd);

struct FileTimesUtc
{
    int64_t created = 0; // valid only with hasCreated
    int64_t lastAccess = 0;
    int64_t lastWrite = 0;
    bool hasCreated = false;
};
[[nodiscard]] bool readFileTimes(int Fd, FileTimesUtc &Times);
// A negative value leaves that time unchanged.
[[nodiscard]] bool writeFileTimes(int Fd, int64_t LastAccessMs, int64_t LastWriteMs);
// Last-write time of a name without opening it; False when it does not exist.
[[nodiscard]] bool fileLastWriteMs(QStringView FileName, int64_t &Ms);
// The size of a name without opening it, so also of a file its user may not read; False when
// it does not exist.
[[nodiscard]] bool fileSizeOfName(QStringView FileName, int64_t &Size);
// The user may list the folder and look at its entries (read and search rights).
[[nodiscard]] bool canReadFolder(QStringView Dir);

// fa* attributes of an entry (faNormal for a plain file without others); -1 when missing.
int fileAttributes(QStringView FileName);
bool isReadOnlyFile(QStringView FileName);
// Takes away all write bits, or gives the owner the write bit back.
[[nodiscard]] bool setReadOnlyFile(QStringView FileName, bool ReadOnly);

// Removes a file (not a folder); a read-only file is refused with EACCES, and so is another
// user's entry in a sticky folder, which is his. A symbolic link is removed as the link, whatever
// it names. Only the entry looked at goes: one put at the name since stays (ESTALE).
[[nodiscard]] bool deleteFile(QStringView FileName);
// Removes the name whatever the file's mode (a symbolic link as the link); a name that is not
// there counts as removed. False with errno otherwise (a folder: EISDIR).
[[nodiscard]] bool removeFileName(QStringView FileName);
// An empty folder.
[[nodiscard]] bool removeFolder(QStringView Dir);
// Whether a folder is made at a run folder's name whose folder was moved away: there the name
// leads nowhere (ENOENT), unless the folder named itself is to be made again there.
enum class MovedRunFolder { LeadsNowhere, MadeAgain };
// Creates the folder with all missing parents; True when it exists afterwards.
[[nodiscard]] bool createFolderPath(QStringView Dir,
                                    MovedRunFolder Moved = MovedRunFolder::LeadsNowhere);
// The folder that a write makes when it is missing, as though it had been there from the start:
// Below ("Data/") in the folder Base, made as openOwnFolderBelow makes it. An empty Base or
// Below sets none.
void setFolderMadeOnUse(QStringView Base, QStringView Below);
// Makes that folder when Dir names it (its last part is the folder's and the folder above it is
// the one above that folder), or a way through it and back ("Data/.."), and it is missing. True
// when it is there now; errno stays.
[[nodiscard]] bool makeFolderMadeOnUse(const QByteArray &Dir);
// Copies and moves of files, and whole-content replacements: platform/filereplace.h.
// Whether a copy reads through a symbolic link that is its source. A file the program names
// itself in a folder others write is copied only as the regular file it made (Refuse: a link
// answers ELOOP), so that no planted link makes it copy what the link names.
enum class SourceLinks { Follow, Refuse };
// The source of a copy, opened for reading: a regular file, a symbolic link followed unless
// Links refuses it (ELOOP). Anything else is refused before it is read (a folder EISDIR, a pipe,
// device or socket EINVAL), since a pipe or a terminal may keep the program waiting for good and
// a device may never end; the open never waits either. -1 with errno.
[[nodiscard]] int openCopySource(const QByteArray &Name, SourceLinks Links = SourceLinks::Follow);
// The entries of the folder Folder (relative to DirFd, or AT_FDCWD) on the disk, after a rename
// into it; a file system that cannot sync a folder counts as done. False with errno.
[[nodiscard]] bool syncFolderEntries(int DirFd, const char *Folder);
// A mode without any write bit.
[[nodiscard]] bool isReadOnlyMode(mode_t Mode);
// The file's data and its name in its folder on the disk (a copy about to stand in for what
// it copied); False with errno when that fails. A link is not followed (ELOOP).
[[nodiscard]] bool syncFileAndEntry(QStringView FileName);
// A new empty file Dir + Prefix (first three characters) + unique part + ".tmp", made
// atomically; empty with errno on failure.
QString createTempFile(QStringView Dir, QStringView Prefix);

// Free space of the file system holding Path.
[[nodiscard]] bool diskFree(QStringView Path, int64_t &AvailableToCaller, int64_t &TotalFree);

// The mount point of the file system holding Path (the nearest existing folder of it counts),
// with a trailing "/"; it stands for the drive in texts. Empty when nothing of Path exists.
QString mountPointOfPath(QStringView Path);

enum class DriveKind { Unknown, Fixed, Removable, CdRom, Network, Ram };
// What kind of device holds Path (through /sys for block devices); Path must exist.
DriveKind driveKindOfPath(QStringView Path);

// The platform's file-name mask: "*" and "?", no regard to case, "*.*" matches every name and
// a mask ending in "." matches names without an extension.
bool fileNameMatchesMask(QStringView Name, QStringView Mask);

struct FolderEntry
{
    QString name;
    int attributes = 0;
};
// A name read from a folder that the program cannot carry as a file name: one holding "\"
// (file names written in command files take it for "/", so joined to its folder it would name
// another file), or one whose bytes are not the UTF-8 text file names are made of. It is never
// joined to its folder, only shown; a command that meets one leaves it out and says so.
struct LeftOutName
{
    QByteArray bytes; // as the folder holds it
    int attributes = 0;
    // For log lines and errors: the text, each byte that is not UTF-8 written as "\xNN".
    QString shown() const;
};
// Entries of Dir matching Mask in name order, "." and ".." left out. As the platform's search
// does: entries with faHidden, faSysFile or faDirectory are listed only when Attr holds them.
// The names are taken as the folder holds them; one that cannot be carried is never listed, it
// goes to LeftOut (when given) where it matches in the same way. Error (when given) gets why a
// folder that is there could not be read whole (the system's errno: too many open files, no
// right to read it), with the entries read so far; 0 when it was, or when nothing is there.
QList<FolderEntry> listFolder(QStringView Dir, QStringView Mask, int Attr,
                              QList<LeftOutName> *LeftOut = nullptr, int *Error = nullptr);
