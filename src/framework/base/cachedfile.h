// An append-only text file with an optional write cache in memory. The text is written as ANSI
// bytes; once the file has grown past BakSize it is moved into a backup folder under a
// time-stamped name and the next write starts a new file. The program names the file itself
// (its log, Commands.log), maybe in a folder that others write: it is opened by openOwnFile
// (never through a link, never waiting, a regular file only), and a file that cannot be opened
// or written (a full disk, a quota, a size limit, a close that fails) is said once on standard
// error (ReportResultFileFailure), which fails the run.
#pragma once

#include "platform/datetime.h"
#include "platform/fileops.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <mutex>

// Who named a backup folder. The program's own (its log's LogBak/, Commands.log's
// CommandLogBak/) may lie in a folder that others write: a backup goes there only while it is a
// real folder of the running user (openOwnFolder), else none is made and the refusal is said
// once (ReportResultFileFailure), which fails the run. One the user named (a setting) is taken
// as it is, a link followed.
enum class BakDirNaming { Own, User };

class TCachedFileWithBak
{
public:
    TCachedFileWithBak();
    // Flushes the cache.
    ~TCachedFileWithBak();
    TCachedFileWithBak(const TCachedFileWithBak &) = delete;
    TCachedFileWithBak &operator=(const TCachedFileWithBak &) = delete;

    QString BakDir() const;
    void SetBakDir(QStringView Value, BakDirNaming Naming = BakDirNaming::Own);
    BakDirNaming BakNaming() const { return fBakDirNaming; }
    QString BakExt() const;
    void SetBakExt(QStringView Value);
    uint32_t BakSize() const;
    void SetBakSize(uint32_t Value);
    // The folder above the parts of the file's folder that the program names itself (the
    // program folder above "Data/Log/"): at each open those parts are reached without following
    // a link (openOwnFolderBelow), and a link or no folder there is said once
    // (ReportResultFileFailure), the text kept in the cache. Empty: the folder as it is named.
    void SetOwnFolderBase(QStringView Value);
    QString FileNameCached() const;
    // A name that differs (case ignored) first flushes the cache to the old file.
    void SetFileNameCached(QStringView Value);

    bool Write(QStringView Text);
    bool WriteLn(QStringView Text);
    bool WriteLnCached(QStringView Text, bool fForceWriteNow);
    // The same at NowUtcMs (ReadClock), which the caller read for its line.
    bool WriteLnCached(QStringView Text, bool fForceWriteNow, int64_t NowUtcMs);
    // False when text that had to reach the file could not be written; that text then waits
    // in the cache (bounded) for the next write or flush.
    bool WriteCached(QStringView Text, bool fForceWriteNow);
    // Every log line asks: inline, without the lock.
    bool IsCacheEmpty() const { return fCacheEmpty.load(std::memory_order_acquire); }
    // Writes the cache when no other thread holds the file (its write may hang all the same);
    // false when one does, the cache then kept.
    bool FlushWithoutWaiting();
    // Flushes, then copies or moves the file into the backup at once. True without a file name;
    // False (said on standard error) when the backup was not made whole.
    bool BakNow(bool fUseCopyToBak);
    // Flushes, then moves the file away when BakSize > 0 and the file holds at least BakSize
    // bytes. True without a file name.
    bool BakNowIfSizeGot();
    // Drops the cached text and deletes the file (a link as the link); a file that stays is
    // said on standard error (ReportResultFileFailure).
    void DeleteFileAndClearCache();

    // Keeps the file open between appends (a long run of lines): one write per append, the
    // size looked at every 10 seconds as before, the name checked every 100 ms, after any
    // program was started and after the run made, removed or moved a folder, and the file
    // reopened when it was removed, moved or replaced (not when its folder moved away with it).
    // Off: closes it.
    void SetKeepOpen(bool Value);

    // Local time of the last WriteCached call (0 while KeepsLastWrite is off).
    TDateTime LastWriteDT() const;
    // Off: the writes do not read the wall clock for LastWriteDT (a file nobody asks it of).
    std::atomic<bool> KeepsLastWrite{true};

    // Cache threshold in characters; 0 or less: no caching.
    std::atomic<int32_t> FileWriteCacheSize{0};
    std::atomic<bool> CacheEnabled{true};

