/*
 * Runs a program's start and stop sequences and the services that go with them: start-up switches,
 * the log's banner, the disk-space check and a message box. StartFramework fills the one
 * StartState that state() hands out and StopFramework releases it; both run their parts through
 * step(), so an exception in one part does not keep the next from running. StartupSwitches and
 * LogStartupBanner stand on their own and are called by the program. Banner tags and the product
 * line must be set before LogStartupBanner, which reads them while it writes.
 */
#include "framework/base/frameworkstart.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/commandline.h"
#include "framework/base/errorobject.h"
#include "framework/base/errorreport.h"
#include "framework/base/fileattributes.h"
#include "framework/base/fileutils.h"
#include "framework/base/fileversion.h"
#include "framework/base/inifiles.h"
#include "framework/base/instanceguard.h"
#include "framework/base/localestartup.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logengine.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/base/rs232settings.h"
#include "framework/base/soundevents.h"
#include "framework/base/syspassword.h"
#include "framework/base/windowsmsgfrm.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One object for the whole process. Its fields have no lock, so the calls that change them belong
// on one thread.
struct StartState
{
    bool started = false;
    bool stopDone = false;
    bool stopped = false;
    bool stopAtExit = false;
    QString bannerTags;
    QString bannerProduct;
    // Empty until the first check, so that one runs whatever interval is asked for.
    std::optional<int64_t> lastDiskCheck;
    std::unique_ptr<TQZWindowsMsgFrm> msgFrm;
};

// Built at first use. StartFramework calls this before it registers stopAtExit; C++ then runs that
// handler before the object's destructor, so a stop at process exit still finds live fields.
StartState &state()
{
    static StartState s;
    return s;
}

// Each step of the sequences swallows its own failure, so the others still run.
template <typename F> void step(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

void logNoPrepare(ObjectRef Sender, int32_t ErrNr, const QString &What)
{
    LogNoPrepare(Sender, ErrNr, What);
}

// Needs no test for an earlier stop: StopFramework returns at once when the sequence has already
// run.
void stopAtExit()
{
    if (state().stopAtExit)
        StopFramework();
}

// A decimal number with "." or ","; 0 when it is none.
double decimalValue(QStringView Text)
{
    bool ok = false;
    const double value = Text.trimmed().toString().replace(u',', u'.').toDouble(&ok);
    return ok ? value : 0;
}

// Blanks around the number are accepted, a unit is not: "500 MB" gives Default.
int64_t int64Value(QStringView Text, int64_t Default)
{
    bool ok = false;
    const int64_t value = Text.trimmed().toLongLong(&ok);
    return ok ? value : Default;
}

} // namespace

void StartFramework(bool aFlag)
{
    StartState &s = state();
    if (s.started)
        return;
    SetAppState(appStateInit, {}, false);
    s.stopAtExit = aFlag;
    if (aFlag) {
        static bool registered = false;
        if (!registered)
            registered = std::atexit(stopAtExit) == 0;
    }
    // The log first, so that the start's own lines are kept; its settings come with the
    // program's start-up.
    step([] { GlobalLog(); });
    // Shared objects are loaded by their full names here; no search folder is set.
    step([] { InitUsrDatDir(); });
    // From here on a settings call without a file name goes to the application ini. Before this
    // step the same call falls back to the program's name with ".ini", so steps that read settings
    // belong below.
    step([] { InitAppIniName(); });
    step([] { InitLocaleFromSettings(); });
    step([] { SetGlobalErrCallbacks(ErrMsgErrorDefault, ErrMsgInfoDefault, logNoPrepare); });
    // The input query, the text layer's password prompt, comes with the program's layer tables.
    step([] {
        SetMsgLogAndSound(
            [](ObjectRef Sender, int32_t Code, const QString &Text) { Log(Sender, Code, Text); },
            PlayErrorSound);
    });
    // The program must have created its QCoreApplication by now; without one no connection is made
    // and quitting does not set the flag from here.
    step([] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit,
                             [] { SetAppTerminateHookFlag(true); });
    });
    step([] { LoadRS232Settings(); });
    step([&s] {
        if (ApplicationQZDefaults().ApplicationQZOptions.testFlag(axoUseQZWindowsMsgFrmMessages))
            s.msgFrm = std::make_unique<TQZWindowsMsgFrm>();
    });
    s.started = true;
}

