/*
 * Builds the window, runs the processor from it and shows what the run reports. The constructor
 * reads the settings and schedules RunProcessor, which hands the processor a set of hooks.
 * Commands come back through ProcessorCommand and RunDisplayCommand to the private display
 * overrides, which change the memo, the button or the formats. In the other direction, the button
 * and closeEvent reach the processor through TessmarProcLink, which is set only while a run is
 * attached. Processing above zero keeps the window from closing.
 */
#include "app/tessmarfrm.h"

#include "app/tessmarrun.h"
#include "framework/base/appkeys.h"
#include "framework/base/appwait.h"
#include "framework/base/baseclasses.h"
#include "framework/base/commandline.h"
#include "framework/base/formpositions.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"
#include "platform/datetime.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kGeneral = u"General";
// Windows virtual-key codes of the right Shift and right Ctrl keys, which keepOpen asks for.
constexpr int kVkRShift = 0xA1;
constexpr int kVkRControl = 0xA3;

} // namespace

TTessmarFrm::TTessmarFrm(bool aStartRun, QWidget *Parent) : QWidget(Parent)
{
    setObjectName(u"TessmarFrm"_s);
    setWindowTitle(u"Kelvo Tessmar"_s);
    QFont font(u"Tahoma"_s);
    font.setPixelSize(11);
    setFont(font);
    resize(424, 242);
    setMinimumSize(440, 200);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setObjectName(u"Memo1"_s);
    StatPan = new QFrame(this);
    StatPan->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatPan->setLineWidth(2);
    StatPan->setFixedHeight(74);
    PB = new QProgressBar(StatPan);
    PB->setFixedHeight(7);
    PB->setTextVisible(false);
    StatLab = new QLabel(StatPan);
    StatLab->setWordWrap(true);
    StatLab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AbortBt = new QPushButton(u"Zrušit"_s, StatPan);
    AbortBt->setFixedSize(56, 25);
    AbortBt->setDefault(true);
    // The cancel button of the window: Esc presses it.
    AbortBt->setShortcut(Qt::Key_Escape);
    // Hidden until an ABORT command or the end of a kept-open run shows it; Esc works only while
    // it is visible.
    AbortBt->hide();
    // The bar and the text follow the window's width; the button stays at the bottom right.
    auto *statLayout = new QGridLayout(StatPan);
    statLayout->setContentsMargins(8, 8, 8, 5);
    statLayout->setHorizontalSpacing(8);
    statLayout->setVerticalSpacing(3);
    statLayout->addWidget(PB, 0, 0, 1, 2);
    statLayout->addWidget(StatLab, 1, 0);
    statLayout->addWidget(AbortBt, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Memo1);
    layout->addWidget(StatPan);
    QObject::connect(AbortBt, &QPushButton::clicked, this, [this] { AbortBtClick(); });

    // The plain title, kept so that a loaded file's name is added to it and not to an earlier
    // file's: "/jobs/day.txt" gives "Kelvo Tessmar [day.txt]".
    OriTessmarCaption = windowTitle();
    StatLab->setText({});
    StatLab->show();
    LoadLogSettings();
    // The window reopens where the user left it; the switch formpos places it explicitly.
    // Windows that tests drive themselves keep the designed place and store nothing.
    m_keepsPosition = aStartRun;
    if (m_keepsPosition)
        LoadFormPos(this, lfpSwitchFirst);
    // Read with an empty default, so a missing key ends up as true below.
    const QString visible = IniReadStringDef(kGeneral, u"Visible", {});
    MemoDateFormatMain =
        IniReadStringDef(kGeneral, u"MemoDateFormat1", u"%s ", iniWriteDefaultIfExists);
    MemoDateFormatDate =
        IniReadStringDef(kGeneral, u"MemoDateFormat2", u"hh:mm:ss.z", iniWriteDefaultIfExists);
    m_showMainForm = TextToBoolDef(visible, true);
    ProgressBase = new TProgressBase(this);
    // Scheduled last: RunProcessor uses the widgets, the formats and ProgressBase set above.
    if (aStartRun)
        TExecuteEventThread::Create([this](QObject *) { RunProcessor(); }, this, 0);
}

