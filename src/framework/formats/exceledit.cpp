/*
 * Converts CSV files to workbooks and back through a helper process, and lets the user edit a CSV
 * file in the spreadsheet or in an external editor. WorkbookRequest gathers the settings into
 * JSON; a conversion gets one answer, while DoEditCSV opens a session and polls its event lines,
 * which HandleEditLine passes on. fXLSChanged, fWriteBack and fBeforeSaveBound decide whether a
 * save writes the CSV file, and fExported records that it did. SetEditStyleParams has to run
 * before an edit, because the style fixes text mode, re-export and connection. TExcelEdit turns to
 * the external editor when ExternalCSVEditor is set.
 */
#include "framework/formats/exceledit.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/base/otherwindows.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/base/shellexec.h"
#include "framework/base/stopsignal.h"
#include "framework/formats/excelobj.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/stringlist.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// The internal re-export of styles 2, 3, 6 and 7.
bool excelEditStyleReexports(int style)
{
    return style == 2 || style == 3 || style == 6 || style == 7;
}

bool excelEditStyleBreaks(int style)
{
    return style == 2 || style == 5 || style == 7 || style == 8;
}

// How many leading columns the open mode keeps as text.
int excelOpenTextColumns(TExcelOpenTextType type, QStringView par)
{
    if (type == eotOpenAsTextRow1AsText)
        return 1;
    if (type != eotOpenAsTextRows0_20AsText)
        return 0;
    // A missing or unreadable count falls back to 20, a negative one to 0: "5" gives 5, "-3" gives
    // 0, "abc" gives 20.
    bool ok = false;
    const int count = par.trimmed().toInt(&ok);
    return ok ? qMax(count, 0) : 20;
}

bool excelMaskIsPlaceholder(QChar c)
{
    return c == u'0' || c == u'#' || c == u'?';
}

} // namespace

// Swaps the roles of comma, dot and space from a mask in Czech notation to the format code: "#
// ##0,00" becomes "#,##0.00". One pass decides on each character from the mask, not from the
// result, so a comma written for a space is not swapped again.
QString ExcelMaskToFormatCode(QStringView Mask)
{
    QString result;
    result.reserve(Mask.size());
    bool quoted = false;
    for (qsizetype i = 0; i < Mask.size(); ++i) {
        const QChar c = Mask[i];
        if (c == u'"')
            quoted = !quoted;
        // Quoted text is copied as it is. The closing quote has already cleared the flag, hence
        // the second test.
        if (quoted || c == u'"') {
            result += c;
        } else if (c == u'\\' && i + 1 < Mask.size()) {
            // A backslash makes the next character literal, so both are copied and the index skips
            // past it; an escaped comma stays a comma.
            result += c;
            result += Mask[++i];
        } else if (c == u',') {
            result += u'.';
        } else if (c == u'.') {
            result += u',';
        } else if ((c == u' ' || c == QChar(0xA0)) && i > 0 && i + 1 < Mask.size() &&
                   excelMaskIsPlaceholder(Mask[i - 1]) && excelMaskIsPlaceholder(Mask[i + 1])) {
            // the Czech thousands separator between digit places
            result += u',';
        } else {
            result += c;
        }
    }
    return result;
}

void OleTextParam(const QString &Text, QVariant &Value)
{
    Value = Text.isEmpty() ? QVariant() : QVariant(Text);
}

// ---- TExcelEditBase

TExcelEditBase::TExcelEditBase(TErr *aErrLink, QObject *AOwner)
    : TComponentQZErrLink(aErrLink, AOwner), fColumnDataFormats(std::make_unique<TStringList>())
{}

TExcelEditBase::~TExcelEditBase()
{
    // The object belongs to the outer parent when there is one; then it is only told to quit, and
    // its parent deletes it.
    if (fExcelObjBase && fExcelObjBase->parent() == this)
        delete fExcelObjBase.data();
    else if (fExcelObjBase)
        fExcelObjBase->Quit();
}

