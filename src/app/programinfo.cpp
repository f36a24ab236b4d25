/*
 * Answers help and version requests from the bare command line and reports switches the program
 * does not know. AnswerProgramInfo turns argv into strings, lets programInfoRequest find the first
 * request, and writes the matching text to standard output; its answer tells main whether to end
 * there. It needs no application object, so main can call it before any start-up.
 * WarnUnknownSwitches is a separate step that writes to standard error and leaves the run going.
 */
#include "app/programinfo.h"

#include "framework/base/cmdtokens.h"
#include "framework/base/commandline.h"
#include "framework/base/logsecrets.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// "--help" and "--version", and the switches users bring from habit: -h, -help, -? and
// -version (any case, "/" as well).
ProgramInfoRequest requestOf(const QString &Arg)
{
    // The two long forms are compared exactly, with case, before the general switch test sees the
    // argument.
    if (Arg == u"--help"_s)
        return ProgramInfoRequest::Help;
    if (Arg == u"--version"_s)
        return ProgramInfoRequest::Version;
    // An argument that is no switch, such as a command file's name, asks for nothing, and the
    // caller goes on to the next one.
    if (!IsCmdSwitchText(Arg))
        return ProgramInfoRequest::None;
    const QStringView name = CmdSwitchName(Arg);
    // The whole name has to match, in any case: "H" asks for help, "helpme" does not.
    for (QStringView help : {u"h", u"help", u"?"}) {
        if (name.compare(help, Qt::CaseInsensitive) == 0)
            return ProgramInfoRequest::Help;
    }
    if (name.compare(u"version", Qt::CaseInsensitive) == 0)
        return ProgramInfoRequest::Version;
    return ProgramInfoRequest::None;
}

} // namespace

// The first request in the order of the arguments wins: "-version -h" answers with the version.
// Other switches and file names before it do not hide it, so "job.tsc --help" still shows the help
// and the command file is not run.
ProgramInfoRequest programInfoRequest(const QStringList &Args)
{
    // Starts at 1, as the first argument is the program's own name; a list with no more than that
    // answers None.
    for (qsizetype i = 1; i < Args.size(); ++i) {
        const QString &arg = Args[i];
        if (IsCmdSwitchesEnd(arg))
            break;
        if (const ProgramInfoRequest request = requestOf(arg); request != ProgramInfoRequest::None)
            return request;
    }
    return ProgramInfoRequest::None;
}

// One line with its line end, such as the program name, a space and the version. The name comes
// from the caller, so that each executable answers with its own.
QString programVersionText(QStringView Program)
{
    // TESSMAR_VERSION has to be a string literal, as QStringLiteral takes nothing else.
    return Program.toString() + u' ' + QStringLiteral(TESSMAR_VERSION) + u'\n';
}

// Only the two usage lines carry Program; the long text below them is the same for each caller and
// names the programs itself, so a change there shows in both executables.
QString programHelpText(QStringView Program)
{
    const QString p = Program.toString();
    // The seven spaces set the second usage line under the first, past "Usage: ". The raw literal
    // opens with a line break, which leaves an empty line after the usage, and it ends at the
    // first closing parenthesis followed directly by a double quote, so the help text must not
    // hold that pair.
    return u"Usage: "_s + p + u" [SWITCH]... [COMMAND-FILE]\n"_s + u"       "_s + p +
           u" [SWITCH]... -- COMMAND-FILE\n"_s + uR"(
Runs a command file of the Kelvo point-of-sale system line by line. Local commands run in
the process; other commands go to the Kelvo server.

What a run leaves:
  Tessmar.end       the run's error code, 0 when all went well (no line end), in the result
                    folder; the old one is removed when the run starts (and when CMDRESDIR
                    changes the folder); the new one is renamed into place whole
  Commands.log      one line per command in the result folder; deleted again at the end
                    unless [General] ClearCommandLog=0 in the program's ini keeps it
  result.csv        in the folder the program was started from (FILE=name names another),
                    written only by a server's file reply and the result-file commands
                    (WRITELINEACT, ...), which also go to the server
  Data/Log/tessmar.log
                    the program log in the program folder (errors also in tessmar.err.log);
                    its level comes from -debug, -debugstd, -nodebug, else from the ini

Folders:
  program folder    the settings (tessmar.ini, kelvo.ini) and Tessmar.tsc: the folder of the
                    executable when its user can write there and it is no system folder
                    (/usr, /opt, /bin, /sbin, /lib*, /snap): a build tree, a copy of one's own;
                    for an installed copy, root's too, the user's own folder
                    ${XDG_DATA_HOME:-~/.local/share}/tessmar/, where everything is written and
                    each file it lacks is read from beside the executable; TESSMAR_APPDIR
                    names another
  result folder     the program folder, unless the command CMDRESDIR names another;
                    two runs of one user with one result folder share Tessmar.end and
                    Commands.log (the second says so on standard error): give each job its
                    own with CMDRESDIR or TESSMAR_APPDIR

Command sources (the first that gives a file wins; inline commands run without one):
  -cmd=COMMANDS     inline commands
  -last             the last command file run, after a question
  -lastnq           the last command file run, without a question
  -tsc=FILE         the command file FILE
  FILE              the first argument that is no switch
  (none)            Tessmar.tsc in the program folder

Switches ("-name", "-name=value" or "-name:value"; "/" in place of "-" for these names;
names are compared without regard to case):
  -TESTSCR          keep the window open after the run
  -debug            log everything (level 9), write the log at once
  -debugstd         log at the normal level (3)
  -nodebug          log level 0: only the run's own lines (with the default SimpleLog=1,
                    each command with its result) and the errors are still written
  -LOGFROMZERO      log times counted from zero
  -CLEARLOGBEFORE   delete the log and the error log first
  -BAKLOGBEFORE     move the log to its backup first
  -logfilename=PATH the log's folder and file name
  -logcachesize=N   the size of the log's write cache
  -logsuffix=TEXT   a suffix for the log's file name
  -savelog[=NAME]   pack the recent log files into the 7-Zip archive NAME and end
  -changesyspw      change the system password before the run
  -startwait=SECONDS;OPTIONS;QUESTION
                    wait, or ask, before starting
  -closewait=SECONDS
                    wait before ending
  -formpos=POSITION, -monitor=N
                    place the window
  -noloadform, -nosaveform
                    do not read or write the window position
  -ANSI2OEM, -OEM2ANSI
                    convert command texts between the code pages
  -USRDATDIR=DIR, -BASDATDIR=DIR
                    the user-data folder and the family's base data folder
  --                the arguments after it are no switches (a file named "--x.tsc")
  --help, -h, -help, -?
                    this text
  --version, -version
                    the program's name and version
