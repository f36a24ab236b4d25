/*
 * Turns numbered progress requests into updates of a bar, a label, a stop button, a form or a
 * console block, whichever the current display has linked. The qzShowPB family forwards to
 * gCurrent, whose request method treats positions below -2 as commands and passes the others to
 * positionRequest. That one stores text, maximum and position, redraws and then serves events, so
 * a handler may report progress again or even free the display during the call; fPumpDepth and the
 * QPointer guards cover these cases. A stop click sets Stopped, and the working code learns of it
 * from a returned False.
 */
#include "framework/base/progress.h"

#include "framework/base/appconsole.h"
#include "framework/base/appidentity.h"
#include "framework/base/appkeys.h"
#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/text/affixes.h"
#include "framework/text/compatcodes.h"
#include "framework/text/textlines.h"
#include "framework/text/textpadding.h"
#include "framework/text/textsearch.h"
#include "platform/sysinfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Not owned. It turns null when the display is destroyed, and qzShowPB then gives its default
// answers.
QPointer<TProgressBase> gCurrent;
bool gKeep = false;
bool gKeepWasVisible = false;
QPointer<TProgressBase> gPlain;
QPointer<TPFF> gForm;
std::unique_ptr<TPFC> gConsole;
QString gAppTitle;

void makeCurrent(TProgressBase *progress)
{
    gCurrent = progress;
}

// The console variant writes to standard output, and only when that is a terminal.
bool consoleIsTerminal()
{
    return isTerminal(fileno(stdout));
}

int consoleWidth(int fallback)
{
    // Without a usable column count the caller's width stands.
    const int columns = terminalColumns(fileno(stdout));
    return columns > 0 ? columns : fallback;
}

TPFC *consoleHolder()
{
    // Made at first need, so SetConsoleProgressTexts can prepare the texts before
    // UseConsoleProgress makes the display current.
    if (!gConsole)
        gConsole = std::make_unique<TPFC>();
    return gConsole.get();
}

// Sets the published property Caption, else Text, of any other text control.
void setCaptionOrText(QObject *control, const QString &text)
{
    const QMetaObject *meta = control->metaObject();
    for (const char *name : {"caption", "text"}) {
        // A control with neither property is left as it is.
        if (meta->indexOfProperty(name) >= 0) {
            control->setProperty(name, text);
            return;
        }
    }
}

} // namespace

// ---- TProgressBase

TProgressBase::TProgressBase(QObject *AOwner) : QObject(AOwner)
{
    ConsoleProgressPrefix = u"\r\n"_s;
    ConsoleProgressSuffix = u"\r\n"_s;
    Timer1 = new TTimerQZ(this);
    // The timer runs only in the busy state, which SetMax(-1) starts and a maximum of 0 or more
    // ends.
    Timer1->SetEnabled(false);
    Timer1->SetInterval(200);
    Timer1->OnTimer = [this](QObject *) { TimerTick(); };
    if (consoleIsTerminal()) {
        ConsoleEnsureHeight(50, 0);
        fActConsoleLineLen = consoleWidth(80);
    }
}

TProgressBase::~TProgressBase()
{
    // A request must never reach a freed display.
    if (gCurrent == this)
        qzPBDetach();
    SetProgressButtonLink(nullptr);
}

void TProgressBase::SetProgressFormLink(QWidget *Value)
{
    fProgressFormLink = Value;
    // Remembered because ShowProgressForm moves the form between this parent and none.
    fProgressFormLinkParentOri = Value ? Value->parentWidget() : nullptr;
}

void TProgressBase::SetProgressButtonLink(QAbstractButton *Value)
{
    // The old connection goes first, otherwise a button linked earlier would go on stopping this
    // display.
    if (fStopConnection)
        QObject::disconnect(fStopConnection);
    fStopConnection = {};
    fProgressButtonLink = Value;
    if (!Value)
        return;
    fStopConnection = connect(Value, &QAbstractButton::clicked, this, [this] { StopClick(); });
    // A newly linked button starts hidden and disabled, as far as the two flags allow;
    // showStopButton brings it out.
    if (ProgressButtonLinkAllowSetVisible)
        Value->setVisible(false);
    if (ProgressButtonLinkAllowSetEnabled)
        Value->setEnabled(false);
}

