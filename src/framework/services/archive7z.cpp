#include "archive7z.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/dialogs.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileprocessor.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/services/archive7zoutput.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "framework/text/textsearch.h"
#include "platform/fileidentity.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/folderwalk.h"
#include "platform/madefolders.h"
#include "platform/ownedtempfolder.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"
#include "platform/sevenzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// 7zz's exit codes: 1 some files were not read, 255 stopped.
constexpr int kSevenZipWarning = 1;
constexpr int kSevenZipUserBreak = 255;

// Skip: the user let the file go; Reported: nobody could be asked, the problem is on the error
// object and the file is missed.
enum class ArchiveProblemAnswer { Retry, Skip, Reported, Stop };

struct ArchiveQuestions
{
    QString goOn;  // "Pokračovat na další soubor - ... nebude kompletní?"
    QString abort; // "Skutečně přerušit ...?"
};

const ArchiveQuestions kMakeQuestions = {
    u"Pokračovat na další soubor - archiv nebude kompletní?"_s,
    u"Skutečně přerušit archivaci?"_s,
};
const ArchiveQuestions kRestoreQuestions = {
    u"Pokračovat na další soubor - výsledek nebude kompletní?"_s,
    u"Skutečně přerušit dearchivaci?"_s,
};

void archiveAddError(TErr *err, int32_t code, const QString &text)
{
    if (err)
        err->AddError(nullptr, code, text, aeoLogError);
}

TProgressAbort archiveAbortMode(TCommonBackupOptions opts)
{
    return opts.testFlag(cbNoAbort) ? paDisabled : paEnabled;
}

// The program's real path, logged once per process.
void archiveLogProgramOnce()
{
    static std::atomic_bool logged = false;
    if (logged.exchange(true))
        return;
    const QString program = sevenZipProgram();
    const QString found =
        QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    Log(0, u"SevenZip: "_s + (found.isEmpty() ? program : found));
}

// The names 7zz gives its own exit codes.
QString archiveExitText(int code)
{
    switch (code) {
    case 1:
        return u"7zip Warning"_s;
    case 2:
        return u"7zip Fatal error"_s;
    case 7:
        return u"7zip Command line error"_s;
    case 8:
        return u"7zip Not enough memory for operation"_s;
    default:
        return u"7zip chyba č. "_s + QString::number(code);
    }
}

// A list file of 7zz holding the names exactly.
bool archiveWriteList(const QString &path, const QStringList &names)
{
    return writeOwnFile(path, sevenZipListFile(names));
}

// Runs 7zz in workDir, or in the folder that workFolderFd has open, with the sink's progress
// handlers; false from the sink's stop ends the program.
SevenZipResult archiveRun(TObjectEventQZ &sink, const QStringList &args, const QString &workDir,
                          int workFolderFd = -1)
{
    SevenZipProgressReader reader;
    int64_t position = 0;
    sink.zPreProgressEvent(nullptr, 100);
    const auto onOutput = [&](QByteArrayView chunk) {
        for (const SevenZipProgressEvent &e : reader.feed(chunk)) {
            if (e.kind == SevenZipProgressEvent::Percent) {
                position = e.percent;
                if (!qzShowPB(int(position), -2, u"@"_s, paNoChange))
                    sink.stopSignal().stopByUser();
            } else {
                sink.zProgressEvent(nullptr, e.name, position, 0);
            }
        }
        if (sink.stopSignal().stopRequested())
            sink.Canceled = true;
        return !sink.Canceled;
    };
    return workFolderFd >= 0 ? runSevenZipWatched(args, workFolderFd, onOutput)
                             : runSevenZipWatched(args, workDir, onOutput);
}

// The sfx module sits beside the real program; Debian's 7zip ships none.
QString archiveSfxModule()
{
    const QString found = QStandardPaths::findExecutable(sevenZipProgram());
    if (found.isEmpty())
        return {};
    const QString module =
        QFileInfo(QFileInfo(found).canonicalFilePath()).dir().filePath(u"7zCon.sfx"_s);
    return QFileInfo::exists(module) ? module : QString();
}

// Whether the user can be asked: not with "ni", and not with automatic answers, which would
// retry a problem file for ever.
bool archiveCanAsk(const TObjectEventQZ &sink)
{
    return !sink.CommonBackupOptions.testFlag(cbNoInteract) && MessageHooksInstalled();
}

// The three-way question about a problem file and its follow-ups.
ArchiveProblemAnswer archiveAskProblem(TObjectEventQZ &sink, const QString &text,
                                       const ArchiveQuestions &questions)
{
    if (!archiveCanAsk(sink)) {
        archiveAddError(sink.ErrLink(), cErrCodeGenericText, text);
        return ArchiveProblemAnswer::Reported;
    }
    const int answer =
        AppMessageBox(sink.OwnerWin, text + u"\r\n\r\nOpakovat?"_s,
                      ambYesNoCancel | ambIconQuestion | ambDefButton3, {}, mrCancel);
    if (answer == mrYes)
        return ArchiveProblemAnswer::Retry;
    const auto yes = [&](const QString &question) {
        return AppMessageBox(sink.OwnerWin, question, ambYesNo | ambIconQuestion, {}, 0) == mrYes;
    };
    if (answer == mrNo)
        return yes(questions.goOn) ? ArchiveProblemAnswer::Skip : ArchiveProblemAnswer::Retry;
    return yes(questions.abort) ? ArchiveProblemAnswer::Stop : ArchiveProblemAnswer::Retry;
}

