// The folder walker: calls a handler for each file of a folder (and of its sub-folders) that
// passes the mask, attribute, date and path filters. Entries come in name order. Variants
// collect file lists and pick the file of a versioned family.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/base/fileattributes.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class TFilesProcFile;
class TStringList;

using TOneFileProc = void (*)(TFilesProcFile *aFilesProcFile);
using TOneFileProcObj = std::function<void(TFilesProcFile *aFilesProcFile)>;

enum TFilesProcFileOpt {
    // The newer-than test uses the earlier of the last-write and creation times.
    fpfoNewerThanUseCreated = 0x1,
};
Q_DECLARE_FLAGS(TFilesProcFileOpts, TFilesProcFileOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilesProcFileOpts)

enum TFileProcessorOpt {
    fpoProcessSubItems = 0x1,
    // A link to a regular file is handed on as that file: its content is read through the link,
    // and a move moves the link. A link to anything else (a folder, nothing, a device) is left
    // out. Without it every link is passed over (the walk's rule, platform/folderwalk.h); for
    // walks whose handler rewrites, archives or deletes what it is handed.
    fpoTakeLinkedFiles = 0x2,
    // A pipe, socket or device (a link to one too) is handed on as well, for walks that only
    // name or move what they are handed. Without it such an entry is left out: reading it
    // would keep the program waiting for a writer, where no stop reaches it.
    fpoTakeSpecialFiles = 0x4,
};
Q_DECLARE_FLAGS(TFileProcessorOpts, TFileProcessorOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileProcessorOpts)

// Why a walk left an item out.
enum class TWalkLeftOutKind {
    // A link, passed over by the rule of a walk without fpoTakeLinkedFiles.
    PassedLink,
    // With fpoTakeLinkedFiles, a link to no regular file, or a linked folder not walked.
    Link,
    // A name that cannot be carried as a file name (LeftOutName); a folder of it is not walked.
    Name,
    // Without fpoTakeSpecialFiles, a pipe, socket or device.
    Special,
    // A folder of the walk that is there but could not be read whole (too many open files, no
    // right to read it): Shown is the system's text and the folder.
    Unread,
};

// An item a walk met and did not hand to its handler, shown with its folder: a text for the
// log and errors, never a file name to use.
struct TWalkLeftOut
{
    QString Shown;
    TWalkLeftOutKind Kind = TWalkLeftOutKind::Name;
};

// The state of a walk and of its current file. Folders end with "/".
class TFilesProcFile : public TProcessBaseSub
{
public:
    explicit TFilesProcFile(TErr *aErrLink);

    void Clear() override;
    // The root (empty: the program folder; macros expanded) and the mask ("*.*" when empty); a
    // mask with a folder part moves the root there.
    void SetPathAndMask(QStringView aRootOfSearchPath, QStringView aSearchedMask);
    void SetPathAndMask(QStringView aPathAndMask);
    // The current file's time of that kind; 0 when it cannot be read.
    TDateTime ActualFileDateTime(TGetFileTimeType fGetFileTimeType) const;

    QString FileNameWithPath() const { return ActualSearchPath + FileName; }
    // The sub-folder names below the root, each followed by "/".
    QString ActualPathRelativeToRoot() const;

    QString RootOfSearchPath;
    QString SearchMask;
    QString ActualSearchPath;
    // The current file; "." while a folder is entered, ".." when it is left.
    QString FileName;
    TDateTime NewerThan = -1;
    TDateTime OlderThan = -1;
    int ExcludeAttrib = 16;
    int HasOneOfAttrib = 511;
    TFilesProcFileOpts FilesProcFileOpts;
    TOneFileProc OnChangePath = nullptr;
    TOneFileProcObj OnChangePathObj;
    QString FileFilterSearchText;
    TTextSearchType FileFilterSearchType = tstPosStrCS;
};

class TFileProcessor : public TProcessorBase
{
public:
    explicit TFileProcessor(TErr *aErrLink);
    ~TFileProcessor() override;

