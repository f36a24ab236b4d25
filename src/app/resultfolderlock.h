// Tells a run that another run of the same user uses its result folder, where both would write
// one Tessmar.end and one Commands.log. Each run holds a shared lock named after the folder (its
// real path) in the user's lock folder while it uses the folder; the kernel drops it when the
// process ends.
#pragma once

#include "platform/instancelock.h"

#include <QString>
#include <QStringView>

class ResultFolderLock
{
public:
    // Holds the lock of Folder in place of the one held before. True when another run of the
    // user held it already; False also when there is no lock folder or no time to tell.
    bool use(QStringView Folder);
    void release();

private:
    InstanceLock m_lock;
    QString m_lockFile;
};

// The line on standard error for a result folder that another run uses.
void ReportSharedResultFolder(QStringView Folder);