// The problem of a file to be added: empty when it can be read.
QString archiveReadProblem(const QString &path)
{
    if (!FileOrDirectoryExists(path))
        return u"Soubor neexistuje: "_s + path;
    QFile f;
    if (!openFileForReading(f, path))
        return u"Nelze číst soubor "_s + path;
    return {};
}

// What a stop leaves to report: error 104 for the program's ending (a stop signal), and for the
// user's stop with "ae".
Outcome archiveStopOutcome(const TObjectEventQZ &sink, QString detail = {})
{
    const bool error = currentStopCause() == StopCause::Terminate ||
                       sink.MakeBackupOptions.testFlag(mbAbortIsError);
    return Outcome::stopped(error ? cErrCodeUserAbort : 0, std::move(detail));
}

// The exception being handled as error 101 with the place's tag, worded as
// TErr::AddErrorCurrentException words it.
Outcome archiveExceptionOutcome(QStringView tag)
{
    try {
        throw;
    } catch (const std::exception &e) {
        return Outcome::failed(cErrCodeException, ExceptionText(tag, e));
    } catch (...) {
        return Outcome::failed(cErrCodeException, tag.toString() + u":unknown exception"_s);
    }
}

// The files a backup takes: their names for 7zz, relative to the root where they lie below it,
// and whether a selected file is missed that the archive was to hold.
struct ArchiveSelection
{
    QStringList names;
    bool incomplete = false;
};

// The archive a backup writes, as the files of the walk are compared with it, however either is
// spelt: the same file (device and inode) while it exists, else the same resolved path.
class ArchiveOwnFile
{
public:
    explicit ArchiveOwnFile(const QString &target) : m_identity(fileIdentity(target))
    {
        if (!m_identity)
            m_resolved = resolvedFilePath(target);
    }
    bool is(const QString &path) const
    {
        if (m_identity)
            return fileIdentity(path) == m_identity;
        return !m_resolved.isEmpty() && resolvedFilePath(path) == m_resolved;
    }

private:
    std::optional<FileIdentity> m_identity;
    QString m_resolved;
};

// Step 5 of a backup for one listed file: its name goes on the list, or it is missed with its
// error (or let go by the user); the end of the run when the user stops it.
std::optional<ArchiveOutcome> archiveTakeFile(TObjectEventQZ &sink, TErr *err, const QString &root,
                                              const QString &path, ArchiveSelection &selection)
{
    // A pipe, socket or device has no content to keep (and opening a pipe would wait for its
    // writer): as a link, it is named in the log at every log level and left out, and the backup
    // of the regular files is done; an error beside a done answer would end the run with it.
    if (FileOrDirectoryExists(path) && !RegularFileExists(path) && !DirectoryExists(path)) {
        LogForced(nullptr, 0, u"Nelze číst soubor "_s + path);
        return std::nullopt;
    }
    for (;;) {
        const QString problem = archiveReadProblem(path);
        if (problem.isEmpty()) {
            const QString name = path.startsWith(root) ? path.mid(root.size()) : path;
            if (sevenZipListableName(name)) {
                selection.names << name;
            } else {
                archiveAddError(err, cErrCodeGenericText, u"Nelze číst soubor "_s + path);
                selection.incomplete = true;
            }
            return std::nullopt;
        }
        switch (archiveAskProblem(sink, problem, kMakeQuestions)) {
        case ArchiveProblemAnswer::Retry:
            continue;
        case ArchiveProblemAnswer::Skip:
            // The user let it go: the backup answers done without it, and says so.
            LogForced(nullptr, 0, u"Soubor vynechán "_s + path);
            return std::nullopt;
        case ArchiveProblemAnswer::Reported:
            selection.incomplete = true;
            return std::nullopt;
        case ArchiveProblemAnswer::Stop:
            return ArchiveOutcome{ArchiveResult::Failed,
                                  archiveStopOutcome(sink, u"Chyba "_s + problem)};
        }
    }
}

// What the walk left out of a backup: a link, which archives never hold, is named in the log
// at every log level, as the backup answers done without it; anything else was selected and is
// missed, named in the error.
void archiveNameLeftOut(TErr *err, const QList<TWalkLeftOut> &leftOut, ArchiveSelection &selection)
{
    for (const TWalkLeftOut &item : leftOut) {
        if (item.Kind == TWalkLeftOutKind::PassedLink) {
            LogForced(nullptr, 0, u"Odkaz vynechán "_s + item.Shown);
            continue;
        }
        archiveAddError(err, cErrCodeGenericText, u"Nelze číst soubor "_s + item.Shown);
        selection.incomplete = true;
    }
}

