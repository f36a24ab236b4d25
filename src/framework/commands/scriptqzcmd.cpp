/*
 * Connects the script engine to a command object, so that a line which is no statement runs as a
 * command and its outcome can steer the script. A line is first expanded with local parameters and
 * variables, then tried as a statement, and otherwise parsed and run by fQZCommand. One last
 * result, fInternalCmdResult, is shared by commands, return statements and macro calls, and a text
 * copy of it is kept in the command object for later lines. Statements can also be run from within
 * a command line under a condition, and a macro can be called for the files of a folder or the
 * lines of a file. The parsed parameters live in a single object that the next command line
 * overwrites, so what is still needed must be copied out before other lines run.
 */
#include "scriptqzcmd.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileprocessor.h"
#include "framework/base/fileutils.h"
#include "framework/base/lineprocessor.h"
#include "framework/text/atmacros.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/formatbase.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Decides whether a result may be tested as a number. Text, floating point values and an empty
// variant are refused, so the text "1" does not count as true, while a bool true or an integer 1
// does.
bool isOrdinal(const QVariant &Value)
{
    switch (Value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// "name(args)" after the statement word: the name and the split arguments.
void splitNameAndArguments(QStringView Rest, QString &Name, QStringList &Arguments)
{
    const qsizetype open = Rest.indexOf(u'(');
    Name = (open < 0 ? Rest : Rest.left(open)).trimmed().toString();
    Arguments.clear();
    if (open < 0)
        return;
    // The last ")" closes the list, so brackets inside an argument survive: in "Run(f(x), 1)" open
    // is 3 and close is 11, which gives the seven characters "f(x), 1". When no ")" follows the
    // "(", the rest of the text is taken as the arguments.
    const qsizetype close = Rest.lastIndexOf(u')');
    Arguments = SplitScriptArguments(close > open ? Rest.mid(open + 1, close - open - 1)
                                                  : Rest.mid(open + 1));
}

// Trailing arguments may be left out: an index past the end reads as an empty text, which callers
// treat as not given.
QString argumentAt(const QStringList &Arguments, int Index)
{
    return Index < Arguments.size() ? Arguments[Index].trimmed() : QString();
}

} // namespace

TScriptQZCmd::TScriptQZCmd(TErr *aErrLink)
    : TScriptQZ(aErrLink), fQZCommand(std::make_unique<TQZCommand>(aErrLink))
{
    // The command object reads the engine's own parameter list through this pointer. The list
    // belongs to the base class, so it is built before the command object and destroyed after it.
    fQZCommand->SetExternalParamsLink(&fLocalParams);
}

TScriptQZCmd::~TScriptQZCmd() = default;

void TScriptQZCmd::SetInternalCmdResult(QVariant Value)
{
    swapInternalCmdResult(Value);
}

// Takes the new result without copying it and leaves the earlier one in Value. The result must be
// changed through here, or the text held by the command object no longer matches
// fInternalCmdResult.
void TScriptQZCmd::swapInternalCmdResult(QVariant &Value)
{
    fInternalCmdResult.swap(Value);
    // A text (the usual result) is read where the result holds it.
    if (fInternalCmdResult.typeId() == QMetaType::QString)
        fQZCommand->SetResultText(*static_cast<const QString *>(fInternalCmdResult.constData()));
    else
        fQZCommand->SetResultText(InternalCmdResultStr());
}

QString TScriptQZCmd::InternalCmdResultStr() const
{
    // A text (the usual result) is what VarToTextDef makes of it: itself.
    if (fInternalCmdResult.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(fInternalCmdResult.constData());
    return VarToTextDef(fInternalCmdResult, u"");
}

void TScriptQZCmd::AddFromData(QStringView aScriptData, QStringView aScriptPath,
                               QStringView fScriptDirVarName)
{
    TScriptQZ::AddFromData(aScriptData, aScriptPath, fScriptDirVarName);
    // Kept parses belong to the lines of the text before this call, so they are dropped. The
    // directory is handed over after the base call, so that the command object gets the path as
    // loading left it.
    m_parsedLines.reset();
    fQZCommand->SetQZCmdDirVarName(fScriptDirVarName);
    fQZCommand->SetQZCmdDir(fScriptPath);
}

void TScriptQZCmd::LoadFromUtf8(QByteArray aScriptData, QStringView aScriptPath,
                                QStringView fScriptDirVarName)
{
    TScriptQZ::LoadFromUtf8(std::move(aScriptData), aScriptPath, fScriptDirVarName);
    m_parsedLines.reset();
    fQZCommand->SetQZCmdDirVarName(fScriptDirVarName);
    fQZCommand->SetQZCmdDir(fScriptPath);
}

// Runs the script, then the command in the variable ONEXITCMD if it is not blank. The return value
// is taken before that command runs, so the exit command can change the last result but not what
// the caller receives.
QVariant TScriptQZCmd::ProcessScript(ObjectRef Sender, QStringView fCallFunctionName,
                                     QStringView fCallFuncParams)
{
    QVariant result = true;
    result = TScriptQZ::ProcessScript(Sender, fCallFunctionName, fCallFuncParams);
    const QString onExit = fQZCommand->GetVariable(u"ONEXITCMD");
    if (onExit.trimmed().isEmpty())
        return result;
    // The exit command runs also after a stop; the stop stays for whoever asks afterwards.
    const bool stopped = fStopProcessGlobalInt;
    // With the flag still set, the exit command would start in a run that is already marked as
    // stopped. The earlier stop is merged back in below, and a stop raised by the exit command
    // itself also stays.
    fStopProcessGlobalInt = false;
    int lineNr = int(fScriptData.size());
    bool stop = false;
    QString line = onExit;
    PrepareLineText(line);
    ExecLine(line, lineNr, stop);
    fStopProcessGlobalInt = fStopProcessGlobalInt || stopped;
    return result;
}

void TScriptQZCmd::PrepareLineText(QString &Line)
{
    // A line the parameter preparation keeps has no "%" for the local parameters either: one
    // look at it serves both steps.
    lineFromEvents(Line);
    // Local parameters are joined in first, so the preparation works on a text that already holds
    // their values.
    if (!fQZCommand->CmdPars()->KeepsLineText(Line))
        Line = fQZCommand->PrepareAndReplaceCustomString(joinLocalParams(Line), true, true);
}

bool TScriptQZCmd::EvalScriptCondition(QStringView Condition)
{
    return TScriptQZ::EvalScriptCondition(
        ExpandAtMacros(Condition, fQZCommand->GetQZCmdVariablesBothList()));
}

void TScriptQZCmd::EvalScriptValue(QStringView Text, QString &Value)
{
    // A text that calls a defined macro is run for its value. The line number is a throwaway that
    // starts at the script's line count, so the position of the calling line is not touched. A
    // procedure yields an empty value.
    if (ExistsMacro(Text)) {
        int lineNr = int(fScriptData.size());
        bool isFunction = false;
        CallMacro(lineNr, Text, isFunction);
        Value = isFunction ? InternalCmdResultStr() : QString();
        return;
    }
    Value = fQZCommand->GetDataFromParVar(Text.trimmed());
}

// A function's result stays as the last result, while a procedure's is put back to what it was
// before the call. CALLRESULT is set before that, so a caller can still read what a procedure left
// behind.
void TScriptQZCmd::CallMacro(int &LineNr, QStringView Line, bool &IsFunction)
{
    const QVariant before = fInternalCmdResult;
    TScriptQZ::CallMacro(LineNr, Line, IsFunction);
    fQZCommand->SetVariable(u"CALLRESULT", InternalCmdResultStr());
    if (!IsFunction)
        SetInternalCmdResult(before);
}

void TScriptQZCmd::callWithValues(const QString &Name, const QStringList &Arguments)
{
    const QVariant before = fInternalCmdResult;
    bool isFunction = false;
    // When the call is not made, both CALLRESULT and the last result keep their values.
    if (!CallWithArguments(Name, Arguments, isFunction))
        return;
    fQZCommand->SetVariable(u"CALLRESULT", InternalCmdResultStr());
    if (!isFunction)
        SetInternalCmdResult(before);
}

// Handles the statements that set the last result or walk files and lines, and passes the others
// to the base class. False means that the line is no statement and LineNr is still for the caller
// to move.
bool TScriptQZCmd::ExecStatement(QStringView Line, int &LineNr, bool &Stop)
{
    const QStringView line = ScriptDropSemicolonView(ScriptTrimmedView(Line));
    // Without definitions in the script such a line cannot be a macro call either, so plain
    // commands skip the word lookup.
    if (NoStatementWord(line) && !HasDefinitions())
        return false;
    const QStringView first = ScriptFirstWordView(line);
    const TScriptWord word = ScriptWordOf(first);
    switch (word) {
    case TScriptWord::Return:
    case TScriptWord::Exit: {
        const QString rest = ScriptAfterFirstWord(line);
        // A bare return or exit keeps the last result. A value given here is stored as text,
        // unlike the bool of the ok and nok forms, so "return 1" does not satisfy a RESULT
        // condition.
        if (!rest.isEmpty())
            SetInternalCmdResult(rest);
        if (word == TScriptWord::Exit)
            Stop = true;
        else
            LeaveBlock(LineNr, Stop);
        return true;
    }
    case TScriptWord::ReturnOk:
    case TScriptWord::ReturnNok:
        SetInternalCmdResult(word == TScriptWord::ReturnOk);
        LeaveBlock(LineNr, Stop);
        return true;
    case TScriptWord::ExitOk:
    case TScriptWord::ExitNok:
        SetInternalCmdResult(word == TScriptWord::ExitOk);
        Stop = true;
        return true;
    case TScriptWord::ProcessFiles:
    case TScriptWord::ProcessLines:
        if (word == TScriptWord::ProcessFiles)
            processFiles(ScriptAfterFirstWord(line));
        else
            processLines(ScriptAfterFirstWord(line));
        // The macro calls made meanwhile do not move this line number, so the statement steps past
        // itself.
        ++LineNr;
        return true;
    default:
        return execStatementOf(line, first, word, LineNr, Stop);
    }
}

// Parses the line and runs it either as a conditional internal command or through the command
// object. It reports the line as handled whatever the outcome; failure shows in the command
// object's last error, which sets Stop if StopOnError is on and the code is not merely
// informative.
void TScriptQZCmd::ExecCommandLine(int &LineNr, ObjectRef Sender, bool &Stop, bool &Handled,
                                   TStringList *LocalParams, QString &Line)
{
    Q_UNUSED(LocalParams);
    TQZCmdPars *pars = fQZCommand->CmdPars();
    parseCommandLine(LineNr, Line);
    Handled = true;
    bool abortWanted = false;
    // Read before anything runs the line.
    const QString &name = pars->CmdFull();
    // Names equal but for case have equal lengths: a plain command is passed at once.
    const auto is = [&name](QStringView Word) {
        return name.size() == Word.size() && name.compare(Word, Qt::CaseInsensitive) == 0;
    };
    constexpr QStringView kInternalCmd = u"internalcmd";
    constexpr QStringView kIfResult = u"ifresult";
    constexpr QStringView kIfNotResult = u"ifnotresult";
    if (is(kInternalCmd) || is(kIfResult) || is(kIfNotResult)) {
        internalCommand(name.toLower(), LineNr, Stop, abortWanted);
    } else {
        // The command works on a copy of the last result, so one that sets no result leaves the
        // earlier value in force.
        QVariant result = fInternalCmdResult;
        bool handled = false;
        fQZCommand->DoCommand(Sender, result, handled, abortWanted, dcoClearHandledBefore);
        swapInternalCmdResult(result);
    }
    // An abort ends the whole run through the shared flag, whereas Stop is handed back to the
    // caller.
    if (abortWanted)
        fStopProcessGlobalInt = true;
    // The line is handled: nobody reads it after the command.
    const int32_t code = fQZCommand->LastCommandError();
    if (StopOnError && code != 0 && !IsInfoCode(code))
        Stop = true;
}

// Fills the command object's parameters from Line, reusing an earlier parse when the line number,
// the prepared text and the parse settings are all the same. Line numbers that differ by a
// multiple of kParsedLines share a slot, and the later one replaces the earlier.
void TScriptQZCmd::parseCommandLine(int LineNr, const QString &Line)
{
    TQZCmdPars *pars = fQZCommand->CmdPars();
    ParsedLine *kept =
        m_parsedLines && LineNr >= 0 ? &m_parsedLines[LineNr % kParsedLines] : nullptr;
    if (kept && kept->lineNr == LineNr && kept->line == Line &&
        kept->parsed.SameParseSettings(*pars)) {
        pars->AssignParsed(kept->parsed);
        return;
    }
    pars->FillFromData(Line);
    // Only lines that may run again are kept. A "%" in the line, or one that decoding a "$"
    // escape makes, may expand to another text next time; a line with too many parameters is
    // warned about each time.
    if (fLoopList.isEmpty() || LineNr < 0 || Line.contains(u'%') || Line.contains(u'$') ||
        pars->DroppedParams() > 0)
        return;
    if (!m_parsedLines)
        m_parsedLines = std::make_unique<ParsedLine[]>(kParsedLines);
    ParsedLine &slot = m_parsedLines[LineNr % kParsedLines];
    slot.lineNr = LineNr;
    slot.line = Line;
    // Copied before the command runs, because internalCommand overwrites parameters in the shared
    // object and those changes must not come back on the next pass.
    slot.parsed = *pars;
}

// Evaluates the condition word, with its operands in parameters 5 and 6. An empty condition holds
// and an unknown word does not; a leading "!" reverses either, so "!" alone is false and "!" with
// an unknown word is true.
bool TScriptQZCmd::internalCondition(QStringView Condition)
{
    QString condition = Condition.trimmed().toString();
    const bool negate = condition.startsWith(u'!');
    if (negate)
        condition = condition.mid(1).trimmed();
    bool holds = true;
    if (condition.isEmpty()) {
        holds = true;
    } else if (condition.compare(u"RESULT", Qt::CaseInsensitive) == 0) {
        holds = isOrdinal(fInternalCmdResult) && fInternalCmdResult.toLongLong() != 0;
    } else if (condition.compare(u"EXISTS", Qt::CaseInsensitive) == 0) {
        holds = FileOrDirectoryExists(CSVUnquote(fQZCommand->GetPar(5)));
    } else if (condition.compare(u"ERR", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        int32_t code = fQZCommand->GetPar(5).trimmed().toInt(&ok);
        // An operand that is not a number is compared as -1.
        if (!ok)
            code = -1;
        holds = fErrLink && code == fErrLink->XLastError();
    } else if (condition.compare(u"CONTAIN", Qt::CaseInsensitive) == 0) {
        QString text;
        // A file that cannot be loaded counts as not containing the text. The search ignores case.
        holds = LoadFileToString(CSVUnquote(fQZCommand->GetPar(5)), text) == 0 &&
                text.contains(fQZCommand->GetPar(6), Qt::CaseInsensitive);
    } else {
        holds = false;
    }
    return negate ? !holds : holds;
}

// Runs a command or statement depending on a condition. The short forms are turned into the
// general one by writing RESULT or !RESULT into parameter 4 and clearing its operands, so one path
// serves all three names.
void TScriptQZCmd::internalCommand(const QString &Name, int &LineNr, bool &Stop, bool &AbortWanted)
{
    TQZCmdPars *pars = fQZCommand->CmdPars();
    if (Name != u"internalcmd"_s) {
        pars->SetCmdPar(4, Name == u"ifresult"_s ? u"RESULT"_s : u"!RESULT"_s);
        pars->SetCmdPar(5, {});
        pars->SetCmdPar(6, {});
    }
    // The command and its values are copied out here, since a macro called further down parses its
    // own lines into the same parameter object.
    const QString first = fQZCommand->GetPar(1);
    QString command;
    QString value1;
    QString value2;
    // The command may carry its values in brackets: "Copy(a, f(b))" gives "Copy" with the values
    // "a" and "f(b)", as the match runs to the last bracket. Parameters 2 and 3 are then not read,
    // and values after the second are ignored.
    static const QRegularExpression callForm(u"^\\s*([A-Za-z0-9_]+)\\s*\\((.*)\\)\\s*$"_s);
    const QRegularExpressionMatch call = callForm.match(first);
    if (call.hasMatch()) {
        command = call.captured(1);
        const QStringList values = SplitScriptArguments(call.captured(2));
        value1 = argumentAt(values, 0);
        value2 = argumentAt(values, 1);
    } else {
        command = first.trimmed();
        value1 = fQZCommand->GetPar(2);
        value2 = fQZCommand->GetPar(3);
    }
    const bool isCall = command.compare(u"call", Qt::CaseInsensitive) == 0;
    const int before = LineNr;
    if (internalCondition(fQZCommand->GetPar(4))) {
        // A statement takes the first value; the second is the alternative of a false
        // condition (for call: the arguments).
        const QString statement =
            isCall ? command + u' ' + value1 + u'(' + value2 + u')' : command + u' ' + value1;
        if (ExecStatement(statement, LineNr, Stop)) {
            fLineNrMoved = true;
            return;
        }
        QVariant result = fInternalCmdResult;
        bool handled = false;
        fQZCommand->DoCommandEasy(fSender, command, value1, value2, result, handled, AbortWanted,
                                  false);
        SetInternalCmdResult(result);
        // A plain command does not jump, so the line number goes back to what it was on entry and
        // the move flag stays untouched.
        LineNr = before;
        return;
    }
    // Under a false condition the second value takes the place of the first, so return with "ok"
    // and "bad" runs as "return bad". An empty second value does nothing, and a word that is no
    // statement is not run as a command here.
    if (!value2.isEmpty() && ExecStatement(command + u' ' + value2, LineNr, Stop))
        fLineNrMoved = true;
}

// Calls the named macro once for each file found, with the full name as its single argument. The
// arguments are path with mask, "1" to include subfolders, and the newer and older date limits.
void TScriptQZCmd::processFiles(QStringView Rest)
{
    QString name;
    QStringList arguments;
    splitNameAndArguments(Rest, name, arguments);
    QString folder;
    QString mask;
    if (!SplitPathAndMask(argumentAt(arguments, 0), folder, mask, u"*.*"))
        return;
    TFileProcessor walker(fErrLink);
    TFilesProcFile *files = walker.FilesProcFile();
    files->SetPathAndMask(folder, mask);
    if (argumentAt(arguments, 1) == u"1"_s)
        walker.FileProcessorOpts = fpoProcessSubItems;
    // A missing or unreadable date leaves the walker's own limit as it is.
    const auto dateArgument = [&](int index, TDateTime &target) {
        const QString text = argumentAt(arguments, index);
        bool ok = false;
        const TDateTime value = TryCompactToDateTime(text, ok, 3, false, false, false);
        if (!text.isEmpty() && ok)
            target = value;
    };
    dateArgument(2, files->NewerThan);
    dateArgument(3, files->OlderThan);
    // Collected first: the macro may add or remove files in the folder being walked.
    QStringList found;
    walker.FileProcObj = [&found](TFilesProcFile *file) {
        if (file->FileName != u"."_s && file->FileName != u".."_s && !file->FileName.isEmpty())
            found.append(file->FileNameWithPath());
    };
    walker.ProcessFiles();
    // Links are passed over (the macro may rewrite what it is given); a name that cannot be
    // carried is named.
    (void)ReportWalkLeftOut(fErrLink, nullptr, walker.LeftOut);
    for (const QString &file : std::as_const(found)) {
        // Checked between files, so an abort raised inside the macro ends the loop before the next
        // call.
        if (fStopProcessGlobalInt)
            break;
        // The name is passed as an argument already split, so a comma in a file name does not
        // break it in two.
        callWithValues(name, {file});
    }
}

void TScriptQZCmd::processLines(QStringView Rest)
{
    QString name;
    QStringList arguments;
    splitNameAndArguments(Rest, name, arguments);
    const QString fileName = argumentAt(arguments, 0);
    if (fileName.isEmpty())
        return;
    TLineProcessor lines(fErrLink);
    // Read without argumentAt, whose trimming would turn a tab separator into an empty text and so
    // into the default line break.
    const QString separator = arguments.size() > 1 ? arguments[1] : QString();
    lines.FileProcLine()->SetLineSeparator(separator.isEmpty() ? u"\r\n"_s : separator);
    if (argumentAt(arguments, 2) == u"1"_s)
        lines.FileProcLine()->SetProcessOptions(poReadOnly);
    // The macro's own lines may start another walk over a file. Restoring the name afterwards lets
    // the remaining lines of the outer file go to the outer macro again.
    const QString previousMacro = m_lineMacro;
    m_lineMacro = name;
    lines.OnProcessLine = [this](TFileProcLine *line) { ProcessOneLine(line); };
    (void)lines.ProcessLines(fileName);
    m_lineMacro = previousMacro;
}

// Gives one line to the macro both as its argument and in the variable "line". The macro changes
// the file's line by assigning that variable; a value equal to the original leaves the line
// unmarked.
void TScriptQZCmd::ProcessOneLine(TFileProcLine *Line)
{
    // After an abort no further line reaches the macro.
    if (fStopProcessGlobalInt) {
        Line->StopProcessingResultTrue();
        return;
    }
    const QString text = Line->OneLine();
    fQZCommand->SetVariable(u"line", text);
    callWithValues(m_lineMacro, {text});
    const QString changed = fQZCommand->GetVariable(u"line");
    if (changed != text) {
        Line->SetOneLine(changed);
        Line->WasLineChanged = true;
    }
}
