/*
 * Ends the process on a fatal error: both exits set the run state, write and flush the log, then
 * call std::exit, even when one of those steps threw.
 */
#include "framework/base/fatalexit.h"

#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Each step swallows its own failure, so the others still run.
template <typename F> void step(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

bool displayAvailable()
{
    // False without a QApplication, so a console run or a very early failure opens no box; on the
    // offscreen platform nobody could close one.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() != u"offscreen"_s;
}

} // namespace

void FatalAppExitQZ(int, QStringView Text, int StateIndex)
{
    step([&] {
        SetAppState(StateIndex, Text, true);
        Log(nullptr, 0,
            u"FatalAppExitQZ "_s + AppStateDefaultText(StateIndex) + u' ' + Text.toString());
        LogFlush();
    });
    step([&] {
        // Standard error comes first, since the box blocks until it is closed.
        std::fprintf(stderr, "%s\n", Text.toString().toLocal8Bit().constData());
        if (displayAvailable())
            QMessageBox::critical(nullptr, DefaultMsgTitle(), Text.toString());
    });
    std::exit(3);
}

void FatalExitWithLog(int ExitCode, QStringView Text, int StateIndex)
{
    step([&] {
        SetAppState(StateIndex, Text, true);
        Log(nullptr, ExitCode, AppStateDefaultText(StateIndex) + u' ' + Text.toString());
        LogFlush();
    });
    std::exit(ExitCode);
}