// Steps 4 and 5 of a backup: the files to add, never the archive itself; the end of the run
// when the user stops it.
std::optional<ArchiveOutcome> archiveCollectFiles(TObjectEventQZ &sink, TErr *err,
                                                  const QString &root, const QString &target,
                                                  const ArchiveMakeRequest &request,
                                                  ArchiveSelection &selection)
{
    TStringList list;
    bool listStopped = false;
    const TOnProgress onProgress = [&](ObjectRef Sender, int PosPB, int Max, const QString &Text,
                                       TProgressAbort Abort) {
        if (!qzShowPB(Sender, PosPB, Max, Text, Abort))
            listStopped = true;
        return !listStopped;
    };
    TFileListWalk walk;
    if (sink.MakeBackupOptions.testFlag(mbRecurseDir))
        walk.Opts |= fpoProcessSubItems;
    walk.Separator = request.separator;
    walk.OnProgress = onProgress;
    walk.NewerThan = request.newerThan;
    walk.OlderThan = request.olderThan;
    QList<TWalkLeftOut> leftOut;
    FillFileListByMasks(err, &list, root, request.includeMasks, request.excludeMasks, walk,
                        &leftOut);
    // A list that the application's ending cut short (the walk said so) is a stop too.
    if (listStopped || currentStopCause() == StopCause::Terminate)
        return ArchiveOutcome{ArchiveResult::Stopped, archiveStopOutcome(sink)};
    archiveNameLeftOut(err, leftOut, selection);
    const ArchiveOwnFile archive(target);
    for (int i = 0; i < list.Count(); ++i) {
        if (archive.is(list[i]))
            continue;
        if (auto end = archiveTakeFile(sink, err, root, list[i], selection))
            return end;
    }
    return std::nullopt;
}

// The failure of a run of 7zz that adds files.
QString archiveAddFailureText(const SevenZipResult &r)
{
    if (r.exitCode == kSevenZipWarning)
        return u"Nepodařilo se komprimovat všechny soubory - chyba sdílení"_s;
    if (r.exitCode < 0)
        return r.output.trimmed();
    return u"7zip chyba č. "_s + QString::number(r.exitCode);
}

// 7zz's switches for adding the listed files to arc (under exactly that name with exactName);
// none when the sfx module is missing.
QStringList archiveAddArgs(const TObjectEventQZ &sink, const QString &arc, const QString &listFile,
                           bool exactName)
{
    QStringList args{u"a"_s, u"-t7z"_s, u"-m0=LZMA"_s, u"-mx1"_s};
    if (exactName)
        args << u"-sae"_s;
    if (sink.MakeBackupOptions.testFlag(mbSFXArchive)) {
        const QString module = archiveSfxModule();
        if (module.isEmpty())
            return {};
        args << u"-sfx"_s + module;
    }
    // -spd: the names are names, not wildcards; -ssc: with their case.
    args << u"-bsp1"_s << u"-bso1"_s << u"-bse1"_s << u"-bb1"_s << u"-sccUTF-8"_s << u"-scsUTF-8"_s
         << u"-spd"_s << u"-ssc"_s << u"-y"_s << arc << u"@"_s + listFile;
    return args;
}

// The folder of a list file for one 7zz run, in the temporary folder, which is judged as a run
// folder before the folder is made there; those that killed runs left there go first.
std::unique_ptr<OwnedTempFolder> archiveListFolder()
{
    const QString prefix = tempFolder() + u"tessmar-7zlist."_s;
    (void)removeDeadTempFolders(prefix);
    return newJudgedTempFolder(prefix);
}

// What a failed list names: the list file, or why its folder could not be made.
QString archiveListFailure(const OwnedTempFolder &Folder, const QString &ListFile)
{
    return Folder.isValid() ? ListFile : Folder.errorString();
}

// A folder Folder + Prefix + a unique part, where only this run can write, that goes with
// everything left in it: a new archive is made there beside its target, files are extracted
// there beside the target folder's files, so that each is renamed into place in one step once
// complete. Such folders that a killed run left there are removed first; a missing Folder is
// made, as 7zz makes it. A failure names Named.
std::unique_ptr<OwnedTempFolder> archivePrivateFolder(const QString &Folder, const QString &Prefix,
                                                      const QString &Named, Outcome &failure)
{
    (void)createFolderPath(Folder);
    const QString prefix = Folder + Prefix;
    (void)removeDeadTempFolders(prefix);
    auto dir = std::make_unique<OwnedTempFolder>(prefix);
    if (dir->isValid())
        return dir;
    failure = Outcome::failed(cErrCodeGenericText, dir->errorString() + u' ' + Named);
    return nullptr;
}