void TProgressBase::ShowPBAssignEventsqzPB()
{
    // Only the form link is dropped here; the bar, label and button stay linked.
    makeCurrent(this);
    SetProgressFormLink(nullptr);
}

void TProgressBase::ShowPBAssignEventsqzPB(QProgressBar *fProgressBar,
                                           QAbstractButton *fAbortButton, QObject *fProgressLabel,
                                           bool fAllowChangeButtonVisible,
                                           bool fAllowChangeButtonEnabled)
{
    // Both flags are set before the button is linked, because SetProgressButtonLink already acts
    // on them.
    ProgressButtonLinkAllowSetVisible = fAllowChangeButtonVisible;
    ProgressButtonLinkAllowSetEnabled = fAllowChangeButtonEnabled;
    makeCurrent(this);
    fProgressBarLink = fProgressBar;
    fProgressLabelLink = fProgressLabel;
    SetProgressButtonLink(fAbortButton);
}

bool TProgressBase::ShowPBEx(ObjectRef Sender, int Position, int Max, const QString &aText,
                             TNotifyEvent aOnStopEx)
{
    // Decided before the move below, after which aOnStopEx no longer tells whether a handler was
    // given.
    const TProgressAbort abort = aOnStopEx ? paEnabled : paDisabled;
    fOnStopEx = std::move(aOnStopEx);
    return ShowPB(Sender, Position, Max, aText, abort);
}

void TProgressBase::HideProgress(ObjectRef, bool fSetProgressZero)
{
    Timer1->SetEnabled(false);
    setVisibleState(false, fSetProgressZero);
}

bool TProgressBase::ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                           TProgressAbort Abort)
{
    // A text request that nothing shows and that serves no events now (every command line of a
    // run without a shown progress): the text only waits.
    if (Max == -2 && Position == -2 && Abort == paNoChange && textRequestOnlyWaits()) {
        // "@" means "leave the text alone", so it is not queued.
        if (QStringView(aText) != u"@")
            deferText(aText);
        if (IsAppTerminating())
            Stopped = true;
        return !Stopped;
    }
    return request(Sender, Position, Max, aText, Abort);
}

bool TProgressBase::request(ObjectRef Sender, int Position, int Max, const QString &aText,
                            TProgressAbort Abort)
{
    if (IsAppTerminating())
        Stopped = true;
    // The codes in this switch return directly: no events are served and no window is re-enabled.
    // For -9 and -10 the result is the state asked for, not the usual "go on".
    switch (Position) {
    case -18:
        RefreshProgress();
        return true;
    // TProgressBaseEx answers these two before they get here; a plain display has no task windows
    // to disable.
    case -17:
    case -16:
        return false;
    case -13:
        ShowPBGeneralTextSuffix = aText;
        return true;
    case -12:
        ShowPBGeneralTextPrefix = aText;
        return true;
    case -11:
        Stopped = true;
        return true;
    case -10:
        return Stopped;
    case -9:
        // With a form linked its real visibility counts, otherwise the state that SetPos worked
        // out.
        return fProgressFormLink ? fProgressFormLink->isVisible() : fVisible;
    default:
        break;
    }

    reenableStopWindows();
    // The request of every command line: its guard is made only when events are served.
    if (Position >= -2) {
        // False means that a handler freed this object while events were served, so no member may
        // be touched any more; the caller is told to go on.
        if (!positionRequest(Position, Max, aText, Abort))
            return true;
        if (IsAppTerminating())
            Stopped = true;
        return !Stopped;
    }
    // A handler run by the event pump may free this object.
    const QPointer<TProgressBase> self(this);
    switch (Position) {
    case -15:
        HideProgress(Sender, false);
        break;
    case -14:
        HideProgress(Sender, true);
        break;
    case -8:
        // Clears an earlier stop and shows the form again without touching maximum or position.
        Stopped = false;
        if (fProgressFormLink && !fProgressFormLink->isVisible())
            ShowProgressForm();
        break;
    case -7:
        if (fProgressFormLink)
            fProgressFormLink->setEnabled(true);
        break;
    case -6:
        // The console block is written once more as 1 of 1, so the last thing left on the terminal
        // is a full bar.
        if (fWriteToConsole && fVisible) {
            fMax = 1;
            fPos = 1;
            writeConsole();
        }
        // A maximum of 0 also stops the busy timer and hides the display. Text and stop button are
        // cleared too, so the next user starts without leftovers.
        SetMax(0);
        SetPos(0);
        SetProgressText(QString());
        showStopButton(false);
        HideProgress(Sender, true);
        break;
    case -5:
    case -4:
        showStopButton(Position == -5);
        break;
    case -3:
        Stopped = false;
        break;
    default:
        break;
    }
    if (!self)
        return true;
    if (IsAppTerminating())
        Stopped = true;
    return !Stopped;
}

