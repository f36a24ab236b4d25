// Converting between semicolon CSV files and workbooks, and editing a CSV file in the
// spreadsheet or in an external editor.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/exceloptions.h"
#include "framework/text/csvprocessor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>

class TErr;
class TExcelObjBase;
class TStringList;

// A number mask written the Czech way ("# ##0,00") as an en-US format code ("#,##0.00").
QString ExcelMaskToFormatCode(QStringView Mask);
// An empty text gives the invalid variant that marks an omitted parameter.
void OleTextParam(const QString &Text, QVariant &Value);

class TExcelEditBase : public TComponentQZErrLink, public ExcelWorkbookSettings
{
public:
    TExcelEditBase(TErr *aErrLink, QObject *AOwner);
    ~TExcelEditBase() override;

    int fMyResult = 0;
    QString fActualCSVFileName;
    QString fActualExcelFileName;
    bool fExported = false;
    bool fXLSChanged = false;
    bool fReexportInt = false;
    bool fWriteBack = false;
    TExcelConnectKind ExcelConnectKind = ckNewInstance;
    int ExcelEditDataStyle = 0;
    // How long one helper request may take (ms) before the helper is ended.
    int ExcelHelperTimeout = 120000;
    // Encoding of the internal re-export (EncodingByName); empty: ANSI when every character
    // has an ANSI byte, else UTF-8 with a byte order mark.
    QString ExcelReexportEncoding;

    // Header text = number mask, applied per column before a workbook is saved.
    TStringList &ColumnDataFormats() { return *fColumnDataFormats; }

    virtual TCSVFieldStyles ExcelEditGetHeadCSVFormat() = 0;

    bool ExcelToCSVFileUni(const QString &aExcelFileName, const QString &aCSVFileName,
                           const QString &aSheetName, int aSheetNumber, const QString &aPassword);
    bool OpenCSVAsWorkbook(const QString &csvFile, const QString &excelFile,
                           const QString &sheetName);
    void QuitExcel();

    bool EditCSV(const QString &aFileName, bool &WasChanged, bool aWriteBack);
    bool OpenCSV(const QString &aFileName);

    void SetEditStyleParams(QStringView editstyle, QStringView openstyle);
    void ExcelEditGetCSVFormat(TCSVFieldStyles &lineformatImport, TCSVFieldStyles &LineFormatExport,
                               TCSVFieldStyles &HeadFormatExport);
    void ExcelEditGetEditFileName(QString &Result);
    void ExcelEditGetEditFileExt(QString &Result);

    // The spreadsheet's events during editing.
    void MyWBOnDeact();
    void MyWBOnBeforeSave();
    void MyWBOnBeforeClose();
    void MyWBOnSheetChange();

protected:
    // Created on first use, owned by this object's owner (by this object without one).
    TExcelObjBase *ExcelObj();
    // The header styles of the edit style table, without regard to an external editor.
    TCSVFieldStyles StyleHeadCSVFormat() const;

private:
    QJsonObject WorkbookRequest(const QString &op, const QString &csvFile, const QString &excelFile,
                                const QString &sheetName) const;
    bool ClearWorkbookTarget(const QString &name);
    bool WorkbookTargetReplaceable(const QString &name);
    bool DoEditCSV(const QString &fileName, bool writeBack, bool openOnly);
    bool WaitForEditLine(int timeoutMs, QJsonObject &line);
    void HandleEditLine(const QJsonObject &line);
    void ReexportCells(const QJsonArray &rows);
    void AddHelperError(QStringView prefix, const QString &kind, const QString &text);

    std::unique_ptr<TStringList> fColumnDataFormats;
    QPointer<TExcelObjBase> fExcelObjBase;
    bool fWorkbookOpen = false;
    bool fBeforeSaveBound = true;
};

class TExcelEdit : public TExcelEditBase
{
public:
    TExcelEdit(TErr *aErrLink, QObject *AOwner);

    // Program file; empty: edit in the spreadsheet.
    QString ExternalCSVEditor;
    // Parameters: "%CSVFILENAME%" stands for the file; empty: the file name alone.
    QString ExternalCSVEditorCmd;
    // 0 ask the user, 1 the editor holds the file, 2 the editor process runs.
    int ExternalCSVEditorWait = 0;

    TCSVFieldStyles ExcelEditGetHeadCSVFormat() override;
    bool CSVToExcelFile(const QString &CSVFileName, const QString &aOverrideExcelFileName,
                        const QString &aRenameSheet);
    bool ExcelEditCSVFile(const QString &CSVFileName, bool &WasChanged, bool aReExport);
    bool ExcelOpenCSVFile(const QString &CSVFileName);

private:
    bool EditExternal(const QString &CSVFileName, bool &WasChanged);
};