// The new archive, Name in the folder made for it, takes the old one's place in one step, also
// that of a read-only one.
ArchiveOutcome archiveFinishNew(const OwnedTempFolder &folder, const QString &name,
                                const QString &target)
{
    if (moveFileFrom(folder.handle(), QFile::encodeName(folder.path()), QFile::encodeName(name),
                     target, MoveOptions{.keepReadOnly = false}))
        return {ArchiveResult::Done, Outcome::ok()};
    return {ArchiveResult::Failed,
            Outcome::failed(cErrCodeGenericText,
                            QString::fromLocal8Bit(std::strerror(errno)) + u' ' + target)};
}

// Without "a" the new archive is made beside the old one, which stays until the new one is
// complete; with "a" 7zz adds to the archive itself.
ArchiveOutcome archiveMake(TObjectEventQZ &sink, TErr *err, const ArchiveMakeRequest &request)
{
    const bool addToArchive = sink.MakeBackupOptions.testFlag(mbAddToArchive);
    const QString arc = ExpandFileName(nativePath(request.archiveName));
    const QString target =
        sevenZipArchiveFileName(arc, sink.MakeBackupOptions.testFlag(mbSFXArchive));
    qzShowPB(0, -1, u"Zálohování do souboru "_s + request.archiveName,
             archiveAbortMode(sink.CommonBackupOptions));

    const QString root = IncludeTrailingPathDelimiter(NormalizeDirPath(request.rootDir, true));
    ArchiveSelection selection;
    if (auto end = archiveCollectFiles(sink, err, root, target, request, selection))
        return *end;
    // An archive without a file it was to hold replaces nothing: the last one keeps its copy.
    // The files missed are on the error object.
    if (selection.incomplete)
        return {ArchiveResult::Failed, Outcome::failed(0)};
    const QStringList &names = selection.names;
    if (names.isEmpty())
        return {ArchiveResult::Nothing, Outcome::ok()};

    const std::unique_ptr<OwnedTempFolder> tmp = archiveListFolder();
    const QString listFile = tmp->filePath(u"files.lst"_s);
    std::unique_ptr<OwnedTempFolder> newFolder;
    QString runArc = arc;
    if (!addToArchive) {
        Outcome failure;
        newFolder = archivePrivateFolder(ExtractFilePath(target),
                                         u'.' + ExtractFileName(target) + u'.', target, failure);
        if (!newFolder)
            return {ArchiveResult::Failed, failure};
        // 7zz runs in a folder of the new folder's (sevenZipSourceFolder), which it reaches from
        // there, whatever becomes of its name.
        runArc = u"../"_s + ExtractFileName(target);
    }
    const QStringList args = archiveAddArgs(sink, runArc, listFile, !addToArchive);
    if (args.isEmpty())
        return {ArchiveResult::Failed, Outcome::failed(cErrCodeNotSupported, u"7zip SFX"_s)};
    if (!tmp->isValid() || !archiveWriteList(listFile, names))
        return {ArchiveResult::Failed,
                Outcome::failed(cErrCodeFileIO, archiveListFailure(*tmp, listFile))};
    int sources = -1;
    if (!addToArchive) {
        sources = sevenZipSourceFolder(newFolder->handle(), "in", root, names);
        if (sources < 0)
            return {ArchiveResult::Failed,
                    Outcome::failed(cErrCodeGenericText,
                                    QString::fromLocal8Bit(std::strerror(errno)) + u' ' + target)};
    }
    const SevenZipResult r = archiveRun(sink, args, root, sources);
    closeFile(sources);
    if (r.stopped || sink.Canceled || r.exitCode == kSevenZipUserBreak)
        return {ArchiveResult::Stopped, archiveStopOutcome(sink)};
    if (r.exitCode == 0)
        return addToArchive ? ArchiveOutcome{ArchiveResult::Done, Outcome::ok()}
                            : archiveFinishNew(*newFolder, ExtractFileName(target), target);
    Log(0, u"7zz: "_s + r.output.trimmed());
    // A file 7zz could not read after all is named as one found so beforehand.
    if (r.exitCode == kSevenZipWarning) {
        for (const QString &name : sevenZipWarnedFiles(r.output))
            archiveAddError(err, cErrCodeGenericText, u"Nelze číst soubor "_s + root + name);
    }
    return {ArchiveResult::Failed, Outcome::failed(cErrCodeGenericText, archiveAddFailureText(r))};
}

// A stored path as the extraction matches names: either slash, no empty or "." parts.
QString archiveMatchKey(QStringView path)
{
    QStringList parts;
    for (QStringView part : path.split(u'/')) {
        for (QStringView piece : part.split(u'\\')) {
            if (!piece.isEmpty() && piece != u".")
                parts << piece.toString();
        }
    }
    return parts.join(u'/');
}

// Where 7zz puts a stored path below the target folder: "/" separates folders there, a "\" stays
// part of a name.
QString archiveOutPath(QStringView path)
{
    QStringList parts;
    for (QStringView part : path.split(u'/')) {
        if (!part.isEmpty() && part != u".")
            parts << part.toString();
    }
    return parts.join(u'/');
}