inline bool TProgressBase::textRequestOnlyWaits() const
{
    // What positionRequest would do besides keeping the text: a label or a form to update, a
    // console line to write, events to serve.
    if (!fProgressLabelLink.isNull() || !fProgressFormLink.isNull() ||
        (fWriteToConsole && fVisible))
        return false;
    // Inside a handler no events would be served anyway. With PumpIntervalMs 0 each request
    // outside a handler serves them, so there the text cannot just wait.
    return fPumpDepth > 0 || (PumpIntervalMs > 0 && !AppProcessMessagesDue(PumpIntervalMs));
}

bool TProgressBase::positionRequest(int Position, int Max, const QString &aText,
                                    TProgressAbort Abort)
{
    // The text comes before the maximum and the position, since these may show the form or write
    // the console block, which should carry the new text.
    if (aText != u"@"_s)
        SetProgressText(aText);
    // -2 keeps the maximum, -1 starts the busy state, 0 and above set it.
    if (Max >= -1)
        SetMax(Max);
    if (CompatC2HidesStopButton() && Max == 0 && Position == 0)
        showStopButton(false);
    if (Abort == paDisabled)
        showStopButton(false);
    else if (Abort == paEnabled)
        showStopButton(true);
    // -1 moves on by one, 0 and above set the position, -2 leaves it.
    if (Position == -1)
        SetPos(fPos + 1);
    else if (Position >= 0)
        SetPos(Position);
    writeConsole();
    // Handlers run inside the pump; one that reports progress again must not pump once more.
    if (fPumpDepth > 0)
        return true;
    if (PumpIntervalMs > 0 && !AppProcessMessagesDue(PumpIntervalMs))
        return true;
    const QPointer<TProgressBase> self(this);
    ++fPumpDepth;
    if (PumpIntervalMs > 0)
        AppProcessMessagesEvery(PumpIntervalMs);
    else
        AppProcessMessages();
    // The depth counter went with the object, so it must not be lowered here.
    if (!self)
        return false;
    --fPumpDepth;
    return true;
}

void TProgressBase::SetMax(int Value)
{
    if (CompatC2MaxChangeClearsStop() && Value != fMax)
        Stopped = false;
    // Zero goes on even when it is unchanged, so that a reset still stops the timer and hides the
    // display.
    if (Value != 0 && Value == fMax)
        return;
    // Forgetting the last block makes the next console write go out even when its text is the
    // same.
    fLastConsoleProgressText.clear();
    if (Value >= 0) {
        fMax = Value;
        if (fProgressBarLink)
            fProgressBarLink->setMaximum(Value);
        Timer1->SetEnabled(false);
    } else if (Value == -1) {
        // With no known total, a scale of 10 is walked through by the timer.
        fMax = 10;
        if (fProgressBarLink)
            fProgressBarLink->setMaximum(10);
        Timer1->SetEnabled(true);
    }
    // Visibility depends on the maximum too, so it is worked out again with the old position.
    SetPos(fPos);
}

