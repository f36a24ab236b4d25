#include "platform/savefile.h"

#include <QSaveFile>

bool commitSaveFile(QSaveFile &File)
{
    if (!File.isOpen())
        return false;
    if (!File.flush()) {
        // Cancelled, commit() discards the new file at once instead of renaming it.
        File.cancelWriting();
        (void)File.commit();
        return false;
    }
    return File.commit();
}
