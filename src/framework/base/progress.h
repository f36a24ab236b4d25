// The progress display: one process-wide call (qzShowPB) forwarded to the current display (a
// plain progress linked to someone's bar and label, the progress form, the console variant),
// or answered with fixed defaults when there is none. The task-bar indicator has no Linux
// counterpart: its routines do nothing.
#pragma once

#include "framework/base/appkeys.h"
#include "framework/base/appobjects.h"
#include "framework/base/baseclasses.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class TProgressBase : public QObject
{
public:
    explicit TProgressBase(QObject *AOwner = nullptr);
    ~TProgressBase() override;

    // The hook: see the request table in progress.cpp.
    virtual bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                        TProgressAbort Abort);
    bool ShowPBEx(ObjectRef Sender, int Position, int Max, const QString &aText,
                  TNotifyEvent aOnStopEx);
    void HideProgress(ObjectRef Sender, bool fSetProgressZero);

    // Makes this object current and clears its form link.
    void ShowPBAssignEventsqzPB();
    // Makes this object current and links bar, label and button.
    void ShowPBAssignEventsqzPB(QProgressBar *fProgressBar, QAbstractButton *fAbortButton,
                                QObject *fProgressLabel, bool fAllowChangeButtonVisible,
                                bool fAllowChangeButtonEnabled);

    QWidget *ProgressFormLink() const { return fProgressFormLink; }
    void SetProgressFormLink(QWidget *Value);
    QAbstractButton *ProgressButtonLink() const { return fProgressButtonLink; }
    void SetProgressButtonLink(QAbstractButton *Value);
    QObject *ProgressLabelLink() const { return fProgressLabelLink; }
    void SetProgressLabelLink(QObject *Value) { fProgressLabelLink = Value; }
    QProgressBar *ProgressBarLink() const { return fProgressBarLink; }
    void SetProgressBarLink(QProgressBar *Value) { fProgressBarLink = Value; }
    bool ProgressWriteToConsole() const { return fWriteToConsole; }
    void SetProgressWriteToConsole(bool Value) { fWriteToConsole = Value; }
    uint32_t AbortVirualKeyCode() const { return fAbortVirualKeyCode; }
    void SetAbortVirualKeyCode(uint32_t Value) { fAbortVirualKeyCode = Value; }
    int Max() const { return fMax; }
    void SetMax(int Value);
    int Pos() const { return fPos; }
    void SetPos(int Value);
    QString ProgressText() const;
    void SetProgressText(const QString &Value);
    // The text as shown: prefixes and suffix applied.
    QString DisplayText() const;
    bool Visible() const { return fVisible; }
    bool StopVisible() const { return fStopVisible; }
    TNotifyEvent OnStop() const { return fOnStop; }
    void SetOnStop(TNotifyEvent Value) { fOnStop = std::move(Value); }

    virtual void ShowProgressForm();
    virtual void HideProgressForm();
    virtual void RefreshProgress();

    // One tick of the running indicator (every 200 ms while it runs).
    void TimerTick();
    // The stop button's handler: logs, sets Stopped, calls the stop events.
    void StopClick();

    bool Stopped = false;
    // A request pumps events at most once every this many milliseconds; 0: every request.
    int PumpIntervalMs = 0;
    int ConsoleProgressLen = 50;
    QString ConsoleProgressPrefix;
    QString ConsoleProgressSuffix;
    QString ShowPBGeneralTextPrefix;
    QString ShowPBGeneralTextSuffix;
    QString ShowPBTextPrefix;
    bool ProgressButtonLinkAllowSetEnabled = false;
    bool ProgressButtonLinkAllowSetVisible = true;
    TNotifyEvent fOnClose;

