// Copying a file so that an existing destination stays whole until the copy is complete.
#pragma once

#include <QStringView>

// Copies Source to the file Dest through a temporary file beside Dest that then takes Dest's
// place in one step.
// aFailIfExists refuses an existing Dest; aForceDir creates Dest's folder. Copying a file onto
// itself succeeds without touching it.
bool CopyFileReplacing(QStringView Source, QStringView Dest, bool aFailIfExists = false,
                       bool aForceDir = false);
// Dest completed for a copy or move: a Dest ending in a separator, or an existing folder,
// takes Source's file name.
QString CopyDestFileName(QStringView Source, QStringView Dest);
