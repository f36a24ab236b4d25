/*
 * Answers the commands of the FIL group from one name table, whose rows either call a handler here
 * or name a file-processing action that ProcessFilesCmd runs with a default mask. A handler reads
 * its numbered parameters from the command, hands them to a back-end and stores the outcome in
 * CmdResult; where the back-end takes the command's error link, it gets that too. The ini files,
 * archive requests and spreadsheet editors built on the way live for one call, so no state is kept
 * here between commands. InstallFilCmdGroup has to run before the interpreter can reach any of it
 * through the group table.
 */
#include "cmdgroupfil.h"

#include "framework/base/appkeys.h"
#include "framework/base/errorcodes.h"
#include "framework/base/fileprocessor.h"
#include "framework/base/fileutils.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/filecommands.h"
#include "framework/commands/qzcommand.h"
#include "framework/formats/exceledit.h"
#include "framework/formats/transformentry.h"
#include "framework/formats/xmlmerge.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/services/archive7z.h"
#include "framework/services/xsltransform.h"
#include "platform/lockedfile.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntryRun;

// ---- Ini files

void filReadIni(TQZCommand *c, QVariant &CmdResult)
{
    // The answer is whatever IniReadValue leaves in value, which starts empty; this handler adds
    // no error of its own.
    TIniFile ini(ResolveIniFileNameCurDir(c->GetPar(1)));
    QString value;
    IniReadValue(ini, c->GetPar(2), c->GetPar(3), c->GetPar(4), 0, value);
    CmdResult = value;
}

void filWriteIni(TQZCommand *c, QVariant &)
{
    TIniFile ini(ResolveIniFileNameCurDir(c->GetPar(1)));
    // The write error is state shared with the settings code. It is cleared first so that the
    // cause named in the error detail belongs to this write and not to an earlier one.
    setSettingsWriteError(0);
    if (!IniWriteValueTo(ini, c->GetPar(2), c->GetPar(3), c->GetPar(4), 0))
        detail::addCmdError(c, cErrCodeFileAccess,
                            WriteFailureDetail(ini.FileName(), settingsWriteError()));
}

// False for a missing file; a file whose code could not be written is the command's error too.
void filSetIniControlCode(TQZCommand *c, QVariant &CmdResult)
{
    const QString file = ResolveIniFileNameCurDir(c->GetPar(1));
    const bool updated = UpdateIniControlCode(file);
    CmdResult = updated;
    if (!updated && FileExists(file))
        detail::addCmdError(c, cErrCodeFileAccess, file);
}

// ---- XML

void filGetXMLData(TQZCommand *c, QVariant &CmdResult)
{
    QString text;
    // A failed read is passed to Log with both parameters, and the command still answers with what
    // text holds.
    if (!ReadXMLFileField(c->GetPar(1), c->GetPar(2), text))
        Log(c, cErrCodeXmlLoad, c->GetPar(1) + u' ' + c->GetPar(2));
    CmdResult = text;
}

void filTransformXSL(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = TransformXMLWithXSL(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(3));
}

// An integer parameter; 0 when missing or not a number.
TXMLSortAs filSortAs(TQZCommand *c, int par)
{
    int32_t kind = 0;
    // Blanks around the number do not matter, so " 2 " counts as 2. After a failed conversion kind
    // is set to 0 again, so nothing depends on what the conversion left there.
    if (!TryStrToInt(c->GetPar(par).trimmed(), kind))
        kind = 0;
    // The clamp keeps the cast inside the enumeration: a number below saString becomes saString,
    // one above saCharInt64NC becomes saCharInt64NC.
    return TXMLSortAs(std::clamp(kind, int32_t(saString), int32_t(saCharInt64NC)));
}

// Parameters 1 to 6 go to the merge in their order, 7 is the merge type, 8 the sort kind and 9 the
// "1" option. filXMLSum relies on the same order for the first six.
void filXMLMerge(TQZCommand *c, QVariant &CmdResult)
{
    bool changed = false;
    // A type outside the known range is pulled to the nearer end instead of being refused; a
    // missing one counts as 0 before the clamp.
    const int type = std::clamp(c->GetParIntDef(7, 0), int(xmt3Files), int(xmt1Sum));
    CmdResult = XMLMergeFiles(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(3), c->GetPar(4),
                              c->GetPar(5), c->GetPar(6), changed, TXMLMergeType(type),
                              filSortAs(c, 8), c->CheckOptionPar(u"1", 9), {}, u",");
}

