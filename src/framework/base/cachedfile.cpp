#include "framework/base/cachedfile.h"
#include "framework/base/cachedfile_p.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/createdir.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/fileutils.h"
#include "framework/base/lockedread.h"
#include "framework/base/logcompose.h"
#include "framework/text/formatbase.h"
#include "framework/text/shortcopy.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/runfolders.h"
#include "platform/sysinfo.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The size of a growing file is looked at no more often than this.
constexpr uint32_t cBakCheckIntervalMs = 10000;
// A file kept open is checked against its name no more often than this.
constexpr uint32_t cKeptCheckIntervalMs = 100;
// The most characters of an emptied cache buffer kept for the next write.
constexpr qsizetype kReusedCacheChars = 65536;
// Counters tried for a backup name that is already taken.
constexpr int cMaxBakNameCounter = 10000;

std::mutex tickSourceMutex;
detail::TickSource tickSource;
// Whether a source is set, read without the lock: every write asks.
std::atomic<bool> tickSourceSet{false};

uint32_t currentTick()
{
    if (tickSourceSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(tickSourceMutex);
        if (tickSource)
            return tickSource();
    }
    // The checks are 100 ms and 10 s apart: the coarse clock's few milliseconds do.
    return uint32_t(monotonicMillisecondsCoarse());
}

QString expandedFileName(QStringView FileName)
{
    return nativePath(ExpandDirMacrosText(FileName));
}

// The extension of a backup: BakExt with a dot in front, or the file's own.
QString bakExtension(const QString &Name, QStringView BakExt)
{
    QString ext = BakExt.isEmpty() ? ExtractFileExt(Name) : BakExt.toString();
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    return ext;
}

// Name + "_" + Counter before the extension.
QString counterName(const QString &Name, int Counter)
{
    const QString ext = ExtractFileExt(Name);
    return Name.left(Name.size() - ext.size()) + u'_' + QString::number(Counter) + ext;
}

// Copies or moves the file to its backup name; a name that exists gets a counter instead of
// being replaced. Only the regular file that was written is backed up: what else has the name (a
// link or pipe planted in a shared folder) is never read, and the next write refuses it. True
// when the backup is whole and on the disk, or there is no file to back up; a backup folder of
// the program's own naming that is a link or another user's is said (ReportResultFileFailure),
// and with Report so is any other failure: the file then stays where it is.
bool makeBackup(const QString &FileName, QStringView BakExt, QStringView BakDir, bool fUseCopy,
                BakDirNaming Naming, bool Report)
{
    if (!FileExists(FileName, false) || !ownFileRefusalText(FileName).isEmpty())
        return true;
    const QString bakName = GetBakFileName(FileName, BakExt, BakDir);
    const QString bakDir = ExtractFilePath(bakName);
    // Nothing is made through another user's entry in a sticky folder on the way to a folder of
    // the program's own naming: the open below refuses it.
    if (!bakDir.isEmpty() && !DirectoryExists(bakDir) &&
        (Naming != BakDirNaming::Own || othersEntryOnTheWay(bakDir).isEmpty()))
        (void)createFolderPath(bakDir); // a failed folder shows as a failed copy below
    int dirFd = -1;
    QString base = bakName;
    if (Naming == BakDirNaming::Own && !bakDir.isEmpty()) {
        // Through the folder opened, so that nothing put in its name's place later gets it.
        dirFd = openOwnFolder(bakDir);
        if (dirFd < 0) {
            const int reason = errno;
            QString kind = notOwnFolderText(bakDir);
            if (kind.isEmpty() && Report)
                kind = systemErrorMessage(reason);
            if (!kind.isEmpty())
                ReportResultFileFailure(ResultFileAction::Write,
                                        ExcludeTrailingPathDelimiter(bakDir), kind);
            return false;
        }
        base = folderPathOfHandle(dirFd) + ExtractFileName(bakName);
    }
    QString target = base;
    bool done = false;
    int reason = 0;
    // The file is taken from the folder its check walked, whatever is put in a name's place on
    // the way meanwhile.
    struct stat sourceDir;
    int sourceDirFd = openCheckedFolderOf(QFile::encodeName(FileName), sourceDir);
    const QString source = folderPathOfHandle(sourceDirFd) + ExtractFileName(FileName);
    if (sourceDirFd < 0)
        reason = errno;
    for (int counter = 1; sourceDirFd >= 0 && counter <= cMaxBakNameCounter; ++counter) {
        done = fUseCopy
                   ? copyFile(source, target, true, SourceLinks::Refuse) && syncFileAndEntry(target)
                   : moveFile(source, target, true, SourceLinks::Refuse);
        reason = errno;
        // A name taken, also by another user's entry in a sticky folder, which is never used.
        if (done || !FileExists(target, false) || (reason != EEXIST && reason != EACCES))
            break;
        target = counterName(base, counter);
    }
    closeFile(sourceDirFd);
    closeFile(dirFd);
    if (!done && Report)
        ReportResultFileFailure(ResultFileAction::Write, bakName, WriteFailureText(reason, target));
    return done;
}

} // namespace