TExcelObjBase *TExcelEditBase::ExcelObj()
{
    // ConnectKind is fixed at creation, so SetEditStyleParams has to run before the first call
    // here; the timeout is renewed on each call.
    if (!fExcelObjBase) {
        fExcelObjBase = new TExcelObjBase(parent() ? parent() : this);
        fExcelObjBase->ConnectKind = ExcelConnectKind;
    }
    fExcelObjBase->HelperTimeoutMs = ExcelHelperTimeout;
    return fExcelObjBase;
}

void TExcelEditBase::AddHelperError(QStringView prefix, const QString &kind, const QString &text)
{
    // A helper that the application's ending broke off is a stop.
    if (ReportTerminateStop(fErrLink))
        return;
    if (fErrLink)
        fErrLink->AddError(this, cErrCodeException,
                           prefix.toString() + u": "_s + kind + u" "_s + text, false, true);
}

QJsonObject TExcelEditBase::WorkbookRequest(const QString &op, const QString &csvFile,
                                            const QString &excelFile,
                                            const QString &sheetName) const
{
    QJsonObject formats;
    for (int i = 0; i < fColumnDataFormats->Count(); ++i)
        formats.insert(fColumnDataFormats->Names(i),
                       ExcelMaskToFormatCode(fColumnDataFormats->ValueFromIndex(i)));
    QJsonObject request{
        {u"op"_s, op},
        {u"csv"_s, csvFile},
        {u"workbook"_s, excelFile},
        {u"sheet"_s, sheetName},
        {u"qualifier"_s, ExcelOpenTextType != eotOpenAsTextNoTextQualifier},
        {u"textColumns"_s, excelOpenTextColumns(ExcelOpenTextType, ExcelOpenTextTypePar)},
        // plain numbers are read with the separator of the program's (Czech) display settings
        {u"decimal"_s, QString(DisplayFormatSettings().DecimalSeparator)},
        {u"bold"_s, !ExcelSaveOptions.testFlag(esoNoHeaderBold)},
        {u"autofit"_s, !ExcelSaveOptions.testFlag(esoNoAutoSizeColumns)},
        {u"numberAll"_s, CompatSwitch(cc_ze)},
        {u"formats"_s, formats},
    };
    // The keys are left out, not sent empty, when no password is set. Both callers register the
    // passwords with AddLogSecret before they come here.
    if (!ExcelSaveOpenPassword.isEmpty())
        request.insert(u"openPassword"_s, ExcelSaveOpenPassword);
    if (!ExcelSaveWritePassword.isEmpty())
        request.insert(u"writePassword"_s, ExcelSaveWritePassword);
    return request;
}

bool TExcelEditBase::ClearWorkbookTarget(const QString &name)
{
    if (!FileOrDirectoryExists(name))
        return true;
    LogP(this, 0, u"ExcelOpen Delete "_s + name);
    if (removeFileName(name))
        return true;
    if (fErrLink)
        fErrLink->AddError(this, cErrCodeFileNotDeleted, ShortenFilePath(name), false, true);
    return false;
}

// The helper writes a new workbook beside the old one and renames it over it, so the old one
// stays until the new one is complete; what could not be deleted is refused beforehand.
bool TExcelEditBase::WorkbookTargetReplaceable(const QString &name)
{
    const QFileInfo target(name);
    // exists() follows links, so a dangling link counts as absent; the second test catches it.
    if (!target.exists() && !target.isSymLink())
        return true;
    LogP(this, 0, u"ExcelOpen Replace "_s + name);
    // A link to a folder can be replaced like a file, a real folder cannot. What counts is write
    // access to the containing folder, because a rename changes its entries and not the old file.
    const bool folder = target.isDir() && !target.isSymLink();
    if (!folder && QFileInfo(target.absolutePath()).isWritable())
        return true;
    if (fErrLink)
        fErrLink->AddError(this, cErrCodeFileNotDeleted, ShortenFilePath(name), false, true);
    return false;
}

