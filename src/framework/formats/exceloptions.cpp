/*
 * Maps integers and option lists to the enums of the workbook conversion, with a default for
 * integers out of range.
 */
#include "framework/formats/exceloptions.h"

#include "framework/text/seplists.h"

TExcelOpenTextType IntToExcelOpenTextType(int Value)
{
    // The check relies on the modes being numbered without gaps from 0 to 5, so 6 or -1 falls
    // back.
    if (Value < eotOpenCsvDirect || Value > eotOpenAsTextRows0_20AsText)
        return eotOpenCsvDirect;
    return static_cast<TExcelOpenTextType>(Value);
}

TExcelSaveOptions ExcelOptionsFromList(QStringView List)
{
    TExcelSaveOptions result;
    if (ItemInSepList(u"noautosize", List))
        result |= esoNoAutoSizeColumns;
    if (ItemInSepList(u"noheadbold", List))
        result |= esoNoHeaderBold;
    return result;
}

TExcelConnectKind IntToExcelConnectKind(int Value)
{
    switch (Value) {
    case ckRunningOrNew:
    case ckRunningInstance:
    case ckRemote:
    case ckAttachToInterface:
        return static_cast<TExcelConnectKind>(Value);
    default:
        return ckNewInstance;
    }
}
