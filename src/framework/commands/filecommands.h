// The file-processing commands: one action applied to every file that matches a file
// specification, with an optional ".bak" copy before a file changes, one progress line per
// file and the command result carried from file to file. The general group and the FIL_ group
// run them with their action code and default mask.
#pragma once

#include "framework/base/fileprocessor.h"
#include "platform/filereplace.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <memory>

class TQZCommand;

enum TProcessFilesCmds {
    parNothing,
    parprocfileShowVers,
    parprocNiceXML,
    parprocApplyCRC,
    parprocReplaceStr,
    parprocSetXMLOptions,
    parprocSetXMLField,
    parprocSetINIField,
    parprocRemoveLines,
    parprocReplaceLinesStr,
    parprocPieceLines,
    parprocTextConvert,
    parprocConvertData,
    parprocCSV2CSV,
    parprocImageResize,
    parprocXMLSort,
    parprocCSVSetColData,
    parprocSetByte,
    parprocSetBit,
    parprocFormatCSVLines,
    parprocReplaceVars,
    parprocMergeFiles,
    parprocApplyInfo,
    parprocWriteFile,
    parprocRenameFiles,
    parprocEncDecLines,
};

// The key of the marked blocks that ENCDECLINES scrambles and unscrambles.
constexpr uint32_t EncDecLinesBlockKey = 0x5A3C91E7u;

// MERGEFILES: the merged files are gathered beside the target under a temporary name; once the
// walk has ended well they are appended to the target (option 1: they take its place whole);
// until then the target stays as the walk found it.
struct MergeTargetStart
{
    bool noted = false;
    bool failed = false; // the walk ended badly: the new target has been dropped
    QString target;      // as the command names it
    // Another user's entry in a sticky folder at the target or on the way, which was refused.
    QString refused;
    QString replaced; // the file the new target replaces: where a link of that name leads
    // Replaced as the places that the walk's links lead to are compared.
    QString replacedPlace;
    bool existed = false;
    bool fresh = false; // nothing merged yet into a new target (no old one, or option 1)
    bool startNew = false;
    // The merged files while they are gathered: locked, noted for the stop's net, removed
    // unless it has taken the target's place.
    std::shared_ptr<FileReplacement> building;
    QString buildingName;
    QString buildingNormalized; // as the walk's names are compared
};

// The state of one walk and of its current file.
class TFileProcFileCmd : public TFilesProcFile
{
public:
    explicit TFileProcFileCmd(TErr *aErrLink) : TFilesProcFile(aErrLink) {}

    void Clear() override;
    // With the interpreter's common option 3 the file is copied to its name + ".bak" first.
    // False (error 114, result False) when that copy failed: the file must then stay as it is.
    bool DoBackIfSet();
    QString ActualFileName() const { return FileName; }

    TQZCommand *QZCommandLink = nullptr;
    QString LogPrefix;
    QString LogStr;
    TProcessFilesCmds ProcessFilesCmds = parNothing;
    QVariant CmdResult;
    bool CmdHandled = false;
    bool StopProcessing = false;
    bool FileChanged = false;
    MergeTargetStart m_mergeStart;
};

// Runs the action over the files that parameter 1 names (a folder takes aDefaultMask); an
// empty parameter 1 does nothing unless aAllowEmpty.
void ProcessFilesCmd(TQZCommand *QZCommand, TProcessFilesCmds aCode, QVariant &CmdResult,
                     bool aAllowEmpty, QStringView aDefaultMask, bool &CmdHandled,
                     bool &AbortWanted);

// The action of the record's code on its current file.
void RunFileCmdAction(TFileProcFileCmd *d);
// What the action has left to do once the walk is over.
void FinishFileCmdAction(TFileProcFileCmd *d);
// MERGEFILES: Path, a link the walk meets, leads where the target goes, which may not be there
// yet: the merge is handed the link, and skips it as the target.
bool LeadsToMergeTarget(TFileProcFileCmd *d, const QString &Path);