bool TExcelEditBase::OpenCSVAsWorkbook(const QString &csvFile, const QString &excelFile,
                                       const QString &sheetName)
{
    fActualCSVFileName.clear();
    fActualExcelFileName.clear();
    if (!FileExistsErr(csvFile, true, fErrLink, false))
        return false;
    const QString name =
        excelFile.isEmpty() ? ApplyFileExtTemplate(csvFile, u"xls", true) : excelFile;
    if (!WorkbookTargetReplaceable(name))
        return false;
    LogP(this, 0, u"ExcelOpen SaveAs"_s + name);
    AddLogSecret(ExcelSaveOpenPassword);
    AddLogSecret(ExcelSaveWritePassword);
    fXLSChanged = false;
    const CalcHelperAnswer answer =
        ExcelObj()->Request(WorkbookRequest(u"csv2wb"_s, csvFile, name, sheetName));
    if (!answer.ok) {
        AddHelperError(answer.kind == u"csv" ? u"OCSV" : u"OCSVWB", answer.kind, answer.error);
        return false;
    }
    fActualCSVFileName = csvFile;
    // An ok answer alone is not enough: fActualExcelFileName is set only when the workbook is
    // found on disk.
    if (!RegularFileExists(name))
        return false;
    fActualExcelFileName = name;
    return true;
}

bool TExcelEditBase::ExcelToCSVFileUni(const QString &aExcelFileName, const QString &aCSVFileName,
                                       const QString &aSheetName, int aSheetNumber,
                                       const QString &aPassword)
{
    fActualCSVFileName.clear();
    fActualExcelFileName.clear();
    if (!FileExistsErr(aExcelFileName, true, fErrLink, false)) {
        QuitExcel();
        return false;
    }
    AddLogSecret(aPassword);
    QJsonObject request{{u"op"_s, u"wb2csv"_s},
                        {u"workbook"_s, aExcelFileName},
                        {u"csv"_s, aCSVFileName},
                        {u"sheet"_s, aSheetName},
                        {u"sheetNumber"_s, aSheetNumber}};
    if (!aPassword.isEmpty())
        request.insert(u"password"_s, aPassword);
    const CalcHelperAnswer answer = ExcelObj()->Request(request);
    // The answer is already held here, so the helper can go on success and failure alike.
    // QuitExcel also clears both actual names, hence the assignment further down comes after it.
    QuitExcel();
    if (!answer.ok) {
        const bool opening = answer.kind == u"open" || answer.kind == u"sheet";
        AddHelperError(opening ? u"OXLS" : u"XLS2CSV", answer.kind, answer.error);
        return false;
    }
    fActualExcelFileName = aExcelFileName;
    return RegularFileExists(aCSVFileName);
}

void TExcelEditBase::QuitExcel()
{
    fActualCSVFileName.clear();
    fActualExcelFileName.clear();
    fWorkbookOpen = false;
    // Goes to the pointer and not through ExcelObj(), which would create an object just to quit
    // it.
    if (fExcelObjBase)
        fExcelObjBase->Quit();
}

// ---- Edit styles

void TExcelEditBase::SetEditStyleParams(QStringView editstyle, QStringView openstyle)
{
    // Unreadable input falls back to style 0 and a new instance. Style 0 is outside the cases
    // below and takes the default there.
    bool ok = false;
    ExcelEditDataStyle = editstyle.trimmed().toInt(&ok);
    if (!ok)
        ExcelEditDataStyle = 0;
    fReexportInt = excelEditStyleReexports(ExcelEditDataStyle);
    const int kind = openstyle.trimmed().toInt(&ok);
    ExcelConnectKind = ok ? IntToExcelConnectKind(kind) : ckNewInstance;
    // Style 6, for instance, keeps one leading column as text, re-exports through ReexportCells,
    // converts no line breaks and edits a txt file. Other methods test the same numbers, so a new
    // style has to be entered there too.
    switch (ExcelEditDataStyle) {
    case 1:
    case 3:
    case 5:
    case 7:
        ExcelOpenTextType = eotOpenAsText;
        break;
    case 2:
    case 6:
        ExcelOpenTextType = eotOpenAsTextRow1AsText;
        break;
    case 4:
    case 8:
        ExcelOpenTextType = eotOpenAsTextNoTextQualifier;
        break;
    default:
        ExcelOpenTextType = eotOpenCsvDirect;
    }
}