int OpenOwnFolderBelowSaid(const QString &Base, const QString &Below, bool *Said,
                           OwnFolderMissing Missing, struct stat *Reached)
{
    QString refused;
    const int fd = openOwnFolderBelow(Base, Below, &refused, Missing, Reached);
    const int reason = errno;
    const QString kind = fd < 0 && reason != ENOENT ? notOwnFolderText(refused) : QString();
    if (!kind.isEmpty())
        ReportResultFileFailure(ResultFileAction::Write, refused, kind);
    if (Said)
        *Said = !kind.isEmpty();
    errno = reason;
    return fd;
}

namespace {

// The same in a folder whose parts below Base are the program's own, reached without a link: the
// file is opened through the folder opened, whatever is put in a name's place meanwhile.
int openInOwnFolder(const QString &Name, const QString &Base)
{
    const QString dir = ExtractFilePath(Name);
    const QString below = dir.mid(Base.size());
    // The missing parts below Base are made in the folders opened, never through a name again.
    bool said = false;
    struct stat reached;
    int dirFd = OpenOwnFolderBelowSaid(Base, below, &said, OwnFolderMissing::Make, &reached);
    if (dirFd < 0 && errno == ENOENT) {
        CreateDirIfNotExists(Base, 1);
        dirFd = OpenOwnFolderBelowSaid(Base, below, &said, OwnFolderMissing::Make, &reached);
    }
    if (dirFd < 0) {
        const int reason = errno;
        if (!said)
            ReportResultFileFailure(ResultFileAction::Write, Name, WriteFailureText(reason, Name));
        errno = reason;
        return -1;
    }
    // The folder was checked on the way down: the file is taken from its descriptor as it is.
    const int fd = openOwnFileAt(dirFd, reached, QFile::encodeName(ExtractFileName(Name)),
                                 OwnFileWrite::Append);
    const int reason = errno;
    closeFile(dirFd);
    if (fd >= 0)
        return fd;
    ReportOwnFileFailure(ResultFileAction::Write, Name, reason);
    errno = reason;
    return -1;
}

// Opens the file for appending, creating its folder when it is missing; -1 on failure, which
// is said once on standard error: a log or result file the run cannot write fails the run.
int openForAppend(const QString &Name, QStringView OwnFolderBase)
{
    if (!OwnFolderBase.isEmpty() && ExtractFilePath(Name).startsWith(OwnFolderBase))
        return openInOwnFolder(Name, OwnFolderBase.toString());
    int fd = openOwnFile(Name, OwnFileWrite::Append);
    // The folder is looked at only when the file cannot be opened, not on every append.
    if (fd >= 0)
        return fd;
    const QString dir = ExtractFilePath(Name);
    if (errno == ENOENT && !dir.isEmpty() && !DirectoryExists(dir)) {
        CreateDirIfNotExists(dir, 1);
        fd = openOwnFile(Name, OwnFileWrite::Append);
        if (fd >= 0)
            return fd;
    }
    const int reason = errno;
    ReportOwnFileFailure(ResultFileAction::Write, Name, reason);
    errno = reason;
    return -1;
}

// Whether the file kept open is still the one to write: the file at its name, or, when its
// folder has gone from the name (moved away with the file in it), the file where it went.
bool keptFileServes(const QString &Name, int Fd)
{
    if (isFileOfHandle(Name, Fd))
        return true;
    struct stat st;
    return ::fstat(Fd, &st) == 0 && st.st_nlink > 0 && !DirectoryExists(ExtractFilePath(Name));
}

// A write of the file that failed (a full disk, a quota, a size limit) is said once on standard
// error, as a file that cannot be opened is: a log the run cannot write fails the run.
void reportFailedWrite(const QString &Name)
{
    const int reason = errno;
    ReportResultFileFailure(ResultFileAction::Write, Name, WriteFailureText(reason, Name));
    errno = reason;
}

// Text and End in one write. Nothing of a text that does not fit stays in the file: it waits in
// the cache whole.
bool writeAnsi(int Fd, const QString &Name, QStringView Text, QStringView End)
{
    const qsizetype size = Text.size() + End.size();
    if (size == 0)
        return true;
    // A line's bytes (most writes) take no allocation.
    char line[2048];
    QByteArray bytes;
    char *out = line;
    if (size > qsizetype(sizeof line)) {
        bytes.resize(size);
        out = bytes.data();
    }
    const CodePage &codePage = ansiCodePage();
    codePage.encodeTo(Text, out);
    codePage.encodeTo(End, out + Text.size());
    if (appendAll(Fd, out, size))
        return true;
    reportFailedWrite(Name);
    return false;
}

// The close may be the first to say that the written bytes did not land.
bool closeWritten(int &Fd, const QString &Name)
{
    if (closeWrittenFile(Fd))
        return true;
    reportFailedWrite(Name);
    return false;
}

// AppendTextWithBackup of Text followed by End.
bool appendWithBackup(QStringView Text, QStringView End, QStringView FileName, QStringView BakDir,
                      QStringView BakExt, uint32_t BakSize, uint32_t &LastBakTC,
                      BakDirNaming Naming, QStringView OwnFolderBase)
{
    const uint32_t now = currentTick();
    const QString name = expandedFileName(FileName);
    int fd = openForAppend(name, OwnFolderBase);
    if (fd < 0)
        return false;
    bool ok = writeAnsi(fd, name, Text, End);
    if (BakSize > 0 && !BakDir.isEmpty() && uint32_t(now - LastBakTC) > cBakCheckIntervalMs) {
        LastBakTC = now;
        const int64_t size = fileSizeOfHandle(fd);
        ok = closeWritten(fd, name) && ok;
        if (size >= 0 && size > int64_t(BakSize))
            BakFileIfSizeGot(name, BakExt, BakDir, BakSize, false, false, Naming);
    } else {
        ok = closeWritten(fd, name) && ok;
    }
    return ok;
}

} // namespace

