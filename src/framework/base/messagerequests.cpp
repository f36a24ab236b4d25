/*
 * Routes the framework's messages and questions to replaceable hooks and supplies the message-box
 * version of those hooks. Apart from status lines, a request opens a RequestScope, copies the
 * installed hooks and calls the matching one; without a hook it is logged and answered with the
 * caller's default or as cancelled. InstallWinMessageHooks binds the hooks to TQZWinMessages,
 * whose methods pass the call on to the Win functions, and the boxes end in ShowMsgBox.
 * InitErrColorsAndBanner has to run before an error box is shown if the ini's colours are to
 * appear in it.
 */
#include "framework/base/messagerequests.h"

#include "framework/base/appkeys.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errortexts.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Guards gHooks, gLogRoutine and gSoundRoutine. It is held just long enough to copy or replace
// them, not while one of them runs.
QMutex gHooksMutex;
TMessageHooks gHooks;
TMsgLogRoutine gLogRoutine;
TMsgSoundRoutine gSoundRoutine;
TColor gErrFontColor = clDefault;
TColor gErrBackColor = clDefault;
// Number of live RequestScopes. A box shown through a hook counts twice, once for the request and
// once for ShowMsgBox.
int gDepth = 0;
// Stays alive after ClearMessageHooks, because copies of the bound hooks may still hold its raw
// pointer.
std::unique_ptr<TQZWinMessages> gWinMessages;

// Returns a copy, so the hook runs without the mutex. A hook that raises another request would
// otherwise block on the mutex its own thread holds.
TMessageHooks hooks()
{
    QMutexLocker lock(&gHooksMutex);
    return gHooks;
}

enum TaskBarKind { tbPaused, tbError };

// Open and close of a request; the task-bar state follows the outermost one.
class RequestScope
{
public:
    explicit RequestScope(TaskBarKind kind)
    {
        // A nested request leaves the task bar alone: an error box opened inside a paused request
        // keeps the paused state.
        if (gDepth == 0 && TaskBarProgressExists() && TaskBarOnProgress())
            TaskBarSetState(kind == tbError ? 4 : 8);
        ++gDepth;
    }
    ~RequestScope()
    {
        // Tested before the decrement, so 1 means that the outermost request is closing.
        if (gDepth == 1 && TaskBarProgressExists() && TaskBarOnProgress())
            TaskBarSetState(2);
        gDepth = std::max(gDepth - 1, 0);
    }
    // A copy would lower the counter a second time for a single increment.
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;
};

} // namespace

void logMessageRequest(QStringView tag, const QString &text, int32_t code)
{
    QString line = text;
    // The pair goes first, so that a Windows line break becomes one bar: "a\r\nb" gives "a|b", not
    // "a||b".
    line.replace(u"\r\n"_s, u"|"_s).replace(u'\r', u'|').replace(u'\n', u'|');
    // Tag "YN:auto" and text "Save?:1" give "[MB:YN:auto]Save?:1".
    line = u"[MB:"_s + tag.toString() + u']' + line;
    // Copied under the lock and called after it, so the routine may itself use the functions that
    // take this mutex.
    TMsgLogRoutine routine;
    {
        QMutexLocker lock(&gHooksMutex);
        routine = gLogRoutine;
    }
    if (routine)
        routine(nullptr, code, line);
    else
        Log(nullptr, code, line);
}