void TProgressBase::SetPos(int Value)
{
    // 0 of 10 is shown, 0 of 0 is hidden, and so is a negative position.
    const bool visible = fMax > 0 && Value >= 0;
    setVisibleState(visible, !visible);
    // The console block that setVisibleState may have written still carries the old position;
    // positionRequest and TimerTick write again after this returns.
    fPos = Value;
    if (fProgressBarLink)
        fProgressBarLink->setValue(Value);
}

void TProgressBase::TimerTick()
{
    SetPos(fPos);
    // In the busy state the position runs from 0 to 10 and back to 0, so one round takes 11 ticks
    // of 200 ms, about 2.2 seconds.
    SetPos(fPos >= fMax ? 0 : fPos + 1);
    writeConsole();
}

void TProgressBase::setVisibleState(bool Visible, bool)
{
    const bool was = fVisible;
    // A new showing starts a fresh console block below, instead of moving up over whatever was
    // printed since the last one.
    if (!was && Visible)
        fConsoleLines = 0;
    // A stop from an earlier showing must not end the new one. In the compatibility mode SetMax
    // clears it instead, when the maximum changes.
    if (Visible && !was && !CompatC2MaxChangeClearsStop())
        Stopped = false;
    fVisible = Visible;
    if (Visible) {
        ShowProgressForm();
        writeConsole();
    } else {
        HideProgressForm();
    }
}

void TProgressBase::SetProgressText(const QString &Value)
{
    // With no label to update the text is only queued, and the macro is worked out when somebody
    // reads it.
    if (!fProgressLabelLink) {
        deferText(Value);
        return;
    }
    // A text may refer to the one before it, so the queued ones have to be applied first and in
    // order.
    applyPendingTexts();
    if (Value == fProgressText)
        return;
    ApplyLastTextMacro(Value, fLastText, fProgressText);
    const QString shown = DisplayText();
    if (auto *label = qobject_cast<QLabel *>(fProgressLabelLink.data())) {
        label->setText(shown);
        // Paints at once; otherwise the label would change only when events are served next.
        label->repaint();
    } else if (fProgressLabelLink) {
        setCaptionOrText(fProgressLabelLink, shown);
    }
}

void TProgressBase::applyText(const QString &Value) const
{
    if (Value != fProgressText)
        ApplyLastTextMacro(Value, fLastText, fProgressText);
}

void TProgressBase::deferText(const QString &Value)
{
    // A full queue is worked off before the next text is stored, so the index stays inside the
    // array.
    if (fPendingCount == int(fPendingTexts.size()))
        applyPendingTexts();
    fPendingTexts[fPendingCount++] = Value;
}

void TProgressBase::applyPendingTexts() const
{
    // The count is zeroed first, so the queue is already empty for whatever follows.
    const int count = std::exchange(fPendingCount, 0);
    if (count == 0)
        return;
    int from = 0;
    // Two different texts in a row without the macro (as ApplyLastTextMacro finds it): the
    // second is the last and the shown text, whatever came before.
    const QString &last = fPendingTexts[count - 1];
    // "A", "B", "C" in the queue goes straight to "C". With "A", "B", "LASTTEXT x" this test fails
    // and all three are applied in turn, since the last needs its forerunner.
    if (count >= 2 && last != fPendingTexts[count - 2] &&
        !HasSubText(u"LASTTEXT", fPendingTexts[count - 2]) && !HasSubText(u"LASTTEXT", last)) {
        fLastText = last;
        fProgressText = last;
        from = count;
    }
    // The slots keep their texts until the next ones overwrite them.
    for (int i = from; i < count; ++i)
        applyText(fPendingTexts[i]);
}

