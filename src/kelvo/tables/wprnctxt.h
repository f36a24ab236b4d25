// The printing code's context texts (separator lines, barcode templates) come from the
// process-wide context values.
#pragma once

void InstallPrnCtxtLookup();
