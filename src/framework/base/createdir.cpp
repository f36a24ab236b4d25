/*
 * Creates a folder path and turns a failure, whether a false result or an exception, into a log
 * line or into silence.
 */
#include "createdir.h"

#include "framework/base/appfolders.h"
#include "framework/base/log.h"

#include <exception>

using namespace Qt::StringLiterals;

void CreateDirIfNotExists(const QString &Dir, int Flags)
{
    const bool logFailure = Flags & 1;
    try {
        // With bit 0 clear a false result ends here unlogged, just as the handlers below then drop
        // the exception.
        if (ForceDirPath(Dir, Flags & 2) || !logFailure)
            return;
        Log(0, u"CreateDirIfNotExists: Direcory: \""_s + Dir + u"\" cannot create!"_s);
    } catch (const std::exception &e) {
        if (logFailure)
            Log(0, u"CreateDirIfNotExists: Directory: \""_s + Dir + u"\" E:"_s +
                       QString::fromLocal8Bit(e.what()) + u'!');
    } catch (...) {
        if (logFailure)
            Log(0, u"CreateDirIfNotExists: Directory: \""_s + Dir + u"\" E:!"_s);
    }
}