// The first entry that 7zz would take along when it is given the name of a file of the archive:
// it extracts every entry of that name and everything below it. A link counts also under
// another spelling of the name (case, "./"), as a link could lead the file out of the target.
// Empty when there is none.
QString archiveEntryAlongAFile(const QList<SevenZipEntry> &entries)
{
    QSet<QString> files;
    QSet<QString> foldedFiles;
    for (const SevenZipEntry &e : entries) {
        if (!e.folder && !e.link) {
            files.insert(archiveMatchKey(e.path));
            foldedFiles.insert(archiveMatchKey(e.path).toCaseFolded());
        }
    }
    for (const SevenZipEntry &e : entries) {
        const bool plainFile = !e.folder && !e.link;
        QString key = archiveMatchKey(e.path);
        if (e.link)
            key = key.toCaseFolded();
        const QSet<QString> &names = e.link ? foldedFiles : files;
        // A plain file may share its name with another one (the later one wins); nothing else
        // may.
        for (qsizetype cut = plainFile ? key.lastIndexOf(u'/') : key.size(); cut > 0;
             cut = key.lastIndexOf(u'/')) {
            key.truncate(cut);
            if (names.contains(key))
                return e.path;
        }
    }
    return {};
}

// The technical listing of arc: every entry, or with listFile only those that 7zz matches with
// its names as the extraction does; the end of the run when it cannot be read.
std::optional<ArchiveOutcome> archiveListing(const QString &arc, const QString &listFile,
                                             QList<SevenZipEntry> &entries)
{
    QStringList args{u"l"_s, u"-slt"_s, u"-ba"_s, u"-sccUTF-8"_s, u"-y"_s};
    // After "--" a list file would be a name; arc is a full path, so it is never a switch.
    if (listFile.isEmpty())
        args << u"--"_s << arc;
    else
        args << u"-scsUTF-8"_s << u"-spd"_s << u"-ssc"_s << arc << u"@"_s + listFile;
    const SevenZipResult list = runSevenZip(args);
    if (list.exitCode != 0) {
        Log(0, u"7zz: "_s + list.output.trimmed());
        const QString text =
            list.exitCode < 0 ? list.output.trimmed() : archiveExitText(list.exitCode);
        return ArchiveOutcome{ArchiveResult::Failed, Outcome::failed(cErrCodeGenericText, text)};
    }
    entries = parseSevenZipListing(list.output);
    return std::nullopt;
}

// The refusal of the whole archive for the stored path.
ArchiveOutcome archiveRefused(const QString &arc, const QString &path)
{
    return {ArchiveResult::Failed,
            Outcome::failed(cErrCodeArchiveNotExtracted, arc + u": "_s + path)};
}

// Whether every file entry comes back under its listed name; the listing shows a line end of a
// name as "_", so the name it shows may be another one, or another entry's. The refusal names
// the first entry that does not.
std::optional<ArchiveOutcome> archiveNamesReachTheirEntries(const QString &arc,
                                                            const QList<SevenZipEntry> &entries)
{
    QStringList names;
    for (const SevenZipEntry &e : entries) {
        if (!e.folder)
            names << e.path;
    }
    if (names.isEmpty())
        return std::nullopt;
    const std::unique_ptr<OwnedTempFolder> tmp = archiveListFolder();
    const QString listFile = tmp->filePath(u"files.lst"_s);
    if (!tmp->isValid() || !archiveWriteList(listFile, names))
        return ArchiveOutcome{ArchiveResult::Failed,
                              Outcome::failed(cErrCodeFileIO, archiveListFailure(*tmp, listFile))};
    QList<SevenZipEntry> reached;
    if (auto end = archiveListing(arc, listFile, reached))
        return end;
    // Both in archive order; the entries reached are a part of all.
    qsizetype next = 0;
    for (const SevenZipEntry &e : entries) {
        if (e.folder)
            continue;
        while (next < reached.size() && reached[next].folder)
            ++next;
        if (next == reached.size() || reached[next].path != e.path)
            return archiveRefused(arc, e.path);
        ++next;
    }
    return std::nullopt;
}

// The entries of the archive after the checks of their names; the end of the run when the
// archive cannot be listed or is refused: a path that would land outside the target, a name
// that no list line carries exactly or that does not bring back its entry, an entry that would
// come out along with a file.
std::optional<ArchiveOutcome> archiveCheckedEntries(const QString &arc,
                                                    QList<SevenZipEntry> &entries)
{
    if (auto end = archiveListing(arc, {}, entries))
        return end;
    for (const SevenZipEntry &e : entries) {
        if (isUnsafeArchivePath(e.path) || !sevenZipListableName(e.path))
            return archiveRefused(arc, e.path);
    }
    const QString along = archiveEntryAlongAFile(entries);
    if (!along.isEmpty())
        return archiveRefused(arc, along);
    return archiveNamesReachTheirEntries(arc, entries);
}