Any other switch is ignored, with a line on standard error naming it.

Environment:
  TESSMAR_APPDIR      the program folder (settings, Tessmar.tsc, the results), in place of
                      the folder of the executable or the user's folder
  XDG_DATA_HOME       the user's data folder, which holds an installed copy's program folder
                      tessmar/ (default ~/.local/share)
  KELVO_REGISTRY_DIR  one folder for both registry files (HKLM.reg, HKCU.reg)
  TESSMAR_LOCK_DIR    one folder for the lock files and the shared memory block of the
                      instance guard, in place of /run/lock (or /tmp), the user's runtime
                      folder and /dev/shm
  TESSMAR_7ZZ         the 7-Zip program to run for archives (default 7zz)
  TESSMAR_CALC        the spreadsheet helper (default tessmar-calc beside the program)
  TESSMAR_CALC_PIPE   the UNO pipe of a LibreOffice already running for the spreadsheet
                      helper (default: the helper starts one of its own)
  DISPLAY, WAYLAND_DISPLAY
                      without them the program runs without windows: dialogs take their
                      automatic answers

The settings files (the program's ini, named after the program, Forms.ini, kelvo.ini) and
Tessmar.tsc are found whatever the case of their names; the exact name wins.
tessmar-admin takes the same arguments and runs itself again through pkexec when it is not
started as root; installed, its program folder is root's /root/.local/share/tessmar/ unless
TESSMAR_APPDIR (passed on) names another.

Exit status:
  0    the run ended and its results were written; what the commands did is in Tessmar.end
  104  the run was stopped (SIGTERM, SIGINT, SIGHUP, the system ending the session or the stop
       button), also before its commands ran (-startwait); Tessmar.end holds 104. A signal
       after the run wrote Tessmar.end changes nothing. A second Ctrl+C while the stop is
       under way ends the program at once, without Tessmar.end (a Ctrl+C after SIGTERM or
       SIGHUP is the first)
  74   Tessmar.end, Commands.log or the program log could not be written, or the old
       Tessmar.end or Commands.log could not be removed: a line on standard error names the
       file and the system's reason, and Tessmar.end may be missing or stale; also -savelog
       that made no archive. A name of those files that is a symbolic link, a pipe, a folder
       or a device is never written through (the line says what it is); the run goes on
  3    a fatal error ended the program (its text on standard error)
)"_s;
}

// True means that the text was written and the caller should end with 0; false means that nothing
// was written and the start goes on. Called first in both main functions, so a request for help
// starts no framework, touches no result file and asks for no administrator rights.
bool AnswerProgramInfo(int argc, char *argv[], QStringView Program)
{
    QStringList args;
    // The arguments are read in the locale's encoding, the same one the answer is written in
    // below. Index 0 is kept, as programInfoRequest counts on the program's name being there.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString text;
    switch (programInfoRequest(args)) {
    case ProgramInfoRequest::None:
        // Left before anything is written, so an ordinary run finds standard output untouched.
        return false;
    case ProgramInfoRequest::Help:
        text = programHelpText(Program);
        break;
    case ProgramInfoRequest::Version:
        text = programVersionText(Program);
        break;
    }
    const QByteArray bytes = text.toLocal8Bit();
    // Written by length as plain bytes, not as a format, so a "%" in the text would stay as it is.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Puts the text out before the caller goes on, also when standard output is a pipe or a file
    // and is buffered.
    std::fflush(stdout);
    return true;
}

// Writes one line for each unknown switch and nothing when there is none. Shown may be null; the
// argument is then taken as typed. It answers nothing, so an unknown switch does not stop the run
// here.
void WarnUnknownSwitches(QStringView Program, QString (*Shown)(const QString &Arg))
{
    for (const QString &arg : UnknownCmdSwitches()) {
        QString text = Shown ? Shown(arg) : arg;
        // A mistyped switch can still carry a password, so the text is masked after Shown has had
        // its turn and before it is put into the line. The masking works in place on the copy; the
        // argument itself keeps its text.
        MaskLogSecrets(text);
        const QByteArray line =
            (Program.toString() + u": unknown switch "_s + text + u" ignored\n"_s).toLocal8Bit();
        // The line goes out in one call with its line end.
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    std::fflush(stderr);
}
