/*
 * Collects errors in TErr objects, each with accumulated texts, first and last codes and counters,
 * and passes them to log and display callbacks. The AddError variants meet in DoAddError, which
 * notifies, composes the texts, stores everything under m_lock, logs outside it and may then call
 * HandleError. HandleError takes the collected text, clears the object and shows the text through
 * the error or information callback. Clearing resets the current errors, while the general values
 * outlive it until they are cleared or restored on their own. One global TErr is created on
 * demand, and its callbacks are kept beside it.
 */
#include "framework/base/errorobject.h"

#include "framework/base/keeplasterror.h"
#include "framework/base/lockedread.h"
#include "framework/base/systemerrors.h"

#include "framework/text/compatcodes.h"
#include "framework/text/textlines.h"
#include "framework/text/textpadding.h"

#include "platform/rtlstrings.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Lines for the log: every line break and "<br>" tag as "|".
QString logLineText(QStringView text)
{
    return ReplaceLineBreaksAndBr(text, u"|");
}

// The break goes before a new line, not after it, so a single message stays free of a trailing
// CRLF.
void appendLine(QString &text, QStringView line)
{
    if (!text.isEmpty())
        text += u"\r\n"_s;
    text += line;
}

// The lock guards the object pointer. The callbacks are atomic so that the log one can be read
// without that lock, and they live apart from the object so that they can be set before it exists
// and outlast it.
struct GlobalErrState
{
    std::mutex lock;
    std::unique_ptr<TErr> err;
    std::atomic<TMMsgError> onMsgError{nullptr};
    std::atomic<TMMsgInfo> onMsgInfo{nullptr};
    std::atomic<TMMsgLog> onMsgLog{nullptr};
};

GlobalErrState &globalState()
{
    static GlobalErrState state;
    return state;
}

} // namespace

TErr::TErr(ObjectRef aErrCreator) : ErrCreator(aErrCreator)
{}

TErr::~TErr() = default;

void TErr::AddError(int32_t aECodI, QStringView aEStr, bool aHandleError, bool aLogError)
{
    DoAddError(nullptr, aECodI, aEStr, aHandleError, aLogError);
}

// A code text that does not parse becomes cErrCodeGenericText, so the error is still recorded.
void TErr::AddError(QStringView aECodS, QStringView aEStr, bool aHandleError, bool aLogError)
{
    DoAddError(nullptr, ParseErrCode(aECodS, cErrCodeGenericText), aEStr, aHandleError, aLogError);
}

void TErr::AddError(ObjectRef Sender, QStringView aECodS, QStringView aEStr, bool aHandleError,
                    bool aLogError)
{
    DoAddError(Sender, ParseErrCode(aECodS, cErrCodeGenericText), aEStr, aHandleError, aLogError);
}

void TErr::AddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                    bool aLogError)
{
    TAddErrorOpts opts;
    opts.setFlag(aeoHandleError, aHandleError);
    opts.setFlag(aeoLogError, aLogError);
    AddError(Sender, aECodI, aEStr, opts);
}

void TErr::AddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, TAddErrorOpts Opts)
{
    DoAddError(Sender, aECodI, aEStr, Opts.testFlag(aeoHandleError), Opts.testFlag(aeoLogError));
}

void TErr::SetError(int32_t aECodI, QStringView aEStr, bool aHandleError, bool aLogError)
{
    SetError(nullptr, aECodI, aEStr, aHandleError, aLogError);
}

// Replaces what was collected: the clearing comes first, so this code becomes both first and last
// error.
void TErr::SetError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                    bool aLogError)
{
    ClearError();
    DoAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
}

