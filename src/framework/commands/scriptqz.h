// The script engine: a preprocessed script run line by line. Statements (blocks, loops,
// conditions, jumps, calls of the script's own macros, settings) are run here; every other
// line is a command line for the command handler of a derived class or the line events.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/commands/scriptblocks.h"
#include "framework/text/stringlists.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>

class TScriptQZ;

enum TProcessScriptOption {
    psoIgnoreFunctionNotFound = 0x1,
    psoNoMacroErrIfNotFound = 0x2,
    psoAddFunctionComments = 0x4,
};
Q_DECLARE_FLAGS(TProcessScriptOptions, TProcessScriptOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProcessScriptOptions)

using TOnPrepareLineObj = std::function<void(ObjectRef Sender, TScriptQZ *aScriptQZLink,
                                             QString &aOneLine, TStringList *aLocalParams)>;
using TOnProcessLineObj = std::function<void(
    ObjectRef Sender, TScriptQZ *aScriptQZLink, QString &aOneLine, TStringList *aLocalParams,
    bool &LineHandled, bool &StopThisProc, bool &StopGlobal)>;
using TOnPrepareLine = TOnPrepareLineObj;
using TOnProcessLine = TOnProcessLineObj;
using TScriptNotifyEvent = std::function<void(TScriptQZ *aScriptQZ)>;
using TScriptIdleEvent = std::function<void(ObjectRef Sender)>;

// The deepest nesting of a run: active calls, and command lines that a command handler runs
// while it runs one. A chain of "if" on one line does not nest.
constexpr int ScriptMaxNesting = 1000;
constexpr int ScriptDefaultMaxLocalParamSize = 10000000;

class TScriptQZ : public TObjectErrLink
{
public:
    explicit TScriptQZ(TErr *aErrLink);
    ~TScriptQZ() override;
    TScriptQZ(const TScriptQZ &) = delete;
    TScriptQZ &operator=(const TScriptQZ &) = delete;

    void LoadFromData(QStringView aScriptData, QStringView aScriptPath,
                      QStringView fScriptDirVarName);
    virtual void AddFromData(QStringView aScriptData, QStringView aScriptPath,
                             QStringView fScriptDirVarName);
    // LoadFromData for a text given as UTF-8: a text the preprocessor leaves as it is is kept
    // as it was given, without a UTF-16 copy of the whole of it.
    virtual void LoadFromUtf8(QByteArray aScriptData, QStringView aScriptPath,
                              QStringView fScriptDirVarName);
    // The file's bytes as ANSI text; false when it cannot be read.
    virtual bool LoadFromFile(QStringView FileName, QStringView fScriptDirVarName);
    bool ScriptLoaded() const { return !fScriptData.isEmpty(); }

    virtual QVariant ProcessScript(ObjectRef Sender, QStringView fCallFunctionName,
                                   QStringView fCallFuncParams);
    bool CallMacroExt(QStringView fCallFunctionName, QStringView fCallFuncParams);
    bool ExistsCommand(QStringView acommand) const;
    bool ExistsMacro(QStringView callmacroline) const;
    int GetScriptprocedureLineCount(QStringView fCallFunctionName, int fDefault, int fMaxLines);
    void Abort() { fStopProcessGlobalInt = true; }
    void CancelAbort() { fStopProcessGlobalInt = false; }

    QString ScriptPath() const { return fScriptPath; }
    QString ScriptFile() const { return fScriptFile; }
    QString ScriptLogFile() const { return fScriptLogFile; }
    void SetScriptLogFile(QStringView Value) { fScriptLogFile = Value.toString(); }
    int MaxRawLinesCount() const { return fMaxRawLinesCount; }
    void SetMaxRawLinesCount(int Value) { fMaxRawLinesCount = Value; }
    int MaxProcessLinesCount() const { return fMaxProcessLinesCount; }
    void SetMaxProcessLinesCount(int Value) { fMaxProcessLinesCount = Value; }
    int RawLineCounter() const { return fRawLineCounter; }
    int ProcessLineCounter() const { return fProcessLineCounter; }
    TStringList *ResultList() { return &fResultList; }
    TStringListQZ *LocalParams() { return &fLocalParams; }
    const TextLineStore &ScriptData() const { return fScriptData; }
    QString ScriptDataOriginal() const;
    int CallDepth() const { return int(fCallStack.size()); }

