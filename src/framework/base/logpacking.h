// Packing the log folder into a 7-zip archive (the "savelog" start switch).
#pragma once

#include "platform/datetime.h"

#include <QString>

// Packs the files of the log folder (and its sub-folders) named *.log, *.err or *.sql that
// changed at or after SinceDate into ArcName: 1 packed, 0 no such file, -1 failed.
[[nodiscard]] int PackLogFolder(const QString &ArcName, TDateTime SinceDate);
