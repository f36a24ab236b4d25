#include "filereplace.h"

#include "ownedtempfolder.h"
#include "owntempfile.h"
#include "paths.h"
#include "privatefolder.h"
#include "runfolders.h"
#include "systemevents.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name in the file system's encoding; the file layer's calls reach a run folder's names from
// its descriptor.
QByteArray fileNameBytes(QStringView FileName)
{
    return QFile::encodeName(nativePath(FileName));
}

// Resolves a name to write to; where its folder is the one that a write makes (fileops.h:
// makeFolderMadeOnUse) and is missing, once more after making it.
bool resolveToWrite(WriteTarget &Target, const QByteArray &Name, EndLink Links)
{
    if (Target.resolve(Name, Links))
        return true;
    return errno == ENOENT && makeFolderMadeOnUse(folderOfName(Name)) &&
           Target.resolve(Name, Links);
}

// The errno of Ok's failure kept over the closing of Fd.
bool closeAfter(int Fd, bool Ok)
{
    const int saved = errno;
    const bool closed = ::close(Fd) == 0;
    if (!Ok)
        errno = saved;
    return Ok && closed;
}

bool writeParts(int Fd, std::initializer_list<QByteArrayView> Parts)
{
    return std::all_of(Parts.begin(), Parts.end(), [Fd](QByteArrayView part) {
        return writeAll(Fd, part.data(), part.size());
    });
}

// Removes the source of a move across file systems while its name holds what was moved (EAGAIN
// when it holds something else, which stays).
bool removeMoved(const WriteTarget &From, const struct stat &Moved)
{
    if (removeEntryHolding(From.dirFd(), From.name().constData(), Moved))
        return true;
    if (errno == ESTALE)
        errno = EAGAIN;
    return false;
}

// Renames From in DirFd to a new name beside Target that nothing holds (Target ".received", else
// with a random part after it), while it holds the file Mine says (putOwnEntry). The name; empty
// with errno.
QByteArray renameAside(int DirFd, const QByteArray &From, const QByteArray &Target,
                       const struct stat &Mine)
{
    const QByteArray stem = Target.left(NAME_MAX - 20) + ".received";
    QByteArray name = stem;
    PutRules rules;
    rules.replace = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (putOwnEntry(DirFd, From.constData(), name.constData(), Mine, rules))
            return name;
        if (errno != EEXIST)
            return {};
        name = stem + '-' + uniqueNamePart();
    }
    return {};
}

// Refused, when given, gets the name of another user's entry in a sticky folder that a write
// of Target failed on with EACCES (EPERM from a rename over it): the plant its walk refused, or
// the entry at its name now (not a file only read-only). errno stays.
void noteRefusal(const WriteTarget &Target, QString *Refused)
{
    const int saved = errno;
    struct stat st;
    if (!Refused || (saved != EACCES && saved != EPERM))
        return;
    if (!Target.refused().isEmpty())
        *Refused = Target.refusedName();
    else if (Target.isValid() && Target.entry(st) && isOthersStickyPlant(st, Target.dir()))
        *Refused = Target.fileName();
    errno = saved;
}

} // namespace

// ---- WriteTarget

WriteTarget::~WriteTarget()
{
    close();
}

WriteTarget::WriteTarget(WriteTarget &&Other) noexcept
{
    *this = std::move(Other);
}

WriteTarget &WriteTarget::operator=(WriteTarget &&Other) noexcept
{
    if (this == &Other)
        return *this;
    close();
    m_dirFd = std::exchange(Other.m_dirFd, -1);
    m_dirBorrowed = Other.m_dirBorrowed;
    m_dir = Other.m_dir;
    m_folder = std::move(Other.m_folder);
    m_name = std::move(Other.m_name);
    m_refused = std::move(Other.m_refused);
    return *this;
}

void WriteTarget::close()
{
    if (m_dirFd >= 0 && !m_dirBorrowed)
        ::close(m_dirFd);
    m_dirFd = -1;
    m_dirBorrowed = false;
}

bool WriteTarget::resolve(QStringView FileName, EndLink Links)
{
    return resolve(fileNameBytes(FileName), Links);
}

