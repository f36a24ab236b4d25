/*
 * Passes single requests straight to the helper and holds at most one editing session, which ends
 * before another starts and when the object is destroyed.
 */
#include "framework/formats/excelobj.h"

using namespace Qt::StringLiterals;

TExcelObjBase::TExcelObjBase(QObject *AOwner) : TComponentQZ(AOwner)
{}

TExcelObjBase::~TExcelObjBase()
{
    Quit();
}

CalcHelperAnswer TExcelObjBase::Request(const QJsonObject &request)
{
    return runCalcHelper(request, HelperTimeoutMs);
}

bool TExcelObjBase::StartSession(const QJsonObject &request, QString &error)
{
    Quit();
    fExcelApplication = std::make_unique<CalcHelperProcess>();
    if (fExcelApplication->start(request, error))
        return true;
    fExcelApplication.reset();
    return false;
}

void TExcelObjBase::Quit()
{
    if (fExcelApplication) {
        // The helper is asked to quit first, then finish waits with HelperTimeoutMs as its limit.
        fExcelApplication->send({{u"action"_s, u"quit"_s}});
        fExcelApplication->finish(HelperTimeoutMs);
        fExcelApplication.reset();
    }
    fWorkbook.clear();
    fWorkSheet.clear();
}
