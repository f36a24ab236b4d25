// The command interpreter: the current command, named text variables, the common options and
// one command at a time through DoCommand (before-command event, dispatch by command group,
// after-command event, then the result and error variables). The group handlers are installed
// into a process-wide table by the layers that build them; a group without one leaves its
// commands unhandled for the owner's after-command event.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/commands/cmdpars.h"
#include "framework/text/stringlists.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>

class TQZCommand;

using TQZCommandEvent =
    std::function<void(ObjectRef Sender, TQZCommand *QZCommand, QVariant &CmdResult,
                       bool &CmdHandled, bool &StopProcessing)>;
// A command group's handler; it sets CmdHandled False for a name it does not know.
using TQZCmdGroupHandler =
    std::function<void(TQZCommand *QZCommand, ObjectRef Sender, QVariant &CmdResult,
                       bool &CmdHandled, bool &AbortWanted)>;

// Installs (or, with an empty handler, removes) the handler of a group: "SYS", "WIN", "SVC",
// "INT", "LOG", "VAR", "STR", "FIL", "FTP", "DEV", or "" for the commands without a group.
void SetQZCmdGroupHandler(QStringView Group, TQZCmdGroupHandler Handler);
TQZCmdGroupHandler QZCmdGroupHandler(QStringView Group);

// gpoSecret: the text is a secret parameter; a formula that fails is reported without it.
enum TGetParOption { gpoNoCalc = 0x1, gpoSecret = 0x2 };
Q_DECLARE_FLAGS(TGetParOptions, TGetParOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetParOptions)

// How DoCommand runs the current command: clear CmdHandled and AbortWanted first, skip the
// before- and after-command events, set the variable "result" when the command was handled.
enum TDoCommandOpt {
    dcoClearHandledBefore = 0x1,
    dcoClearAbortWantedBefore = 0x2,
    dcoSkipEvents = 0x4,
    dcoSetResVarIfHandled = 0x8,
};
Q_DECLARE_FLAGS(TDoCommandOpts, TDoCommandOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDoCommandOpts)

constexpr int QZCmdDefaultMaxVariablesize = 10000000;

class TQZCommand : public TObjectErrLink
{
public:
    explicit TQZCommand(TErr *aErrLink);
    ~TQZCommand() override;
    TQZCommand(const TQZCommand &) = delete;
    TQZCommand &operator=(const TQZCommand &) = delete;

    void Clear();
    void SetCommonParams(QStringView Value);
    QString CommonParams() const { return fCommonParams; }
    void SetLogCommands(bool Value);
    bool LogCommands() const { return fLogCommands; }
    void SetQZCmdDir(QStringView Value);
    QString QZCmdDir() const { return fQZCmdDir; }
    QString QZCmdDirVarName() const { return fQZCmdDirVarName; }
    void SetQZCmdDirVarName(QStringView Value) { fQZCmdDirVarName = Value.toString(); }
    void FillFromCommandLine();

    // ---- Variables
    void SetVariable(QStringView name, QStringView value);
    void SetVariableEx(QStringView name, QStringView value, bool aAppend, QVariant &CmdResult);
    // SetVariable of RESULT, which the script runner sets after every line.
    void SetResultVariable(QStringView value);
    // The same for a text the caller keeps; a text set again as it was costs next to nothing.
    void SetResultText(const QString &value);
    QString GetVariable(QStringView name) const;
    bool VariableExists(QStringView name) const;
    TStringListQZ *GetQZCmdVariablesBothList();
    TStringListQZ *QZCmdVariablesBothList() { return GetQZCmdVariablesBothList(); }
    void AddVariablesFromXML(QStringView xmldata, bool fClearBefore);
    void AddVariablesFromList(const TStringList *varlist, bool fClearBefore);
    TStringListQZ *QZCmdVariables() { return &fqzcmdVariables; }
    TStringListQZ *ExternalParamsLink() const { return fExternalParamsLink; }
    void SetExternalParamsLink(TStringListQZ *Value) { fExternalParamsLink = Value; }

    // ---- Parameters (index 0 the command name)
    QString GetDataFromParVarEx(QStringView varnameorfileordata, bool &IsAddDataTyp,
                                TGetParOptions aGetParOptions = {});
    // As above; a text that is its own value comes back shared, not copied.
    QString GetDataFromParVarEx(const QString &varnameorfileordata, bool &IsAddDataTyp,
                                TGetParOptions aGetParOptions = {});
    QString GetDataFromParVar(QStringView text);
    QString GetPar(int index);
    QString Pars(int index) { return GetPar(index); }
    QString GetParDef(int index, QStringView fDefault, bool fIfEmptyUseDefaultToo,
                      bool fUseNFXValue);
    // The parameter as a text the program makes of the command shows it (an error text that
    // quotes it): the log's mask for a secret parameter, else GetPar.
    QString ShownPar(int index);
    QString GetParDefStrEasy(int index, QStringView fDefault);
    int32_t GetParIntDef(int parindex, int32_t fDefault);
    bool GetParBoolDef(int parindex, bool fDefault);
    long double GetParExtendedDef(int parindex, long double fDefault);
    QChar GetParCharDef(int parindex, int charindex, QChar fDefault);
    QChar GetParChar(int parindex, int charindex);
    QString GetParGetDecodedPassword(int parindex);
    bool CheckOptionPar(QStringView fOption, int fParNr);
    QString ParsAll();
    void PrepareAllPars();
    QString PrepareAndReplaceCustomString(QStringView where, bool fStdVars, bool fVariables);
    // As above; a text that stays as it is comes back shared, not copied.
    QString PrepareAndReplaceCustomString(const QString &where, bool fStdVars, bool fVariables);

