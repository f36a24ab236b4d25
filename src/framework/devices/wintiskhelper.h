// WIN jobs of a run without a graphical platform. Qt paints pages only under a GUI application,
// and such a run starts a core application, which keeps its start fast; its WIN jobs are painted
// by a helper process (the program itself on the offscreen platform), one process per job.
//
// The helper gets the job, the text printer's state and the process-wide settings that painting
// reads (compatibility codes, format settings, rounding modes) on its standard input. It answers
// on its standard output with the result, the text printer's state after the job, and its log
// lines and errors in order; the caller takes the state back, so that what carries over from
// job to job (settings, captions, column alignments and sums) does, and replays the lines and
// errors into its own log and error object.
//
//   SetWinTiskPrintHelper(QCoreApplication::applicationFilePath(), {u"--win-print-helper"_s});
//   ...  // in the helper, under a QGuiApplication:
//   return WinTiskServeHelperJob(standardInput, answerChannel);
#pragma once

#include <QString>
#include <QStringList>

class QIODevice;
class TWinTiskQZ;
struct TWinTiskJob;

// The helper program and its arguments, made the text printer's route for pages it cannot
// paint (wintisk.h); an empty program (the default) sets none, and such jobs are refused.
void SetWinTiskPrintHelper(const QString &Program, const QStringList &Arguments);

// How long a helper may take for one job. A helper (and whatever it started) that has not
// answered by then is ended and the job fails with error 117; a value below 1 gives the default.
inline constexpr int cWinTiskHelperTimeoutDefault = 600; // seconds
void SetWinTiskHelperTimeout(int Seconds);

// The caller's side of PrintJobPages: false when the job failed, with the reason on Tisk's
// error link (or in the log without one). The wait ends early on a stop of the work (104).
bool WinTiskPrintInHelper(TWinTiskQZ &Tisk, const TWinTiskJob &Job);

// The helper's side, under a GUI application: one job from In, its answer to Out. 0 when an
// answer was written, 2 when the request could not be read.
int WinTiskServeHelperJob(QIODevice &In, QIODevice &Out);
