// The run's end file (Tessmar.end) and what happens when a result file cannot be written. The
// program sets the end file's name at start-up (and again when its result folder changes), so
// that a run ended by a fatal report still tells its caller the error code. A result file that
// cannot be written or removed is said on standard error, and the process then ends with
// cExitResultNotWritten instead of 0: a caller must never take a stale or missing result for
// success.
#pragma once

#include "platform/systemevents.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

// The exit status of a run whose Tessmar.end or Commands.log could not be written, or whose old
// Tessmar.end could not be removed (EX_IOERR of sysexits.h).
constexpr int cExitResultNotWritten = 74;

// The folder of a file the stop's safety net writes (its end file, Commands.log), opened for it
// now (openCheckedFolderOf, fileops.h); none for an empty name.
StopNetFolder openStopNetFolder(const QByteArray &FileName);
// Empty (the default) writes nothing. The stop's safety net takes the same name.
void SetFatalEndFileName(QStringView FileName);
// The end file that the stop's safety net (armStopNet, systemevents.h) writes the stop code to,
// as the run would, when a stop signal finds the program still running after the net's delay;
// until a run sets its own. The net then ends the process with the stop code (or
// cExitResultNotWritten, as ResultExitStatus).
void SetStopEndFileName(QStringView FileName);
// Opens the end file's folder for the stop's safety net again (openStopNetFolder) when the net
// does not hold it yet: one made since the name was set is the one the net writes in.
void refreshStopNetEndFolder();
// The run wrote its own end file: the net writes none and ends the process with
// ResultExitStatus(Status), and a second Ctrl+C no longer ends the process at once, until the
// next run sets its end file.
void SetStopEndWritten(int Status);
// WriteEndFile of the name set above. True when written.
bool WriteFatalEndFile(int32_t Code);
// Makes Code in decimal, without a line end, the whole content of FileName: written under a
// hidden name beside it and renamed over it (replaceFileByRename), so a caller polling for it
// never reads an empty or partial file, and a link of that name is replaced, never followed.
// A failure is reported (ReportResultFileFailure). True when written.
bool WriteEndFile(QStringView FileName, int32_t Code);

enum class ResultFileAction { Write, Remove, Read };
// One line on standard error, the first time for each file: the program, what failed, the file
// and Reason (the system's text; none when it is empty). From then on ResultExitStatus answers
// cExitResultNotWritten.
void ReportResultFileFailure(ResultFileAction Action, QStringView FileName, QStringView Reason);
// ReportResultFileFailure of a file the program names itself (openOwnFile): under the name of
// another user's plant in a sticky folder where one is at FileName or on the way to it
// (othersEntryOnTheWay, fileops.h), so that every file refused through one plant makes one
// line; else what the name is when it is no file the program takes (ownFileRefusalText), else
// the system's text for Error. The name is looked at again, so it may have changed since the
// failure: Error then still says.
void ReportOwnFileFailure(ResultFileAction Action, QStringView FileName, int Error);
// Removes a result file that the program names itself (Tessmar.end, its own result.csv) by
// its name, whatever it is (a read-only file, a link as the link; none is no failure), never
// through another user's entry in a sticky folder on the way to its folder (EACCES). Such an
// entry there or at the name that kept it is reported (ReportOwnFileFailure), as a write of the
// file reports it. False with errno when the file stays.
bool RemoveOwnResultFile(QStringView FileName);
bool ResultFileFailed();
namespace detail {
// Forgets the failures reported so far (the tests of one process each start without).
void forgetResultFileFailures();
} // namespace detail
// Status, or cExitResultNotWritten once a result file failed.
int ResultExitStatus(int Status);