// Whether a folder on the way from dest to the stored path is a link already there: a file
// extracted through it would land where the link points.
bool archiveLinkOnTheWay(const QString &dest, QStringView path)
{
    QString way = dest;
    const QStringList parts = archiveOutPath(path).split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        way += parts[i];
        if (isSymbolicLink(way))
            return true;
        way += u'/';
    }
    return false;
}

// The files of the archive to extract, after the checks, the filter and the overwrite
// question; the end of the run when the archive is refused or the user stopped.
std::optional<ArchiveOutcome> archiveSelectFiles(TObjectEventQZ &sink, const QString &arc,
                                                 const QString &dest,
                                                 QList<SevenZipEntry> &selected)
{
    QList<SevenZipEntry> entries;
    if (auto end = archiveCheckedEntries(arc, entries))
        return end;
    for (const SevenZipEntry &e : entries) {
        if (e.folder)
            continue;
        if (e.link) {
            // A link could point the next entry outside the target folder.
            Log(0, u"7zip: odkaz neobnoven "_s + e.path);
            continue;
        }
        bool extract = true;
        sink.zDoExtractEvent(nullptr, e.path, extract);
        if (!extract)
            continue;
        if (archiveLinkOnTheWay(dest, e.path)) {
            archiveAddError(sink.ErrLink(), cErrCodeGenericText,
                            u"Nelze zapsat soubor "_s + dest + e.path);
            continue;
        }
        bool overwrite = true;
        sink.zExtractOverwriteEvent(nullptr, dest + e.path, overwrite);
        if (sink.Canceled)
            return ArchiveOutcome{ArchiveResult::Stopped, Outcome::stopped()};
        if (overwrite)
            selected << e;
    }
    return std::nullopt;
}

// Whether the file 7zz made at outPath in the folder made for it is the plain file (no link)
// of the stored size; looked for in that folder, never by the folder's name again.
bool archiveFileCameOut(const OwnedTempFolder &extracted, const QString &outPath,
                        const SevenZipEntry &e)
{
    struct stat st;
    return entryBelow(extracted.handle(), QFile::encodeName(outPath), st) && S_ISREG(st.st_mode) &&
           st.st_size == e.size;
}