TCSVFieldStyles TExcelEditBase::StyleHeadCSVFormat() const
{
    if (ExcelEditDataStyle == 2 || ExcelEditDataStyle == 6)
        return {};
    return cfsTxtQualAlways;
}

void TExcelEditBase::ExcelEditGetCSVFormat(TCSVFieldStyles &lineformatImport,
                                           TCSVFieldStyles &LineFormatExport,
                                           TCSVFieldStyles &HeadFormatExport)
{
    // Import and export convert in opposite directions and hang on the same flag; changing one
    // alone would alter the line breaks on a round trip.
    const bool breaks = excelEditStyleBreaks(ExcelEditDataStyle);
    lineformatImport = breaks ? TCSVFieldStyles(cfsCRtoCRLF) : TCSVFieldStyles();
    LineFormatExport = breaks ? TCSVFieldStyles(cfsCRLFtoCR) : TCSVFieldStyles();
    if (ExcelEditDataStyle == 4 || ExcelEditDataStyle == 8)
        LineFormatExport |= cfsTxtQualAlways;
    HeadFormatExport = ExcelEditGetHeadCSVFormat();
}

void TExcelEditBase::ExcelEditGetEditFileExt(QString &Result)
{
    Result = ExcelEditDataStyle == 2 || ExcelEditDataStyle == 6 ? u"txt"_s : u"csv"_s;
}

void TExcelEditBase::ExcelEditGetEditFileName(QString &Result)
{
    // The name depends on nothing but the folder and the extension, so a second edit takes the
    // same file. The folder has to end with a separator, as the name is appended straight.
    QString dir;
    GetUsrDatDir(dir);
    QString ext;
    ExcelEditGetEditFileExt(ext);
    Result = dir + u"dataedit."_s + ext;
}

// ---- Editing in the spreadsheet

bool TExcelEditBase::EditCSV(const QString &aFileName, bool &WasChanged, bool aWriteBack)
{
    const bool result = DoEditCSV(aFileName, aWriteBack, false);
    // fExported, not fXLSChanged: true when a save wrote the CSV file and no cell has changed
    // since.
    WasChanged = fExported;
    return result;
}

bool TExcelEditBase::OpenCSV(const QString &aFileName)
{
    return DoEditCSV(aFileName, false, true);
}

bool TExcelEditBase::WaitForEditLine(int timeoutMs, QJsonObject &line)
{
    // False covers a missing helper and a wait without a line alike, and line stays as it was; the
    // polling loops ask isRunning() to tell an end from a mere pause.
    CalcHelperProcess *helper = ExcelObj()->Application();
    if (!helper)
        return false;
    std::optional<QJsonObject> next = helper->nextLine(timeoutMs);
    if (!next)
        return false;
    line = *next;
    return true;
}