    // The most text the cache keeps while the file cannot be written: BakSize, or this when
    // BakSize is 0. Older text is dropped first, whole lines at a time.
    static constexpr int32_t cMaxFailedCacheChars = 4000000;

private:
    // Text and End go to the cache as one piece, without joining them first.
    // This and appendKept are defined in cachedfile.cpp, where alone they are used.
    inline bool writeCachedParts(QStringView Text, QStringView End, bool fForceWriteNow,
                                 int64_t NowUtcMs);
    // The wall clock for LastWriteDT, or 0 while KeepsLastWrite is off.
    int64_t lastWriteStamp() const;
    bool FlushCache();
    // Under the cache lock, after the cache changed.
    void noteCacheChanged() { fCacheEmpty.store(CacheData.isEmpty(), std::memory_order_release); }
    // Text followed by End, in one write.
    bool AppendToFile(QStringView Text, QStringView End = {});
    inline bool appendKept(QStringView Text, QStringView End);
    // False when the close said that written bytes did not land (said on standard error).
    bool closeKept();
    void BoundCache();

    QString fBakDir;
    BakDirNaming fBakDirNaming = BakDirNaming::Own;
    QString fBakExt;
    uint32_t fBakSize = 0;
    uint32_t fLastBakTC = 0;
    QString fFileNameCached;
    QString fOwnFolderBase;
    QString CacheData;
    // Where the kept text begins in CacheData: the cut of a bounded cache is moved out only
    // once it is as long as the rest. 0 while CacheData is empty.
    qsizetype fCacheHead = 0;
    // Whether CacheData is empty, read without the lock: every log line asks.
    std::atomic<bool> fCacheEmpty{true};
    // The cache lock, then the write lock (always in that order).
    mutable std::recursive_mutex FCriticalSectionLog;
    mutable std::recursive_mutex FCriticalSectionBak;
    int64_t fLastWriteMs = 0;
    bool fKeepOpen = false;
    int fKeptFd = -1;
    QString fKeptName;
    uint32_t fKeptCheckTC = 0;
    uint64_t fKeptSpawnCount = 0;
    uint64_t fKeptFolderChanges = 0;
};

// Appends Text (as ANSI bytes) to FileName (path macros expanded, folder created), then, at
// most once every 10 seconds by LastBakTC, moves the file into BakDir when it is larger than
// BakSize. False when the file cannot be opened. OwnFolderBase as SetOwnFolderBase.
[[nodiscard]] bool AppendTextWithBackup(QStringView Text, QStringView FileName, QStringView BakDir,
                                        QStringView BakExt, uint32_t BakSize, uint32_t &LastBakTC,
                                        BakDirNaming Naming = BakDirNaming::Own,
                                        QStringView OwnFolderBase = {});
// openOwnFolderBelow (fileops.h) of a folder of the program's own naming: a link, what is no
// folder or another user's entry in a sticky folder on the way is said once
// (ReportResultFileFailure, Said then True), which fails the run. Reached as there. -1 with
// errno.
[[nodiscard]] int OpenOwnFolderBelowSaid(const QString &Base, const QString &Below,
                                         bool *Said = nullptr,
                                         OwnFolderMissing Missing = OwnFolderMissing::Fail,
                                         struct stat *Reached = nullptr);
// One backup of FileName: forced, or when the file holds at least MinSize bytes (MinSize > 0).
// A forced one answers whether the backup is whole and on the disk (True without a file), and a
// failure is said once on standard error (ReportResultFileFailure), which fails the run: the
// file stays. A backup by size always answers True; the file then goes on growing.
bool BakFileIfSizeGot(QStringView FileName, QStringView BakExt, QStringView BakDir, int64_t MinSize,
                      bool fForce, bool fUseCopy, BakDirNaming Naming = BakDirNaming::Own);
// BakDir + name without folder and extension + "_" + "yyyymmdd_hhnnss" of now + extension
// (BakExt with a dot, or the file's own). An empty BakDir is the backup data folder.
QString GetBakFileName(QStringView FileName, QStringView BakExt, QStringView BakDir);
// The names (without folder) of the files in BakDir that are backups of FileName by the names
// GetBakFileName gives, a counter included ("Commands_20240303_140509_1.log"); none for an
// empty BakDir.
QStringList BakFileNamesOf(QStringView FileName, QStringView BakExt, QStringView BakDir);
// Whether Name (without folder) is, as a whole, such a backup name of FileName.
bool IsBakFileNameOf(QStringView Name, QStringView FileName, QStringView BakExt);