namespace {

void playErrorSound()
{
    // Without an installed routine the error forms stay silent.
    TMsgSoundRoutine sound;
    {
        QMutexLocker lock(&gHooksMutex);
        sound = gSoundRoutine;
    }
    if (sound)
        sound();
}

QString digit(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

QString brToLineBreak(const QString &text)
{
    QString out = text;
    // Matches this exact tag in upper or lower case; a form such as "<br/>" stays in the text.
    return out.replace(u"<br>"_s, u"\r\n"_s, Qt::CaseInsensitive);
}

// What every box does first: the progress display is hidden, the title defaults, "<br>" tags
// become line breaks.
struct BoxTexts
{
    QString title;
    QString msg;
};
BoxTexts prepareBox(const QString &aTitle, const QString &aMsg)
{
    qzPBHide(false);
    // The default title is taken as it is; tags are replaced only in texts that come from the
    // caller.
    return {aTitle.isEmpty() ? DefaultMsgTitle() : brToLineBreak(aTitle), brToLineBreak(aMsg)};
}

// One question: its hook (a sound first for the error forms) or the automatic answer.
bool question(const TMsgQuestionHook &hook, bool isError, QStringView autoTag, const QString &aMsg,
              bool aDefault, const QString &aTitle, const QString &aMsgData,
              const QString &aDisplayOptions)
{
    // The automatic answer is logged here and makes no sound. With a hook, logging is left to the
    // hook, which knows the real answer; winQuestion does so for the GUI.
    if (!hook) {
        logMessageRequest(autoTag, aMsg + u':' + digit(aDefault), 0);
        return aDefault;
    }
    // Played before the hook, which returns only once it has an answer.
    if (isError)
        playErrorSound();
    return hook(nullptr, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool winQuestion(TMsgDlgType type, TMsgDlgButtons buttons, bool isError, int yesResult,
                 QStringView tag, const QString &aMsg, bool aDefault, const QString &aTitle,
                 const QString &aMsgData, const QString &aDisplayOptions)
{
    const BoxTexts box = prepareBox(aTitle, aMsg);
    // Only yesResult counts as true, so every other modal result is a no. The answer is logged
    // after the box has closed, as 1 or 0 behind the text.
    const bool answer = ShowMsgBox(type, buttons, isError, box.msg, aDefault, box.title, aMsgData,
                                   aDisplayOptions) == yesResult;
    logMessageRequest(tag, box.msg + u':' + digit(answer), 0);
    return answer;
}

constexpr TMsgDlgButtons kYesNo = MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo);
constexpr TMsgDlgButtons kOkCancel = MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel);

} // namespace

void SetMessageHooks(const TMessageHooks &Hooks)
{
    QMutexLocker lock(&gHooksMutex);
    gHooks = Hooks;
}

TMessageHooks MessageHooks()
{
    return hooks();
}

// ---- Requests

void qzMsgInfo(const QString &aMsg, const QString &aTitle, const QString &aMsgData,
               const QString &aDisplayOptions)
{
    const RequestScope scope(tbPaused);
    // The local copy keeps the hook alive during the call, even if the installed hooks are
    // replaced meanwhile.
    if (const TMsgInfoHook hook = hooks().Info)
        hook(nullptr, aMsg, aTitle, aMsgData, aDisplayOptions);
    else
        logMessageRequest(u"OK:auto:auto", aMsg, 0);
}

bool qzMsgBoxYN(const QString &aMsg, bool aDefault, const QString &aTitle, const QString &aMsgData,
                const QString &aDisplayOptions)
{
    const RequestScope scope(tbPaused);
    return question(hooks().YN, false, u"YN:auto:auto:auto", aMsg, aDefault, aTitle, aMsgData,
                    aDisplayOptions);
}

bool qzMsgBoxOC(const QString &aMsg, bool aDefault, const QString &aTitle, const QString &aMsgData,
                const QString &aDisplayOptions)
{
    const RequestScope scope(tbError);
    return question(hooks().OC, false, u"OC:auto:auto", aMsg, aDefault, aTitle, aMsgData,
                    aDisplayOptions);
}

bool qzMsgBoxYNErr(const QString &aMsg, bool aDefault, const QString &aTitle,
                   const QString &aMsgData, const QString &aDisplayOptions)
{
    const RequestScope scope(tbError);
    // One snapshot serves both the test and the choice, so they cannot see different hook sets.
    // Without an own error hook the plain Yes/No hook asks, still with the sound first.
    const TMessageHooks h = hooks();
    return question(h.YNErr ? h.YNErr : h.YN, true, u"YNErr:auto:auto:auto", aMsg, aDefault, aTitle,
                    aMsgData, aDisplayOptions);
}

bool qzMsgBoxOCErr(const QString &aMsg, bool aDefault, const QString &aTitle,
                   const QString &aMsgData, const QString &aDisplayOptions)
{
    const RequestScope scope(tbError);
    // Falls back to the plain OK/Cancel hook in the same way.
    const TMessageHooks h = hooks();
    return question(h.OCErr ? h.OCErr : h.OC, true, u"OCErr:auto:auto:auto", aMsg, aDefault, aTitle,
                    aMsgData, aDisplayOptions);
}

void qzMsgError(ObjectRef Sender, int32_t ErrCode, const QString &aMsg, const QString &aTitle,
                bool prnerror, bool fGetStrFromErr)
{
    const RequestScope scope(tbError);
    const TMsgErrorHook hook = hooks().Error;
    if (!hook) {
        // Logs the caller's bare text with the code; the composed error text is made later, in
        // WinMsgError.
        logMessageRequest(u"ERR:auto:auto", aMsg, ErrCode);
        return;
    }
    // The registry store of the last log line keeps nothing for this program kind.
    playErrorSound();
    hook(Sender, ErrCode, aMsg, aTitle, prnerror, fGetStrFromErr);
}

void qzMsgError(int32_t ErrCode, const QString &aMsg, const QString &aTitle, bool prnerror)
{
    qzMsgError(nullptr, ErrCode, aMsg, aTitle, prnerror, true);
}

void qzMsgError(ObjectRef Sender, QStringView ErrCodeText, const QString &aMsg,
                const QString &aTitle, bool prnerror)
{
    // A text that is no code is replaced by the generic code before the main form is called.
    qzMsgError(Sender, ParseErrCode(ErrCodeText, cErrCodeGenericText), aMsg, aTitle, prnerror,
               true);
}

bool qzInputQueryEx(ObjectRef Sender, const QString &ACaption, const QString &APrompt,
                    QString &Value, const QString &fOptions)
{
    const RequestScope scope(tbPaused);
    if (const TMsgInputHook hook = hooks().Input)
        return hook(Sender, ACaption, APrompt, Value, fOptions);
    // Value keeps what the caller put in, and the ":0" in the log marks the query as cancelled.
    logMessageRequest(u"IB:auto:auto:auto", ACaption + u'/' + APrompt + u":0"_s, 0);
    return false;
}

bool qzInputQueryEx(const QString &ACaption, const QString &APrompt, QString &Value,
                    const QString &fOptions)
{
    return qzInputQueryEx(nullptr, ACaption, APrompt, Value, fOptions);
}

bool qzSelectFile(ObjectRef Sender, const TFileChoice &Choice, QString &FileName)
{
    const RequestScope scope(tbPaused);
    if (const TMsgFileHook hook = hooks().FileChoice)
        return hook(Sender, Choice, FileName);
    // FileName is left untouched here, so the caller must go by the result and not by the name.
    logMessageRequest(u"FD:auto:auto:auto", Choice.Title + u":0"_s, 0);
    return false;
}

void qzMsgStatus(const QString &Text, bool fAppendOld)
{
    // Opens no scope and writes no log line, so a status text changes neither the nesting counter
    // nor the task bar.
    if (const TMsgStatusHook hook = hooks().Status)
        hook(Text, fAppendOld);
}

void ErrMsgErrorDefault(ObjectRef Sender, int32_t ErrCode, const QString &Msg,
                        const QString &aTitle, bool prnerror, bool fGetStrFromErr)
{
    // Without the error hook the message is dropped here, whereas a direct qzMsgError would log
    // it.
    if (hooks().Error)
        qzMsgError(Sender, ErrCode, Msg, aTitle, prnerror, fGetStrFromErr);
}

void ErrMsgInfoDefault(ObjectRef, const QString &aMsg, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions)
{
    if (hooks().Error)
        qzMsgInfo(aMsg, aTitle, aMsgData, aDisplayOptions);
}

// ---- Installation

void InstallWinMessageHooks()
{
    if (!WidgetsAvailable())
        return;
    // A second installation reuses the object, so hooks bound earlier keep a valid pointer.
    if (!gWinMessages)
        gWinMessages = std::make_unique<TQZWinMessages>();
    TQZWinMessages *m = gWinMessages.get();
    using namespace std::placeholders;
    // Filled completely before SetMessageHooks swaps it in, so a request on another thread sees
    // the old set or the new one, not a mixture.
    TMessageHooks h;
    h.Info = std::bind(&TQZWinMessages::qzMsgInfoObj, m, _1, _2, _3, _4, _5);
    h.YN = std::bind(&TQZWinMessages::qzMsgBoxYNObj, m, _1, _2, _3, _4, _5, _6);
    h.OC = std::bind(&TQZWinMessages::qzMsgBoxOCObj, m, _1, _2, _3, _4, _5, _6);
    h.YNErr = std::bind(&TQZWinMessages::qzMsgBoxYNErrObj, m, _1, _2, _3, _4, _5, _6);
    h.OCErr = std::bind(&TQZWinMessages::qzMsgBoxOCErrObj, m, _1, _2, _3, _4, _5, _6);
    h.Error = std::bind(&TQZWinMessages::qzMsgErrorObj, m, _1, _2, _3, _4, _5, _6);
    h.Input = std::bind(&TQZWinMessages::qzInputQueryExObj, m, _1, _2, _3, _4, _5);
    h.Status = WinMsgStatus;
    h.FileChoice = [](ObjectRef, const TFileChoice &Choice, QString &FileName) {
        // Kept apart because FileName is also the output and is overwritten by the selection.
        const QString proposed = FileName;
        if (Choice.fSave)
            return !SelectFileToSave(nullptr, Choice.Ext, Choice.InitialDir, FileName, true,
                                     proposed, Choice.Title)
                        .isEmpty();
        QString names;
        // An empty name counts as cancelled, and FileName is then empty as well; the proposal is
        // not put back.
        FileName = SelectFileToOpen(nullptr, Choice.Ext, Choice.InitialDir, names, proposed, true,
                                    false, Choice.Title);
        return !FileName.isEmpty();
    };
    SetMessageHooks(h);
}

void ClearMessageHooks()
{
    // Requests return to their automatic answers; a hook already running finishes on its own copy.
    SetMessageHooks({});
}

bool MessageHooksInstalled()
{
    // The Yes/No hook stands for the whole set, so a set installed without it counts as not
    // installed.
    return bool(hooks().YN);
}

void SetMsgLogAndSound(TMsgLogRoutine LogRoutine, TMsgSoundRoutine SoundRoutine)
{
    // Both routines change under one lock. Passing an empty function takes a routine out again:
    // logging returns to the log and the sound stops.
    QMutexLocker lock(&gHooksMutex);
    gLogRoutine = std::move(LogRoutine);
    gSoundRoutine = std::move(SoundRoutine);
}

void InitErrColorsAndBanner()
{
    // The current colour is the default, so a missing key changes nothing, also when this is
    // called again.
    gErrFontColor = IniReadColorDef(u"General", u"ErrMsgFontColor", gErrFontColor);
    gErrBackColor = IniReadColorDef(u"General", u"ErrMsgBackColor", gErrBackColor);
}

TColor ErrMsgFontColor()
{
    return gErrFontColor;
}

TColor ErrMsgBackColor()
{
    return gErrBackColor;
}

int MessageRequestDepth()
{
    return gDepth;
}

// Wraps the scope because RequestScope is local to this unit, while the header needs a name it can
// declare for its pointer member.
struct TMsgRequestScopeHolder
{
    RequestScope scope;
};

// The scope is built directly inside the holder; as it can't be copied, it couldn't be made first
// and then handed over.
TMsgRequestBracket::TMsgRequestBracket(bool fError)
    : m_scope(new TMsgRequestScopeHolder{RequestScope(fError ? tbError : tbPaused)})
{}

// Defined here, where the holder is a complete type, as the unique_ptr needs that to delete it.
// Deleting it closes the request.
TMsgRequestBracket::~TMsgRequestBracket() = default;

// ---- The GUI implementation

void TQZWinMessages::qzMsgInfoObj(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                                  const QString &aMsgData, const QString &aDisplayOptions)
{
    // This method and those below pass their arguments on unchanged; the object just gives the
    // hooks something to bind to.
    WinMsgInfo(Sender, aMsg, aTitle, aMsgData, aDisplayOptions);
}

bool TQZWinMessages::qzMsgBoxYNObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                                   const QString &aTitle, const QString &aMsgData,
                                   const QString &aDisplayOptions)
{
    return WinMsgBoxYN(Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool TQZWinMessages::qzMsgBoxOCObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                                   const QString &aTitle, const QString &aMsgData,
                                   const QString &aDisplayOptions)
{
    return WinMsgBoxOC(Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool TQZWinMessages::qzMsgBoxYNErrObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                                      const QString &aTitle, const QString &aMsgData,
                                      const QString &aDisplayOptions)
{
    return WinMsgBoxYNErr(Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool TQZWinMessages::qzMsgBoxOCErrObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                                      const QString &aTitle, const QString &aMsgData,
                                      const QString &aDisplayOptions)
{
    return WinMsgBoxOCErr(Sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

void TQZWinMessages::qzMsgErrorObj(ObjectRef Sender, int32_t ErrCode, const QString &aMsg,
                                   const QString &aTitle, bool prnerror, bool fGetStrFromErr)
{
    WinMsgError(Sender, ErrCode, aMsg, aTitle, prnerror, fGetStrFromErr);
}

bool TQZWinMessages::qzInputQueryExObj(ObjectRef Sender, const QString &ACaption,
                                       const QString &APrompt, QString &Value,
                                       const QString &fOptions)
{
    return WinInputQuery(Sender, ACaption, APrompt, Value, fOptions);
}

void WinMsgInfo(ObjectRef, const QString &aMsg, const QString &aTitle, const QString &aMsgData,
                const QString &aDisplayOptions)
{
    const BoxTexts box = prepareBox(aTitle, aMsg);
    // Logged before the box opens, since there is no answer to wait for.
    logMessageRequest(u"OK", box.msg, 0);
    ShowMsgBox(mtInformation, MsgDlgBtn(mbOK), false, box.msg, false, box.title, aMsgData,
               aDisplayOptions);
}

bool WinMsgBoxYN(ObjectRef, const QString &aMsg, bool aDefault, const QString &aTitle,
                 const QString &aMsgData, const QString &aDisplayOptions)
{
    // The shorter tag tells a box that was shown from an automatic answer, which is logged as
    // "YN:auto:auto:auto".
    return winQuestion(mtConfirmation, kYesNo, false, mrYes, u"YN:auto", aMsg, aDefault, aTitle,
                       aMsgData, aDisplayOptions);
}

bool WinMsgBoxOC(ObjectRef, const QString &aMsg, bool aDefault, const QString &aTitle,
                 const QString &aMsgData, const QString &aDisplayOptions)
{
    return winQuestion(mtConfirmation, kOkCancel, false, mrOk, u"OC:auto", aMsg, aDefault, aTitle,
                       aMsgData, aDisplayOptions);
}

bool WinMsgBoxYNErr(ObjectRef, const QString &aMsg, bool aDefault, const QString &aTitle,
                    const QString &aMsgData, const QString &aDisplayOptions)
{
    // The error flag selects the configured error colours and the error state of the task bar in
    // ShowMsgBox.
    return winQuestion(mtError, kYesNo, true, mrYes, u"YNERR:auto", aMsg, aDefault, aTitle,
                       aMsgData, aDisplayOptions);
}

bool WinMsgBoxOCErr(ObjectRef, const QString &aMsg, bool aDefault, const QString &aTitle,
                    const QString &aMsgData, const QString &aDisplayOptions)
{
    return winQuestion(mtError, kOkCancel, true, mrOk, u"OCERR:auto", aMsg, aDefault, aTitle,
                       aMsgData, aDisplayOptions);
}

void WinMsgError(ObjectRef, int32_t ErrCode, const QString &aMsg, const QString &aTitle, bool,
                 bool fGetStrFromErr)
{
    // The text is composed before prepareBox, so "<br>" tags in the composed part become line
    // breaks too.
    const BoxTexts box =
        prepareBox(aTitle, fGetStrFromErr ? ComposeErrorText(ErrCode, aMsg) : aMsg);
    logMessageRequest(u"ERR", box.msg, ErrCode);
    ShowMsgBox(mtError, MsgDlgBtn(mbOK), true, box.msg, false, box.title, {}, {});
}

bool WinInputQuery(ObjectRef, const QString &ACaption, const QString &APrompt, QString &Value,
                   const QString &fOptions)
{
    qzPBHide(false);
    return InputQueryEx(ACaption, APrompt, Value, fOptions);
}

void WinMsgStatus(const QString &Text, bool fAppendOld)
{
    // Without a widget behind the parent handle the status text is dropped.
    QWidget *window = QWidget::find(WId(GetMsgParentWindow()));
    if (!window)
        return;
    QString title = Text;
    if (fAppendOld)
        title += u'|' + window->windowTitle();
    // Repeated appending would let the caption grow without end: "B" on "A" gives "B|A", then "C"
    // gives "C|B|A". The cut removes the oldest text, at the right end.
    window->setWindowTitle(title.left(150));
}

int ShowMsgBox(TMsgDlgType DlgType, TMsgDlgButtons Buttons, bool IsError, const QString &aMsg,
               bool aDefault, const QString &aTitle, const QString &aFontName,
               const QString &aDisplayOptions)
{
    // Nested when the box comes from a request, outermost when ShowMsgBox is called directly.
    const RequestScope scope(IsError ? tbError : tbPaused);
    const TColor fontColor = IsError ? gErrFontColor : clDefault;
    const TColor backColor = IsError ? gErrBackColor : clDefault;
    bool ok = false;
    // The options are a list split at "#": piece 2 is the font size, piece 3 the timeout and piece
    // 4 a comma list of flags. The font name comes separately; the Win functions pass their
    // aMsgData for it.
    int fontSize = PieceGet(aDisplayOptions, u"#", 2).trimmed().toInt(&ok);
    if (!ok)
        fontSize = -1;
    // Text that is no number gives 0, and negative values are raised to 0. Without that, -5 would
    // turn into 4294967291 in the unsigned conversion below.
    const int timeout = std::max(PieceGet(aDisplayOptions, u"#", 3).trimmed().toInt(), 0);
    const QString flags = PieceGet(aDisplayOptions, u"#", 4);

    auto has = [&](TMsgDlgBtn b) { return (Buttons & MsgDlgBtn(b)) != 0; };
    TMsgDlgBtn defaultButton = mbOK;
    bool chosen = false;
    // The flag "1" puts the default on the declining button even when aDefault is true.
    if (!aDefault || ItemInSepList(u"1", flags, u",")) {
        if (has(mbCancel)) {
            defaultButton = mbCancel;
            chosen = true;
        } else if (has(mbNo)) {
            defaultButton = mbNo;
            chosen = true;
        }
    }
    // With Yes and No, a true default gives Yes and a false one gives No. A box with OK alone and
    // a false default finds no declining button and ends here with OK.
    if (!chosen)
        defaultButton = has(mbOK) ? mbOK : (has(mbYes) ? mbYes : mbOK);

    TSysCharSet blanks;
    blanks.set(u' ');
    blanks.set(u'\t');
    // Cut before wrapping, so the breaks added by the wrapping don't use up the 1000 characters.
    // The log line written by the callers holds the uncut text.
    const QString msg = WrapTextLines(aMsg.left(1000), u"\r\n", blanks, 150);
    return ShowMsgFormFont(msg, DlgType, Buttons, defaultButton, {}, uint32_t(timeout), 0,
                           backColor, aTitle, aFontName, fontSize, 0, fontColor);
}
