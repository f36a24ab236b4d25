// Copying a file so that an existing destination stays whole until the copy is complete.
#pragma once

#include <QString>
#include <QStringView>

// Copies Source to the file Dest through a temporary file beside Dest that then takes Dest's
// place in one step.
// aFailIfExists refuses an existing Dest; aForceDir creates Dest's folder. Copying a file onto
// itself succeeds without touching it. Refused, when given, gets the name of another user's
// entry in a sticky folder (at Dest or on the way) that the copy refused, when that was why.
bool CopyFileReplacing(QStringView Source, QStringView Dest, bool aFailIfExists = false,
                       bool aForceDir = false, QString *Refused = nullptr);
// Dest completed for a copy or move: a Dest ending in a separator, or an existing folder,
// takes Source's file name; so does, for a file, the name of the folder that a write makes
// (makeFolderMadeOnUse, platform/fileops.h), made then where it is missing.
QString CopyDestFileName(QStringView Source, QStringView Dest);
