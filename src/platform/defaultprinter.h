// The user's default print queue as the print system names it.
#pragma once

#include <QString>

// The first that names one: $PRINTER, $LPDEST, "Default" of ~/.cups/lpoptions, "Default" of
// /etc/cups/lpoptions, the print server's default ("lpstat -d"); empty when none does.
QString systemDefaultPrinterName();