// Suppresses a direct repeat: the same code and text, ignoring case, as the last add only raises
// the counters. Adding 701 with one text three times in a row leaves one line and fAddCounter 3,
// but A, B, A is stored as three lines. A repeat is neither notified, logged nor handled, whatever
// the flags say.
void TErr::AddErrorNew(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                       bool aLogError)
{
    {
        std::lock_guard guard(m_lock);
        // Comparison is with fLastEExtraText, the raw detail as passed in, not with the composed
        // text.
        if (aECodI == fLastECod && AnsiSameText(aEStr, fLastEExtraText)) {
            ++fAddCounter;
            ++fAddCounterGeneral;
            fHoldsErrors.store(true, std::memory_order_release);
            if (!IsInfoCode(aECodI)) {
                ++fErrCounter;
                ++fErrCounterGeneral;
                if (fGeneralErrorFirst == 0)
                    fGeneralErrorFirst = aECodI;
                fGeneralErrorLast = aECodI;
            }
            return;
        }
    }
    DoAddError(Sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddErrorException(const std::exception &e, QStringView aExceptionPrefix,
                             bool aHandleError, bool aLogError)
{
    DoAddError(nullptr, cErrCodeException, ExceptionText(aExceptionPrefix, e), aHandleError,
               aLogError);
}

// Meant to be called from inside a catch block: the active exception is thrown again here only to
// find out its type.
void TErr::AddErrorCurrentException(QStringView aExceptionPrefix, bool aHandleError, bool aLogError)
{
    try {
        if (std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::exception &e) {
        AddErrorException(e, aExceptionPrefix, aHandleError, aLogError);
        return;
    } catch (...) {
    }
    // Reached for an exception that is not a std::exception, and also when no exception is active.
    QString text;
    if (!TrimView(aExceptionPrefix).isEmpty())
        text = aExceptionPrefix.toString() + u':';
    text += u"unknown exception"_s;
    DoAddError(nullptr, cErrCodeException, text, aHandleError, aLogError);
}

void TErr::AddGetLastError(ObjectRef Sender, int32_t aECodI, QStringView fErrText,
                           bool fAddErrIfGetLastError0, QStringView fErrTextIfGetLastError0)
{
    // Read before anything else, because later library calls may change errno.
    const int lastError = errno;
    QString message;
    if (lastError != 0) {
        // Reset so that a later call does not report the same failure again.
        errno = 0;
        message = SysErrorText(lastError);
    } else {
        if (!fAddErrIfGetLastError0)
            return;
        message = fErrTextIfGetLastError0.toString();
    }
    // Either part may be blank; trimming then removes the joining space.
    const QString detail =
        TrimView(message).isEmpty() ? Trim(fErrText) : Trim(fErrText.toString() + u' ' + message);
    DoAddError(Sender, aECodI, detail, false, true);
}

// Only the two add styles store anything in the object. The message and log styles go straight to
// a callback and do nothing when it is not set.
void TErr::SetErrorTyp(TSetErrorStyle aSetErrorStyle, ObjectRef Sender, int32_t errcd,
                       QStringView txt)
{
    switch (aSetErrorStyle) {
    case sesAddError:
    case sesAddErrorAndHandle:
        DoAddError(Sender, errcd, txt, aSetErrorStyle == sesAddErrorAndHandle, true);
        break;
    case sesMsgError:
    case sesMsgErrorInfo:
        if (TMMsgError show = OnErrMsgError())
            show(Sender, aSetErrorStyle == sesMsgErrorInfo ? cErrCodeInfo : errcd, txt.toString(),
                 QString(), false, true);
        break;
    case sesMsgInfo:
        if (TMMsgInfo show = OnErrMsgInfo())
            show(Sender, txt.toString(), QString(), QString(), QString());
        break;
    case sesLogOnly:
        if (TMMsgLog log = OnMsgLog())
            log(Sender, errcd, logLineText(txt));
        break;
    case sesNone:
        break;
    }
}

// The single path by which a new error is stored. The OnAddError callback runs first, before the
// object has changed, so it still sees the earlier state through the getters.
void TErr::DoAddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                      bool aLogError)
{
    const KeepLastError keepLastError;
    const QString detail = aEStr.toString();
    if (TAddError notify = OnAddError())
        notify(Sender, aECodI, detail, aHandleError, aLogError);

    const bool info = IsInfoCode(aECodI);
    const QString text = ComposeErrorText(aECodI, detail);
    QString stored = text;
    // Code 701 gets "[701]:" in front. Codes 2 to 9 get their prefix only with the cc_m2 switch
    // on, and codes up to 1 get an empty one in either case.
    if (CompatSwitch(cc_m2) || aECodI > 9)
        stored.prepend(FormatErrCode(aECodI, true, true));
    // An information with its own detail is stored as that detail alone, without prefix or
    // composed text. fEStrMsg still receives the composed form.
    if (info && !detail.isEmpty())
        stored = detail;

    TMMsgLog log = nullptr;
    {
        // One block, so that texts and counters of concurrent adds stay whole and in step.
        std::lock_guard guard(m_lock);
        ++fAddCounter;
        ++fAddCounterGeneral;
        if (!info) {
            ++fErrCounter;
            ++fErrCounterGeneral;
            if (fGeneralErrorFirst == 0)
                fGeneralErrorFirst = aECodI;
            fGeneralErrorLast = aECodI;
        }
        fLastEExtraText = detail;
        fLastECod = aECodI;
        // Kept from the first add with a non-zero code until the next clear; HandleError uses it
        // to choose the callback for the whole collected text.
        if (fFirstECod == 0) {
            fFirstECod = aECodI;
            fFirstEExtraText = detail;
        }
        appendLine(fEStrMsg, text);
        fLastGeneratedErrorText = stored;
        appendLine(fEStr, stored);
        // Set inside the lock together with the texts, since HandleError and DoClearError return
        // early when it is false.
        fHoldsErrors.store(true, std::memory_order_release);
        log = FOnMsgLog;
    }
    // The log writer runs outside the lock: it has its own, and may report to this object.
    if (aLogError && log)
        log(Sender, aECodI, logLineText(text));
    // Called after the lock block has ended, because showing a message can take long and its
    // callback may use this object.
    if (aHandleError)
        HandleError();
}

// The flag makes clearing an empty object cheap: no lock is taken. Every place that stores errors
// must therefore set fHoldsErrors, or the data would survive the clear. The general codes and
// counters are left alone.
void TErr::DoClearError()
{
    if (!fHoldsErrors.load(std::memory_order_acquire))
        return;
    std::lock_guard guard(m_lock);
    fHoldsErrors.store(false, std::memory_order_release);
    fLastECod = 0;
    fFirstECod = 0;
    fEStr.clear();
    fEStrMsg.clear();
    fLastEExtraText.clear();
    fFirstEExtraText.clear();
    fLastGeneratedErrorText.clear();
    fAddCounter = 0;
    fErrCounter = 0;
}

void TErr::DoClearGeneralError()
{
    std::lock_guard guard(m_lock);
    // ClearError takes m_lock again on the same thread, so the mutex has to allow re-entry.
    // HandleError relies on the same thing.
    ClearError();
    fGeneralErrorFirst = 0;
    fGeneralErrorLast = 0;
}

void TErr::HandleError()
{
    if (fDisableHandleClearErrorCnt.load() >= 1)
        return;
    // Nothing to show and nothing to clear: the usual case after a command line.
    if (!fHoldsErrors.load(std::memory_order_acquire))
        return;
    bool showing = false;
    // Only one display runs at a time. A callback that leads back here, for instance through a
    // message box that keeps processing events, returns at once instead of opening a second one or
    // waiting for itself.
    if (!fDisplayingError.compare_exchange_strong(showing, true))
        return;

    // Runs on every way out from here, including the early return and an exception from a
    // callback; otherwise fDisplayingError would stay set and block all later displays. It is
    // declared before the FCriticalSection guard, so it runs after that lock is released.
    struct Finally
    {
        TErr *err;
        ~Finally()
        {
            err->fDisplayingError = false;
            err->ClearError();
        }
    } finally{this};

    std::lock_guard show(FCriticalSection);
    int32_t code = 0;
    QString message;
    TMMsgError onError = nullptr;
    TMMsgInfo onInfo = nullptr;
    {
        // Taken and cleared in one step: an error another thread adds meanwhile is not lost
        // between the two.
        std::lock_guard guard(m_lock);
        // fHoldsErrors can be true with no text, for example after restoring an empty backup.
        if (fEStrMsg.isEmpty())
            return;
        code = fFirstECod;
        message = fEStr;
        onError = FOnMsgError;
        onInfo = FOnMsgInfo;
        ClearError();
    }
    // The first code decides for the whole text: an information followed by errors is shown
    // through the information callback.
    if (IsInfoCode(code)) {
        if (onInfo)
            onInfo(nullptr, message, QString(), QString(), QString());
    } else if (onError) {
        onError(nullptr, code, message, QString(), false, false);
    }
}

// The collected text decides, not the code, so a stored information is also shown in place of
// aMsg.
void TErr::HandleErrorOrOK(QStringView aMsg)
{
    const QString message = aMsg.isEmpty() ? u"Dokončeno OK"_s : aMsg.toString();
    if (!EStr().isEmpty()) {
        HandleError();
        return;
    }
    if (TMMsgInfo show = OnErrMsgInfo())
        show(ObjectRef(this), message, QString(), QString(), QString());
}

void TErr::ClearError()
{
    DoClearError();
}

void TErr::ClearGeneralError()
{
    DoClearGeneralError();
}

// Calls nest: after two of these, HandleError stays off until EnableHandleClearError has run
// twice. Errors added meanwhile keep accumulating.
void TErr::DisableHandleClearError()
{
    ++fDisableHandleClearErrorCnt;
}

void TErr::EnableHandleClearError()
{
    int32_t count = fDisableHandleClearErrorCnt.load();
    // A compare-and-swap loop rather than a plain decrement, so the count cannot fall below 0 and
    // a surplus call does not cancel a later disable.
    while (count > 0 && !fDisableHandleClearErrorCnt.compare_exchange_weak(count, count - 1)) {
    }
}

QString TErr::GetResultPar()
{
    std::lock_guard guard(m_lock);
    // Joins the last code with the messages of all adds. Composing is off because fEStrMsg already
    // holds composed texts.
    return GetResultTextEx(fLastECod, fEStrMsg, false, true);
}

QString TErr::GetResultParEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                             QStringView fErrTextIfNoError, bool fGetErrMsgForm,
                             bool fIncludePrefixOKERR)
{
    // The substitute is added as a real entry, so it is counted, logged and notified like any
    // other. Passing 0 adds nothing.
    if (NoError() && fErrCodeIfNoError != 0)
        DoAddError(nullptr, fErrCodeIfNoError, fErrTextIfNoError, false, true);
    QString result;
    {
        std::lock_guard guard(m_lock);
        result = GetResultTextEx(fLastECod, fEStrMsg, fGetErrMsgForm, fIncludePrefixOKERR);
    }
    // Must follow the building of the result, since both actions empty the object. It also runs
    // outside the lock, as handling may call a display callback.
    DoErrAction(fErrActionAfter);
    return result;
}

QString TErr::GetResultTextOnlyEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                                  QStringView fErrTextIfNoError)
{
    return GetResultParEx(fErrActionAfter, fErrCodeIfNoError, fErrTextIfNoError, false, false);
}