    // ---- Running
    void DoCommand(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted,
                   TDoCommandOpts Opts);
    void DoCommand(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted,
                   bool fClearHandledBefore, bool fClearAbortWantedBefore, bool fSkipEvents,
                   bool fSetResVarIfHandled);
    void DoCommandEasy(ObjectRef aSender, QStringView aCmd, QStringView apar1, QStringView apar2,
                       QVariant &aCmdResult, bool &aCmdHandled, bool &aAbortWanted,
                       bool aSkipEvents);
    QVariant DoCommandEasy2(ObjectRef aSender, QStringView OneLine);
    void DisplayLog(const QString &text);
    // Shows the error object's text once per new error (as after each command).
    void DisplayNewErrors() { displayNewErrors(); }

    // The variable line (a command whose name begins with "@") and SETVAR: target "@name" or
    // "@^file", source a value form.
    void SetVarFromValueForm(QStringView target, QStringView source, QVariant &CmdResult);

    TQZCmdPars *CmdPars() { return &fcmdpars; }
    int32_t LastCommandError() const { return fLastCommandError; }

    TQZEventPString OnDisplayLog;
    TQZCommandEvent OnBeforeCommand;
    TQZCommandEvent OnAfterCommand;
    int MaxVariablesize = QZCmdDefaultMaxVariablesize;
    bool fDisplayErrors = true;
    bool fClearErrorAfterDisplay = false;
    bool fParsAllowVars = true;
    bool fDisplayCommands = false;

    bool fProcFileProcSubFolder = false;
    bool fProcFileCreateMissing = false;
    bool fProcFileDoBackup = false;
    bool fReplaceMissingVars = false;
    bool fLogCommands = false;
    bool fWaitKeyAfter = false;
    bool fProcFileShowAllFiles = false;

protected:
    // The wait for any key after a command (common option 6); answers the key.
    virtual int WaitForAnyKey();
    // Without a display, or with dialogs off, nobody can press a key.
    virtual bool KeyWaitPossible() const;

private:
    void dispatch(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted);
    void runGroupHandler(ObjectRef Sender, QVariant &CmdResult, bool &CmdHandled,
                         bool &AbortWanted);
    void displayNewErrors();
    void setErrorVariable();
    TStringListQZ *listFor(QStringView name);
    const TStringListQZ *listFor(QStringView name) const;
    QString expandAtVariables(QStringView text);
    QString evaluateFormula(QStringView formula, bool &IsAddDataTyp, TGetParOptions Options);
    // gpoSecret for a secret parameter.
    TGetParOptions parOptions(int index) const;
    // The value of a source that is one "@name" of a variable: a view into the variable's
    // entry, so that an assignment copies it once, into its target. False for other sources.
    bool variableValueView(QStringView source, QStringView &value);
    // The target of a value form ("@name" or "@^file") takes Value.
    void setVarValue(QStringView target, QStringView value, bool append, QVariant &CmdResult);
    QString readFileValue(QStringView fileName);
    void writeFileValue(QStringView fileName, QStringView value, bool append);

    int32_t fLastCommandError = 0;
    TQZCmdPars fcmdpars;
    TStringListQZ fqzcmdVariables;
    TStringListQZ *fExternalParamsLink = nullptr;
    TStringListQZ fVariablesBothLists;
    // Where a variable set after every command (ERROR, RESULT) was found last, kept while
    // neither list changes its layout.
    struct VariableSlot
    {
        TStringListQZ *list = nullptr;
        int index = -1;
        quint64 layout = 0;
        const TStringListQZ *external = nullptr;
        quint64 externalLayout = 0;
    };
    void setSlotVariable(VariableSlot &Slot, QStringView Name, QStringView Value);
    // The slot's lists are laid out as when it was found (asked a few times for every command).
    bool slotKept(const VariableSlot &Slot) const
    {
        return Slot.list && Slot.list->LayoutVersion() == Slot.layout &&
               Slot.external == fExternalParamsLink &&
               (!fExternalParamsLink ||
                fExternalParamsLink->LayoutVersion() == Slot.externalLayout);
    }
    VariableSlot m_errorEntry;
    // The content version of the error's list after m_errorText was put there; 0 when unknown.
    quint64 m_errorSetContent = 0;
    // The text SetResultText put into RESULT last, and its list's content version then (0 when
    // RESULT was set otherwise since).
    QString m_resultText;
    quint64 m_resultSetContent = 0;
    VariableSlot m_resultEntry;
    // The names an assignment read and wrote last ("@x=@result" line after line).
    TStringList::NameLookupCache m_readLookup;
    TStringList::NameLookupCache m_writeLookup;
    // The lists fVariablesBothLists was merged from, kept while no list changes.
    struct BothListsSource
    {
        quint64 own = 0;
        const TStringListQZ *external = nullptr;
        quint64 externalContent = 0;
        quint64 merged = 0;
    };
    BothListsSource m_bothSource;
    // Where the last merge put each line of the external list, and that list's layout then.
    QList<int> m_bothPlaces;
    quint64 m_bothExternalLayout = 0;
    void notePlacesOfExternalValues();
    bool putExternalValues();
    // The handler of the last command's group, while the table stays as it was.
    QString m_handlerGroup;
    quint64 m_handlerVersion = 0;
    TQZCmdGroupHandler m_handler;
    int32_t m_errorTextCode = 0;
    QString m_errorText;
    int32_t fLastDisplayErrorCount = -1;
    QString fCommonParams;
    QString fQZCmdDir;
    QString fQZCmdDirVarName;
};