TTessmarFrm::~TTessmarFrm()
{
    if (m_keepsPosition)
        SaveFormPos(this);
    // The current progress is shared by the program, so it is detached only when it is this
    // window's own.
    if (qzPBCurrent() == ProgressBase)
        qzPBDetach();
    ClearMessageHooks();
}

void TTessmarFrm::SetFormVisible(bool Show)
{
    // Without a change of state the message hooks are neither installed again nor cleared.
    if (Show == isVisible())
        return;
    if (Show) {
        InstallWinMessageHooks();
        show();
    } else {
        // Cleared before hiding, so that no request is still sent to a window that is already gone
        // from the screen.
        ClearMessageHooks();
        hide();
    }
}

bool TTessmarFrm::keepOpen() const
{
    if (HasCmdSwitch(u"TESTSCR"))
        return true;
    // A negative state means the key is down, so both keys must be held at the moment the run
    // ends.
    return AsyncKeyState(kVkRShift, false) < 0 && AsyncKeyState(kVkRControl, false) < 0;
}

void TTessmarFrm::RunProcessor()
{
    // From here to the decrement at the end, closeEvent refuses to close the window.
    ++Processing;
    ProgressBase->ShowPBAssignEventsqzPB(PB, nullptr, StatLab, true, false);
    TTessmarRunHooks hooks;
    hooks.OnCommand = [this](ObjectRef Sender, const QString &Cmd, const QString &Value,
                             TTessmarCmdType aCmdType, bool &aHandled, bool &aAbort) {
        ProcessorCommand(Sender, Cmd, Value, aCmdType, aHandled, aAbort);
    };
    hooks.Attach = [this](TTessmarProc *Proc) { TessmarProcLink = Proc; };
    hooks.Loaded = [this](const QString &FileName) {
        if (!FileName.isEmpty())
            setWindowTitle(OriTessmarCaption + u" ["_s + QFileInfo(FileName).fileName() + u']');
    };
    RunTessmarProcessor(this, hooks);
    // From here on a click or a close finds no processor to abort.
    TessmarProcLink = nullptr;
    // The application ending (a stop signal) closes the window even with TESTSCR.
    if (keepOpen() && !IsAppTerminating())
        AbortBt->show();
    else
        QCoreApplication::exit(0);
    // Still reached after exit(), which only tells the event loop to return.
    --Processing;
}

// The abort flag is not passed on: a display command cannot stop the run through it.
void TTessmarFrm::ProcessorCommand(ObjectRef, const QString &Cmd, const QString &Value,
                                   TTessmarCmdType aCmdType, bool &aHandled, bool &)
{
    RunDisplayCommand(*this, Cmd, Value, aCmdType, aHandled);
}

void TTessmarFrm::showLine(const QString &Text)
{
    aMemoLine(nullptr, Text);
}

void TTessmarFrm::setShown(bool Show)
{
    SetFormVisible(Show);
}

void TTessmarFrm::setStopButtonShown(bool Show)
{
    AbortBt->setVisible(Show);
}

void TTessmarFrm::setLineFormats(const QString &DateFormat,
                                 const std::optional<QString> &MainFormat)
{
    // Only lines added later use the new formats; those already in the memo keep their prefix.
    MemoDateFormatDate = DateFormat;
    if (MainFormat)
        MemoDateFormatMain = *MainFormat;
}

// The time is formatted first and then put into the line format: with "%s " and the time text
// 09:30, "Done" is added as "09:30 Done".
void TTessmarFrm::aMemoLine(ObjectRef, const QString &What)
{
    const TDateTime now = LogAssigned() ? LogNow() : Now();
    const QString time = FormatDateTimeMs(MemoDateFormatDate, now);
    const QString prefix = SafeFormat(MemoDateFormatMain, {time});
    Memo1->appendPlainText(prefix + ReplaceBrTags(What, u"| "));
}

void TTessmarFrm::AbortBtClick()
{
    // The link is null before a processor is attached and after the run, and QPointer clears it
    // when the processor is deleted; a click then does nothing.
    if (TessmarProcLink)
        TessmarProcLink->AbortProcess(this);
}

// A close during the run is refused and becomes a request to stop. The window then goes when
// RunProcessor ends the event loop or, if it is kept open, at the next close.
void TTessmarFrm::closeEvent(QCloseEvent *event)
{
    if (Processing > 0)
        event->ignore();
    else
        event->accept();
    AbortBtClick();
}