void TErr::DoErrAction(TErrAction fErrAction)
{
    if (fErrAction == eaHandleError)
        HandleError();
    else if (fErrAction == eaClearError)
        ClearError();
}

// Copies everything in one lock block, so codes, texts and counters belong together. The general
// values are copied in any case; dBackedGeneral records whether RestoreError may use them.
void TErr::BackupError(TErrBackupData &aErrBackupData, bool fBackupGeneral, bool fClearAfter)
{
    {
        std::lock_guard guard(m_lock);
        TErrBackupData &d = aErrBackupData;
        d.dLastECod = fLastECod;
        d.dFirstECod = fFirstECod;
        d.dErrCounter = fErrCounter;
        d.dAddCounter = fAddCounter;
        d.dEStr = fEStr;
        d.dEStrMsg = fEStrMsg;
        d.dLastEExtraText = fLastEExtraText;
        d.dFirstEExtraText = fFirstEExtraText;
        d.dLastGeneratedErrorText = fLastGeneratedErrorText;
        d.dBackedGeneral = fBackupGeneral;
        d.dGeneralErrorLast = fGeneralErrorLast;
        d.dGeneralErrorFirst = fGeneralErrorFirst;
        d.dErrCounterGeneral = fErrCounterGeneral;
        d.dAddCounterGeneral = fAddCounterGeneral;
    }
    if (fClearAfter)
        ClearError();
}

