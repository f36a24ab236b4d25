// Processes of the system: a snapshot from /proc, parents, signals, and starting a program
// with an argument vector (never through a shell).
#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class QProcess;

struct ProcessEntry
{
    int64_t pid = 0;
    int64_t parentPid = 0;
    // The program file's name without folder (as a process list shows it).
    QString exeName;
};

// Every live process (zombies left out), in ascending id order. Error (when given) gets 0, or the
// errno for which the system's processes could not be seen (ENOENT where /proc is not the
// process file system, EMFILE short of descriptors), with what was seen so far.
QList<ProcessEntry> processSnapshot(int *Error = nullptr);
// The parent's id; 0 when the process does not exist.
int64_t parentProcessId(int64_t pid);
// The process exists and has not ended (a zombie has ended; without /proc one counts as alive).
bool processAlive(int64_t pid);
// Sends SIGKILL; 0 on success, else the errno. A pid <= 0 gives EINVAL (no group signals).
int killProcess(int64_t pid);
// Sends SIGTERM (asks the program to end); the same rules as killProcess.
int terminateProcess(int64_t pid);
// Ids of the processes that run the program file at path: its image is the file, or the file
// is a script that an interpreter runs (the interpreter's first argument names it).
QList<int64_t> processesRunningProgram(const QString &path);
// The id of this process.
int64_t currentProcessId();

// Splits a parameter text into arguments by the Windows command-line rules: blanks separate,
// double quotes group (two inside a quoted part give one), 2n backslashes before a quote give
// n backslashes and the quote acts, 2n+1 give n and a literal quote.
QStringList splitWindowsCommandLine(QStringView text);

struct SpawnedProcess
{
    int64_t pid = 0;
    // A pidfd of the child (-1 when the kernel gives none); the caller closes it.
    int handle = -1;
};

// How spawnProcess starts a child.
enum class SpawnOption {
    // The child leads a process group of its own, so that it can be ended together with
    // whatever it started (endSpawnedGroup).
    OwnGroup = 0x1,
    // The child is killed when this process ends, however it ends (SIGKILL included): a
    // program the run waits for. The kernel ties this to the thread that starts the child, so
    // such a child is started from a thread that outlives it (the main thread). What the child
    // started in turn is not reached.
    EndWithThisProcess = 0x2,
};
Q_DECLARE_FLAGS(SpawnOptions, SpawnOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SpawnOptions)

// Starts program with args in workDir (empty: the current folder). stdoutFd >= 0 becomes the
// child's standard output; no other descriptor above 2 is inherited. extraEnvironment holds
// "NAME=value" items that are added to (or replace in) this process's environment for the
// child only. Without options the child is left to itself: it may outlive this process. The
// child is reaped by the library when it ends. Answers 0 on success, else the errno of the
// start.
int spawnProcess(const QString &program, const QStringList &args, const QString &workDir,
                 int stdoutFd, SpawnedProcess &result, const QStringList &extraEnvironment = {},
                 SpawnOptions options = {});
// Ends a child of spawnProcess started with OwnGroup and every process of its group: SIGTERM,
// then SIGKILL for what is left after graceMs. Waits (up to 5 s after the SIGKILL) until the
// library has collected the child and no process of the group runs; True when so. The child's
// exit code is dropped. Never signals the group of this process.
bool endSpawnedGroup(const SpawnedProcess &child, int graceMs);
// Every child starts with the signal dispositions and mask that this program was started with:
// what the program ignores for its own sake (SIGXFSZ, so that a file-size limit fails a write;
// SIGPIPE, which Qt ignores) is at its default there, and what our starter ignored (nohup)
// stays ignored. spawnProcess and startInOwnProcessGroup see to it; any other QProcess gets it
// through startWithStartSignals, set before its start. Both are for helpers and tools the run
// waits for: their child is killed when this process ends, however it ends, as with
// SpawnOption::EndWithThisProcess (started from the thread that waits for it).
void startWithStartSignals(QProcess &process);
// Makes the child that process starts lead a process group of its own (set before the start),
// so that endProcessGroup can end it together with whatever it started; with the start signals
// and the end with this process. With workFolderFd >= 0 the child starts in the folder that
// descriptor has open (fchdir), whatever has become of its name: the descriptor must stay open
// until the start, and the process's working directory is not set then.
void startInOwnProcessGroup(QProcess &process, int workFolderFd = -1);
// endSpawnedGroup for the group that a child of startInOwnProcessGroup leads: waits until no
// process of the group runs and leaves the child's exit status to its QProcess.
bool endProcessGroup(int64_t leader, int graceMs);
// The exit code of a child of spawnProcess once the library has collected it (128 + the
// signal for a child ended by a signal); taken once. False while it runs or when unknown.
bool takeSpawnedExitCode(int64_t pid, int &code);
// The same for a child that has ended (its pidfd readable, or no longer alive): waits until the
// library has collected it, however long that takes on a busy machine.
int waitSpawnedExitCode(int64_t pid);
// How many starts spawnProcess has tried: a change tells that another program may have
// touched our files meanwhile.
uint64_t spawnCount();