// The same merge with its type fixed to xmt1Sum. As no type parameter is read, the sort kind and
// the "1" option sit one place earlier than in filXMLMerge, at 7 and 8.
void filXMLSum(TQZCommand *c, QVariant &CmdResult)
{
    // XMLMergeFiles needs somewhere to put this flag; the command does not pass it on.
    bool changed = false;
    CmdResult = XMLMergeFiles(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(3), c->GetPar(4),
                              c->GetPar(5), c->GetPar(6), changed, xmt1Sum, filSortAs(c, 7),
                              c->CheckOptionPar(u"1", 8), {}, u",");
}

// ---- Back-ends of their own

void filTransform(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = TransformTemplateFile(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(3),
                                      c->QZCmdVariablesBothList(), -1, {});
}

// The separator of the mask lists: parameter par, ";" when empty.
QString filSeparator(TQZCommand *c, int par)
{
    const QString given = c->GetPar(par);
    return given.isEmpty() ? u";"_s : given;
}

// The archive commands: the back-end's outcome becomes the command's errors and its result
// (ArchiveResult's number).
void filCompress(TQZCommand *c, QVariant &CmdResult)
{
    // One parameter carries the letters of both option sets: the same text is read once for the
    // options of making an archive and once for those shared with restoring.
    const QString letters = c->GetPar(4);
    ArchiveMakeRequest request;
    request.ownerWin = GetMsgParentWindow();
    request.rootDir = c->GetPar(1);
    request.includeMasks = c->GetPar(2);
    request.archiveName = c->GetPar(3);
    request.makeOpts = MakeBackupOptionsFromText(letters);
    request.commonOpts = CommonBackupOptionsFromText(letters);
    request.excludeMasks = c->GetPar(5);
    request.separator = filSeparator(c, 6);
    CmdResult = MakeBackup7z(c->ErrLink(), request);
}

void filDecompress(TQZCommand *c, QVariant &CmdResult)
{
    // The parameter order differs from filCompress: the archive name comes first here and third
    // there, and the letters are in parameter 3 and give the common options only.
    ArchiveRestoreRequest request;
    request.ownerWin = GetMsgParentWindow();
    request.archiveName = c->GetPar(1);
    request.destDir = c->GetPar(2);
    request.commonOpts = CommonBackupOptionsFromText(c->GetPar(3));
    request.includeList = c->GetPar(4);
    request.excludeList = c->GetPar(5);
    request.separator = filSeparator(c, 6);
    CmdResult = RestoreBackup7z(c->ErrLink(), request);
}

// Parameter par, or parameter 1 with the extension ext when it is empty.
QString filParOrRenamed(TQZCommand *c, int par, QStringView ext)
{
    // With "report.xls" as parameter 1, an empty par and the extension ".csv", the name is
    // "report.csv".
    const QString given = c->GetPar(par);
    return given.isEmpty() ? ChangeFileExt(c->GetPar(1), ext) : given;
}

void filXlsToCsv(TQZCommand *c, QVariant &CmdResult)
{
    TExcelEdit excel(c->ErrLink(), nullptr);
    // A missing parameter 4 becomes -1, so a written 0 still reaches the converter as 0.
    CmdResult = excel.ExcelToCSVFileUni(c->GetPar(1), filParOrRenamed(c, 2, u".csv"), c->GetPar(3),
                                        c->GetParIntDef(4, -1), c->GetPar(5));
}

void filCsvToXls(TQZCommand *c, QVariant &CmdResult)
{
    TExcelEdit excel(c->ErrLink(), nullptr);
    // The save options, passwords and text type are fields of the editor, not arguments of the
    // conversion, so they must be set before CSVToExcelFile is called.
    excel.ExcelSaveOptions = ExcelOptionsFromList(c->GetPar(4));
    excel.ExcelSaveOpenPassword = c->GetPar(5);
    excel.ExcelSaveWritePassword = c->GetPar(6);
    excel.ExcelOpenTextType = IntToExcelOpenTextType(c->GetParIntDef(7, 0));
    CmdResult = excel.CSVToExcelFile(c->GetPar(1), filParOrRenamed(c, 2, u".xls"), c->GetPar(3));
}