void detail::setCachedFileTickSource(TickSource Source)
{
    std::lock_guard lock(tickSourceMutex);
    tickSource = std::move(Source);
    tickSourceSet.store(bool(tickSource), std::memory_order_release);
}

// ---- TCachedFileWithBak

TCachedFileWithBak::TCachedFileWithBak() : fLastBakTC(currentTick())
{}

TCachedFileWithBak::~TCachedFileWithBak()
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    FlushCache();
    std::lock_guard writeLock(FCriticalSectionBak);
    closeKept();
}

QString TCachedFileWithBak::BakDir() const
{
    return lockedRead(FCriticalSectionBak, fBakDir);
}

void TCachedFileWithBak::SetBakDir(QStringView Value, BakDirNaming Naming)
{
    std::lock_guard writeLock(FCriticalSectionBak);
    fBakDir = Value.toString();
    fBakDirNaming = Naming;
}

QString TCachedFileWithBak::BakExt() const
{
    return lockedRead(FCriticalSectionBak, fBakExt);
}

void TCachedFileWithBak::SetBakExt(QStringView Value)
{
    lockedWrite(FCriticalSectionBak, fBakExt, Value.toString());
}

uint32_t TCachedFileWithBak::BakSize() const
{
    return lockedRead(FCriticalSectionBak, fBakSize);
}

void TCachedFileWithBak::SetBakSize(uint32_t Value)
{
    lockedWrite(FCriticalSectionBak, fBakSize, Value);
}

void TCachedFileWithBak::SetOwnFolderBase(QStringView Value)
{
    std::lock_guard writeLock(FCriticalSectionBak);
    if (fOwnFolderBase == Value)
        return;
    closeKept();
    fOwnFolderBase = Value.toString();
}

QString TCachedFileWithBak::FileNameCached() const
{
    return lockedRead(FCriticalSectionBak, fFileNameCached);
}