protected:
    void setVisibleState(bool Visible, bool ClearTaskBar);
    void showStopButton(bool Show);
    // A text request (-2, -2, paNoChange) would only keep its text: nothing shows it, no events
    // are due.
    bool textRequestOnlyWaits() const;
    // ShowPB but for the text request that only waits.
    bool request(ObjectRef Sender, int Position, int Max, const QString &aText,
                 TProgressAbort Abort);
    // Answers false when the events it served freed this object.
    bool positionRequest(int Position, int Max, const QString &aText, TProgressAbort Abort);
    void writeConsole();
    void reenableStopWindows();
    // A text no label shows waits among the pending ones, applied (ApplyLastTextMacro) when the
    // texts are read or the room is full: most are never read.
    void deferText(const QString &Value);
    void applyPendingTexts() const;
    void applyText(const QString &Value) const;

    TTimerQZ *Timer1 = nullptr;
    QPointer<QWidget> fProgressFormLink;
    QPointer<QWidget> fProgressFormLinkParentOri;
    QPointer<QObject> fProgressLabelLink;
    QPointer<QAbstractButton> fProgressButtonLink;
    QPointer<QProgressBar> fProgressBarLink;
    TNotifyEvent fOnStop;
    TNotifyEvent fOnStopEx;
    int fMax = 0;
    int fPos = 0;
    // Applied texts; fPendingTexts holds fPendingCount texts set after them, oldest first (the
    // slots after those hold texts applied already).
    mutable QString fLastText;
    mutable QString fProgressText;
    mutable std::array<QString, 16> fPendingTexts;
    mutable int fPendingCount = 0;
    QString fLastConsoleProgressText;
    bool fVisible = false;
    bool fStopVisible = false;
    bool fWriteToConsole = false;
    QMetaObject::Connection fStopConnection;
    uint32_t fAbortVirualKeyCode = 0;
    int fConsoleLines = 0;
    int fActConsoleLineLen = 80;
    int fPumpDepth = 0;
    bool fInStopClick = false;
};

// Keeps the program's other windows disabled while its form is shown.
class TProgressBaseEx : public TProgressBase
{
public:
    explicit TProgressBaseEx(QObject *AOwner = nullptr);
    ~TProgressBaseEx() override;

    bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                TProgressAbort Abort) override;
    void ShowProgressForm() override;
    void HideProgressForm() override;

    bool DoDisableTaskWindows() const { return fDoDisableTaskWindows; }
    void SetDoDisableTaskWindows(bool Value);
    // Re-enables what ShowProgressForm disabled; answers whether anything was disabled.
    bool EnableTaskWindowsPB();

private:
    QList<QPointer<QWidget>> pTaskWindowsList;
    bool fDoDisableTaskWindows = false;
};

// The progress form: label, bar and a hidden stop button ("Zrušit", Esc).
class TPFF : public QDialog
{
public:
    explicit TPFF(QWidget *Parent = nullptr);
    ~TPFF() override;

    TProgressBaseEx *ProgressBase() const { return fProgressBase; }
    TNotifyEvent OnPBClose;

    QLabel *Label1 = nullptr;
    QProgressBar *PB = nullptr;
    QAbstractButton *Button1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    TProgressBaseEx *fProgressBase = nullptr;
};

// The console progress holder.
class TPFC
{
public:
    TPFC();
    ~TPFC();
    TProgressBase *ProgressBase() const { return fProgressBase; }

private:
    TProgressBase *fProgressBase = nullptr;
};

// ---- The progress call and its wrappers

bool qzShowPB(ObjectRef Sender, int PosPB, int Max, const QString &Text, TProgressAbort Abort);
bool qzShowPB(int PosPB, int Max, const QString &Text, TProgressAbort Abort);
bool qzPBText(const QString &Text);
bool qzPBBusy(const QString &Text, TProgressAbort Abort);
// qzShowPB(-1, -2, Text, Abort): one step on with the text, the maximum kept.
bool qzPBStep(const QString &Text, TProgressAbort Abort);
// qzShowPB(-2, -2, "@", paNoChange): nothing changed, the display kept alive.
bool qzPBKeepAlive();
bool qzPBStopped();
bool qzPBVisible();
bool qzPBReset();
bool qzPBHide(bool fSetProgressZero = false);
void qzPBKeepBegin();
void qzPBKeepEnd();
void qzPBDetach();
// The current display (nullptr when none).
TProgressBase *qzPBCurrent();

// ---- Activation

TProgressBase *ActivatePlainProgress(QObject *AOwner = nullptr);
// Needs a widget application; without one nothing changes and nullptr is answered.
TPFF *ActivateProgressForm(TNotifyEvent OnClose = {});
TPFC *UseConsoleProgress(uint32_t AbortVKey);
void SetConsoleProgressTexts(const QString &GeneralTextPrefix, const QString &TextPrefix,
                             const QString &ConsolePrefix, const QString &ConsoleSuffix,
                             int ConsoleLen);

// ---- Task-bar progress: no counterpart on Linux

int TaskBarOnButtonCreated(uint32_t Msg, HWND OwnerWnd);
void TaskBarSetProgress(int Value, int Max);
void TaskBarSetState(uint32_t Flags);
bool TaskBarProgressExists();
bool TaskBarOnProgress();

// A widget application exists, so forms can be shown.
bool WidgetsAvailable();
// The default message title: the application title when set, else the program name without
// extension; "<br>" tags become line breaks.
QString DefaultMsgTitle();
void SetApplicationTitle(const QString &Title);