bool TExcelEditBase::DoEditCSV(const QString &fileName, bool writeBack, bool openOnly)
{
    fActualCSVFileName.clear();
    fActualExcelFileName.clear();
    if (!FileExistsErr(fileName, true, fErrLink, false))
        return false;
    qzPBText(u"Probíhá editace v MS Excel"_s);
    // From here on there is no early return: each path has to reach UnlockTaskWindows at the end.
    LockTaskWindows();
    fMyResult = 0;
    fExported = false;
    fWriteBack = writeBack;
    fBeforeSaveBound = true;

    const QString workbook = ApplyFileExtTemplate(fileName, u"xls", true);
    bool opened = ClearWorkbookTarget(workbook);
    if (opened) {
        AddLogSecret(ExcelSaveOpenPassword);
        AddLogSecret(ExcelSaveWritePassword);
        QJsonObject request = WorkbookRequest(u"edit"_s, fileName, workbook, {});
        request.insert(u"visible"_s, true);
        request.insert(u"keepOpen"_s, openOnly);
        QString error;
        QJsonObject line;
        // Starting the session is not enough: it counts as open only once the helper's first line
        // says "opened". After a timeout the line is still empty when it is turned into an answer.
        opened = ExcelObj()->StartSession(request, error);
        if (!opened)
            AddHelperError(u"OCSVWB", u"start"_s, error);
        else if (!WaitForEditLine(ExcelHelperTimeout, line) ||
                 line.value(u"event"_s).toString() != u"opened") {
            const CalcHelperAnswer answer = calcHelperAnswer(line);
            AddHelperError(answer.kind == u"csv" ? u"OCSV" : u"OCSVWB", answer.kind, answer.error);
            opened = false;
        }
    }
    if (opened) {
        fActualCSVFileName = fileName;
        fActualExcelFileName = workbook;
        ExcelObj()->fWorkbook = workbook;
        fWorkbookOpen = true;
    }
    fExported = false;
    fXLSChanged = false;
    if (!opened) {
        QuitExcel();
    } else if (openOnly) {
        // the helper leaves the workbook open in the office and ends
        if (CalcHelperProcess *helper = ExcelObj()->Application())
            helper->finish(ExcelHelperTimeout);
    } else {
        QJsonObject line;
        StopSignal stop;
        // Ends when the workbook is deactivated or closed, the helper is gone or a stop comes.
        // Waiting 100 ms at a time lets AppProcessMessages run about ten times a second while no
        // lines arrive.
        while (fMyResult == 0 && fWorkbookOpen) {
            if (stop.stopRequested()) {
                // The user's stop drops the edits; an ending application keeps them.
                if (stop.cause() == StopCause::User) {
                    // With both flags down MyWBOnBeforeSave answers "none", so a save during
                    // closing no longer reaches the CSV file.
                    fXLSChanged = false;
                    fWriteBack = false;
                }
                break;
            }
            if (WaitForEditLine(100, line))
                HandleEditLine(line);
            else if (!ExcelObj()->Application() || !ExcelObj()->Application()->isRunning())
                fWorkbookOpen = false;
            AppProcessMessages();
        }
        qzPBText(u"Ukončuji propojení na MS Excel"_s);
        // Deactivation ends the first loop while the workbook may still be open. The helper waits
        // for an answer to each save, so its lines are served until the workbook is closed; a
        // pending stop skips this.
        while (fWorkbookOpen && currentStopCause() == StopCause::None) {
            if (WaitForEditLine(100, line))
                HandleEditLine(line);
            else if (!ExcelObj()->Application()->isRunning())
                fWorkbookOpen = false;
            AppProcessMessages();
        }
        // Only now, because QuitExcel clears fActualCSVFileName, which a save in the loops above
        // still writes to.
        QuitExcel();
    }
    UnlockTaskWindows();
    return !fErrLink || fErrLink->NoError();
}

void TExcelEditBase::HandleEditLine(const QJsonObject &line)
{
    // A line without "event" gives an empty string and reaches the last test, where an "ok" key
    // ends the session just like "closed". Unknown events are ignored.
    const QString event = line.value(u"event"_s).toString();
    if (event == u"MyWBOnDeact") {
        MyWBOnDeact();
    } else if (event == u"MyWBOnBeforeSave") {
        MyWBOnBeforeSave();
    } else if (event == u"MyWBOnBeforeClose") {
        MyWBOnBeforeClose();
    } else if (event == u"MyWBOnSheetChange") {
        MyWBOnSheetChange();
    } else if (event == u"closed" || line.contains(u"ok"_s)) {
        // a closed workbook has been deactivated as well
        fMyResult = 1;
        fWorkbookOpen = false;
    }
}

void TExcelEditBase::MyWBOnDeact()
{
    LogP(this, 0, u"MyWBOnDeact");
    fMyResult = 1;
}

void TExcelEditBase::MyWBOnBeforeClose()
{
    // Only logged: the user can still cancel the closing, so the session ends on the "closed"
    // event.
    LogP(this, 0, u"MyWBOnBeforeClose");
}