void TCachedFileWithBak::SetFileNameCached(QStringView Value)
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    std::lock_guard writeLock(FCriticalSectionBak);
    if (QStringView(fFileNameCached).compare(Value, Qt::CaseInsensitive) == 0)
        return;
    FlushCache();
    closeKept();
    fFileNameCached = Value.toString();
}

bool TCachedFileWithBak::Write(QStringView Text)
{
    return WriteCached(Text, true);
}

bool TCachedFileWithBak::WriteLn(QStringView Text)
{
    return WriteCached(Text.toString() + u"\r\n"_s, true);
}

bool TCachedFileWithBak::WriteLnCached(QStringView Text, bool fForceWriteNow)
{
    return writeCachedParts(Text, u"\r\n", fForceWriteNow, lastWriteStamp());
}

bool TCachedFileWithBak::WriteLnCached(QStringView Text, bool fForceWriteNow, int64_t NowUtcMs)
{
    return writeCachedParts(Text, u"\r\n", fForceWriteNow, NowUtcMs);
}

bool TCachedFileWithBak::WriteCached(QStringView Text, bool fForceWriteNow)
{
    return writeCachedParts(Text, {}, fForceWriteNow, lastWriteStamp());
}

int64_t TCachedFileWithBak::lastWriteStamp() const
{
    return KeepsLastWrite.load(std::memory_order_relaxed) ? ReadClock().UtcMs : 0;
}

// Every line passes here: put in its callers.
Q_ALWAYS_INLINE bool TCachedFileWithBak::writeCachedParts(QStringView Text, QStringView End,
                                                          bool fForceWriteNow, int64_t NowUtcMs)
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    bool ok = true;
    const int32_t cacheSize = FileWriteCacheSize;
    const bool writeNow = !CacheEnabled || cacheSize <= 0 || fForceWriteNow;
    if (writeNow && CacheData.isEmpty()) {
        // Nothing waits before the text: it goes to the file from where it is, and waits in the
        // cache only when it cannot be written.
        ok = AppendToFile(Text, End);
        if (!ok) {
            // Before whatever a line logged meanwhile left waiting.
            QString waiting;
            waiting.reserve(Text.size() + End.size() + CacheData.size() - fCacheHead);
            waiting.append(Text).append(End).append(QStringView(CacheData).sliced(fCacheHead));
            CacheData = std::move(waiting);
            fCacheHead = 0;
            BoundCache();
        }
    } else {
        {
            LogLineComposer put(CacheData, CacheData.size(), Text.size() + End.size());
            put.append(Text);
            put.append(End);
        }
        if (writeNow || CacheData.size() - fCacheHead > cacheSize)
            ok = FlushCache();
    }
    noteCacheChanged();
    if (KeepsLastWrite.load(std::memory_order_relaxed))
        fLastWriteMs = NowUtcMs; // the local time only when asked
    return ok;
}

bool TCachedFileWithBak::BakNow(bool fUseCopyToBak)
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    std::lock_guard writeLock(FCriticalSectionBak);
    if (fFileNameCached.isEmpty())
        return true;
    FlushCache();
    closeKept();
    return BakFileIfSizeGot(fFileNameCached, fBakExt, fBakDir, 0, true, fUseCopyToBak,
                            fBakDirNaming);
}

bool TCachedFileWithBak::BakNowIfSizeGot()
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    std::lock_guard writeLock(FCriticalSectionBak);
    if (fFileNameCached.isEmpty())
        return true;
    FlushCache();
    closeKept();
    if (fBakSize == 0)
        return true;
    return BakFileIfSizeGot(fFileNameCached, fBakExt, fBakDir, fBakSize, false, false,
                            fBakDirNaming);
}

void TCachedFileWithBak::DeleteFileAndClearCache()
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    std::lock_guard writeLock(FCriticalSectionBak);
    CacheData.clear();
    fCacheHead = 0;
    noteCacheChanged();
    closeKept();
    if (fFileNameCached.isEmpty())
        return;
    // A link goes as the link. A file that stays would be taken for this run's.
    const QString name = expandedFileName(fFileNameCached);
    // Another user's plant at the name is never taken for the file: it stays, and is said as
    // a write to it would say it.
    if (!othersEntryOnTheWay(name).isEmpty()) {
        ReportOwnFileFailure(ResultFileAction::Write, name, EACCES);
        return;
    }
    // Never through another user's link in a sticky folder on the way to its folder.
    if (removeOwnFileName(name, OwnRemoval::KeepReadOnly))
        return;
    const int reason = errno;
    ReportOwnFileFailure(ResultFileAction::Remove, name, reason);
}