QString TProgressBase::ProgressText() const
{
    applyPendingTexts();
    return fProgressText;
}

QString TProgressBase::DisplayText() const
{
    applyPendingTexts();
    QString text = fProgressText;
    // The prefix goes before each line: with "> " the text "a\r\nb" becomes "> a\r\n> b". The
    // general prefix and suffix enclose the whole text once.
    if (!ShowPBTextPrefix.isEmpty())
        text = ShowPBTextPrefix + text.replace(u"\r\n"_s, u"\r\n"_s + ShowPBTextPrefix);
    return ShowPBGeneralTextPrefix + text + ShowPBGeneralTextSuffix;
}

void TProgressBase::showStopButton(bool Show)
{
    // Kept even without a linked button, because writeConsole watches the abort key only while
    // stopping is offered.
    fStopVisible = Show;
    if (!fProgressButtonLink)
        return;
    if (ProgressButtonLinkAllowSetVisible)
        fProgressButtonLink->setVisible(Show);
    if (ProgressButtonLinkAllowSetEnabled)
        fProgressButtonLink->setEnabled(Show);
}

void TProgressBase::StopClick()
{
    // The stop events may pump events; a second click meanwhile is the same stop.
    if (fInStopClick)
        return;
    fInStopClick = true;
    const QPointer<TProgressBase> self(this);
    Log(0, u"Stisknuto STOP");
    // Set before the handlers run, so that one asking for the state already sees the stop.
    Stopped = true;
    if (fOnStop)
        fOnStop(this);
    // The first handler may have freed this display, so the guard is tested before each further
    // use of a member.
    if (self && fOnStopEx)
        fOnStopEx(this);
    if (self)
        fInStopClick = false;
}

void TProgressBase::reenableStopWindows()
{
    // Runs before position requests and most commands, so a form or button that was disabled in
    // the meantime can be clicked again while both are on screen.
    if (!fProgressFormLink || !fProgressButtonLink)
        return;
    if (!fProgressFormLink->isVisible() || !fProgressButtonLink->isVisible())
        return;
    fProgressFormLink->setEnabled(true);
    fProgressButtonLink->setEnabled(true);
}

void TProgressBase::ShowProgressForm()
{
    QWidget *form = fProgressFormLink;
    if (!form)
        return;
    QWidget *original = fProgressFormLinkParentOri;
    // The form belongs to its original parent only while that one is visible; otherwise it stands
    // alone. The flags are passed along because setParent without them would reset the window
    // type.
    if (original && original->isVisible()) {
        if (form->parentWidget() != original)
            form->setParent(original, form->windowFlags());
    } else if (form->parentWidget()) {
        form->setParent(nullptr, form->windowFlags());
    }
    // Changing the parent hides a widget, so this test has to come after it.
    if (!form->isVisible()) {
        form->setWindowTitle(DefaultMsgTitle());
        form->show();
    }
}

void TProgressBase::HideProgressForm()
{
    if (fProgressFormLink && fProgressFormLink->isVisible())
        fProgressFormLink->hide();
}

void TProgressBase::RefreshProgress()
{
    if (fProgressFormLink && fProgressFormLink->isVisible())
        fProgressFormLink->repaint();
    // Without this an unchanged block would be held back by the comparison in writeConsole.
    fLastConsoleProgressText.clear();
    writeConsole();
}

