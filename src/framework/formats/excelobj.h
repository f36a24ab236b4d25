// The spreadsheet application. Here it is LibreOffice Calc driven by our helper process: a
// conversion is one request to the helper, an editing session keeps one helper running.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/exceloptions.h"
#include "platform/calchelper.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class TExcelObjBase : public TComponentQZ
{
public:
    explicit TExcelObjBase(QObject *AOwner);
    ~TExcelObjBase() override;

    TExcelConnectKind ConnectKind = ckNewInstance;
    // How long one helper request may take before the helper and its office are ended.
    int HelperTimeoutMs = 120000;
    // The current workbook file and sheet name, empty at first.
    QString fWorkbook;
    QString fWorkSheet;

    // One request to its answer.
    CalcHelperAnswer Request(const QJsonObject &request);
    // Starts an editing session; its lines are read through Application().
    bool StartSession(const QJsonObject &request, QString &error);
    CalcHelperProcess *Application() const { return fExcelApplication.get(); }
    // Ends a running session (the helper closes its workbook) and forgets the workbook.
    void Quit();

private:
    std::unique_ptr<CalcHelperProcess> fExcelApplication;
};