// The order counts. The "closewait" step writes a log line, so it comes before StopLogging, and
// the state turns to CLOSED only after the wait, so whoever watches it sees the end of the whole
// sequence.
void StopFramework()
{
    StartState &s = state();
    if (s.stopDone)
        return;
    step([] { LogSetInitialized(false); });
    s.started = false;
    step([] { LogSetCacheSize(0); });
    step([&s] { s.msgFrm.reset(); });
    step([] {
        // The work folder is shared by the copies of the program: only the last one removes it.
        CloseTmpDatDir();
    });
    step([] {
        QString wait;
        if (!GetCmdSwitchValue(u"closewait", wait) || wait.isEmpty())
            return;
        Log(nullptr, 0, u"CloseWaiting seconds: "_s + wait);
        bool ok = false;
        // "closewait=5" sleeps 5000 ms. Zero, a negative number or a text that is no whole number
        // is logged but causes no wait.
        const int seconds = wait.trimmed().toInt(&ok);
        if (ok && seconds > 0)
            sleepMilliseconds(seconds * 1000);
    });
    step([] { freeGlobalErr(); });
    step([] { StopLogging(); });
    step([] { SetAppState(appStateClosed, {}, false); });
    s.stopped = true;
    s.stopDone = true;
}

// Stays False while the stop steps are running, since the flag is set after the last of them.
bool FrameworkStopped()
{
    return state().stopped;
}

// Null until StartFramework has created the window, when the application option is off, and after
// StopFramework. The state owns it: callers must not delete the pointer or keep it beyond the
// stop.
TQZWindowsMsgFrm *QZWindowsMsgFrm()
{
    return state().msgFrm.get();
}

bool StartupSwitches(bool aExitIfStopped)
{
    bool result = true;
    if (HasCmdSwitch(u"changesyspw"))
        ChangeSystemPassword();
    QString value;
    if (GetCmdSwitchValue(u"startwait", value) && !value.trimmed().isEmpty()) {
        // Example: "2,5;1,2;Start?" splits into 2500 ms, the options "1,2" and the question.
        // Option 1 asks instead of waiting, and option 2 adds the request option "1", so the box
        // gets "##2500#1". With "2,5" alone the options are empty and the call just waits 2500 ms.
        // Missing parts read as empty texts.
        const QStringList parts = value.split(u';');
        const int64_t ms = std::llround(decimalValue(parts.value(0)) * 1000);
        const QString options = parts.value(1);
        QString question = parts.value(2);
        if (question.isEmpty())
            question = u"Spustit aplikaci"_s + u' ' + AppNameNoExt() + u'?';
        Log(nullptr, 0, u"StartupWaiting miliseconds: "_s + QString::number(ms));
        if (ItemInSepList(u"1", options, u",")) {
            const QString requestOptions = ItemInSepList(u"2", options, u",") ? u"1"_s : QString();
            result = qzMsgBoxYN(question, true, {},
                                u"##"_s + QString::number(ms) + u'#' + requestOptions);
        } else if (ms > 0) {
            // A stop signal ends the wait at once: the caller ends the run as stopped.
            DelayWithMessages(int(std::min<int64_t>(ms, INT32_MAX)));
        }
    }
    // A question cut short by a stop signal is no declined start: the caller ends as stopped.
    if (aExitIfStopped && !result && !IsAppTerminating())
        FatalExitWithLog(0, u"Ukončeno z příkazové řádky", appStateClosed);
    return result;
}

// "A" and then "B" give "A, B". The same tag added twice appears twice.
void AddStartupBannerTag(QStringView Tag)
{
    const QString tag = Tag.trimmed().toString();
    if (tag.isEmpty())
        return;
    QString &tags = state().bannerTags;
    tags += (tags.isEmpty() ? QString() : u", "_s) + tag;
}

QString StartupBannerTags()
{
    return state().bannerTags;
}

void SetStartupBannerProduct(QStringView Text)
{
    state().bannerProduct = Text.trimmed().toString();
}

