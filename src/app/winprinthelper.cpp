/*
 * Lets the program serve as its own print helper: one function registers the running executable
 * with a switch, and a process started with that switch recognises it and answers a job over
 * standard input and output.
 */
#include "app/winprinthelper.h"

#include "framework/devices/wintiskhelper.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char kWinPrintHelperSwitch[] = "--win-print-helper";

} // namespace

bool IsWinPrintHelperCall(int argc, char *argv[])
{
    // argc counts the program name too, so any further argument makes this an ordinary start.
    return argc == 2 && std::strcmp(argv[1], kWinPrintHelperSwitch) == 0;
}

int WinPrintHelperMain(int argc, char *argv[])
{
    // The answer gets standard output to itself: a stray line of a library goes to stderr.
    const int answerFd = dup(STDOUT_FILENO);
    if (answerFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    // Must come before the application object, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in;
    QFile out;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly) ||
        !out.open(answerFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return 2;
    return WinTiskServeHelperJob(in, out);
}

void UseWinPrintHelper()
{
    SetWinTiskPrintHelper(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(kWinPrintHelperSwitch)});
}
