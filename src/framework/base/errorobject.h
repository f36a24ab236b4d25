// The error object: operations add numbered errors with a detail text instead of raising; the
// object composes the user text from the error-text table, keeps the first and the last error
// since the last clear, accumulates the texts, counts, logs and shows them through callbacks.
// One global error object serves the program.
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errortexts.h"
#include "framework/text/stringlist.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

// Show an error (fGetStrFromErr: compose the text from the code's error text).
using TMMsgError = void (*)(ObjectRef Sender, int32_t ErrCode, const QString &Msg,
                            const QString &aTitle, bool prnerror, bool fGetStrFromErr);
// Show an information.
using TMMsgInfo = void (*)(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                           const QString &aMsgData, const QString &aDisplayOptions);
// Write a log line.
using TMMsgLog = void (*)(ObjectRef Sender, int32_t ErrNr, const QString &What);
// Notified of every added error.
using TAddError = std::function<void(ObjectRef Sender, int32_t aECod, const QString &aEStr,
                                     bool aHandleError, bool aLogError)>;

// How AddError treats the error: shown at once (HandleError), written to the log.
enum TAddErrorOpt {
    aeoHandleError = 0x1,
    aeoLogError = 0x2,
};
Q_DECLARE_FLAGS(TAddErrorOpts, TAddErrorOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAddErrorOpts)

enum TErrAction { eaNothing, eaHandleError, eaClearError };
enum TSetErrorStyle {
    sesAddError,
    sesAddErrorAndHandle,
    sesMsgError,
    sesMsgErrorInfo,
    sesMsgInfo,
    sesLogOnly,
    sesNone
};

struct TErrBackupData
{
    int32_t dLastECod = 0;
    int32_t dFirstECod = 0;
    int32_t dErrCounter = 0;
    int32_t dAddCounter = 0;
    QString dEStr;
    QString dEStrMsg;
    QString dLastEExtraText;
    QString dFirstEExtraText;
    QString dLastGeneratedErrorText;
    bool dBackedGeneral = false;
    int32_t dGeneralErrorLast = 0;
    int32_t dGeneralErrorFirst = 0;
    int32_t dErrCounterGeneral = 0;
    int32_t dAddCounterGeneral = 0;
};

// Errors may be added, read and cleared from any thread: the whole of adding runs under the
// object's lock, so texts and counters stay consistent. Showing (HandleError) is serialised by
// a second lock and runs outside the first, so other threads can add while a message shows.
// The object is a framework object (TListObject) so that it can be the sender of its messages.
class TErr : public TListObject
{
public:
    explicit TErr(ObjectRef aErrCreator = nullptr);
    ~TErr() override;
    TErr(const TErr &) = delete;
    TErr &operator=(const TErr &) = delete;