// The first line is logged in two forms: LogNoDisplay gets the one with file date and size,
// LogDisplay the shorter one. Each optional part carries its own separator, so a part that is
// missing leaves no stray comma.
void LogStartupBanner()
{
    QString args;
    GetCmdLineArgsText(args);
    if (!args.isEmpty())
        args = u", "_s + u"parametry"_s + u": "_s + args;
    QString version;
    GetAppVersionText(version);
    version = version.isEmpty() ? QString() : u" "_s + u"verze"_s + u' ' + version;
    if (!state().bannerTags.isEmpty())
        version += u' ' + state().bannerTags;
    // The file that runs: what lies at its name in the program folder may be anyone's.
    const QString exe = runningProgramFile();
    // 0 is the fallback for a date or size that cannot be read, and the tests below then leave
    // that part out.
    const TDateTime fileDate = FileTimeOfTypeDef(exe, gfttLastWrite, 0);
    const QString date = fileDate > 0 ? u", "_s + FormatDateTime(u"c", fileDate) : QString();
    const int64_t fileSize = FileSizeDef(exe, 0);
    const QString size = fileSize > 0 ? u", "_s + QString::number(fileSize) + u'b' : QString();
    const QString name = AppFileName();
    LogNoDisplay(nullptr, 0, name + version + date + size + args);
    LogDisplay(nullptr, 0, name + version + args);

    if (!state().bannerProduct.isEmpty())
        LogNoDisplay(nullptr, 0, state().bannerProduct);
    LogNoDisplay(nullptr, 0, u"AppDir:     "_s + AppDir());
    QString datDir = u"[volných %FREE%]"_s;
    datDir.replace(u"%FREE%"_s, DiskFreeText(UsrDatDir(), u"%FREE%"));
    LogNoDisplay(nullptr, 0, u"DatDir:     "_s + UsrDatDir() + u' ' + datDir);
    LogNoDisplay(nullptr, 0, u"CurrentDir: "_s + currentFolder());
    LogNoDisplay(nullptr, 0, u"TmpDatDir:  "_s + TmpDatDir());

    TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    // The current minimum is passed as the default, so it stays in force when the ini has no value
    // or one that is no whole number. The result is stored back because CheckMinDiskSpace reads it
    // from there.
    const QString minimum = IniReadStringDef(u"General", u"MinimumDiskSpace",
                                             QString::number(defaults.MinimumDiskSpaceForStart));
    defaults.MinimumDiskSpaceForStart = int64Value(minimum, defaults.MinimumDiskSpaceForStart);
    // Interval 0 makes this check run whatever ran before; its time then counts for later calls
    // that give an interval.
    CheckMinDiskSpace(defaults.MinDiskSpaceResultType, 0, nullptr);
    // The display's auto-rotation preference has no counterpart here.
    LogSetInitialized(true);
    InitLocale(GetLocaleID());
}

bool CheckMinDiskSpace(TResultProcType ResultType, int IntervalSec, TErr *Err)
{
    StartState &s = state();
    const int64_t now = monotonicMilliseconds();
    // With IntervalSec 60 a call 10 s after the last check answers True, as 10000 is below 60000.
    // The time is noted before the result is known, so a failed check also starts the interval and
    // is not reported again within it.
    if (s.lastDiskCheck && now - *s.lastDiskCheck < int64_t(IntervalSec) * 1000)
        return true;
    s.lastDiskCheck = now;
    const int64_t minimum = ApplicationQZDefaults().MinimumDiskSpaceForStart;
    if (minimum <= 0)
        return true;
    const QString folder = UsrDatDir();
    int64_t free = 0;
    if (!GetDiskFree(folder, free) || free >= minimum)
        return true;
    const QString text =
        SafeFormat(u"Nedostatek místa na disku %s (%s, min. %s)",
                   {folder, ByteSizeToText(u"%.2f %s", free), ByteSizeToText(u"%.2f %s", minimum)});
    ReportErrorByMode(ResultType, text, cErrCodeDiskFull, Err);
    return false;
}

int AppMessageBox(HWND Wnd, const QString &Text, uint32_t MBType, const QString &Caption,
                  int DefaultResult)
{
    const uint32_t icon = MBType & ambIconMask;
    // Declared before the unattended branch so that it spans both ways out of the function, the
    // logged default answer and the form.
    TMsgRequestBracket bracket(icon == ambIconError);
    const QString caption = Caption.isEmpty() ? DefaultMsgTitle() : Caption;
    if (!MessageHooksInstalled()) {
        logMessageRequest(u"UNI:auto", Text + u' ' + QString::number(DefaultResult), 0);
        return DefaultResult;
    }
    // By button set, ambOK to ambRetryCancel; a larger value takes the last.
    static const TMsgDlgButtons buttons[] = {
        MsgDlgBtn(mbOK),
        MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel),
        MsgDlgBtn(mbAbort) | MsgDlgBtn(mbRetry) | MsgDlgBtn(mbIgnore),
        MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel),
        MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
        MsgDlgBtn(mbRetry) | MsgDlgBtn(mbCancel),
    };
    // Shares its index with buttons[]: both tables need one entry for each kind from 0 to 5, in
    // the same order.
    static const TMsgDlgBtn firstButton[] = {mbOK, mbOK, mbAbort, mbYes, mbYes, mbRetry};
    // Example: MBType 0x24 has the icon bits 0x20, a question, and the kind 4: a Yes/No box of
    // type mtConfirmation with Yes as default. Kind 9 would be cut to 5, which keeps the index
    // inside the tables.
    const uint32_t kind = std::min<uint32_t>(MBType & ambButtonsMask, ambRetryCancel);
    const TMsgDlgType type = icon == ambIconError         ? mtError
                             : icon == ambIconQuestion    ? mtConfirmation
                             : icon == ambIconWarning     ? mtWarning
                             : icon == ambIconInformation ? mtInformation
                                                          : mtCustom;
    // Only the special value -1 is replaced; a null Wnd is passed on as it is.
    const HWND owner = Wnd == cAppMsgBoxParentWnd ? GetMsgParentWindow() : Wnd;
    return ShowMsgForm(Text, type, buttons[kind], firstButton[kind], {}, 0, owner, clDefault,
                       caption, nullptr);
}