// Overwrites the current state rather than merging with it, so errors added since the backup are
// dropped even without fClearBefore.
void TErr::RestoreError(const TErrBackupData &aErrBackupData, bool fRestoreGeneral,
                        bool fClearBefore)
{
    if (fClearBefore)
        ClearError();
    std::lock_guard guard(m_lock);
    const TErrBackupData &d = aErrBackupData;
    fLastECod = d.dLastECod;
    fFirstECod = d.dFirstECod;
    fErrCounter = d.dErrCounter;
    fAddCounter = d.dAddCounter;
    fEStr = d.dEStr;
    fEStrMsg = d.dEStrMsg;
    fLastEExtraText = d.dLastEExtraText;
    fFirstEExtraText = d.dFirstEExtraText;
    fLastGeneratedErrorText = d.dLastGeneratedErrorText;
    // Set even for an empty backup, which costs one needless lock later but never hides restored
    // data from ClearError.
    fHoldsErrors.store(true, std::memory_order_release);
    // Both sides must agree: the general values return only if they were asked for at backup and
    // again here.
    if (fRestoreGeneral && d.dBackedGeneral) {
        fGeneralErrorLast = d.dGeneralErrorLast;
        fGeneralErrorFirst = d.dGeneralErrorFirst;
        fErrCounterGeneral = d.dErrCounterGeneral;
        fAddCounterGeneral = d.dAddCounterGeneral;
    }
}