bool WriteTarget::resolve(const QByteArray &Name, EndLink Links)
{
    close();
    m_refused.clear();
    QByteArray walked = Name;
    if (walked.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (Links == EndLink::Follow && !followLinks(walked, LinkSteps::RefuseStickyPlants)) {
        if (errno == EACCES)
            m_refused = walked;
        return false;
    }
    const QByteArray last = lastPartOfName(walked);
    if (walked.endsWith('/') || last.isEmpty() || last == "." || last == "..") {
        errno = EISDIR;
        return false;
    }
    struct stat dir;
    const int fd = openCheckedFolderOf(walked, dir);
    if (fd < 0) {
        const int reason = errno;
        if (reason == EACCES) {
            QByteArray plant = folderOfName(walked);
            if (!followLinks(plant, LinkSteps::RefuseStickyPlants) && errno == EACCES)
                m_refused = plant;
        }
        errno = reason;
        return false;
    }
    m_dirFd = fd;
    m_dir = dir;
    m_folder = OwnTempFile::folderOf(walked);
    m_name = last;
    // The entry itself: another user's in a sticky folder is his, whatever it is, and is not
    // written through. A name that is replaced as a name is left to the folder's rule (its owner
    // may replace it, nobody else).
    struct stat st;
    if (Links == EndLink::Follow && entry(st) && isOthersStickyPlant(st, m_dir)) {
        m_refused = path();
        close();
        errno = EACCES;
        return false;
    }
    return true;
}

bool WriteTarget::resolveIn(int DirFd, const QByteArray &Folder, const QByteArray &Name)
{
    close();
    m_refused.clear();
    if (Name.isEmpty() || Name.contains('/') || Name == "." || Name == "..") {
        errno = EISDIR;
        return false;
    }
    if (::fstat(DirFd, &m_dir) != 0)
        return false;
    m_dirFd = DirFd;
    m_dirBorrowed = true;
    m_folder = Folder.isEmpty() || Folder.endsWith('/') ? Folder : Folder + '/';
    m_name = Name;
    return true;
}

QString WriteTarget::fileName() const
{
    return shownRunFolderName(QFile::decodeName(path()));
}

QString WriteTarget::refusedName() const
{
    return m_refused.isEmpty() ? QString() : shownRunFolderName(QFile::decodeName(m_refused));
}

bool WriteTarget::entry(struct stat &St) const
{
    if (m_dirFd < 0) {
        errno = EBADF;
        return false;
    }
    return ::fstatat(m_dirFd, m_name.constData(), &St, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- Opening for writing

int openForWriting(const WriteTarget &Target, WriteOpen How)
{
    if (!Target.isValid()) {
        errno = EBADF;
        return -1;
    }
    // What is there and is no file is not opened at all: a link is not followed now, and
    // another user's plant is his.
    struct stat st;
    if (Target.entry(st)) {
        int refusal = 0;
        if (S_ISLNK(st.st_mode))
            refusal = ELOOP;
        else if (S_ISDIR(st.st_mode))
            refusal = EISDIR;
        else if (isOthersStickyPlant(st, Target.dir()))
            refusal = EACCES;
        else if (How == WriteOpen::Existing && !S_ISREG(st.st_mode))
            refusal = EINVAL;
        if (refusal != 0) {
            errno = refusal;
            return -1;
        }
    }
    const bool existing = How == WriteOpen::Existing;
    const int append = How == WriteOpen::Append ? O_APPEND : 0;
    const int access = existing ? O_RDWR : O_WRONLY | O_CREAT;
    const int fd = ::openat(Target.dirFd(), Target.name().constData(),
                            access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | append, 0666);
    if (fd < 0)
        return -1;
    // The open file decides: the name may have changed since it was looked at.
    int refusal = 0;
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (isOthersStickyPlant(st, Target.dir()))
        refusal = EACCES;
    else if (existing && !S_ISREG(st.st_mode))
        refusal = EINVAL;
    else if (S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode))
        refusal = EACCES;
    else if (::fcntl(fd, F_SETFL, append) != 0)
        refusal = errno;
    else if (How == WriteOpen::Truncate && S_ISREG(st.st_mode) && !setFileSize(fd, 0))
        refusal = errno;
    if (refusal == 0)
        return fd;
    ::close(fd);
    errno = refusal;
    return -1;
}

namespace {

// Target resolved from FileName for a write that follows a link at its end; a refusal is noted.
bool resolveNamedToWrite(WriteTarget &Target, QStringView FileName, QString *Refused)
{
    if (resolveToWrite(Target, fileNameBytes(FileName), EndLink::Follow))
        return true;
    noteRefusal(Target, Refused);
    return false;
}

} // namespace

int openNamedForWriting(QStringView FileName, WriteOpen How, QString *Refused)
{
    WriteTarget target;
    if (!resolveNamedToWrite(target, FileName, Refused))
        return -1;
    const int fd = openForWriting(target, How);
    if (fd < 0)
        noteRefusal(target, Refused);
    return fd;
}

// ---- FileReplacement

FileReplacement::FileReplacement(WriteTarget &&Target, const ReplaceOptions &Options)
    : m_target(std::move(Target))
{
    begin(Options);
}

FileReplacement::FileReplacement(QStringView FileName, const ReplaceOptions &Options)
{
    if (!resolveToWrite(m_target, fileNameBytes(FileName), Options.links)) {
        m_error = errno;
        return;
    }
    begin(Options);
}

FileReplacement::~FileReplacement()
{
    cancel();
}

bool FileReplacement::fail(int Error)
{
    m_error = Error;
    m_device.reset();
    m_temp.reset();
    errno = Error;
    return false;
}

void FileReplacement::begin(const ReplaceOptions &Options)
{
    if (!m_target.isValid()) {
        m_error = EBADF;
        return;
    }
    m_failIfExists = Options.failIfExists;
    m_syncFolder = Options.syncFolder;
    struct stat &st = m_old;
    if (m_target.entry(st)) {
        m_existed = true;
        // A link where the walk found none was put there since: it is not followed now.
        if (S_ISLNK(st.st_mode) && Options.links == EndLink::Follow)
            return (void)fail(ELOOP);
        if (S_ISDIR(st.st_mode))
            return (void)fail(EISDIR);
        if (Options.failIfExists)
            return (void)fail(EEXIST);
        if (Options.links == EndLink::Follow && isOthersStickyPlant(st, m_target.dir()))
            return (void)fail(EACCES);
        if (Options.keepReadOnly && S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode))
            return (void)fail(EACCES);
    } else if (errno != ENOENT) {
        return (void)fail(errno);
    } else if (Options.takeName && !takeName()) {
        return (void)fail(errno);
    }
    const bool keepMode = Options.keepOldMode && m_existed && S_ISREG(st.st_mode);
    // The target, declared first, keeps the folder open for as long as the temporary file lives.
    m_temp = std::make_unique<OwnTempFile>(m_target.dirFd(), m_target.folder(), Options.kind,
                                           keepMode ? 0600 : 0666, OwnTempFile::FolderFd::Borrowed);
    if (!m_temp->isValid())
        return (void)fail(m_temp->error());
    if (!keepMode)
        return;
    // As an edit of the old file: its group and owner where we may give them, then its mode (a
    // change of owner clears the set-id bits).
    const int fd = m_temp->handle();
    if (st.st_gid != ::getegid())
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    if (st.st_uid != ::geteuid())
        (void)::fchown(fd, st.st_uid, gid_t(-1));
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        (void)fail(errno);
}

bool FileReplacement::takeName()
{
    // Opened for reading only: its close tells no watcher of a write.
    const int fd =
        ::openat(m_target.dirFd(), m_target.name().constData(),
                 O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_takenPin = fd;
    return ::fstat(fd, &m_taken) == 0;
}

void FileReplacement::dropTakenPin()
{
    if (m_takenPin >= 0)
        ::close(m_takenPin);
    m_takenPin = -1;
}

bool FileReplacement::isValid() const
{
    return m_temp && m_temp->isValid();
}

int FileReplacement::handle() const
{
    return isValid() ? m_temp->handle() : -1;
}

QIODevice &FileReplacement::device()
{
    if (!m_device) {
        m_device = std::make_unique<QFile>();
        if (isValid())
            (void)m_device->open(m_temp->handle(), QIODevice::ReadWrite,
                                 QFileDevice::DontCloseHandle);
    }
    return *m_device;
}

QString FileReplacement::tempFileName() const
{
    return m_temp ? shownRunFolderName(m_temp->fileName()) : QString();
}

bool FileReplacement::commit()
{
    return m_takenPin >= 0 ? put(true, &m_taken, nullptr, m_takenPin)
                           : put(false, nullptr, nullptr);
}

bool FileReplacement::commitOver(const struct stat *Expected, int ExpectedFd)
{
    return put(true, Expected, nullptr, Expected ? ExpectedFd : -1);
}

bool FileReplacement::commitOrKeep(QString &Kept)
{
    Kept.clear();
    QByteArray kept;
    const bool done =
        m_takenPin >= 0 ? put(true, &m_taken, &kept, m_takenPin) : put(false, nullptr, &kept);
    if (!kept.isEmpty())
        Kept = shownRunFolderName(QFile::decodeName(m_target.folder() + kept));
    return done;
}

bool FileReplacement::put(bool Conditional, const struct stat *Expected, QByteArray *Kept,
                          int ExpectedFd)
{
    if (!isValid()) {
        errno = m_error ? m_error : EBADF;
        return false;
    }
    if (m_device) {
        const bool flushed = m_device->flush() && m_device->error() == QFileDevice::NoError;
        m_device.reset();
        if (!flushed)
            return fail(errno ? errno : EIO);
    }
    const int fd = m_temp->handle();
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        return fail(errno);
    // A file in the folder that goes with the process outlives no crash anyway.
    const bool sync = !isInProcessTempFolder(m_target.path());
    if (sync && !syncFileData(fd))
        return fail(errno);
    // No write is closed under the final name: a watcher sees the file arrive whole. The file
    // stays held open by m_temp, so no other entry gets its inode while its names are looked at.
    m_temp->closeHandle();
    PutRules rules;
    rules.replace = !m_failIfExists && !(Conditional && !Expected);
    rules.expected = Conditional ? Expected : nullptr;
    rules.heldOld = rules.expected ? ExpectedFd : -1;
    const int dirFd = m_target.dirFd();
    const QByteArray tempName = m_temp->entryName();
    if (putOwnEntry(dirFd, tempName.constData(), m_target.name().constData(), mine, rules)) {
        m_temp->release();
        dropTakenPin();
        if (sync && m_syncFolder && !syncFolderEntries(dirFd, "."))
            return fail(errno);
        m_temp.reset();
        return true;
    }
    const int reason = Conditional && errno == EEXIST ? ESTALE : errno;
    // Not put in place while still at its temporary name (not taken there by another): kept
    // beside the target when the caller asks.
    if (Kept && reason != EAGAIN) {
        *Kept = renameAside(dirFd, tempName, m_target.name(), mine);
        if (!Kept->isEmpty()) {
            m_temp->release();
            if (sync)
                (void)syncFolderEntries(dirFd, ".");
        }
    }
    return fail(reason);
}

void FileReplacement::cancel()
{
    m_device.reset();
    m_temp.reset();
    // The empty file that took the name goes, while the name still holds it.
    if (m_takenPin >= 0)
        (void)removeEntryHolding(m_target.dirFd(), m_target.name().constData(), m_taken);
    dropTakenPin();
}

bool folderTakesNoNewFile(int Error)
{
    return Error == EACCES || Error == EPERM || Error == EROFS || Error == ENOSPC ||
           Error == EDQUOT;
}

bool systemRanShort(int Error)
{
    return Error == EMFILE || Error == ENFILE || Error == ENOMEM || Error == ENOBUFS ||
           Error == EIO;
}

// ---- Copies

bool copyBytes(int From, int To)
{
    char buffer[65536];
    for (;;) {
        if (stopSignalArrived()) {
            errno = EINTR;
            return false;
        }
        const int64_t n = readUpTo(From, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(To, buffer, n))
            return false;
    }
}

namespace {

// The bytes, permissions and times of the open source into Replacement, which is then put in
// place.
bool copyInto(int Source, FileReplacement &Replacement)
{
    struct stat st;
    if (!Replacement.isValid()) {
        errno = Replacement.error();
        return false;
    }
    const int fd = Replacement.handle();
    if (::fstat(Source, &st) != 0 || !copyBytes(Source, fd) ||
        ::fchmod(fd, st.st_mode & 07777) != 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(fd, times);
    return Replacement.commit();
}

ReplaceOptions copyOptions(bool FailIfExists, QByteArrayView Kind, bool KeepReadOnly = true)
{
    ReplaceOptions options;
    options.links = EndLink::Replace;
    options.keepOldMode = false;
    options.failIfExists = FailIfExists;
    options.keepReadOnly = KeepReadOnly;
    options.kind = Kind;
    return options;
}

// The link Source holds (St says what it is), at From, made anew at To.
bool moveHeldLinkAcross(int Source, const struct stat &St, const WriteTarget &From,
                        const WriteTarget &To, bool FailIfExists)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(Source, "", text.data(), size_t(text.size()));
    if (n < 0)
        return false;
    if (n >= text.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.truncate(n);
    QByteArray temp;
    for (int attempt = 0; attempt < 100 && temp.isEmpty(); ++attempt) {
        const QByteArray name = lastPartOfName(newOwnTempFileName({}, "lnk"));
        if (::symlinkat(text.constData(), To.dirFd(), name.constData()) == 0)
            temp = name;
        else if (errno != EEXIST)
            return false;
    }
    if (temp.isEmpty()) {
        errno = EEXIST;
        return false;
    }
    const struct timespec times[2] = {St.st_atim, St.st_mtim};
    (void)::utimensat(To.dirFd(), temp.constData(), times, AT_SYMLINK_NOFOLLOW);
    // The new link, held; a link cannot be made open, so what the name holds a moment later must
    // be a link of ours with one name.
    const int made = ::openat(To.dirFd(), temp.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat mine;
    if (made < 0 || ::fstat(made, &mine) != 0)
        return closeAfter(made, false);
    if (!S_ISLNK(mine.st_mode) || mine.st_uid != ::geteuid() || mine.st_nlink != 1) {
        errno = EAGAIN;
        return closeAfter(made, false);
    }
    PutRules rules;
    rules.replace = !FailIfExists;
    if (!putOwnEntry(To.dirFd(), temp.constData(), To.name().constData(), mine, rules)) {
        const int reason = errno;
        (void)removeEntryHolding(To.dirFd(), temp.constData(), mine);
        errno = reason;
        return closeAfter(made, false);
    }
    ::close(made);
    return removeMoved(From, St);
}

// A link moved to another file system stays a link: a new link with the same text takes the
// target's place, then the source goes. A relative text is kept as it is (mv does so too); it is
// now read from the target's folder.
bool moveLinkAcross(const WriteTarget &From, const WriteTarget &To, bool FailIfExists)
{
    // The link moved is held, so that only it goes from the source's name.
    const int source =
        ::openat(From.dirFd(), From.name().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (source < 0 || ::fstat(source, &st) != 0)
        return closeAfter(source, false);
    if (!S_ISLNK(st.st_mode)) {
        errno = EAGAIN;
        return closeAfter(source, false);
    }
    return closeAfter(source, moveHeldLinkAcross(source, st, From, To, FailIfExists));
}

} // namespace

bool copyFile(QStringView Source, QStringView Dest, bool FailIfExists, SourceLinks Links,
              QString *Refused)
{
    const int src = openCopySource(fileNameBytes(Source), Links);
    if (src < 0)
        return false;
    FileReplacement copy(Dest, copyOptions(FailIfExists, "cpy"));
    if (closeAfter(src, copyInto(src, copy)))
        return true;
    noteRefusal(copy.target(), Refused);
    return false;
}

bool moveFile(QStringView Source, QStringView Dest, bool FailIfExists, SourceLinks Links)
{
    return moveFile(Source, Dest, MoveOptions{.failIfExists = FailIfExists, .links = Links});
}

namespace {

// moveFile from the entry that From resolved, St what it is, to Dest.
bool moveResolved(const WriteTarget &From, const struct stat &St, QStringView Dest,
                  const MoveOptions &Options)
{
    const bool failIfExists = Options.failIfExists;
    WriteTarget to;
    if (!resolveToWrite(to, fileNameBytes(Dest), EndLink::Replace))
        return false;
    struct stat old;
    if (to.entry(old) && (failIfExists || (Options.keepReadOnly && S_ISREG(old.st_mode) &&
                                           isReadOnlyMode(old.st_mode)))) {
        errno = failIfExists ? EEXIST : EACCES;
        return false;
    }
    const unsigned flags = failIfExists ? RENAME_NOREPLACE : 0;
    if (::renameat2(From.dirFd(), From.name().constData(), to.dirFd(), to.name().constData(),
                    flags) == 0) {
        if (S_ISDIR(St.st_mode))
            noteFolderChange();
        return true;
    }
    if (errno != EXDEV)
        return false;
    if (S_ISLNK(St.st_mode))
        return moveLinkAcross(From, to, failIfExists);

    // Another file system: the copy is whole and on the disk under Dest's name before the source
    // goes, and only the file copied goes.
    const int in = ::openat(From.dirFd(), From.name().constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC |
                                (Options.links == SourceLinks::Refuse ? O_NOFOLLOW : 0));
    if (in < 0)
        return false;
    struct stat copied;
    if (::fstat(in, &copied) != 0 || !S_ISREG(copied.st_mode)) {
        ::close(in);
        errno = S_ISDIR(copied.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    FileReplacement copy(std::move(to), copyOptions(failIfExists, "mov", Options.keepReadOnly));
    // The source stays open until it is removed: only the file copied goes.
    return closeAfter(in, copyInto(in, copy) && removeMoved(From, copied));
}

} // namespace

bool moveFile(QStringView Source, QStringView Dest, const MoveOptions &Options)
{
    WriteTarget from;
    struct stat st;
    // A folder named with its trailing "/" moves as the folder.
    QByteArray source = fileNameBytes(Source);
    while (source.size() > 1 && source.endsWith('/'))
        source.chop(1);
    if (!from.resolve(source, EndLink::Replace) || !from.entry(st))
        return false;
    return moveResolved(from, st, Dest, Options);
}

bool moveFileFrom(int DirFd, const QByteArray &Folder, const QByteArray &Below, QStringView Dest,
                  const MoveOptions &Options)
{
    QByteArray last;
    const int folder = openFolderOfEntryBelow(DirFd, Below, last);
    if (folder < 0)
        return false;
    const qsizetype cut = Below.lastIndexOf('/');
    const QByteArray shown = cut < 0 ? Folder : Folder + '/' + Below.left(cut);
    WriteTarget from;
    struct stat st;
    const bool moved = from.resolveIn(folder, shown, last) && from.entry(st) &&
                       moveResolved(from, st, Dest, Options);
    return closeAfter(folder, moved);
}

// ---- Whole contents

namespace {

// The in-place road: only a writable regular file with one name, Name in the folder DirFd has
// open (what Dir says of it), opened without following a link and checked on the open descriptor.
// Reason is the errno of the road that failed before; a name that cannot be rewritten answers
// with it.
bool rewriteSingleFileInPlace(const WriteTarget &Target,
                              std::initializer_list<QByteArrayView> Parts, int Reason)
{
    struct stat st;
    if (!Target.entry(st) || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = Reason;
        return false;
    }
    // Another user's file in a sticky folder, which the folder kept from being replaced.
    if (isReadOnlyMode(st.st_mode) || isOthersStickyPlant(st, Target.dir())) {
        errno = EACCES;
        return false;
    }
    // Non-blocking: the name may have become a pipe since it was looked at.
    const int fd = ::openat(Target.dirFd(), Target.name().constData(),
                            O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        isOthersStickyPlant(st, Target.dir())) {
        ::close(fd);
        errno = Reason;
        return false;
    }
    return closeAfter(fd, rewriteInPlace(fd, Parts));
}

// Writes the parts into Replacement and puts it in place; where it could not be made or renamed
// (a folder that takes no new file, an old file that may not be replaced), the old file is
// rewritten in place.
bool replaceWith(FileReplacement &Replacement, std::initializer_list<QByteArrayView> Parts)
{
    const WriteTarget &target = Replacement.target();
    if (!Replacement.isValid()) {
        const int reason = Replacement.error();
        if (!target.isValid() || !folderTakesNoNewFile(reason) || !Replacement.targetExisted()) {
            errno = reason;
            return false;
        }
        return rewriteSingleFileInPlace(target, Parts, reason);
    }
    if (!writeParts(Replacement.handle(), Parts))
        return false;
    if (Replacement.commit())
        return true;
    const int reason = errno;
    // The folder kept the old file from being replaced (another user's in a sticky folder).
    if (reason == EPERM || reason == EACCES)
        return rewriteSingleFileInPlace(target, Parts, reason);
    errno = reason;
    return false;
}

} // namespace

bool replaceFileContents(QStringView FileName, std::initializer_list<QByteArrayView> Parts,
                         QString *Refused)
{
    WriteTarget target;
    if (!resolveNamedToWrite(target, FileName, Refused))
        return false;
    struct stat st;
    if (target.entry(st) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or pipe: written where it lies, there is no old content to keep.
        const int fd = openForWriting(target, WriteOpen::Truncate);
        if (fd < 0)
            noteRefusal(target, Refused);
        return fd >= 0 && closeAfter(fd, writeParts(fd, Parts));
    }
    ReplaceOptions options;
    options.kind = "sav";
    FileReplacement replacement(std::move(target), options);
    // A read-only file is not rewritten in place either.
    if (!replacement.isValid() && replacement.error() == EACCES && replacement.targetExisted() &&
        S_ISREG(replacement.old().st_mode) && isReadOnlyMode(replacement.old().st_mode)) {
        errno = EACCES;
        return false;
    }
    if (replaceWith(replacement, Parts))
        return true;
    noteRefusal(replacement.target(), Refused);
    return false;
}

namespace {

// The bytes at the end of what the target's name holds now, after Preamble where that is empty,
// in one write: one that fails takes back only its own bytes (appendAll).
bool appendToTarget(const WriteTarget &Target, QByteArrayView Preamble, QByteArrayView Bytes)
{
    const int fd = openForWriting(Target, WriteOpen::Append);
    if (fd < 0)
        return false;
    QByteArray withPreamble;
    if (!Preamble.isEmpty() && fileSizeOfHandle(fd) <= 0)
        withPreamble = Preamble.toByteArray().append(Bytes);
    const QByteArrayView data = withPreamble.isEmpty() ? Bytes : QByteArrayView(withPreamble);
    return closeAfter(fd, data.isEmpty() || appendAll(fd, data.data(), data.size()));
}

// Whether nothing is at the target's name now; else errno (EEXIST for an entry there).
bool nameIsFree(const WriteTarget &Target)
{
    struct stat st;
    if (!Target.entry(st))
        return errno == ENOENT;
    errno = EEXIST;
    return false;
}

// New, which holds Preamble and Bytes, put at its target's name while nothing is there; where
// something is, or another writer put something there meanwhile, the bytes are appended to it
// instead and New goes.
bool putNewOrAppend(FileReplacement &New, QByteArrayView Preamble, QByteArrayView Bytes)
{
    if (New.isValid() && nameIsFree(New.target()) && New.commitOver(nullptr))
        return true;
    const int reason = New.error() != 0 ? New.error() : errno;
    New.cancel();
    if (reason != EEXIST && reason != ESTALE) {
        errno = reason;
        return false;
    }
    return appendToTarget(New.target(), Preamble, Bytes);
}

} // namespace

bool appendFileContents(QStringView FileName, QByteArrayView Preamble, QByteArrayView Bytes,
                        QString *Refused)
{
    WriteTarget target;
    if (!resolveNamedToWrite(target, FileName, Refused))
        return false;
    struct stat st;
    if (target.entry(st) || errno != ENOENT) {
        if (appendToTarget(target, Preamble, Bytes))
            return true;
        noteRefusal(target, Refused);
        return false;
    }
    ReplaceOptions options;
    options.kind = "sav";
    options.failIfExists = true;
    FileReplacement made(std::move(target), options);
    if ((!made.isValid() || writeParts(made.handle(), {Preamble, Bytes})) &&
        putNewOrAppend(made, Preamble, Bytes))
        return true;
    noteRefusal(made.target(), Refused);
    return false;
}

bool appendFileContents(FileReplacement &New)
{
    if (!New.isValid()) {
        errno = New.error() ? New.error() : EBADF;
        return false;
    }
    struct stat st;
    if (::fstat(New.handle(), &st) != 0)
        return false;
    // Its bytes stay readable through the map when the file goes.
    const size_t size = size_t(st.st_size);
    void *map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, New.handle(), 0) : nullptr;
    if (map == MAP_FAILED)
        return false;
    const QByteArrayView bytes(static_cast<const char *>(map), qsizetype(size));
    const bool done = putNewOrAppend(New, {}, bytes);
    const int saved = errno;
    if (map)
        ::munmap(map, size);
    errno = saved;
    return done;
}

bool replaceFileByRename(WriteTarget &&Target, std::initializer_list<QByteArrayView> Parts)
{
    ReplaceOptions options;
    options.links = EndLink::Replace;
    options.keepOldMode = false;
    options.keepReadOnly = false;
    FileReplacement replacement(std::move(Target), options);
    return replaceWith(replacement, Parts);
}

bool replaceFileByRename(QStringView FileName, std::initializer_list<QByteArrayView> Parts)
{
    WriteTarget target;
    if (!resolveToWrite(target, fileNameBytes(FileName), EndLink::Replace))
        return false;
    return replaceFileByRename(std::move(target), Parts);
}
