// Other processes: finding them by program name, their parents, waiting for them, ending them,
// and starting a program. Process ids are the system's; the name match modes are those of
// FileNameMatches (0 the file name without folder, 1 the full path, 2 a mask, 3 contained,
// 4 a mask when the pattern has wildcards, else contained).
#pragma once

#include "platform/processes.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class TErr;

// The handles and ids of a started process. hProcess is a pidfd (-1 when closed or none).
struct TProcessInformation
{
    int hProcess = -1;
    int hThread = -1;
    int64_t dwProcessId = 0;
    int64_t dwThreadId = 0;
};

// The process's name (by the match mode) matches ExeName.
bool processMatches(const ProcessEntry &entry, QStringView ExeName, int MatchMode);

// The full path of the process's program file; empty when it cannot be read.
void ProcessImageName(int64_t PID, QString &Name);
// The first process other than this one whose name matches (mode 0 by the program's file
// name, other modes by the full path); its entry is copied to Entry when given. The processes
// that cannot be seen (processSnapshot's Error) give False with that last system error, an
// answer 0.
bool FindProcess(QStringView ExeName, ProcessEntry *Entry, int MatchMode);
bool ProcessExists(int64_t PID);
// The parent's id, 0 when not found.
int64_t ParentProcessID(int64_t PID);
// The program of this process's parent: the file name, or the full path with fFullPath.
void ParentProcessName(bool fFullPath, QString &Name);
// 1 when a process above this one matches, 0 when at least one name was read and none
// matched, -1 when nothing could be read.
int IsAncestorProcess(QStringView ExeName, int MatchMode);
// Tests, then re-tests every PollMs (events processed meanwhile) until the condition holds or
// Timeout ms have passed; Timeout 0 tests once. Processes that cannot be seen end the wait at
// once: False with FindProcess's last system error, an answer 0.
bool WaitForProcessRunning(QStringView ExeName, int MatchMode, int Timeout, int PollMs);
bool WaitForProcessGone(QStringView ExeName, int MatchMode, int Timeout, int PollMs);
// Ends the process (SIGKILL). False for an id <= 0 (which would reach whole process groups)
// and when the process cannot be signalled.
bool KillProcessByID(int64_t PID);
// Ends every other process whose name matches (never this one); with Timeout > 0 waits up
// to Timeout ms, testing every 100 ms, until none is left. True when none runs. Processes that
// cannot be seen end none: False with FindProcess's last system error, an answer 0.
bool KillProcessesByName(QStringView ExeName, int MatchMode, int Timeout);
// Starts ExeName with Params split into arguments by the Windows command-line rules (no
// shell). A missing program gives error 103 with the shortened name, a failed start error 155
// with the system's message. StdOutHandle other than -1 becomes the child's standard output;
// no other handle is inherited. ShowCmd has no counterpart here. With aCloseHandles the
// process handle is closed. Does not wait.
bool StartProcess(TErr *ErrLink, QStringView ExeName, QStringView Params, int ShowCmd,
                  TProcessInformation *ProcInfo, bool aCloseHandles, int StdOutHandle = -1);
// The same with the arguments given one by one, and "NAME=value" items added to the child's
// environment (secrets such as a tool's password go there, never into the arguments). Options
// as spawnProcess takes them: a program the caller waits for leads a process group of its own
// (see endSpawnedGroup) and ends with this process; without them the program outlives it.
bool StartProcessArgs(TErr *ErrLink, QStringView ExeName, const QStringList &Args,
                      const QStringList &Environment, TProcessInformation *ProcInfo,
                      bool aCloseHandles, int StdOutHandle = -1, SpawnOptions Options = {});