void TErr::AssignMessages(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMMsgLog aOnMsgLog)
{
    // One lock block for all three, so HandleError cannot pick up an old error callback with a new
    // information callback.
    std::lock_guard guard(m_lock);
    FOnMsgError = aOnMsgError;
    FOnMsgInfo = aOnMsgInfo;
    FOnMsgLog = aOnMsgLog;
}

int32_t TErr::XLastError() const
{
    // Atomic, so IsError and NoError can ask without waiting for m_lock.
    return fLastECod.load();
}

QString TErr::XLastErrorDotNr() const
{
    return FormatErrCode(XLastError(), false, false);
}

QString TErr::XLastErrorExtraText() const
{
    // The text is copied under the lock and returned by value, so the caller's string is
    // unaffected by later adds or clears.
    return lockedRead(m_lock, fLastEExtraText);
}

QString TErr::XLastGeneratedErrorText() const
{
    return lockedRead(m_lock, fLastGeneratedErrorText);
}

int32_t TErr::XFirstError() const
{
    return lockedRead(m_lock, fFirstECod);
}

QString TErr::XFirstErrorExtraText() const
{
    return lockedRead(m_lock, fFirstEExtraText);
}

// Judges the last code only: an information added after an error makes this false, while
// ErrCounter still counts the error.
bool TErr::IsError() const
{
    return !IsInfoCode(XLastError());
}

bool TErr::NoError() const
{
    return IsInfoCode(XLastError());
}