    TFilesProcFile *FilesProcFile() const { return actDataLink; }
    // Another record for the walk; nullptr returns to the own one.
    void SetCustomFilesProcFileLink(TFilesProcFile *aDataLink);
    // Walks from the record's actual path; the record's result and not stopped. An item left
    // out that the walk was to hand on (any but a PassedLink) sets the record's result False;
    // the walk goes on.
    bool ProcessFiles();

    TOneFileProc FileProc = nullptr;
    TOneFileProcObj FileProcObj;
    TFileProcessorOpts FileProcessorOpts;
    // With fpoTakeLinkedFiles, a link to no regular file (no folder either) that is handed on
    // all the same when this answers True for its path: one that leads to a file the handler
    // is still making. None: every such link is left out.
    std::function<bool(const QString &Path)> TakesLink;
    // What the walks left out, in the order met; each is logged when it is met.
    QList<TWalkLeftOut> LeftOut;

protected:
    virtual void ProcessOneFile() {}

    std::unique_ptr<TFilesProcFile> intFileData;
    TFilesProcFile *actDataLink = nullptr;

private:
    bool walkFolder();
    bool accepts(const QString &Name, int Attributes) const;
    bool acceptsAttributes(int Attributes) const;
    void leaveOut(const QString &Shown, TWalkLeftOutKind Kind);
};

// Adds each file's path to the record's UserStringsLink (UserPar 1) or removes it from there,
// and reports "Příprava " with the path at most every 250 ms.
class TFileProcessoradd : public TFileProcessor
{
public:
    using TFileProcessor::TFileProcessor;

protected:
    void ProcessOneFile() override;
};

// Records the files of a versioned family: the plain file and name_version files.
class TFileProcessorvers : public TFileProcessor
{
public:
    using TFileProcessor::TFileProcessor;

    QString PlainName;
    QString Separator = QStringLiteral("_");
    QString PlainFile;
    QList<std::pair<uint64_t, QString>> Versions;

protected:
    void ProcessOneFile() override;
};

// Adds error 114 with the item to aErr for each item of LeftOut that was to be handed on (any
// but a PassedLink); False when there was one.
bool ReportWalkLeftOut(TErr *aErr, ObjectRef Sender, const QList<TWalkLeftOut> &LeftOut);

// How a file list is collected, beside its masks.
struct TFileListWalk
{
    // fpoProcessSubItems: sub-folders too; fpoTakeLinkedFiles: linked files are listed.
    TFileProcessorOpts Opts;
    QString Separator = QStringLiteral(";");
    TOnProgress OnProgress;
    TDateTime NewerThan = -1;
    TDateTime OlderThan = -1;
    TQZEventPString OnDisplay;
};

// Fills aList with the files of the include masks less those of the exclude masks (items split
// at aSeparator, relative to aBaseDir). Links are passed over. False only without a list.
bool FillFileListByMasks(TErr *aErr, TStringList *aList, QStringView aBaseDir,
                         QStringView aIncludeMasks, QStringView aExcludeMasks, bool aRecursive,
                         QStringView aSeparator = u";", const TOnProgress &aOnProgress = {},
                         TDateTime aNewerThan = -1, TDateTime aOlderThan = -1,
                         const TQZEventPString &aOnDisplay = {});
// The same, walked as aWalk says; aLeftOut (when given) receives what the include walks left
// out and the exclude masks do not cover.
bool FillFileListByMasks(TErr *aErr, TStringList *aList, QStringView aBaseDir,
                         QStringView aIncludeMasks, QStringView aExcludeMasks,
                         const TFileListWalk &aWalk, QList<TWalkLeftOut> *aLeftOut);

// Of the files name*.ext beside aPathAndName, the one whose version (the second
// aSeparator-piece of its name without the extension) is the smallest not below aMinVersion;
// else the plain file when it exists; else empty.
QString FindVersionedFile(TErr *aErr, QStringView aPathAndName, QStringView aMinVersion,
                          QStringView aSeparator = u"_");