    TOnPrepareLine OnPrepareLine;
    TOnPrepareLineObj OnPrepareLineObj;
    TOnProcessLine OnProcessLine;
    TOnProcessLineObj OnProcessLineObj;
    TScriptNotifyEvent OnAfterLoadScript;
    TScriptIdleEvent OnIdle;

    bool StdStopOnError = true;
    bool StdHandleStopOnError = true;
    bool StopOnError = true;
    bool HandleStopOnError = true;
    TProcessScriptOptions ProcessScriptOptions;
    // The longest local parameter value in characters; longer values are cut.
    int MaxLocalParamSize = ScriptDefaultMaxLocalParamSize;

protected:
    virtual void SetLocalParam(QStringView Name, QStringView Value);
    virtual void GetPreparedLine(int LineNr, QString &Line);
    virtual bool EvalScriptCondition(QStringView Condition);
    virtual void CallMacro(int &LineNr, QStringView Line, bool &IsFunction);
    virtual bool ExecStatement(QStringView Line, int &LineNr, bool &Stop);
    // ExecStatement of this class for a line already read: Line trimmed and without its ";",
    // Word its first word and Kind what that word is.
    bool execStatementOf(QStringView Line, QStringView Word, TScriptWord Kind, int &LineNr,
                         bool &Stop);
    // Line (trimmed, without its ";") holds no statement word and no option name: it is a
    // statement only as a call of a macro the script defines.
    static bool NoStatementWord(QStringView Line);
    virtual void ExecCommandLine(int &LineNr, ObjectRef Sender, bool &Stop, bool &Handled,
                                 TStringList *LocalParams, QString &Line);
    virtual void EvalScriptValue(QStringView Text, QString &Value);
    // Line made the text it runs as, in place: after the events and the local parameters.
    virtual void PrepareLineText(QString &Line);
    // The two steps of PrepareLineText: the line trimmed and given to the events (in place),
    // then its local parameters joined in.
    void lineFromEvents(QString &Line);
    QString joinLocalParams(const QString &Line);

    // Runs the lines from LineNr until the end, a stop, or the call frame on entry is left.
    void RunFromLine(int LineNr);
    // One prepared line at LineNr: a statement or a command line.
    void ExecLine(QStringView Line, int &LineNr, bool &Stop);
    // Calls a defined macro with arguments already split, taken as they are.
    bool CallWithArguments(QStringView Name, const QStringList &Arguments, bool &IsFunction);
    // Leaves the innermost block (a call frame ends the call).
    void LeaveBlock(int &LineNr, bool &Stop);
    // One level deeper; at the limit a syntax error and false.
    bool enterNesting();
    // A syntax error: error 127 with Detail, and the run ends.
    void SyntaxError(QStringView Detail);
    // The run ends after a failed line when StopOnError is set.
    void StopAfterError();
    // The definition line of a macro, procedure or function; -1 when none.
    int FindDefinition(QStringView Name, bool *IsFunction = nullptr) const;
    // Whether the script defines any macro, procedure or function.
    bool HasDefinitions() const;

