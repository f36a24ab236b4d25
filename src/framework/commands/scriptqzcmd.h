// The script runner: the script engine joined to the command interpreter. Every line that is
// no statement becomes one interpreter command; the running result (last command, call or
// return value) is kept in the variable RESULT. Adds result statements, the conditional
// script commands and the loops over files and over the lines of a file.
#pragma once

#include "framework/commands/qzcommand.h"
#include "framework/commands/scriptqz.h"

#include <QVariant>

#include <memory>

class TFileProcLine;

class TScriptQZCmd : public TScriptQZ
{
public:
    explicit TScriptQZCmd(TErr *aErrLink);
    ~TScriptQZCmd() override;

    TQZCommand *QZCommand() const { return fQZCommand.get(); }
    QVariant InternalCmdResult() const { return fInternalCmdResult; }
    void SetInternalCmdResult(QVariant Value);
    // The same for a value the caller gives up: it is left holding the result before.
    void swapInternalCmdResult(QVariant &Value);
    QString InternalCmdResultStr() const;

    TQZCommandEvent OnBeforeCommand() const { return fQZCommand->OnBeforeCommand; }
    void SetOnBeforeCommand(TQZCommandEvent Value)
    {
        fQZCommand->OnBeforeCommand = std::move(Value);
    }
    TQZCommandEvent OnAfterCommand() const { return fQZCommand->OnAfterCommand; }
    void SetOnAfterCommand(TQZCommandEvent Value) { fQZCommand->OnAfterCommand = std::move(Value); }

    void AddFromData(QStringView aScriptData, QStringView aScriptPath,
                     QStringView fScriptDirVarName) override;
    void LoadFromUtf8(QByteArray aScriptData, QStringView aScriptPath,
                      QStringView fScriptDirVarName) override;
    QVariant ProcessScript(ObjectRef Sender, QStringView fCallFunctionName,
                           QStringView fCallFuncParams) override;

    bool fReplaceNonExistingVars = true;

protected:
    void PrepareLineText(QString &Line) override;
    bool EvalScriptCondition(QStringView Condition) override;
    void CallMacro(int &LineNr, QStringView Line, bool &IsFunction) override;
    bool ExecStatement(QStringView Line, int &LineNr, bool &Stop) override;
    void ExecCommandLine(int &LineNr, ObjectRef Sender, bool &Stop, bool &Handled,
                         TStringList *LocalParams, QString &Line) override;
    void EvalScriptValue(QStringView Text, QString &Value) override;
    // One line of processlines: the macro gets the line, and the variable "line" it leaves
    // becomes the line.
    virtual void ProcessOneLine(TFileProcLine *Line);

private:
    // A call of a defined macro with the result bookkeeping of calls; the arguments are values.
    void callWithValues(const QString &Name, const QStringList &Arguments);
    void processFiles(QStringView Rest);
    void processLines(QStringView Rest);
    void internalCommand(const QString &Name, int &LineNr, bool &Stop, bool &AbortWanted);
    bool internalCondition(QStringView Condition);

    // The parsed form of a command line run in a block, by its line number: the next pass of a
    // loop takes it while the prepared text and the parser's settings are the same.
    struct ParsedLine
    {
        int lineNr = -1;
        QString line;
        TQZCmdPars parsed;
    };
    static constexpr int kParsedLines = 64;
    void parseCommandLine(int LineNr, const QString &Line);

    std::unique_ptr<TQZCommand> fQZCommand;
    std::unique_ptr<ParsedLine[]> m_parsedLines;
    QVariant fInternalCmdResult = false;
    QString m_lineMacro;
};
