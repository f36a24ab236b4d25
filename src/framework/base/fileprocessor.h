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
};
Q_DECLARE_FLAGS(TFileProcessorOpts, TFileProcessorOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileProcessorOpts)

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
    // Walks from the record's actual path; the record's result and not stopped.
    bool ProcessFiles();

    TOneFileProc FileProc = nullptr;
    TOneFileProcObj FileProcObj;
    TFileProcessorOpts FileProcessorOpts;

protected:
    virtual void ProcessOneFile() {}

    std::unique_ptr<TFilesProcFile> intFileData;
    TFilesProcFile *actDataLink = nullptr;

private:
    bool walkFolder();
    bool accepts(const QString &Name, int Attributes) const;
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

// Fills aList with the files of the include masks less those of the exclude masks (items split
// at aSeparator, relative to aBaseDir). False only without a list.
bool FillFileListByMasks(TErr *aErr, TStringList *aList, QStringView aBaseDir,
                         QStringView aIncludeMasks, QStringView aExcludeMasks, bool aRecursive,
                         QStringView aSeparator = u";", const TOnProgress &aOnProgress = {},
                         TDateTime aNewerThan = -1, TDateTime aOlderThan = -1,
                         const TQZEventPString &aOnDisplay = {});

// Of the files name*.ext beside aPathAndName, the one whose version (the second
// aSeparator-piece of its name without the extension) is the smallest not below aMinVersion;
// else the plain file when it exists; else empty.
QString FindVersionedFile(TErr *aErr, QStringView aPathAndName, QStringView aMinVersion,
                          QStringView aSeparator = u"_");