    ObjectRef fSender;
    TStringListQZ fLocalParams;
    // The value of a local parameter, valid until the list changes.
    QStringView localParamView(QStringView Name);
    // The local parameter set and read last (a for loop's variable, pass after pass).
    TStringList::NameLookupCache m_localLookup;
    TextLineStore fScriptData;
    // As UTF-8: nothing reads it while the script runs. Empty while the store's bytes are the
    // original (m_originalInStore).
    QByteArray fScriptDataOriginal;
    bool m_originalInStore = false;
    TStringList fResultList;
    int fRawLineCounter = 0;
    int fProcessLineCounter = 0;
    int fMaxRawLinesCount = -1;
    int fMaxProcessLinesCount = -1;
    QList<TScriptBlock> fLoopList;
    QStringList fCallStack;
    int lastGetLineNr = -1;
    QString LastGetLineData;
    QString fScriptFile;
    QString fScriptPath;
    QString fScriptLogFile;
    bool fStopProcessGlobalInt = false;
    // Set by a command handler that ran a statement, so that the line number it left stands.
    bool fLineNrMoved = false;

private:
    // ExecLine; Whole, when given, is a text equal to Line that the command line shares: the
    // caller's own, which the command line may write over.
    void execLine(QStringView Line, QString *Whole, int &LineNr, bool &Stop);
    // Asked twice for every line.
    bool limitsExceeded() const
    {
        return (fMaxRawLinesCount >= 0 && fMaxRawLinesCount < fRawLineCounter) ||
               (fMaxProcessLinesCount >= 0 && fMaxProcessLinesCount < fProcessLineCounter);
    }
    void resetCaches();
    // The line that closes the block opened at From by "begin" or "repeat"; -1 when none.
    int matchingEnd(int From, QStringView Opener);
    void endPass(int &LineNr, bool &Stop);
    bool ownEntryOnTop(int LineNr) const;
    void execFor(QStringView Line, int &LineNr, bool &Stop);
    void execWhile(QStringView Line, int &LineNr, bool &Stop);
    void execRepeat(int &LineNr, bool &Stop);
    void execUntil(QStringView Line, int &LineNr, bool &Stop);
    class ElseFinder;
    void execIf(QStringView Line, int &LineNr, bool &Stop);
    // Runs what an "if" line decides; true when a part of a line remains to run at LineNr.
    bool chooseIfPart(QStringView Line, int &LineNr, QStringView &Part, QString &Holder,
                      ElseFinder &Finder);
    // A "then begin" block: runs it when Cond holds; true when the else part is to be taken.
    bool chooseIfBlock(QStringView Line, int BeginLine, bool Cond, int &LineNr, int &ElseLine,
                       QString &ElseText);
    // The else part of a false condition at ElseLine; true as for chooseIfPart.
    bool takeElsePart(QStringView Line, int ElseLine, QString ElseText, int &LineNr,
                      QStringView &Part, QString &Holder, ElseFinder &Finder);
    void execElseReached(QStringView Line, int &LineNr);
    void execGoto(QStringView Label, int &LineNr, bool &Stop);
    void skipDefinition(int &LineNr);
    void enterBranch(int BeginLine, int ConstructEnd, int &LineNr);
    bool mainOptionStatement(QStringView Line, int &LineNr);

    // A line run in a block, by its number: the store's text of the line, and the prepared text
    // last found to be no statement. Kept until the script is loaded again.
    struct LineMemo
    {
        int lineNr = -1;
        QString raw;
        QString command;
    };
    static constexpr int kLineMemos = 64;
    // The memo of LineNr, made when the run is in a block; nullptr otherwise.
    LineMemo *lineMemo(int LineNr) { return fLoopList.isEmpty() ? nullptr : blockLineMemo(LineNr); }
    // lineMemo of a run in a block.
    LineMemo *blockLineMemo(int LineNr);
    std::unique_ptr<LineMemo[]> m_lineMemos;

    // Definition lines by lower-case name, and the matched end of each line's block.
    mutable QHash<QString, int> m_definitions;
    mutable bool m_definitionsReady = false;
    QList<int> m_blockEnds;
    QList<int> m_repeatEnds;
    int m_nesting = 0;
    bool m_inCommandLine = false;
    QString m_loadingFile;
};
