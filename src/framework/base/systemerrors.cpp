/*
 * Reads the thread's last system error and turns error codes into one-line texts.
 */
#include "framework/base/systemerrors.h"

#include "framework/text/textlines.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <cerrno>

using namespace Qt::StringLiterals;

int GetLastErrorIgnoring(int Code)
{
    const int error = lastSystemError();
    if (error == Code) {
        setLastSystemError(0);
        return 0;
    }
    return error;
}

void ClearLastErrorAlreadyExists()
{
    GetLastErrorIgnoring(EEXIST);
}

void SysErrorText(int Code, QString &Text)
{
    // The text is built before it is assigned, so an exception leaves Text as it was, and the
    // overload returning a QString then answers an empty one.
    try {
        QString message = ReplaceLineBreaks(systemErrorMessage(Code), u" ");
        if (Trim(message).isEmpty())
            message = u"Error"_s;
        Text = message + u" ["_s + QString::number(Code) + u']';
    } catch (...) {
    }
}

QString SysErrorText(int Code)
{
    QString text;
    SysErrorText(Code, text);
    return text;
}
