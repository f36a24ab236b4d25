#include "framework/formats/transformsheets_p.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"

using namespace Qt::StringLiterals;

namespace {

bool sheetsNotAvailable(TErr *errLink)
{
    if (TErr *err = errLink ? errLink : GlobalErr())
        err->AddError(cErrCodeNotSupported, u"xls"_s, false, true);
    return false;
}

} // namespace

bool TransformSheetToCSV(TErr *errLink, const QString &, const QString &, const QString &, int,
                         const QString &)
{
    return sheetsNotAvailable(errLink);
}

bool TransformCSVToSheet(TErr *errLink, const QString &, const QString &, const QString &,
                         const QString &, const QString &, const QString &)
{
    return sheetsNotAvailable(errLink);
}