void TExcelEditBase::MyWBOnSheetChange()
{
    LogP(this, 0, u"MyWBOnSheetChange");
    fXLSChanged = true;
    // The CSV file is behind the workbook again until the next save.
    fExported = false;
}

void TExcelEditBase::MyWBOnBeforeSave()
{
    LogP(this, 0, u"MyWBOnBeforeSave");
    CalcHelperProcess *helper = ExcelObj()->Application();
    if (!helper)
        return;
    // the helper waits for the answer; a save during the write-back is not handled again
    if (!fBeforeSaveBound || !fXLSChanged || !fWriteBack) {
        helper->send({{u"action"_s, u"none"_s}});
        return;
    }
    // Blocks a second write-back until the flag is raised again at the end, so nothing in between
    // may return early.
    fBeforeSaveBound = false;
    // Without re-export the helper writes the CSV file itself and reports "saved"; otherwise it
    // hands over the cells and ReexportCells writes the file. A wait that times out leaves
    // fExported as it was.
    if (!fReexportInt) {
        helper->send({{u"action"_s, u"savecsv"_s}, {u"csv"_s, fActualCSVFileName}});
        QJsonObject line;
        if (WaitForEditLine(ExcelHelperTimeout, line) && line.value(u"saved"_s).toBool())
            fExported = true;
    } else {
        helper->send({{u"action"_s, u"cells"_s}});
        QJsonObject line;
        if (WaitForEditLine(ExcelHelperTimeout, line))
            ReexportCells(line.value(u"cells"_s).toArray());
    }
    fBeforeSaveBound = true;
}

void TExcelEditBase::ReexportCells(const QJsonArray &rows)
{
    qzPBText(u"Re-Export do CSV"_s);
    const TCSVFieldStyles head = ExcelEditGetHeadCSVFormat();
    QString text;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonArray cells = rows[r].toArray();
        QStringList line;
        line.reserve(cells.size());
        for (const QJsonValue &cell : cells) {
            const QString value = VarValueToDataText(cell.toVariant());
            // Only the first row is taken as headings and follows the head style; later cells are
            // quoted when they need it.
            line << (r == 0 ? CSVCellText(value, head, u';', u'"') : CSVQuoteIfNeeded(value));
        }
        text += line.join(u';') + u"\r\n"_s;
        // A stop leaves before anything is written, so the CSV file and fExported stay as they
        // were.
        if (!qzShowPB(int(r + 1), int(rows.size()), u"Re-Export do CSV"_s, paNoChange))
            return;
    }
    qzPBText(u"Ukládání"_s);
    bool owned = false;
    // A named encoding is used without a check. Otherwise ANSI is kept only if the text survives
    // encoding and decoding; a character outside the code page comes back changed and moves the
    // file to UTF-8.
    const TEncoding *encoding = TEncoding::ANSI();
    if (!ExcelReexportEncoding.isEmpty())
        encoding = EncodingByName(ExcelReexportEncoding, owned, TEncoding::ANSI());
    else if (encoding->GetString(encoding->GetBytes(text)) != text)
        encoding = TEncoding::UTF8();
    // Both calls come before the delete, which applies only when EncodingByName has set owned; the
    // shared encodings must stay.
    const QByteArray bytes = encoding->GetPreamble() + encoding->GetBytes(text);
    if (owned)
        delete encoding;
    fExported = SaveAnsiToFileErr(fErrLink, bytes, fActualCSVFileName, false);
}

// ---- TExcelEdit

TExcelEdit::TExcelEdit(TErr *aErrLink, QObject *AOwner) : TExcelEditBase(aErrLink, AOwner)
{}

TCSVFieldStyles TExcelEdit::ExcelEditGetHeadCSVFormat()
{
    if (!ExternalCSVEditor.isEmpty())
        return {};
    return StyleHeadCSVFormat();
}

