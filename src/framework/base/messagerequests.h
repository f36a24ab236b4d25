// Message requests: framework code asks its questions and reports its messages through these
// routines. Each goes to a hook when one is installed, else takes the caller's default as
// its automatic answer; every request is logged. The GUI hooks show the message boxes of
// dialogs.h; they are installed only where a widget application exists.
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/dialogs.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

using TMsgInfoHook =
    std::function<void(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions)>;
using TMsgQuestionHook =
    std::function<bool(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions)>;
using TMsgErrorHook =
    std::function<void(ObjectRef Sender, int32_t ErrCode, const QString &aMsg,
                       const QString &aTitle, bool prnerror, bool fGetStrFromErr)>;
using TMsgInputHook =
    std::function<bool(ObjectRef Sender, const QString &ACaption, const QString &APrompt,
                       QString &Value, const QString &fOptions)>;
// A file chosen by the user: to save (with an overwrite prompt) or an existing one to open.
struct TFileChoice
{
    bool fSave = true;
    QString Ext;
    QString InitialDir;
    QString Title;
};
// FileName holds the proposed name and receives the chosen one; false when cancelled.
using TMsgFileHook =
    std::function<bool(ObjectRef Sender, const TFileChoice &Choice, QString &FileName)>;
// The one-line status sink: Text, followed by "|" and the former title with fAppendOld.
using TMsgStatusHook = std::function<void(const QString &Text, bool fAppendOld)>;

// One hook per kind of request; an empty one means that kind has no GUI.
struct TMessageHooks
{
    TMsgInfoHook Info;
    TMsgQuestionHook YN;
    TMsgQuestionHook OC;
    TMsgQuestionHook YNErr;
    TMsgQuestionHook OCErr;
    TMsgErrorHook Error;
    TMsgInputHook Input;
    TMsgStatusHook Status;
    TMsgFileHook FileChoice;
};
void SetMessageHooks(const TMessageHooks &Hooks);
TMessageHooks MessageHooks();

// ---- Requests

void qzMsgInfo(const QString &aMsg, const QString &aTitle = {}, const QString &aMsgData = {},
               const QString &aDisplayOptions = {});
bool qzMsgBoxYN(const QString &aMsg, bool aDefault, const QString &aTitle = {},
                const QString &aMsgData = {}, const QString &aDisplayOptions = {});
bool qzMsgBoxOC(const QString &aMsg, bool aDefault, const QString &aTitle = {},
                const QString &aMsgData = {}, const QString &aDisplayOptions = {});
bool qzMsgBoxYNErr(const QString &aMsg, bool aDefault, const QString &aTitle = {},
                   const QString &aMsgData = {}, const QString &aDisplayOptions = {});
bool qzMsgBoxOCErr(const QString &aMsg, bool aDefault, const QString &aTitle = {},
                   const QString &aMsgData = {}, const QString &aDisplayOptions = {});
void qzMsgError(ObjectRef Sender, int32_t ErrCode, const QString &aMsg, const QString &aTitle,
                bool prnerror, bool fGetStrFromErr);
void qzMsgError(int32_t ErrCode, const QString &aMsg, const QString &aTitle = {},
                bool prnerror = false);
// The code as text (plain or dotted); a text that is no code gives 2.
void qzMsgError(ObjectRef Sender, QStringView ErrCodeText, const QString &aMsg,
                const QString &aTitle, bool prnerror);
bool qzInputQueryEx(ObjectRef Sender, const QString &ACaption, const QString &APrompt,
                    QString &Value, const QString &fOptions);
bool qzInputQueryEx(const QString &ACaption, const QString &APrompt, QString &Value,
                    const QString &fOptions);
// Without a hook nobody can choose: cancelled.
bool qzSelectFile(ObjectRef Sender, const TFileChoice &Choice, QString &FileName);

// A status line through the status sink; nothing without one.
void qzMsgStatus(const QString &Text, bool fAppendOld = false);

// The default error and information callbacks of the global error object.
void ErrMsgErrorDefault(ObjectRef Sender, int32_t ErrCode, const QString &Msg,
                        const QString &aTitle, bool prnerror, bool fGetStrFromErr);