    void AddError(int32_t aECodI, QStringView aEStr, bool aHandleError, bool aLogError);
    void AddError(QStringView aECodS, QStringView aEStr, bool aHandleError, bool aLogError);
    void AddError(ObjectRef Sender, QStringView aECodS, QStringView aEStr, bool aHandleError,
                  bool aLogError);
    void AddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                  bool aLogError);
    void AddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, TAddErrorOpts Opts);
    // ClearError, then AddError.
    void SetError(int32_t aECodI, QStringView aEStr, bool aHandleError, bool aLogError);
    void SetError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                  bool aLogError);
    // The same code and detail (case ignored) as the last error only advance the counters.
    void AddErrorNew(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                     bool aLogError);
    // Code 101 with the prefix and ":" (when not blank), the exception's class and message.
    void AddErrorException(const std::exception &e, QStringView aExceptionPrefix, bool aHandleError,
                           bool aLogError);
    // AddErrorException for the exception being handled (inside a catch block); one that is no
    // std::exception is written as "unknown exception".
    void AddErrorCurrentException(QStringView aExceptionPrefix, bool aHandleError, bool aLogError);
    // The system's last error (errno) as the detail's message, reset to 0; when it is 0 the
    // message is fErrTextIfGetLastError0 and the error is added only when
    // fAddErrIfGetLastError0. Logged, not handled.
    void AddGetLastError(ObjectRef Sender, int32_t aECodI, QStringView fErrText,
                         bool fAddErrIfGetLastError0, QStringView fErrTextIfGetLastError0);
    void SetErrorTyp(TSetErrorStyle aSetErrorStyle, ObjectRef Sender, int32_t errcd,
                     QStringView txt);

    // Shows the accumulated errors (first code, all texts) through the callbacks and clears
    // them; does nothing while disabled or while already showing.
    void HandleError();
    // HandleError when there are errors, else the information aMsg ("Dokončeno OK" when empty).
    void HandleErrorOrOK(QStringView aMsg);
    void ClearError();
    void ClearGeneralError();
    void DisableHandleClearError();
    void EnableHandleClearError();

    QString GetResultPar();
    QString GetResultParEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                           QStringView fErrTextIfNoError, bool fGetErrMsgForm,
                           bool fIncludePrefixOKERR);
    QString GetResultTextOnlyEx(TErrAction fErrActionAfter, int32_t fErrCodeIfNoError,
                                QStringView fErrTextIfNoError);
    void DoErrAction(TErrAction fErrAction);

    void BackupError(TErrBackupData &aErrBackupData, bool fBackupGeneral, bool fClearAfter);
    void RestoreError(const TErrBackupData &aErrBackupData, bool fRestoreGeneral,
                      bool fClearBefore);
    void AssignMessages(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMMsgLog aOnMsgLog);

    int32_t XLastError() const;
    QString XLastErrorDotNr() const;
    QString XLastErrorExtraText() const;
    QString XLastGeneratedErrorText() const;
    int32_t XFirstError() const;
    QString XFirstErrorExtraText() const;
    bool IsError() const;
    bool NoError() const;
    int32_t AddCounter() const;
    int32_t AddCounterGeneral() const;
    int32_t ErrCounter() const;
    int32_t ErrCounterGeneral() const;
    QString EStr() const;
    QString EStrMsg() const;
    int32_t GeneralErrorFirst() const;
    int32_t GeneralErrorLast() const;

    TMMsgError OnErrMsgError() const;
    void SetOnErrMsgError(TMMsgError Value);
    TMMsgInfo OnErrMsgInfo() const;
    void SetOnErrMsgInfo(TMMsgInfo Value);
    TMMsgLog OnMsgLog() const;
    void SetOnMsgLog(TMMsgLog Value);
    TAddError OnAddError() const;
    void SetOnAddError(TAddError Value);

protected:
    virtual void DoAddError(ObjectRef Sender, int32_t aECodI, QStringView aEStr, bool aHandleError,
                            bool aLogError);
    virtual void DoClearError();
    virtual void DoClearGeneralError();

    // Guards every field below except fDisplayingError and fDisableHandleClearErrorCnt.
    mutable std::recursive_mutex m_lock;

    std::atomic<bool> fDisplayingError{false};
    TAddError fOnAddError;
    TMMsgError FOnMsgError = nullptr;
    TMMsgInfo FOnMsgInfo = nullptr;
    TMMsgLog FOnMsgLog = nullptr;
    QString fLastEExtraText;
    QString fLastGeneratedErrorText;
    QString fEStr;
    QString fEStrMsg;
    // Written under the lock, read without it (several times a command line).
    std::atomic<int32_t> fLastECod{0};
    int32_t fFirstECod = 0;
    QString fFirstEExtraText;
    // Held while an error is shown.
    std::recursive_mutex FCriticalSection;
    int32_t fAddCounter = 0;
    int32_t fAddCounterGeneral = 0;
    int32_t fErrCounter = 0;
    int32_t fErrCounterGeneral = 0;
    int32_t fGeneralErrorFirst = 0;
    int32_t fGeneralErrorLast = 0;
    std::atomic<int32_t> fDisableHandleClearErrorCnt{0};
    // Set (under the lock) by every write to a field that ClearError resets, cleared by
    // ClearError: with nothing held, ClearError and HandleError take no lock.
    std::atomic<bool> fHoldsErrors{false};
    ObjectRef ErrCreator;
};

// The global error object, created on first use (no creator) with the default callbacks.
TErr *GetGlobalErr();
TErr *GlobalErr();
// Stores the default callbacks and gives them to the global object when it exists.
void SetGlobalErrCallbacks(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMMsgLog aOnMsgLog);
// The default log callback as last stored (nullptr when not set).
TMMsgLog globalErrMsgLog();
// Frees the global object and the error-text table (framework stop); the next use creates
// them again.
void freeGlobalErr();

// Err.AddError (nil, Code, Text, fHandleError, logged); without an error object the default
// log callback receives (nil, Code, Text) when it is set.
void ReportErrorTo(int32_t Code, QStringView Text, TErr *Err, bool fHandleError);
