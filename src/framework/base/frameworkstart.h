// Framework start and stop, the start-up switches "changesyspw" and "startwait", the stop
// switch "closewait", the start-up banner of the log, the minimum-disk-space check, the
// message-box wrapper; the fatal exits come with it (fatalexit.h).
#pragma once

#include "framework/base/appfolders.h"
#include "framework/base/appkeys.h"
#include "framework/base/fatalexit.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TErr;
class TQZWindowsMsgFrm;

// The start sequence, once: run state INIT, the global log (GlobalLog; the program loads its
// settings), the user-data folders, the application ini, the locale, the default callbacks of
// the global error object, the message-request routines, the serial-port settings and, with the
// application option axoUseQZWindowsMsgFrmMessages, the system-event window. With aFlag the stop
// sequence runs at process exit if nobody ran it.
void StartFramework(bool aFlag);
// The stop sequence, once: the log's cache written, the system-event window freed, the
// program's own work folder deleted (unless another copy runs now), the "closewait" wait, the
// global error object and the error texts freed, logging stopped, run state CLOSED.
void StopFramework();
// The stop sequence has finished.
bool FrameworkStopped();
// The system-event window while it exists.
TQZWindowsMsgFrm *QZWindowsMsgFrm();

// "changesyspw" changes the system password; "startwait=seconds;options;question" waits or
// asks, until a stop (IsAppTerminating) at most. False when the user declined to start; then,
// with aExitIfStopped, the program ends. A question cut short by a stop answers False without
// ending the program: the caller ends the run as stopped.
bool StartupSwitches(bool aExitIfStopped);

void LogStartupBanner();
// A trimmed, non-empty tag joins the banner tags (separated by ", ").
void AddStartupBannerTag(QStringView Tag);
QString StartupBannerTags();
// A line of the banner that names the product; empty shows none.
void SetStartupBannerProduct(QStringView Text);

// True when less than IntervalSec seconds passed since the previous check, when the minimum
// (MinimumDiskSpaceForStart) is 0 or less, or when the user-data folder's file system has
// enough free space (or its free space is unknown). Else error 145 is reported by ResultType
// and the answer is False.
bool CheckMinDiskSpace(TResultProcType ResultType, int IntervalSec, TErr *Err);

// AppMessageBox's MBType, the original platform's MB_ values: a button set in the low four bits,
// an icon in the next four, the default button above them (taken, but the box's first button
// is its default).
enum TAppMsgBoxType : uint32_t {
    ambOK = 0x00,
    ambOKCancel = 0x01,
    ambAbortRetryIgnore = 0x02,
    ambYesNoCancel = 0x03,
    ambYesNo = 0x04,
    ambRetryCancel = 0x05,
    ambButtonsMask = 0x0F,
    ambIconError = 0x10,
    ambIconQuestion = 0x20,
    ambIconWarning = 0x30,
    ambIconInformation = 0x40,
    ambIconMask = 0xF0,
    ambDefButton2 = 0x100,
    ambDefButton3 = 0x200,
};
// AppMessageBox's Wnd for the message parent window (GetMsgParentWindow).
inline constexpr HWND cAppMsgBoxParentWnd = HWND(-1);

// MBType as TAppMsgBoxType; the result is the pressed button's modal result (mrOk ... mrNo of
// dialogs.h, the original platform's ID values). Without someone to answer, logs
// "[MB:UNI:auto]" + Text + " " + DefaultResult and answers it.
int AppMessageBox(HWND Wnd, const QString &Text, uint32_t MBType, const QString &Caption,
                  int DefaultResult);