int32_t TErr::AddCounter() const
{
    return lockedRead(m_lock, fAddCounter);
}

int32_t TErr::AddCounterGeneral() const
{
    return lockedRead(m_lock, fAddCounterGeneral);
}

int32_t TErr::ErrCounter() const
{
    return lockedRead(m_lock, fErrCounter);
}

int32_t TErr::ErrCounterGeneral() const
{
    return lockedRead(m_lock, fErrCounterGeneral);
}

QString TErr::EStr() const
{
    return lockedRead(m_lock, fEStr);
}

QString TErr::EStrMsg() const
{
    return lockedRead(m_lock, fEStrMsg);
}

int32_t TErr::GeneralErrorFirst() const
{
    return lockedRead(m_lock, fGeneralErrorFirst);
}

int32_t TErr::GeneralErrorLast() const
{
    return lockedRead(m_lock, fGeneralErrorLast);
}

TMMsgError TErr::OnErrMsgError() const
{
    return lockedRead(m_lock, FOnMsgError);
}

void TErr::SetOnErrMsgError(TMMsgError Value)
{
    lockedWrite(m_lock, FOnMsgError, Value);
}

TMMsgInfo TErr::OnErrMsgInfo() const
{
    return lockedRead(m_lock, FOnMsgInfo);
}

void TErr::SetOnErrMsgInfo(TMMsgInfo Value)
{
    lockedWrite(m_lock, FOnMsgInfo, Value);
}

TMMsgLog TErr::OnMsgLog() const
{
    return lockedRead(m_lock, FOnMsgLog);
}

void TErr::SetOnMsgLog(TMMsgLog Value)
{
    lockedWrite(m_lock, FOnMsgLog, Value);
}

TAddError TErr::OnAddError() const
{
    return lockedRead(m_lock, fOnAddError);
}

void TErr::SetOnAddError(TAddError Value)
{
    lockedWrite(m_lock, fOnAddError, std::move(Value));
}

// Creation happens under the state lock, so concurrent first calls get the same object. The
// pointer stays owned here and is valid until freeGlobalErr; a call after that creates a new
// object with the remembered callbacks.
TErr *GetGlobalErr()
{
    GlobalErrState &state = globalState();
    std::lock_guard guard(state.lock);
    if (!state.err) {
        state.err = std::make_unique<TErr>(nullptr);
        state.err->AssignMessages(state.onMsgError, state.onMsgInfo, state.onMsgLog);
    }
    return state.err.get();
}

TErr *GlobalErr()
{
    return GetGlobalErr();
}

void SetGlobalErrCallbacks(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMMsgLog aOnMsgLog)
{
    GlobalErrState &state = globalState();
    std::lock_guard guard(state.lock);
    state.onMsgError = aOnMsgError;
    state.onMsgInfo = aOnMsgInfo;
    state.onMsgLog = aOnMsgLog;
    // An object that already exists has its own copies of the callbacks, so it must be updated
    // too; otherwise the new ones would reach only an object created later.
    if (state.err)
        state.err->AssignMessages(aOnMsgError, aOnMsgInfo, aOnMsgLog);
}

// Reads the remembered callback directly, so asking for it does not create the global object.
TMMsgLog globalErrMsgLog()
{
    return globalState().onMsgLog.load();
}

void freeGlobalErr()
{
    GlobalErrState &state = globalState();
    {
        std::lock_guard guard(state.lock);
        state.err.reset();
    }
    FreeErrorTexts();
}

// Without an object the report goes only to the global log callback: the text is passed on as it
// is, nothing is stored and fHandleError has no effect.
void ReportErrorTo(int32_t Code, QStringView Text, TErr *Err, bool fHandleError)
{
    if (Err) {
        Err->AddError(nullptr, Code, Text, fHandleError, true);
        return;
    }
    if (TMMsgLog log = globalErrMsgLog())
        log(nullptr, Code, Text.toString());
}