bool TExcelEdit::CSVToExcelFile(const QString &CSVFileName, const QString &aOverrideExcelFileName,
                                const QString &aRenameSheet)
{
    const QString name = aOverrideExcelFileName.isEmpty()
                             ? ApplyFileExtTemplate(CSVFileName, u"xls", true)
                             : aOverrideExcelFileName;
    // An old workbook stays when the conversion fails, so its being there says nothing.
    const bool made = OpenCSVAsWorkbook(CSVFileName, name, aRenameSheet);
    // Comes after the result is taken, and clears the actual names, so callers go on with the name
    // they passed.
    QuitExcel();
    return made;
}

bool TExcelEdit::ExcelEditCSVFile(const QString &CSVFileName, bool &WasChanged, bool aReExport)
{
    if (ExternalCSVEditor.isEmpty())
        return EditCSV(CSVFileName, WasChanged, aReExport);
    // aReExport has no part here: the external editor writes the CSV file itself.
    return EditExternal(CSVFileName, WasChanged);
}

bool TExcelEdit::ExcelOpenCSVFile(const QString &CSVFileName)
{
    if (!ExternalCSVEditor.isEmpty()) {
        QString params = ExternalCSVEditorCmd;
        params = params.isEmpty()
                     ? CSVFileName
                     : params.replace(u"%CSVFILENAME%"_s, CSVFileName, Qt::CaseInsensitive);
        return QProcess::startDetached(ExternalCSVEditor, splitWindowsCommandLine(params));
    }
    const QString workbook = ApplyFileExtTemplate(CSVFileName, u"xls", true);
    if (!CheckFileWritable(workbook, fErrLink, false))
        return false;
    CSVToExcelFile(CSVFileName, workbook, {});
    return ShellOpenFile(0, workbook, u"open");
}

bool TExcelEdit::EditExternal(const QString &CSVFileName, bool &WasChanged)
{
    WasChanged = false;
    if (!FileExistsErr(CSVFileName, true, fErrLink, false))
        return false;
    // The contents are compared, not the file time, so saving without a change leaves WasChanged
    // false.
    QByteArray before;
    if (LoadFileToAnsiString(CSVFileName, before) != 0)
        return false;
    QString params = ExternalCSVEditorCmd;
    params = params.isEmpty()
                 ? CSVFileName
                 : params.replace(u"%CSVFILENAME%"_s, CSVFileName, Qt::CaseInsensitive);
    qint64 pid = 0;
    if (!QProcess::startDetached(ExternalCSVEditor, splitWindowsCommandLine(params), {}, &pid)) {
        if (fErrLink)
            fErrLink->AddError(this, cErrCodeFileNotFound, ShortenFilePath(ExternalCSVEditor),
                               false, true);
        return false;
    }
    bool result = true;
    if (ExternalCSVEditorWait == 1 || ExternalCSVEditorWait == 2) {
        // Without exclusive opening both modes follow the editor's process.
        qzPBText(ExternalCSVEditorWait == 1 ? u"Čekáme na otevření souboru v editoru"_s
                                            : u"Čekáme na spuštění editoru"_s);
        // Gives the process up to 10 seconds to appear, looking about every 200 ms, which is some
        // 50 looks.
        const int64_t startTick = TickCount();
        while (!ProcessExists(pid) && TickCount() - startTick < 10000 && !qzPBStopped())
            DelayWithMessages(200);
        qzPBText(u"Probíhá editace v externím programu"_s);
        // Waits at least 3 seconds even if the process is not there, then for as long as it runs.
        // A stop makes the result false, yet the comparison below is still made.
        const int64_t editTick = TickCount();
        while (TickCount() - editTick < 3000 || ProcessExists(pid)) {
            if (qzPBStopped()) {
                result = false;
                break;
            }
            DelayWithMessages(200);
        }
    } else {
        // With any other wait setting the process is not followed; the user confirms the end of
        // editing.
        qzMsgInfo(u"Po dokončení editace stiskněte OK"_s, u"Editace dat"_s);
    }
    QByteArray after;
    // A file that can no longer be read counts as empty, hence as changed unless it was empty
    // before.
    if (LoadFileToAnsiString(CSVFileName, after) != 0)
        after.clear();
    WasChanged = after != before;
    qzPBReset();
    return result;
}
