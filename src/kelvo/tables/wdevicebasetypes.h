// The base type of a POS device, from its device type code.
#pragma once

#include <QStringView>

#include <bitset>

enum TDeviceBaseType {
    dbtNone,
    dbtPrinter,
    dbtPrinterJou,
    dbtPrinterEJ,
    dbtPrinterPna,
    dbtPrinterWin,
    dbtPrinterKit,
    dbtPrinterKitPna,
    dbtDisplay,
    dbtDallas,
    dbtScannerEmul,
    dbtScanner,
    dbtCardReader,
    dbtCardReaderUniMSR,
    dbtScale,
    dbtCashDrawer,
    dbtSetting,
    dbtPayTerminal,
    dbtID2Reader,
    dbtDataDevice,
    dbtPriceChecker,
};
// A set of base types, indexed by the value.
using TDeviceBaseTypes = std::bitset<dbtPriceChecker + 1>;

// The trimmed code compared without regard to case; dbtNone for an unknown or empty one.
TDeviceBaseType DeviceBaseTypeFromCode(QStringView Code);