void TProgressBase::writeConsole()
{
    if (!fWriteToConsole || !fVisible || !consoleIsTerminal())
        return;
    // The console has no button, so the abort key is looked at here, whenever a block is about to
    // be written. A press takes the same path as a click, and this block is not written.
    if (fStopVisible && fAbortVirualKeyCode != 0 && IsKeyPressed(int(fAbortVirualKeyCode), true)) {
        StopClick();
        return;
    }
    const QString text = DisplayText() + ConsoleProgressPrefix +
                         ProgressBarText(fPos, fMax, {}, false, ConsoleProgressLen, u"[I-]") +
                         ConsoleProgressSuffix;
    if (text == fLastConsoleProgressText)
        return;
    fLastConsoleProgressText = text;
    // Asked for each new block, so a resized terminal is followed; if the width cannot be read,
    // the last one stays.
    fActConsoleLineLen = consoleWidth(fActConsoleLineLen);
    // Back to the start of the block written last time; each line is padded to the width
    // (less one, so the terminal does not wrap) so that it covers the previous text.
    QByteArray out;
    if (fConsoleLines > 0)
        out += "\x1b[" + QByteArray::number(fConsoleLines) + "A";
    const QStringList lines = splitTextLines(text);
    const int width = std::max(fActConsoleLineLen - 1, 1);
    for (const QString &line : lines)
        out += '\r' + line.left(width).leftJustified(width, u' ').toLocal8Bit() + '\n';
    // Lines longer than the width were cut above, so each takes one row and this count is how far
    // the next write moves up.
    fConsoleLines = int(lines.size());
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// ---- TProgressBaseEx

TProgressBaseEx::TProgressBaseEx(QObject *AOwner) : TProgressBase(AOwner)
{}

TProgressBaseEx::~TProgressBaseEx()
{
    // Windows this display disabled would otherwise stay unusable after it is gone.
    EnableTaskWindowsPB();
}

bool TProgressBaseEx::ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                             TProgressAbort Abort)
{
    // -16 asks for the flag and -17 sets it from Max; both are caught here because the base class
    // answers them with False.
    if (Position == -16)
        return fDoDisableTaskWindows;
    if (Position == -17) {
        SetDoDisableTaskWindows(Max != 0);
        return true;
    }
    return TProgressBase::ShowPB(Sender, Position, Max, aText, Abort);
}

void TProgressBaseEx::ShowProgressForm()
{
    // This method runs on each SetPos that leaves the display visible; a filled list shows that
    // the windows have been disabled already.
    if (fDoDisableTaskWindows && pTaskWindowsList.isEmpty() && WidgetsAvailable()) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            // Windows that are disabled already are left out, so that EnableTaskWindowsPB does not
            // enable what other code had disabled.
            if (window == fProgressFormLink || !window->isVisible() || !window->isEnabled())
                continue;
            window->setEnabled(false);
            pTaskWindowsList.append(window);
        }
    }
    TProgressBase::ShowProgressForm();
}

void TProgressBaseEx::HideProgressForm()
{
    TProgressBase::HideProgressForm();
    EnableTaskWindowsPB();
}

void TProgressBaseEx::SetDoDisableTaskWindows(bool Value)
{
    fDoDisableTaskWindows = Value;
    // Switching the flag off during a showing releases the windows at once.
    if (!Value)
        EnableTaskWindowsPB();
}

bool TProgressBaseEx::EnableTaskWindowsPB()
{
    const bool had = !pTaskWindowsList.isEmpty();
    for (const QPointer<QWidget> &window : std::as_const(pTaskWindowsList)) {
        // A window destroyed in the meantime has become null in the list.
        if (window)
            window->setEnabled(true);
    }
    pTaskWindowsList.clear();
    return had;
}

// ---- TPFF