void TCachedFileWithBak::SetKeepOpen(bool Value)
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    std::lock_guard writeLock(FCriticalSectionBak);
    fKeepOpen = Value;
    if (!Value)
        closeKept();
}

TDateTime TCachedFileWithBak::LastWriteDT() const
{
    std::lock_guard cacheLock(FCriticalSectionLog);
    return fLastWriteMs == 0 ? 0
                             : qDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(fLastWriteMs));
}

bool TCachedFileWithBak::FlushWithoutWaiting()
{
    std::unique_lock cacheLock(FCriticalSectionLog, std::try_to_lock);
    if (!cacheLock.owns_lock())
        return false;
    std::unique_lock writeLock(FCriticalSectionBak, std::try_to_lock);
    if (!writeLock.owns_lock())
        return false;
    (void)FlushCache();
    return true;
}

// Under the cache lock.
bool TCachedFileWithBak::FlushCache()
{
    // Taken out while it is written: the append may log, and a log line may land here.
    QString data = std::exchange(CacheData, QString());
    const qsizetype head = std::exchange(fCacheHead, 0);
    if (!AppendToFile(QStringView(data).sliced(head))) {
        // What came meanwhile goes after it, without copying the text that waits again: a
        // file that keeps failing costs each line its own size only.
        data.append(QStringView(CacheData).sliced(fCacheHead));
        CacheData = std::move(data);
        fCacheHead = head;
        BoundCache();
        noteCacheChanged();
        return false;
    }
    // Nothing came meanwhile: the emptied buffer (of a line's size) serves the next line
    // without an allocation.
    if (CacheData.isEmpty() && data.capacity() <= kReusedCacheChars) {
        data.resize(0);
        CacheData.swap(data);
    }
    noteCacheChanged();
    return true;
}

bool TCachedFileWithBak::AppendToFile(QStringView Text, QStringView End)
{
    std::lock_guard writeLock(FCriticalSectionBak);
    if (fFileNameCached.isEmpty() || (Text.isEmpty() && End.isEmpty()))
        return true;
    if (fKeepOpen)
        return appendKept(Text, End);
    return appendWithBackup(Text, End, fFileNameCached, fBakDir, fBakExt, fBakSize, fLastBakTC,
                            fBakDirNaming, fOwnFolderBase);
}

// Under the write lock; put in its one caller.
Q_ALWAYS_INLINE bool TCachedFileWithBak::appendKept(QStringView Text, QStringView End)
{
    const uint32_t now = currentTick();
    const uint64_t spawned = spawnCount();
    const uint64_t folderChanges = runFolderChanges();
    if (fKeptFd >= 0 && (uint32_t(now - fKeptCheckTC) > cKeptCheckIntervalMs ||
                         spawned != fKeptSpawnCount || folderChanges != fKeptFolderChanges)) {
        fKeptCheckTC = now;
        fKeptSpawnCount = spawned;
        fKeptFolderChanges = folderChanges;
        if (!keptFileServes(fKeptName, fKeptFd))
            closeKept();
    }
    if (fKeptFd < 0) {
        fKeptName = expandedFileName(fFileNameCached);
        fKeptFd = openForAppend(fKeptName, fOwnFolderBase);
        fKeptCheckTC = now;
        fKeptSpawnCount = spawned;
        fKeptFolderChanges = folderChanges;
        if (fKeptFd < 0)
            return false;
    }
    bool ok = writeAnsi(fKeptFd, fKeptName, Text, End);
    if (fBakSize > 0 && !fBakDir.isEmpty() && uint32_t(now - fLastBakTC) > cBakCheckIntervalMs) {
        fLastBakTC = now;
        const int64_t size = fileSizeOfHandle(fKeptFd);
        if (size >= 0 && size > int64_t(fBakSize)) {
            ok = closeKept() && ok;
            BakFileIfSizeGot(fKeptName, fBakExt, fBakDir, fBakSize, false, false, fBakDirNaming);
        }
    }
    return ok;
}

bool TCachedFileWithBak::closeKept()
{
    return fKeptFd < 0 || closeWritten(fKeptFd, fKeptName);
}