// ---- Versioned files

void filFindVersFile(TQZCommand *c, QVariant &CmdResult)
{
    const QString marker = c->GetPar(3);
    CmdResult = FindVersionedFile(c->ErrLink(), c->GetPar(1), c->GetPar(2),
                                  marker.isEmpty() ? u"_"_s : marker);
}

// A row runs a command of its own, or a file-processing action with its default mask.
struct FilCmdEntry
{
    QStringView name;
    // Null marks a file-processing row. QZCmdFilGroup tests this field first, so code and mask are
    // not read when it is set.
    CmdGroupEntryRun run;
    // parNothing in the rows that have a handler.
    TProcessFilesCmds code;
    // Handed to ProcessFilesCmd as the default; empty in the rows that have a handler.
    QStringView mask;
};

// A new row needs either a handler, or an action together with its mask. The search stops at the
// first match, so a second row of the same name would not be reached.
constexpr FilCmdEntry kFilTable[] = {
    {u"CONVERT", nullptr, parprocConvertData, u"*.txt"},
    {u"CSV2CSV", nullptr, parprocCSV2CSV, u"*.csv"},
    {u"IMAGERESIZE", nullptr, parprocImageResize, u"*.jpg"},
    {u"XMLSORT", nullptr, parprocXMLSort, u"*.xml"},
    {u"CSVSETCOL", nullptr, parprocCSVSetColData, u"*.csv"},
    {u"SETBYTE", nullptr, parprocSetByte, u"*.csv"},
    {u"SETBIT", nullptr, parprocSetBit, u"*.csv"},
    {u"READINI", filReadIni, parNothing, {}},
    {u"WRITEINI", filWriteIni, parNothing, {}},
    {u"GETXMLDATA", filGetXMLData, parNothing, {}},
    {u"TRANSFORM", filTransform, parNothing, {}},
    {u"TRANSFORMXSL", filTransformXSL, parNothing, {}},
    {u"COMPRESS", filCompress, parNothing, {}},
    {u"DECOMPRESS", filDecompress, parNothing, {}},
    {u"XMLMERGE", filXMLMerge, parNothing, {}},
    {u"XMLSUM", filXMLSum, parNothing, {}},
    {u"SETINICONTROLCODE", filSetIniControlCode, parNothing, {}},
    {u"XLS2CSV", filXlsToCsv, parNothing, {}},
    {u"CSV2XLS", filCsvToXls, parNothing, {}},
    {u"SETXMLCRC", nullptr, parprocApplyCRC, u"*.xml"},
    {u"SETXMLINFO", nullptr, parprocApplyInfo, u"*.xml"},
    {u"WRITEFILE", nullptr, parprocWriteFile, u"*.*"},
    {u"RENAME", nullptr, parprocRenameFiles, u"*.*"},
    {u"ENCDECLINES", nullptr, parprocEncDecLines, u"*.*"},
    {u"FINDVERSFILE", filFindVersFile, parNothing, {}},
};

} // namespace

// Runs the first row whose name matches without regard to case. The rows differ in what they can
// report: a handler can set only CmdResult, while ProcessFilesCmd also gets CmdHandled and
// AbortWanted by reference.
void QZCmdFilGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted)
{
    const QString name = QZCommand->CmdPars()->CmdCmd();
    for (const FilCmdEntry &entry : kFilTable) {
        if (name.compare(entry.name, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.run)
            entry.run(QZCommand, CmdResult);
        else
            ProcessFilesCmd(QZCommand, entry.code, CmdResult, false, entry.mask, CmdHandled,
                            AbortWanted);
        // Leaving here keeps a found command from reaching the line that marks the name as
        // unknown.
        return;
    }
    // For a row with a handler CmdHandled keeps the value the caller gave it, as this function
    // itself only clears it. The caller therefore passes it in as true.
    CmdHandled = false;
}

// The lambda fits the group function to the table's signature: the object reference is dropped,
// and the abort flag is passed through because ProcessFilesCmd takes it.
void InstallFilCmdGroup()
{
    SetQZCmdGroupHandler(u"FIL", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &abort) { QZCmdFilGroup(c, res, handled, abort); });
}