void ErrMsgInfoDefault(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions);

// Logs an answered or automatic request as "[MB:" + tag + "]" + text (line breaks as "|")
// through the installed message-log routine, else the log.
void logMessageRequest(QStringView tag, const QString &text, int32_t code);

// ---- Installation

// Sets every hook to the message boxes and the status sink to the caption of the message
// parent window; without a widget application the hooks stay as they are, so requests keep
// their automatic answers.
void InstallWinMessageHooks();
void ClearMessageHooks();
// True when the Yes/No hook is set: someone can answer.
bool MessageHooksInstalled();
using TMsgLogRoutine = std::function<void(ObjectRef Sender, int32_t Code, const QString &Text)>;
using TMsgSoundRoutine = std::function<void()>;
// Unset log routine: the log at level 3.
void SetMsgLogAndSound(TMsgLogRoutine LogRoutine, TMsgSoundRoutine SoundRoutine);
// Reads [General] ErrMsgFontColor and ErrMsgBackColor of the program's ini.
void InitErrColorsAndBanner();
TColor ErrMsgFontColor();
TColor ErrMsgBackColor();
// Open requests (nesting counter).
int MessageRequestDepth();
// Holds one request open (nesting counter and task-bar state) while a caller shows its own box.
class TMsgRequestBracket
{
public:
    explicit TMsgRequestBracket(bool fError);
    ~TMsgRequestBracket();
    TMsgRequestBracket(const TMsgRequestBracket &) = delete;
    TMsgRequestBracket &operator=(const TMsgRequestBracket &) = delete;

private:
    std::unique_ptr<struct TMsgRequestScopeHolder> m_scope;
};

// ---- The GUI implementation

class TQZWinMessages
{
public:
    void qzMsgInfoObj(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                      const QString &aMsgData, const QString &aDisplayOptions);
    bool qzMsgBoxYNObj(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions);
    bool qzMsgBoxOCObj(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                       const QString &aMsgData, const QString &aDisplayOptions);
    bool qzMsgBoxYNErrObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                          const QString &aTitle, const QString &aMsgData,
                          const QString &aDisplayOptions);
    bool qzMsgBoxOCErrObj(ObjectRef Sender, const QString &aMsg, bool aDefault,
                          const QString &aTitle, const QString &aMsgData,
                          const QString &aDisplayOptions);
    void qzMsgErrorObj(ObjectRef Sender, int32_t ErrCode, const QString &aMsg,
                       const QString &aTitle, bool prnerror, bool fGetStrFromErr);
    bool qzInputQueryExObj(ObjectRef Sender, const QString &ACaption, const QString &APrompt,
                           QString &Value, const QString &fOptions);
};

void WinMsgInfo(ObjectRef Sender, const QString &aMsg, const QString &aTitle,
                const QString &aMsgData, const QString &aDisplayOptions);
bool WinMsgBoxYN(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                 const QString &aMsgData, const QString &aDisplayOptions);
bool WinMsgBoxOC(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                 const QString &aMsgData, const QString &aDisplayOptions);
bool WinMsgBoxYNErr(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                    const QString &aMsgData, const QString &aDisplayOptions);
bool WinMsgBoxOCErr(ObjectRef Sender, const QString &aMsg, bool aDefault, const QString &aTitle,
                    const QString &aMsgData, const QString &aDisplayOptions);
void WinMsgError(ObjectRef Sender, int32_t ErrCode, const QString &aMsg, const QString &aTitle,
                 bool prnerror, bool fGetStrFromErr);
bool WinInputQuery(ObjectRef Sender, const QString &ACaption, const QString &APrompt,
                   QString &Value, const QString &fOptions);
// The caption of the message parent window becomes Text (followed by "|" and the former caption
// with fAppendOld), cut to 150 characters.
void WinMsgStatus(const QString &Text, bool fAppendOld);
// The modal result of the box.
int ShowMsgBox(TMsgDlgType DlgType, TMsgDlgButtons Buttons, bool IsError, const QString &aMsg,
               bool aDefault, const QString &aTitle, const QString &aFontName,
               const QString &aDisplayOptions);