// Text that cannot reach the file waits, but not without limit: the oldest lines go first.
void TCachedFileWithBak::BoundCache()
{
    const qsizetype limit = fBakSize > 0 ? qsizetype(fBakSize) : cMaxFailedCacheChars;
    const QStringView kept = QStringView(CacheData).sliced(fCacheHead);
    if (kept.size() <= limit)
        return;
    qsizetype cut = kept.size() - limit;
    const qsizetype lineEnd = kept.indexOf(u'\n', cut - 1);
    if (lineEnd >= 0 && lineEnd + 1 < kept.size())
        cut = lineEnd + 1;
    fCacheHead += cut;
    // The cut text goes once it is as long as the rest: moving the rest then costs no more
    // than the lines cut since.
    if (fCacheHead >= CacheData.size() - fCacheHead) {
        CacheData.remove(0, fCacheHead);
        fCacheHead = 0;
    }
}

// ---- Free routines

bool AppendTextWithBackup(QStringView Text, QStringView FileName, QStringView BakDir,
                          QStringView BakExt, uint32_t BakSize, uint32_t &LastBakTC,
                          BakDirNaming Naming, QStringView OwnFolderBase)
{
    return appendWithBackup(Text, {}, FileName, BakDir, BakExt, BakSize, LastBakTC, Naming,
                            OwnFolderBase);
}

bool BakFileIfSizeGot(QStringView FileName, QStringView BakExt, QStringView BakDir, int64_t MinSize,
                      bool fForce, bool fUseCopy, BakDirNaming Naming)
{
    const QString name = expandedFileName(FileName);
    if (fForce)
        return makeBackup(name, BakExt, BakDir, fUseCopy, Naming, true);
    if (MinSize <= 0)
        return true;
    const QString dir = NormalizeDirPath(
        ExpandDirMacrosText(BakDir.isEmpty() ? QStringView(ExtractFilePath(name)) : BakDir));
    const QString ext = BakExt.isEmpty() ? ExtractFileExt(name) : BakExt.toString();
    int fd = openFile(name, fmOpenRead | fmShareDenyNone);
    if (fd < 0)
        return true;
    const int64_t size = fileSizeOfHandle(fd);
    closeFile(fd);
    if (size >= 0 && size >= MinSize)
        (void)makeBackup(name, ext, dir, fUseCopy, Naming, false);
    return true;
}

QString GetBakFileName(QStringView FileName, QStringView BakExt, QStringView BakDir)
{
    const QString name = expandedFileName(FileName);
    QString dir = BakDir.isEmpty() ? BakDatDir() : expandedFileName(BakDir);
    if (dir.isEmpty())
        dir = ExtractFilePath(name);
    else
        dir = IncludeTrailingPathDelimiter(dir);
    return dir + ExtractFileNameNoExt(ExtractFileName(name)) + u'_' + NowToFileStamp() +
           bakExtension(name, BakExt);
}

namespace {

// The stamp of NowToFileStamp and the counter that a taken name gets, between the stem and the
// extension. Anchored as a whole: "$" alone would also take a name with a line end after it.
QRegularExpression bakNamePattern(QStringView Stem, QStringView Ext)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(Stem) + u"_[0-9]{8}_[0-9]{6}(?:_[0-9]+)?"_s +
        QRegularExpression::escape(Ext)));
}

} // namespace

bool IsBakFileNameOf(QStringView Name, QStringView FileName, QStringView BakExt)
{
    const QString name = expandedFileName(FileName);
    return bakNamePattern(ExtractFileNameNoExt(ExtractFileName(name)), bakExtension(name, BakExt))
        .match(Name)
        .hasMatch();
}

QStringList BakFileNamesOf(QStringView FileName, QStringView BakExt, QStringView BakDir)
{
    if (FileName.isEmpty() || BakDir.isEmpty())
        return {};
    const QString name = expandedFileName(FileName);
    const QString stem = ExtractFileNameNoExt(ExtractFileName(name));
    const QRegularExpression exact = bakNamePattern(stem, bakExtension(name, BakExt));
    QStringList names;
    for (const FolderEntry &entry :
         listFolder(expandedFileName(BakDir), stem + u"_*"_s, faAnyFile)) {
        if (exact.match(entry.name).hasMatch())
            names.append(entry.name);
    }
    return names;
}