// Puts the file extracted at outPath in place of the target's one in one step, as 7zz replaces
// a file or a link of that name; missing folders of the target are made, never through a link.
bool archivePutInPlace(const OwnedTempFolder &extracted, const QString &dest,
                       const QString &outPath)
{
    const QString target = dest + outPath;
    if (archiveLinkOnTheWay(dest, outPath)) {
        Log(0, u"7zip: "_s + target + u": a folder on the way is a link"_s);
        return false;
    }
    // A folder of the target on another file system: copied beside the old file first.
    if (createFolderPath(ExtractFilePath(target)) &&
        moveFileFrom(extracted.handle(), QFile::encodeName(extracted.path()),
                     QFile::encodeName(outPath), target, MoveOptions{.keepReadOnly = false}))
        return true;
    Log(0, u"7zip: "_s + target + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Puts every selected file that came out whole into the target folder (of entries that land on
// one file 7zz writes each in turn, so the last one is there); the first one that did not come
// out or could not be put in place, empty when all are in place.
QString archivePutFilesInPlace(const OwnedTempFolder &extracted, const QString &dest,
                               const QList<SevenZipEntry> &selected)
{
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < selected.size(); ++i)
        last.insert(archiveOutPath(selected[i].path), i);
    QString missing;
    for (qsizetype i = 0; i < selected.size(); ++i) {
        const SevenZipEntry &e = selected[i];
        const QString outPath = archiveOutPath(e.path);
        if (last.value(outPath) != i)
            continue;
        const bool placed = archiveFileCameOut(extracted, outPath, e) &&
                            archivePutInPlace(extracted, dest, outPath);
        if (!placed && missing.isEmpty())
            missing = e.path;
    }
    return missing;
}

// The failure of a run of 7zz that extracts files.
QString archiveExtractFailureText(const SevenZipResult &r)
{
    if (r.exitCode == kSevenZipWarning)
        return u"Nepodařilo se rozbalit všechny soubory - chyba sdílení"_s;
    return r.exitCode < 0 ? r.output.trimmed() : archiveExitText(r.exitCode);
}

// Done only when every selected file came out. 7zz extracts into a private folder beside the
// target's files, and only a run that ended without a problem puts its files in place, so a
// failure (a full disk, a stop) leaves every old file as it was.
ArchiveOutcome archiveRestore(TObjectEventQZ &sink, const ArchiveRestoreRequest &request)
{
    qzShowPB(0, 1, u"Rozbalování ze souboru "_s + request.archiveName,
             archiveAbortMode(sink.CommonBackupOptions));
    const QString arc = ExpandFileName(nativePath(request.archiveName));
    const QString dest = IncludeTrailingPathDelimiter(NormalizeDirPath(request.destDir, true));
    QList<SevenZipEntry> selected;
    if (auto end = archiveSelectFiles(sink, arc, dest, selected))
        return *end;
    if (selected.isEmpty())
        return {ArchiveResult::Nothing, Outcome::ok()};
    QStringList names;
    for (const SevenZipEntry &e : selected)
        names << e.path;
    const std::unique_ptr<OwnedTempFolder> tmp = archiveListFolder();
    const QString listFile = tmp->filePath(u"files.lst"_s);
    if (!tmp->isValid() || !archiveWriteList(listFile, names))
        return {ArchiveResult::Failed,
                Outcome::failed(cErrCodeFileIO, archiveListFailure(*tmp, listFile))};
    Outcome failure;
    const std::unique_ptr<OwnedTempFolder> out =
        archivePrivateFolder(dest, u".tessmar-extract."_s, dest, failure);
    if (!out)
        return {ArchiveResult::Failed, failure};
    // 7zz extracts into the folder it runs in: the folder made, whatever becomes of its name.
    const SevenZipResult r = archiveRun(sink,
                                        {u"x"_s, u"-bsp1"_s, u"-bso1"_s, u"-bse1"_s, u"-bb1"_s,
                                         u"-sccUTF-8"_s, u"-scsUTF-8"_s, u"-spd"_s, u"-ssc"_s,
                                         u"-aoa"_s, u"-y"_s, arc, u"@"_s + listFile},
                                        {}, out->handle());
    if (r.stopped || sink.Canceled || r.exitCode == kSevenZipUserBreak)
        return {ArchiveResult::Stopped, Outcome::stopped()};
    if (r.exitCode != 0) {
        Log(0, u"7zz: "_s + r.output.trimmed());
        return {ArchiveResult::Failed,
                Outcome::failed(cErrCodeGenericText, archiveExtractFailureText(r))};
    }
    const QString missing = archivePutFilesInPlace(*out, dest, selected);
    if (!missing.isEmpty())
        return {ArchiveResult::Failed,
                Outcome::failed(cErrCodeArchiveNotExtracted, arc + u": "_s + missing)};
    return {ArchiveResult::Done, Outcome::ok()};
}

} // namespace

TCommonBackupOptions CommonBackupOptionsFromText(QStringView text)
{
    TCommonBackupOptions opts;
    if (ItemInSepList(u"na", text))
        opts |= cbNoAbort;
    if (ItemInSepList(u"ni", text))
        opts |= cbNoInteract;
    return opts;
}

TMakeBackupOptions MakeBackupOptionsFromText(QStringView text)
{
    TMakeBackupOptions opts;
    if (ItemInSepList(u"s", text))
        opts |= mbRecurseDir;
    if (ItemInSepList(u"a", text))
        opts |= mbAddToArchive;
    if (ItemInSepList(u"sfx", text))
        opts |= mbSFXArchive;
    if (ItemInSepList(u"ae", text))
        opts |= mbAbortIsError;
    return opts;
}

TRestoreBackupOptions RestoreBackupOptionsFromText(QStringView)
{
    return {};
}

bool TObjectEventQZ::FileFilter(QStringView fileName, bool fDefault) const
{
    const QString path = nativePath(fileName);
    const QString name = ExtractFileName(path);
    const QString sep = FileListDelimiter.isEmpty() ? u";"_s : FileListDelimiter;
    const auto matches = [&](const QString &list) {
        for (QStringView raw : QStringView(list).split(sep)) {
            const QString item = nativePath(raw.trimmed());
            if (item.isEmpty())
                continue;
            const bool wild = item.contains(u'*') || item.contains(u'?');
            if (wild ? MatchesMaskText(name, item) : path.contains(item, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    bool take = FileListInclude.trimmed().isEmpty() ? fDefault : matches(FileListInclude);
    if (take && matches(FileListExclude))
        take = false;
    return take;
}

void TObjectEventQZ::zPreProgressEvent(ObjectRef, int MaxProgress)
{
    Canceled = false;
    FileCount = 0;
    m_stop.reset();
    qzShowPB(0, MaxProgress, u"@"_s, paNoChange);
}

void TObjectEventQZ::zProgressEvent(ObjectRef, QStringView Filename, int64_t FilePosArc, int64_t)
{
    ++FileCount;
    if (!qzShowPB(int(FilePosArc), -2, u"7Zip zpracování "_s + ExtractFileName(Filename),
                  paNoChange))
        m_stop.stopByUser();
    if (m_stop.stopRequested())
        Canceled = true;
}

void TObjectEventQZ::zExtractOverwriteEvent(ObjectRef, QStringView FileName, bool &DoOverwrite)
{
    DoOverwrite = true;
    const QString target = FileName.toString();
    for (;;) {
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            return;
        // A file 7zz may write; it is replaced, not opened, so only the permission counts.
        const QFileInfo info(target);
        if (info.isFile() && info.isWritable())
            return;
        const QString problem = u"Nelze zapsat soubor "_s + target;
        // Without anyone to ask the file is reported and skipped, as the extraction would only
        // fail on it.
        switch (archiveAskProblem(*this, problem, kRestoreQuestions)) {
        case ArchiveProblemAnswer::Retry:
            continue;
        case ArchiveProblemAnswer::Skip:
        case ArchiveProblemAnswer::Reported:
            DoOverwrite = false;
            return;
        case ArchiveProblemAnswer::Stop:
            DoOverwrite = false;
            Canceled = true;
            return;
        }
    }
}

void TObjectEventQZ::zDoExtractEvent(ObjectRef, QStringView FileName, bool &DoExtract)
{
    DoExtract = FileFilter(FileName, true);
}

ArchiveOutcome archiveMakeBackup(TErr *err, const ArchiveMakeRequest &request)
{
    TObjectEventQZ sink(err);
    sink.OwnerWin = request.ownerWin;
    sink.CommonBackupOptions = request.commonOpts;
    sink.MakeBackupOptions = request.makeOpts;
    try {
        archiveLogProgramOnce();
        return archiveMake(sink, err, request);
    } catch (...) {
        return {ArchiveResult::Failed, archiveExceptionOutcome(u"7zMB")};
    }
}

ArchiveOutcome archiveRestoreBackup(TErr *err, const ArchiveRestoreRequest &request)
{
    TObjectEventQZ sink(err);
    sink.OwnerWin = request.ownerWin;
    sink.CommonBackupOptions = request.commonOpts;
    sink.RestoreBackupOptions = request.restoreOpts;
    sink.FileListDelimiter = request.separator.isEmpty() ? u";"_s : request.separator;
    sink.FileListInclude = request.includeList;
    sink.FileListExclude = request.excludeList;
    try {
        archiveLogProgramOnce();
        return archiveRestore(sink, request);
    } catch (...) {
        return {ArchiveResult::Failed, archiveExceptionOutcome(u"7zRBE")};
    }
}

int reportArchiveOutcome(const ArchiveOutcome &result, TErr *err, TCommonBackupOptions commonOpts)
{
    ReportOutcome(result.outcome, err);
    qzPBReset();
    // Unless "ni", the errors are shown and cleared.
    if (err && !commonOpts.testFlag(cbNoInteract))
        err->HandleError();
    return int(result.result);
}

int MakeBackup7z(HWND OwnerWin, TErr *err, QStringView rootDir, QStringView includeMasks,
                 QStringView archiveName, TMakeBackupOptions makeOpts,
                 TCommonBackupOptions commonOpts, QStringView excludeMasks, TDateTime newerThan,
                 TDateTime olderThan, QStringView separator)
{
    ArchiveMakeRequest request;
    request.ownerWin = OwnerWin;
    request.rootDir = rootDir.toString();
    request.includeMasks = includeMasks.toString();
    request.archiveName = archiveName.toString();
    request.excludeMasks = excludeMasks.toString();
    request.separator = separator.toString();
    request.makeOpts = makeOpts;
    request.commonOpts = commonOpts;
    request.newerThan = newerThan;
    request.olderThan = olderThan;
    return MakeBackup7z(err, request);
}

int MakeBackup7z(TErr *err, const ArchiveMakeRequest &request)
{
    return reportArchiveOutcome(archiveMakeBackup(err, request), err, request.commonOpts);
}

int RestoreBackup7z(HWND OwnerWin, TErr *err, QStringView destDir, QStringView separator,
                    QStringView excludeList, QStringView includeList,
                    TCommonBackupOptions commonOpts, TRestoreBackupOptions restoreOpts,
                    QStringView archiveName)
{
    ArchiveRestoreRequest request;
    request.ownerWin = OwnerWin;
    request.destDir = destDir.toString();
    request.separator = separator.toString();
    request.excludeList = excludeList.toString();
    request.includeList = includeList.toString();
    request.archiveName = archiveName.toString();
    request.commonOpts = commonOpts;
    request.restoreOpts = restoreOpts;
    return RestoreBackup7z(err, request);
}

int RestoreBackup7z(TErr *err, const ArchiveRestoreRequest &request)
{
    return reportArchiveOutcome(archiveRestoreBackup(err, request), err, request.commonOpts);
}

int ArchiveLogFiles(HWND OwnerWin, TErr *err, QString &archiveName, TDateTime newerThan,
                    TDateTime olderThan, QStringView prefix, TCommonBackupOptions commonOpts)
{
    if (archiveName.isEmpty()) {
        QString name;
        GetComputerNameCached(false, name);
        if (name.isEmpty())
            name = QString::number(uint32_t(GetVolumeSerialC()));
        name += u'_';
        if (!prefix.isEmpty())
            name = prefix.toString() + u'_' + name;
        archiveName = LogDir() + u"LogFiles_"_s + name + NowToFileStamp() + u".7z"_s;
    }
    LogFlush();
    return MakeBackup7z(OwnerWin, err, LogDir(), u"*.log;*.err;*.sql;", archiveName, mbRecurseDir,
                        commonOpts, {}, newerThan, olderThan, u";");
}