TPFF::TPFF(QWidget *Parent) : QDialog(Parent, Qt::Tool)
{
    setObjectName(u"PFF"_s);
    setWindowTitle(u"Průběh"_s);
    setFixedSize(456, 137);
    Label1 = new QLabel(u"Průběh:"_s, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setAccessibleName(u"Label1"_s);
    Label1->setGeometry(24, 8, 408, 50);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PB = new QProgressBar(this);
    PB->setObjectName(u"PB"_s);
    PB->setAccessibleName(u"PB"_s);
    PB->setGeometry(24, 65, 401, 17);
    PB->setTextVisible(false);
    // A range of 0 to 0 is Qt's busy look, which lasts until SetMax gives a maximum above 0.
    PB->setRange(0, 0);
    auto *button = new QPushButton(u"Zrušit"_s, this);
    button->setObjectName(u"Button1"_s);
    button->setAccessibleName(u"Button1"_s);
    button->setGeometry(184, 90, 75, 25);
    // Keeps Enter from pressing the stop button as the dialog's default.
    button->setAutoDefault(false);
    button->hide();
    Button1 = button;

    // The form is its Qt parent and frees it.
    fProgressBase = new TProgressBaseEx(this);
    fProgressBase->SetProgressFormLink(this);
    fProgressBase->SetProgressButtonLink(Button1);
    fProgressBase->SetProgressLabelLink(Label1);
    fProgressBase->SetProgressBarLink(PB);
    setWindowTitle(DefaultMsgTitle());
    fProgressBase->SetDoDisableTaskWindows(true);
    // In an available area of 1920 x 1040 at 0, 0 the centre is 959, 519 and the form's own is
    // 227, 68, so it lands at 732, 451.
    move(screen()->availableGeometry().center() - rect().center());
}

TPFF::~TPFF() = default;

void TPFF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void TPFF::hideEvent(QHideEvent *event)
{
    // Covers a form hidden in another way than through HideProgressForm; the other windows must
    // not stay disabled behind it.
    fProgressBase->EnableTaskWindowsPB();
    QDialog::hideEvent(event);
}

void TPFF::closeEvent(QCloseEvent *event)
{
    LogP(0, u"PB Close");
    fProgressBase->EnableTaskWindowsPB();
    // Closing with Shift held also leaves the other windows usable in later showings, until the
    // flag is set again.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        fProgressBase->SetDoDisableTaskWindows(false);
    if (OnPBClose)
        OnPBClose(this);
    // The dialog's own close handling would go through reject (the stop button) and keep
    // the form open.
    event->accept();
}

void TPFF::reject()
{
    // Esc is the stop button while it is shown; the form itself does not close on Esc.
    if (Button1->isVisible() && Button1->isEnabled())
        Button1->click();
}

// ---- TPFC

TPFC::TPFC() : fProgressBase(new TProgressBase)
{
    fProgressBase->SetProgressWriteToConsole(true);
}

TPFC::~TPFC()
{
    // It was made without a Qt parent, so it is freed here.
    delete fProgressBase;
}

// ---- The progress call

bool qzShowPB(ObjectRef Sender, int PosPB, int Max, const QString &Text, TProgressAbort Abort)
{
    // With no display the two queries answer False, not visible and not stopped; all other
    // requests answer True, so the work goes on.
    const bool defaultAnswer = PosPB != -9 && PosPB != -10;
    if (IsAppTerminating() || !gCurrent)
        return defaultAnswer;
    // Between qzPBKeepBegin and qzPBKeepEnd inner code may ask for a reset, but the display stays
    // up.
    if (gKeep && PosPB == -6)
        return defaultAnswer;
    return gCurrent->ShowPB(Sender, PosPB, Max, Text, Abort);
}

bool qzShowPB(int PosPB, int Max, const QString &Text, TProgressAbort Abort)
{
    return qzShowPB(nullptr, PosPB, Max, Text, Abort);
}

bool qzPBText(const QString &Text)
{
    // qzShowPB's checks for this request (the keep flag concerns only a reset), then the hook.
    if (IsAppTerminating())
        return true;
    TProgressBase *current = gCurrent.data();
    return current ? current->ShowPB(nullptr, -2, -2, Text, paNoChange) : true;
}

bool qzPBBusy(const QString &Text, TProgressAbort Abort)
{
    // -2 leaves the position to the timer, while the maximum -1 starts the busy state.
    return qzShowPB(-2, -1, Text, Abort);
}

bool qzPBStep(const QString &Text, TProgressAbort Abort)
{
    return qzShowPB(-1, -2, Text, Abort);
}

bool qzPBKeepAlive()
{
    // Changes nothing on display, but lets due events be served and answers False after a stop.
    return qzShowPB(-2, -2, u"@"_s, paNoChange);
}

bool qzPBStopped()
{
    return qzShowPB(-10, -2, u"@"_s, paNoChange);
}

bool qzPBVisible()
{
    return qzShowPB(-9, -2, u"@"_s, paNoChange);
}

bool qzPBReset()
{
    return qzShowPB(-6, -2, u"@"_s, paNoChange);
}

bool qzPBHide(bool fSetProgressZero)
{
    return qzShowPB(fSetProgressZero ? -14 : -15, -2, u"@"_s, paNoChange);
}

void qzPBKeepBegin()
{
    // Noted so that the end resets only a display that was not up before. This is one flag and not
    // a counter: an inner pair would lift the outer one's hold.
    gKeepWasVisible = qzPBVisible();
    gKeep = true;
}

void qzPBKeepEnd()
{
    // Cleared before the reset, which qzShowPB would otherwise ignore.
    gKeep = false;
    if (!gKeepWasVisible)
        qzPBReset();
}

void qzPBDetach()
{
    gCurrent = nullptr;
}

TProgressBase *qzPBCurrent()
{
    return gCurrent;
}

// ---- Activation

TProgressBase *ActivatePlainProgress(QObject *AOwner)
{
    // AOwner counts only when the display is made. If that owner frees it, the pointer turns null
    // and the next call makes a new one.
    if (!gPlain)
        gPlain = new TProgressBase(AOwner);
    makeCurrent(gPlain);
    return gPlain;
}

TPFF *ActivateProgressForm(TNotifyEvent OnClose)
{
    // Widgets need a QApplication; without one the current display stays as it was.
    if (!WidgetsAvailable())
        return nullptr;
    if (!gForm)
        gForm = new TPFF;
    makeCurrent(gForm->ProgressBase());
    // Replaces the handler of the previous user of the shared form, also when the new one is
    // empty.
    gForm->OnPBClose = std::move(OnClose);
    gForm->ProgressBase()->SetProgressWriteToConsole(false);
    return gForm;
}

TPFC *UseConsoleProgress(uint32_t AbortVKey)
{
    TPFC *holder = consoleHolder();
    // With 0 no key is watched.
    holder->ProgressBase()->SetAbortVirualKeyCode(AbortVKey);
    makeCurrent(holder->ProgressBase());
    return holder;
}

void SetConsoleProgressTexts(const QString &GeneralTextPrefix, const QString &TextPrefix,
                             const QString &ConsolePrefix, const QString &ConsoleSuffix,
                             int ConsoleLen)
{
    // Changes the shared console display without making it current.
    TProgressBase *progress = consoleHolder()->ProgressBase();
    progress->ShowPBGeneralTextPrefix = GeneralTextPrefix;
    progress->ShowPBTextPrefix = TextPrefix;
    progress->ConsoleProgressPrefix = ConsolePrefix;
    progress->ConsoleProgressSuffix = ConsoleSuffix;
    progress->ConsoleProgressLen = ConsoleLen;
}

// ---- Task bar

int TaskBarOnButtonCreated(uint32_t, HWND)
{
    // There is no task bar progress here: the setters do nothing, and the queries answer False.
    return 0;
}

void TaskBarSetProgress(int, int)
{}

void TaskBarSetState(uint32_t)
{}

bool TaskBarProgressExists()
{
    return false;
}

bool TaskBarOnProgress()
{
    return false;
}

// ---- Application

bool WidgetsAvailable()
{
    // The cast also gives null for a plain QCoreApplication and before any application object
    // exists.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QString DefaultMsgTitle()
{
    QString title = gAppTitle.isEmpty() ? AppNameNoExt() : gAppTitle;
    // Works on a copy, so the stored title keeps its "<br>" marks.
    return title.replace(u"<br>"_s, u"\r\n"_s, Qt::CaseInsensitive);
}

void SetApplicationTitle(const QString &Title)
{
    // An empty title brings back the program's name in DefaultMsgTitle.
    gAppTitle = Title;
}
