#include "scriptqz.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/log.h"
#include "framework/base/textmacros.h"
#include "framework/commands/scriptpreprocess.h"
#include "framework/formats/conditions.h"
#include "framework/formats/joindata.h"
#include "framework/text/seplists.h"
#include "framework/text/shortscan.h"
#include "framework/text/textlines.h"
#include "framework/text/textsearch.h"

#include <QFileInfo>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Stands between the macro name and its definition line in an fCallStack entry.
constexpr QChar kFieldSep = QChar(0x1F);
const QString kStackLimitText = u"Překročen Stack limit (Max. %1)"_s.arg(ScriptMaxNesting);
const QString kFormalSepText = u"\r\nChybný oddělovač parametrů makra scriptu \r\n"_s;

// The text must fit 32 bits but is handed on as 64, so a "for" loop can add its step to 2147483647
// without overflow. On failure Value becomes 0.
bool toInt32(QStringView Text, int64_t &Value)
{
    bool ok = false;
    const int32_t v = Text.trimmed().toInt(&ok);
    Value = v;
    return ok;
}

// QString::number(Value), held in place.
class DecimalText
{
public:
    explicit DecimalText(int64_t Value)
    {
        // Negated as unsigned: the lowest int64_t has no positive counterpart, and negating it as
        // signed would overflow.
        uint64_t rest = Value < 0 ? 0 - uint64_t(Value) : uint64_t(Value);
        do {
            // Digits are written from the buffer's end backwards: 42 puts "2" at index 23 and "4"
            // at 22, where the view then starts. The loop tests at its end so that 0 still gets a
            // digit.
            m_digits[--m_at] = char16_t(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (Value < 0)
            m_digits[--m_at] = u'-';
    }
    // Points into this object, which must outlive the view.
    QStringView view() const { return QStringView(m_digits + m_at, kSize - m_at); }

private:
    // The longest value, -9223372036854775808, takes 20 characters.
    static constexpr qsizetype kSize = 24;
    char16_t m_digits[kSize];
    qsizetype m_at = kSize;
};

// A line whose first character is printable ASCII and none of ";", "/", ":", "l" and "L" is
// neither a comment nor a label: both tests would pass it at that character.
bool plainFirstChar(QStringView Line)
{
    if (Line.isEmpty())
        return false;
    const char16_t c = Line.front().unicode();
    return c > u' ' && c < 0x80 && c != u';' && c != u'/' && c != u':' && c != u'l' && c != u'L';
}

constexpr bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Runs a routine when the scope ends, also when an exception passes.
template <class F> class ScopeExit
{
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ~ScopeExit() { m_f(); }
    // A copy would run the routine a second time and, for example, give back a nesting level
    // twice.
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F m_f;
};

} // namespace

// Finds "else" as a word in the parts of one "if" chain. A part lies inside the one before it
// or after that part's "else", so the text already searched is not searched again.
class TScriptQZ::ElseFinder
{
public:
    qsizetype find(QStringView Part)
    {
        const QChar *from = Part.data();
        const QChar *to = from + Part.size();
        // std::less orders pointers into different texts too, which the built-in "<" does not
        // promise.
        const std::less<const QChar *> before;
        // Blank edges (or the same ones) leave every "else" inside as much a word as it was.
        const bool inside = m_to && !before(from, m_from) && !before(m_to, to) &&
                            !before(m_found, from) && (from == m_from || ScriptIsBlank(from[-1])) &&
                            (to == m_to || ScriptIsBlank(*to));
        // The known "else" counts only if it ends within the part. After "if b c else d" the find
        // is at 7; the next part "c" spans 5 to 6, the "else" ends at 11, so the answer is -1
        // without a new search.
        if (inside)
            return m_found != m_to && !before(to, m_found + 4) ? m_found - from : -1;
        const qsizetype at = ScriptFindWord(Part, u"else");
        m_from = from;
        m_to = to;
        m_found = at < 0 ? to : from + at;
        return at;
    }
    // Needed when the searched text is replaced: a new text at the same address would otherwise
    // get the old answer.
    void reset() { m_from = m_to = m_found = nullptr; }

private:
    // No "else" in [m_from, m_found); m_found is one, or m_to when there is none.
    const QChar *m_from = nullptr;
    const QChar *m_to = nullptr;
    const QChar *m_found = nullptr;
};

TScriptQZ::TScriptQZ(TErr *aErrLink) : TObjectErrLink(aErrLink)
{}

TScriptQZ::~TScriptQZ() = default;

// ---- Loading

void TScriptQZ::LoadFromData(QStringView aScriptData, QStringView aScriptPath,
                             QStringView fScriptDirVarName)
{
    // With the store and the original both empty, AddFromData takes what follows as a first text
    // and may hold it just once.
    fScriptData.clear();
    fScriptDataOriginal.clear();
    m_originalInStore = false;
    AddFromData(aScriptData, aScriptPath, fScriptDirVarName);
}

void TScriptQZ::AddFromData(QStringView aScriptData, QStringView aScriptPath,
                            QStringView fScriptDirVarName)
{
    fScriptPath = NormalizeDirPath(aScriptPath, true);
    // The store stops being the original once more text is appended, so the original is split off
    // before that.
    if (m_originalInStore) {
        fScriptDataOriginal = fScriptData.utf8();
        m_originalInStore = false;
    }
    // A first text that the preprocessor would leave as it is goes to the store unchanged, and
    // the store's bytes are then the original as well: a long script is held once.
    if (fScriptData.isEmpty() && fScriptDataOriginal.isEmpty() &&
        TScriptPreprocessor::KeepsLines(aScriptData)) {
        fScriptData.append(aScriptData);
        m_originalInStore = true;
    } else {
        // Holds the script's folder under the given name, in lower case, for "%name%" in include
        // arguments. The list lives for this one text: defines collected here do not reach a text
        // added later.
        TStringList defines;
        if (!fScriptDirVarName.isEmpty())
            defines.Add(fScriptDirVarName.toString().toLower() + u'=' + fScriptPath);
        TScriptPreprocessor preprocessor;
        preprocessor.Defines = &defines;
        preprocessor.DropUnknown = true;
        fScriptData.append(preprocessor.Process(aScriptData, m_loadingFile, fScriptPath));
        if (!fScriptDataOriginal.isEmpty())
            fScriptDataOriginal += "\r\n";
        fScriptDataOriginal += aScriptData.toUtf8();
        // The conversion reserves room for three bytes a character.
        fScriptDataOriginal.squeeze();
    }
    // Comes before the event, so that a handler which asks about macros or lines gets answers for
    // the new text.
    resetCaches();
    if (OnAfterLoadScript)
        OnAfterLoadScript(this);
}

void TScriptQZ::LoadFromUtf8(QByteArray aScriptData, QStringView aScriptPath,
                             QStringView fScriptDirVarName)
{
    if (!TScriptPreprocessor::KeepsLines(QByteArrayView(aScriptData))) {
        LoadFromData(QString::fromUtf8(std::exchange(aScriptData, QByteArray())), aScriptPath,
                     fScriptDirVarName);
        return;
    }
    fScriptData.clear();
    fScriptDataOriginal.clear();
    fScriptPath = NormalizeDirPath(aScriptPath, true);
    // The bytes serve as run text and original at once, as with a first text in AddFromData that
    // needs no preprocessing.
    fScriptData.appendUtf8(std::move(aScriptData));
    m_originalInStore = true;
    resetCaches();
    if (OnAfterLoadScript)
        OnAfterLoadScript(this);
}

QString TScriptQZ::ScriptDataOriginal() const
{
    return QString::fromUtf8(m_originalInStore ? fScriptData.utf8() : fScriptDataOriginal);
}

bool TScriptQZ::LoadFromFile(QStringView FileName, QStringView fScriptDirVarName)
{
    QString text;
    if (LoadFileToString(FileName, text) != 0)
        return false;
    // Set after the read has worked: a file that cannot be read leaves the loaded script and its
    // name as they were.
    fScriptFile = FileName.toString();
    // Gives the preprocessor the file's name, so that a script which includes itself is caught.
    // Cleared on the way out, or a text added later would pass for this file.
    m_loadingFile = fScriptFile;
    const ScopeExit done([this] { m_loadingFile.clear(); });
    LoadFromData(text, QFileInfo(fScriptFile).absolutePath(), fScriptDirVarName);
    return true;
}

// What is dropped here was derived from line numbers or line texts of the store. Each change of
// fScriptData has to be followed by this call, or macros and block ends would point to lines of
// the old script.
void TScriptQZ::resetCaches()
{
    lastGetLineNr = -1;
    LastGetLineData.clear();
    m_definitions.clear();
    m_definitionsReady = false;
    m_blockEnds.clear();
    m_repeatEnds.clear();
    m_lineMemos.reset();
}

TScriptQZ::LineMemo *TScriptQZ::blockLineMemo(int LineNr)
{
    // Lines outside blocks run once: nothing is kept for them.
    if (LineNr < 0 || LineNr >= fScriptData.size())
        return nullptr;
    // Allocated when a line first asks for a memo, so a script that never does costs nothing.
    if (!m_lineMemos)
        m_lineMemos = std::make_unique<LineMemo[]>(kLineMemos);
    // Lines kLineMemos apart share a slot and displace each other. The whole memo is then
    // replaced, its command text included, so one line's result is not taken for another's.
    LineMemo &memo = m_lineMemos[LineNr % kLineMemos];
    if (memo.lineNr != LineNr)
        memo = {LineNr, fScriptData[LineNr], {}};
    return &memo;
}

// ---- Running

QVariant TScriptQZ::ProcessScript(ObjectRef Sender, QStringView fCallFunctionName,
                                  QStringView fCallFuncParams)
{
    QString what = u"ProcessScript"_s;
    if (!fScriptFile.isEmpty())
        what += u' ' + fScriptFile;
    if (!fCallFunctionName.isEmpty())
        what += u' ' + fCallFunctionName.toString();
    if (!fCallFuncParams.isEmpty())
        what += u'(' + fCallFuncParams.toString() + u')';
    LogP(this, 0, what);

    // Options a script sets for itself last for one run; the next starts from the standard values
    // again.
    StopOnError = StdStopOnError;
    HandleStopOnError = StdHandleStopOnError;
    fRawLineCounter = 0;
    fProcessLineCounter = 0;
    fStopProcessGlobalInt = false;
    fSender = Sender;
    fLocalParams.Clear();
    fLoopList.clear();
    fCallStack.clear();
    // The line held from the last run was filled with that run's parameters.
    lastGetLineNr = -1;
    if (fScriptData.isEmpty()) {
        if (ProcessScriptOptions.testFlag(psoIgnoreFunctionNotFound))
            return true;
        if (fErrLink)
            fErrLink->AddError(this, cErrCodeScriptEmpty, fCallFunctionName, aeoLogError);
        return false;
    }
    // With a name given, just that macro runs; the script's lines outside it are not executed.
    if (!fCallFunctionName.isEmpty())
        return CallMacroExt(fCallFunctionName, fCallFuncParams);
    RunFromLine(0);
    // Says that the script was run, not that it ran without errors: those are in the error link.
    return true;
}

void TScriptQZ::RunFromLine(int LineNr)
{
    bool stop = false;
    QString line;
    // A line number past the end is a normal way to finish: skipDefinition sets it when a
    // definition reaches to the end of the script.
    while (!stop && !fStopProcessGlobalInt && LineNr >= 0 && LineNr < fScriptData.size()) {
        // Counts comment and label lines too, while fProcessLineCounter counts just the lines that
        // turn out to be no statement.
        ++fRawLineCounter;
        if (OnIdle)
            OnIdle(fSender);
        if (limitsExceeded() || IsAppTerminating()) {
            fStopProcessGlobalInt = true;
            break;
        }
        GetPreparedLine(LineNr, line);
        if (!plainFirstChar(line) &&
            (line.isEmpty() || IsCommentLine(line, false) || IsScriptLabelLine(line))) {
            ++LineNr;
            continue;
        }
        if (!fScriptLogFile.isEmpty())
            LogToUserFile(this, 0, line, fScriptLogFile, true, false);
        // The line goes in twice: as the text that is read, and as the string a command handler
        // may change.
        execLine(line, &line, LineNr, stop);
    }
}

// For a piece of a line: there is no caller's string behind the view, so execLine makes a copy
// when a handler needs one.
void TScriptQZ::ExecLine(QStringView Line, int &LineNr, bool &Stop)
{
    execLine(Line, nullptr, LineNr, Stop);
}

void TScriptQZ::execLine(QStringView Line, QString *Whole, int &LineNr, bool &Stop)
{
    if (ScriptTrimmedView(Line).isEmpty()) {
        ++LineNr;
        return;
    }
    // A text this line had before and that was no statement then is none now.
    LineMemo *memo = lineMemo(LineNr);
    // In a later pass through a block an unchanged command skips the statement test. If new
    // parameter values have changed its text, it is tested again.
    if (!memo || memo->command != Line) {
        if (ExecStatement(Line, LineNr, Stop))
            return;
        // Stored before a handler gets the text, since the handler may change it.
        if (memo)
            memo->command = Whole ? *Whole : Line.toString();
    }
    ++fProcessLineCounter;
    if (limitsExceeded()) {
        fStopProcessGlobalInt = true;
        return;
    }
    // A command handler that runs statements may bring the run back here.
    if (m_inCommandLine && !enterNesting())
        return;
    const bool outer = !m_inCommandLine;
    m_inCommandLine = true;
    // Undoes what this entry did: the outermost clears the flag, an inner one gives back the level
    // that enterNesting took. Holds for an exception too.
    const ScopeExit leave([this, outer] {
        if (outer)
            m_inCommandLine = false;
        else
            --m_nesting;
    });
    const int before = LineNr;
    // Line is not read again: the command line takes the caller's text itself.
    QString own;
    QString &line = Whole ? *Whole : (own = Line.toString());
    bool handled = false;
    bool stopThis = false;
    // Cleared for each command, so that a move made by an earlier one does not count for this one.
    fLineNrMoved = false;
    ExecCommandLine(LineNr, fSender, Stop, handled, &fLocalParams, line);
    // Read before the events: lines that their handlers run come through here again and clear the
    // flag.
    const bool moved = fLineNrMoved;
    // The handlers are asked in order, and the first to set handled keeps the line from the ones
    // after it.
    if (!handled && OnProcessLine)
        OnProcessLine(fSender, this, line, &fLocalParams, handled, stopThis, fStopProcessGlobalInt);
    if (!handled && OnProcessLineObj)
        OnProcessLineObj(fSender, this, line, &fLocalParams, handled, stopThis,
                         fStopProcessGlobalInt);
    if (stopThis)
        Stop = true;
    // Goes on by one if nothing moved the run. The comparison alone would not do: a jump to the
    // very line being run leaves LineNr equal to before.
    if (!moved && LineNr == before)
        ++LineNr;
    StopAfterError();
}

void TScriptQZ::StopAfterError()
{
    if (!StopOnError || !fErrLink || !fErrLink->IsError())
        return;
    if (HandleStopOnError)
        fErrLink->HandleError();
    // Inside a macro too: the caller must not go on as if the failed line had worked.
    fStopProcessGlobalInt = true;
}

// On true the caller owns one level and must lower m_nesting when it leaves. On false no level was
// taken and the run is already stopped.
bool TScriptQZ::enterNesting()
{
    if (m_nesting >= ScriptMaxNesting) {
        SyntaxError(kStackLimitText);
        return false;
    }
    ++m_nesting;
    return true;
}

// Stops the run whatever StopOnError says. Statements that report here can therefore leave LineNr
// where it is: no further line is read.
void TScriptQZ::SyntaxError(QStringView Detail)
{
    if (fErrLink)
        fErrLink->AddError(this, cErrCodeBadSyntax, Detail, aeoLogError);
    fStopProcessGlobalInt = true;
}

// ---- Lines

void TScriptQZ::PrepareLineText(QString &Line)
{
    // Handlers come before the parameters: they see the placeholders unfilled, and a "%name%" they
    // put in is filled as well.
    lineFromEvents(Line);
    Line = joinLocalParams(Line);
}

void TScriptQZ::lineFromEvents(QString &Line)
{
    // A line without blanks at its ends goes on as it is. Read through a view: the line may be
    // shared with the memo of its block, and is not to be copied for a look.
    const QStringView text(Line);
    const bool bare = !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
    if (!bare)
        Line = Line.trimmed();
    if (OnPrepareLine)
        OnPrepareLine(fSender, this, Line, &fLocalParams);
    if (OnPrepareLineObj)
        OnPrepareLineObj(fSender, this, Line, &fLocalParams);
}

QString TScriptQZ::joinLocalParams(const QString &Line)
{
    // A line without "%" joins to itself: kept, not copied.
    if (!ShortHasChar(Line, u'%'))
        return Line;
    return JoinWithList(Line, &fLocalParams, jdoOptions11);
}

void TScriptQZ::GetPreparedLine(int LineNr, QString &Line)
{
    // Valid as long as the local parameters stay the same. Code that changes them has to set
    // lastGetLineNr to -1, as SetLocalParam and the end of a call do, or the line comes back with
    // old values.
    if (LineNr == lastGetLineNr) {
        Line = LastGetLineData;
        return;
    }
    // The line is prepared where the caller takes it.
    const LineMemo *memo = lineMemo(LineNr);
    if (memo) {
        // The memo keeps the raw text: parameters such as a loop variable change between passes,
        // so they are joined in afresh.
        Line = memo->raw;
        PrepareLineText(Line);
    } else if (LineNr >= 0 && LineNr < fScriptData.size()) {
        Line = fScriptData[LineNr];
        PrepareLineText(Line);
    } else {
        Line = QString();
    }
    lastGetLineNr = LineNr;
    LastGetLineData = Line;
}

// The view lies in the list's own text and ends with the next change of that parameter. For "i=5"
// and the name "i" it skips two characters and gives "5"; an unknown name gives a null view.
QStringView TScriptQZ::localParamView(QStringView Name)
{
    // As fLocalParams.GetValue(Name), without the copy.
    const int index = fLocalParams.IndexOfNameCached(Name, m_localLookup);
    return index < 0 ? QStringView()
                     : QStringView(fLocalParams.StoredText(index)).mid(Name.size() + 1);
}

void TScriptQZ::SetLocalParam(QStringView Name, QStringView Value)
{
    // Longer values are cut to MaxLocalParamSize without an error; a negative limit counts as 0.
    fLocalParams.SetValueAt(fLocalParams.IndexOfNameCached(Name, m_localLookup), Name,
                            Value.left(qMax(MaxLocalParamSize, 0)));
    lastGetLineNr = -1;
}

bool TScriptQZ::EvalScriptCondition(QStringView Condition)
{
    return EvalCondition(Condition, &fLocalParams, true, cvfFormula | cvfFloat | cvfInt);
}

// Gives the text back unevaluated, so with this version a "for" bound has to be a plain integer:
// "10" is accepted, "5+5" ends as a syntax error in execFor.
void TScriptQZ::EvalScriptValue(QStringView Text, QString &Value)
{
    Value = Text.toString();
}

// Leaves handled false, so the line goes on to the OnProcessLine events.
void TScriptQZ::ExecCommandLine(int &, ObjectRef, bool &, bool &, TStringList *, QString &)
{}

// ---- Statements

bool TScriptQZ::mainOptionStatement(QStringView Line, int &LineNr)
{
    // Takes "name=value" for the few options known here. For another name it returns false with
    // LineNr untouched, and the line is tried as an ordinary one.
    const qsizetype eq = Line.indexOf(u'=');
    if (eq < 0)
        return false;
    // Every "@x=..." line asks: the name is looked up in place.
    const TScriptWord name = ScriptWordOf(Line.left(eq).trimmed());
    if (name == TScriptWord::None)
        return false;
    const QStringView value = Line.mid(eq + 1).trimmed();
    switch (name) {
    // Accepted and passed over: the value has no effect here.
    case TScriptWord::CmdCrc:
        break;
    case TScriptWord::StopOnError:
        // The standard value stands in for a text that is no truth value.
        StopOnError = TextToBoolDef(value, StdStopOnError);
        break;
    case TScriptWord::HandleStopOnError:
        HandleStopOnError = TextToBoolDef(value, StdHandleStopOnError);
        break;
    case TScriptWord::ScriptLogFile:
        ResolveFileName(value, LogDir(), false, fScriptLogFile);
        break;
    default:
        return false;
    }
    ++LineNr;
    return true;
}

// False means that the line is no statement and nothing has moved; on true the statement has set
// LineNr, Stop or the global stop itself.
bool TScriptQZ::ExecStatement(QStringView Line, int &LineNr, bool &Stop)
{
    // The line comes prepared, local parameters joined in; values put in are not joined again.
    const QStringView line = ScriptDropSemicolonView(ScriptTrimmedView(Line));
    // A macro can be called by its bare name, which need not look like a statement word, so the
    // shortcut holds just for scripts without definitions.
    if (NoStatementWord(line) && !HasDefinitions())
        return false;
    const QStringView word = ScriptFirstWordView(line);
    return execStatementOf(line, word, ScriptWordOf(word), LineNr, Stop);
}

bool TScriptQZ::NoStatementWord(QStringView Line)
{
    // Every statement word and option name is ASCII letters, ended by a blank, "=" or the line's
    // end; any other character after the letters the line begins with ends the search for one.
    qsizetype i = 0;
    while (i < Line.size() && isAsciiLetter(Line[i].unicode()))
        ++i;
    if (i == Line.size())
        return false;
    // "a.b" stops at "." and is ruled out; "end" and "if x" are not. A character outside ASCII
    // rules nothing out and leaves the line to the full test.
    const char16_t c = Line[i].unicode();
    return c < 0x80 && !ScriptIsBlank(QChar(c)) && c != u'=';
}

bool TScriptQZ::execStatementOf(QStringView Line, QStringView Word, TScriptWord Kind, int &LineNr,
                                bool &Stop)
{
    // The line begins with its first word: what follows it is the rest, trimmed.
    if (ShortHasChar(Word, u'=') || Line.mid(Word.size()).trimmed().startsWith(u'=')) {
        // "StopOnError=1" and "StopOnError = 1" both get here; "set x=1" does not, because a name
        // stands before its "=".
        if (mainOptionStatement(Line, LineNr))
            return true;
    }
    switch (Kind) {
    // A definition met in the normal flow is passed over; its body runs through CallWithArguments.
    case TScriptWord::Macro:
    case TScriptWord::Procedure:
    case TScriptWord::Function:
        skipDefinition(LineNr);
        return true;
    // These leave the innermost entry of fLoopList, whatever its kind. An "if" block has an entry
    // too, so "break" inside one closes that block and not the loop around it.
    case TScriptWord::Return:
    case TScriptWord::Exit:
    case TScriptWord::Break:
        LeaveBlock(LineNr, Stop);
        return true;
    case TScriptWord::Continue:
    case TScriptWord::End:
        endPass(LineNr, Stop);
        return true;
    case TScriptWord::Repeat:
        execRepeat(LineNr, Stop);
        return true;
    case TScriptWord::Until:
        execUntil(Line, LineNr, Stop);
        return true;
    case TScriptWord::While:
        execWhile(Line, LineNr, Stop);
        return true;
    case TScriptWord::Begin:
        // A block that belongs to no header has no known end.
        SyntaxError(Line);
        return true;
    case TScriptWord::For:
        execFor(Line, LineNr, Stop);
        return true;
    case TScriptWord::Goto:
        execGoto(ScriptAfterFirstWord(Line), LineNr, Stop);
        return true;
    case TScriptWord::If:
        execIf(Line, LineNr, Stop);
        return true;
    case TScriptWord::Else:
        execElseReached(Line, LineNr);
        return true;
    case TScriptWord::Set: {
        const QString rest = ScriptAfterFirstWord(Line);
        const QString name = rest.section(u'=', 0, 0).trimmed();
        // A "set" without a name changes nothing and the run goes on.
        if (!name.isEmpty())
            SetLocalParam(name, rest.section(u'=', 1, 1).trimmed());
        ++LineNr;
        return true;
    }
    // An explicit "call" goes on even if the macro is unknown, so that CallMacro can report it.
    // Other words must name a macro, or they are left to the command handlers.
    case TScriptWord::Call:
        break;
    default:
        if (!ExistsMacro(Line))
            return false;
        break;
    }
    bool isFunction = false;
    CallMacro(LineNr, Line, isFunction);
    return true;
}

void TScriptQZ::LeaveBlock(int &LineNr, bool &Stop)
{
    if (fLoopList.isEmpty()) {
        // Nothing to leave: the run level ends.
        Stop = true;
        ++LineNr;
        return;
    }
    const TScriptBlock block = fLoopList.takeLast();
    // Ends the nested RunFromLine of the call. The caller's line number is a different variable,
    // already moved past the call.
    if (block.Kind == sbkCall) {
        Stop = true;
        return;
    }
    // For an "if" block EndLine is the end of the whole construct, so its else part is passed over
    // too.
    LineNr = block.EndLine + 1;
}

void TScriptQZ::endPass(int &LineNr, bool &Stop)
{
    // An "end" that closes nothing is passed over.
    if (fLoopList.isEmpty()) {
        ++LineNr;
        return;
    }
    TScriptBlock &block = fLoopList.last();
    switch (block.Kind) {
    case sbkRepeat:
    case sbkWhile:
        // The entry is dropped and the run goes back to the header, which tests its condition, if
        // it has one, and opens a new entry.
        LineNr = block.StartLine;
        fLoopList.removeLast();
        return;
    case sbkFor: {
        int64_t value = 0;
        // The counter is read back from the local parameters, so a body that sets the variable
        // steers the loop. Text that is no integer ends the run.
        if (!toInt32(localParamView(block.VarName), value)) {
            SyntaxError(u"for "_s + block.VarName);
            return;
        }
        value += block.Step;
        DecimalText text(value);
        SetLocalParam(block.VarName, text.view());
        // From 1 to 3 by 1, the third pass makes the variable 4, which is past 3: the loop ends
        // and the variable stays 4. The end is tested here and not at the header, so the body runs
        // at least once; a step of 0 gives one pass.
        if ((block.Step > 0 && value > block.EndValue) ||
            (block.Step < 0 && value < block.EndValue) || block.Step == 0) {
            LineNr = block.EndLine + 1;
            fLoopList.removeLast();
        } else {
            // Unlike the other loops, the entry stays: by it execFor knows that the loop is under
            // way and does not set the start value again.
            LineNr = block.StartLine;
        }
        return;
    }
    default:
        LeaveBlock(LineNr, Stop);
        return;
    }
}

// Tells a return to a loop header from a first arrival. The call depth is compared because a
// recursive macro reaches the same line for a loop of its own.
bool TScriptQZ::ownEntryOnTop(int LineNr) const
{
    return !fLoopList.isEmpty() && fLoopList.last().StartLine == LineNr &&
           fLoopList.last().CallDepth == CallDepth() && fLoopList.last().Kind != sbkCall;
}

int TScriptQZ::matchingEnd(int From, QStringView Opener)
{
    // Matched once per script, so that nested blocks do not search their ends again.
    const bool repeat = Opener == u"repeat";
    QList<int> &ends = repeat ? m_repeatEnds : m_blockEnds;
    // A list as long as the script counts as built; resetCaches empties it when the text changes.
    // The result is -1 for a line that has no matching end.
    if (ends.size() != fScriptData.size())
        ends = repeat ? ScriptMatchBlockEnds(fScriptData, u"repeat", u"until")
                      : ScriptMatchBlockEnds(fScriptData, u"begin", u"end");
    return From >= 0 && From < ends.size() ? ends[From] : -1;
}

void TScriptQZ::execFor(QStringView Line, int &LineNr, bool &Stop)
{
    Q_UNUSED(Stop);
    if (ownEntryOnTop(LineNr)) {
        ++LineNr;
        return;
    }
    TScriptForHeader header;
    if (!ParseScriptForHeader(Line, header)) {
        SyntaxError(Line);
        return;
    }
    QString startText;
    QString endText;
    // Both bounds are evaluated once, on entry: changing what they were made from inside the loop
    // does not move its end.
    EvalScriptValue(header.StartText, startText);
    EvalScriptValue(header.EndText, endText);
    TScriptBlock block;
    const int end = matchingEnd(LineNr, u"begin");
    if (!toInt32(startText, block.StartValue) || !toInt32(endText, block.EndValue) || end < 0) {
        SyntaxError(Line);
        return;
    }
    // Set after the checks, so a faulty header leaves the parameters alone. The number is written
    // out anew: a start of "007" becomes "7".
    SetLocalParam(header.VarName, QString::number(block.StartValue));
    block.Kind = sbkFor;
    block.StartLine = LineNr;
    block.EndLine = end;
    block.CallDepth = CallDepth();
    block.VarName = header.VarName;
    block.Step = header.Step;
    fLoopList.append(block);
    ++LineNr;
}

void TScriptQZ::execWhile(QStringView Line, int &LineNr, bool &Stop)
{
    Q_UNUSED(Stop);
    // Looked up before the condition, so a missing "end" is an error even when the body would not
    // run.
    const int end = matchingEnd(LineNr, u"begin");
    if (end < 0) {
        SyntaxError(Line);
        return;
    }
    const bool own = ownEntryOnTop(LineNr);
    if (!EvalScriptCondition(ScriptWhileCondition(Line))) {
        if (own)
            fLoopList.removeLast();
        LineNr = end + 1;
        return;
    }
    // After endPass the entry is gone and a new one is due. If it is still there, a second one
    // would leave a block open after the loop.
    if (!own)
        fLoopList.append({sbkWhile, LineNr, end, CallDepth(), {}, 0, 0, 1});
    ++LineNr;
}

void TScriptQZ::execRepeat(int &LineNr, bool &Stop)
{
    Q_UNUSED(Stop);
    if (ownEntryOnTop(LineNr)) {
        ++LineNr;
        return;
    }
    const int end = matchingEnd(LineNr, u"repeat");
    if (end < 0) {
        SyntaxError(u"repeat"_s);
        return;
    }
    // The end of a "repeat" is its "until" line.
    fLoopList.append({sbkRepeat, LineNr, end, CallDepth(), {}, 0, 0, 1});
    ++LineNr;
}

void TScriptQZ::execUntil(QStringView Line, int &LineNr, bool &Stop)
{
    Q_UNUSED(Stop);
    // An "until" with no "repeat" as the innermost block is passed over without an error.
    if (fLoopList.isEmpty() || fLoopList.last().Kind != sbkRepeat) {
        ++LineNr;
        return;
    }
    const TScriptBlock block = fLoopList.takeLast();
    // A true condition goes on after the "until" line; a false one goes back to the "repeat" line,
    // which opens a new entry in place of the one taken here.
    LineNr = EvalScriptCondition(ScriptAfterFirstWord(Line)) ? block.EndLine + 1 : block.StartLine;
}

void TScriptQZ::execGoto(QStringView Label, int &LineNr, bool &Stop)
{
    const QString label = Label.trimmed().toString();
    // "goto end" is reserved and ends the whole run, out of a macro too; a label of that name is
    // not looked for.
    if (label.compare(u"END", Qt::CaseInsensitive) == 0) {
        fStopProcessGlobalInt = true;
        Stop = true;
        return;
    }
    int target = -1;
    // Searches the raw lines from the top of the script, not from here; the first matching label
    // wins.
    for (int i = 0; i < fScriptData.size() && target < 0; ++i)
        if (IsScriptLabelOf(fScriptData[i], label))
            target = i;
    if (target < 0) {
        SyntaxError(u"goto "_s + label);
        return;
    }
    // Blocks of this level that the jump leaves are closed.
    while (!fLoopList.isEmpty()) {
        const TScriptBlock &top = fLoopList.last();
        if (top.Kind == sbkCall || top.CallDepth != CallDepth() ||
            (top.StartLine <= target && target <= top.EndLine))
            break;
        fLoopList.removeLast();
    }
    LineNr = target + 1;
}

void TScriptQZ::enterBranch(int BeginLine, int ConstructEnd, int &LineNr)
{
    fLoopList.append({sbkIf, BeginLine, ConstructEnd, CallDepth(), {}, 0, 0, 1});
    LineNr = BeginLine + 1;
}

void TScriptQZ::execIf(QStringView Line, int &LineNr, bool &Stop)
{
    // A chosen part that is an "if" again is taken by this loop instead of running nested, so
    // a chain of them on one line needs no stack and no copy of the line.
    QString holder;
    ElseFinder elseFinder;
    QStringView line = Line;
    // Both views point into Line or into holder, so holder has to live as long as the loop.
    QStringView part;
    while (chooseIfPart(line, LineNr, part, holder, elseFinder)) {
        const QStringView statement = ScriptDropSemicolonView(part.trimmed());
        if (!ScriptStartsWithWord(statement, u"if")) {
            // Run as a line of its own at LineNr: a command steps on from there, and a "goto" or
            // "break" moves the run as usual.
            ExecLine(part, LineNr, Stop);
            return;
        }
        line = statement;
    }
}

// True hands back in Part a piece of one line that is still to be run, with LineNr at the line it
// stands on. False means that LineNr already points to where the run goes on, or that a syntax
// error has stopped it.
bool TScriptQZ::chooseIfPart(QStringView Line, int &LineNr, QStringView &Part, QString &Holder,
                             ElseFinder &Finder)
{
    TScriptIfHeader header;
    if (!ParseScriptIfHeader(Line, header)) {
        SyntaxError(Line);
        return false;
    }
    const int at = LineNr;
    const int count = int(fScriptData.size());
    const bool cond = EvalScriptCondition(header.Condition);
    // The block may open on the header's line or, when nothing follows the condition, on the next.
    const bool thenBlock = ScriptStartsWithWord(header.ThenPart, u"begin") ||
                           (header.ThenPart.isEmpty() && at + 1 < count &&
                            ScriptStartsWithWord(fScriptData[at + 1], u"begin"));
    // The else part: its line, its text after "else", and where the whole construct ends.
    int elseLine = -1;
    QString elseText;
    if (!thenBlock) {
        int thenLast = at;
        const QStringView thenText = header.ThenPart;
        if (!thenText.isEmpty()) {
            const qsizetype e = Finder.find(thenText);
            if (e >= 0) {
                // The "else" found belongs to the outer "if": in "if a if b c else d" a true a
                // leaves "if b c", a false one "d". The 4 is the length of "else".
                Part = cond ? thenText.left(e).trimmed() : thenText.mid(e + 4).trimmed();
                return true;
            }
            // No else part is looked for: if the next line holds one, the run arrives there and
            // execElseReached passes over it.
            if (cond) {
                Part = thenText;
                return true;
            }
        } else {
            // The then part is the single line below. It needs no entry in fLoopList: the run just
            // goes on there.
            thenLast = at + 1;
            if (cond) {
                LineNr = at + 1;
                return false;
            }
        }
        if (thenLast + 1 < count && ScriptElsePart(fScriptData[thenLast + 1].trimmed(), elseText))
            elseLine = thenLast + 1;
        if (elseLine < 0) {
            // Past the whole then part: with the "if" on 4 and its statement on 5, the run goes on
            // at 6.
            LineNr = thenLast + 1;
            return false;
        }
    } else if (!chooseIfBlock(Line, header.ThenPart.isEmpty() ? at + 1 : at, cond, LineNr, elseLine,
                              elseText)) {
        return false;
    }
    return takeElsePart(Line, elseLine, elseText, LineNr, Part, Holder, Finder);
}

// Deals with a then part in a block. True is returned in one case, a false condition with an else
// part, and ElseLine and ElseText then say where it is.
bool TScriptQZ::chooseIfBlock(QStringView Line, int BeginLine, bool Cond, int &LineNr,
                              int &ElseLine, QString &ElseText)
{
    const int count = int(fScriptData.size());
    const int end = matchingEnd(BeginLine, u"begin");
    if (end < 0) {
        SyntaxError(Line);
        return false;
    }
    // The else part is accepted on the block's closing line, as in "end else", or on the line
    // directly below it.
    if (ScriptEndElsePart(ScriptDropSemicolon(fScriptData[end].trimmed()), ElseText))
        ElseLine = end;
    else if (end + 1 < count &&
             ScriptElsePart(ScriptDropSemicolon(fScriptData[end + 1].trimmed()), ElseText))
        ElseLine = end + 1;
    int constructEnd = end;
    if (ElseLine >= 0) {
        if (ElseText.isEmpty() && ElseLine + 1 < count &&
            ScriptStartsWithWord(fScriptData[ElseLine + 1], u"begin"))
            constructEnd = matchingEnd(ElseLine + 1, u"begin");
        else if (ScriptStartsWithWord(ElseText, u"begin"))
            constructEnd = matchingEnd(ElseLine, u"begin");
        else
            constructEnd = ElseText.isEmpty() ? ElseLine + 1 : ElseLine;
        if (constructEnd < 0) {
            SyntaxError(Line);
            return false;
        }
    }
    // The construct's end is worked out before this, because the entry of the then block needs it
    // in order to jump over the else part.
    if (Cond) {
        enterBranch(BeginLine, constructEnd, LineNr);
        return false;
    }
    if (ElseLine < 0) {
        LineNr = end + 1;
        return false;
    }
    return true;
}

bool TScriptQZ::takeElsePart(QStringView Line, int ElseLine, QString ElseText, int &LineNr,
                             QStringView &Part, QString &Holder, ElseFinder &Finder)
{
    const int count = int(fScriptData.size());
    // The else part of a false condition, from its prepared line.
    QString prepared;
    // The else part was found in the raw line; what is run must have the parameters filled in, so
    // the line is taken again in prepared form.
    GetPreparedLine(ElseLine, prepared);
    prepared = ScriptDropSemicolon(prepared);
    // For "end else ...", where the "else" is not the first word.
    if (ScriptStartsWithWord(prepared, u"end"))
        prepared = ScriptAfterFirstWord(prepared);
    ScriptElsePart(prepared, ElseText);
    if (ElseText.isEmpty()) {
        if (ElseLine + 1 < count && ScriptStartsWithWord(fScriptData[ElseLine + 1], u"begin")) {
            const int end = matchingEnd(ElseLine + 1, u"begin");
            if (end < 0) {
                SyntaxError(Line);
                return false;
            }
            enterBranch(ElseLine + 1, end, LineNr);
            return false;
        }
        // The statement stands alone on the next line, and the run simply goes on there.
        LineNr = ElseLine + 1;
        return false;
    }
    if (ScriptStartsWithWord(ElseText, u"begin")) {
        const int end = matchingEnd(ElseLine, u"begin");
        if (end < 0) {
            SyntaxError(Line);
            return false;
        }
        enterBranch(ElseLine, end, LineNr);
        return false;
    }
    // Line is not used past this point: it may be a view into the text Holder gives up.
    Holder = ElseText;
    // The finder's positions point into the text that Holder has just replaced.
    Finder.reset();
    Part = Holder;
    // The part counts as standing on the else line, so a plain command goes on at the line after
    // it and not after the "if".
    LineNr = ElseLine;
    return true;
}

// Reached by running on from a then part; a false condition takes its else part in takeElsePart
// without coming here.
void TScriptQZ::execElseReached(QStringView Line, int &LineNr)
{
    // The branch before it ran: its else part is passed over.
    const QString rest = ScriptAfterFirstWord(Line);
    int blockLine = -1;
    if (rest.isEmpty()) {
        if (LineNr + 1 >= fScriptData.size() ||
            !ScriptStartsWithWord(fScriptData[LineNr + 1], u"begin")) {
            // Skips the "else" and the one statement below it: from 7 the run goes on at 9.
            LineNr += 2;
            return;
        }
        blockLine = LineNr + 1;
    } else if (ScriptStartsWithWord(rest, u"begin")) {
        blockLine = LineNr;
    } else {
        ++LineNr;
        return;
    }
    const int end = matchingEnd(blockLine, u"begin");
    if (end < 0) {
        SyntaxError(Line);
        return;
    }
    LineNr = end + 1;
}

// A body in a block is skipped to its "end", another one to the first line that is just "return".
// If neither is found, the rest of the script belongs to the definition and the run ends.
void TScriptQZ::skipDefinition(int &LineNr)
{
    const int count = int(fScriptData.size());
    if (LineNr + 1 < count && ScriptStartsWithWord(fScriptData[LineNr + 1], u"begin")) {
        const int end = matchingEnd(LineNr + 1, u"begin");
        LineNr = end < 0 ? count : end + 1;
        return;
    }
    for (int i = LineNr + 1; i < count; ++i) {
        if (ScriptDropSemicolon(fScriptData[i].trimmed()).compare(u"return", Qt::CaseInsensitive) ==
            0) {
            LineNr = i + 1;
            return;
        }
    }
    LineNr = count;
}

// ---- Calls

bool TScriptQZ::HasDefinitions() const
{
    // Built at the first question and kept until resetCaches, since nearly each line that runs may
    // ask.
    if (!m_definitionsReady) {
        // A definition's word is ASCII in any case (no other character lower-cases to one of
        // its letters), so a script whose bytes hold none of the three words has no definition.
        const QByteArray &bytes = fScriptData.utf8();
        const bool mayDefine = ScriptMayDefine(bytes);
        TScriptDefinition definition;
        for (int i = 0; mayDefine && i < fScriptData.size(); ++i) {
            if (!ParseScriptDefinition(fScriptData[i], definition))
                continue;
            const QString key = definition.Kind + u':' + definition.Name.toLower();
            // Keys look like "macro:print", with the name in lower case. The first definition of a
            // name within a kind wins.
            if (!m_definitions.contains(key))
                m_definitions.insert(key, i);
        }
        m_definitionsReady = true;
    }
    return !m_definitions.isEmpty();
}

int TScriptQZ::FindDefinition(QStringView Name, bool *IsFunction) const
{
    // Most scripts define nothing: every plain line asks.
    if (!HasDefinitions())
        return -1;
    const QString name = Name.toString().toLower();
    // The order decides when a name is defined in several kinds: a macro hides a procedure, and
    // both hide a function. IsFunction is written just when something is found.
    for (const QString &kind : {u"macro"_s, u"procedure"_s, u"function"_s}) {
        const auto found = m_definitions.constFind(kind + u':' + name);
        if (found != m_definitions.constEnd()) {
            if (IsFunction)
                *IsFunction = kind == u"function"_s;
            return found.value();
        }
    }
    return -1;
}

bool TScriptQZ::ExistsMacro(QStringView callmacroline) const
{
    if (!HasDefinitions())
        return false;
    QString name;
    QString arguments;
    return ParseScriptCall(callmacroline, name, arguments) && FindDefinition(name) >= 0;
}

bool TScriptQZ::ExistsCommand(QStringView acommand) const
{
    // Searches the text and parses nothing: the command is found inside a longer word or in an
    // argument too.
    const QString mask = u'*' + acommand.toString() + u'*';
    for (qsizetype i = 0; i < fScriptData.size(); ++i)
        if (MatchesMaskText(fScriptData[i], mask))
            return true;
    return false;
}

void TScriptQZ::CallMacro(int &LineNr, QStringView Line, bool &IsFunction)
{
    IsFunction = false;
    // The leading ";" marks these lines as comments, which GetScriptprocedureLineCount leaves out.
    if (ProcessScriptOptions.testFlag(psoAddFunctionComments))
        fResultList.Add(u';' + Line.toString());
    // Moved on before the call, so the run continues on the next line whether the macro is found
    // or not.
    ++LineNr;
    QString name;
    QString arguments;
    if (!ParseScriptCall(Line, name, arguments) || FindDefinition(name) < 0) {
        // Either option turns a call of an unknown macro into a line without effect.
        if (!ProcessScriptOptions.testFlag(psoIgnoreFunctionNotFound) &&
            !ProcessScriptOptions.testFlag(psoNoMacroErrIfNotFound) && fErrLink) {
            fErrLink->AddError(this, cErrCodeScriptFuncNotFound,
                               name.isEmpty() ? Line.toString() : name, aeoLogError);
            StopAfterError();
        }
        return;
    }
    CallWithArguments(name, SplitScriptArguments(arguments), IsFunction);
}

bool TScriptQZ::CallWithArguments(QStringView Name, const QStringList &Arguments, bool &IsFunction)
{
    const int definitionLine = FindDefinition(Name, &IsFunction);
    if (definitionLine < 0)
        return false;
    TScriptDefinition definition;
    ParseScriptDefinition(fScriptData[definitionLine], definition);
    // Formal parameters are separated by ";". A list such as "a,b" is refused, since it would
    // otherwise pass for one parameter of that name.
    if (definition.Formals.contains(u',') && !definition.Formals.contains(u';')) {
        SyntaxError(kFormalSepText + fScriptData[definitionLine].trimmed());
        return false;
    }
    if (!enterNesting())
        return false;
    const ScopeExit leave([this] { --m_nesting; });
    auto saved = std::make_unique<TStringListQZ>();
    // The macro starts with an empty list: it sees its arguments but no parameters of the caller,
    // and its own changes are gone when it returns.
    saved->Assign(fLocalParams);
    fLocalParams.Clear();
    const qsizetype blocksBefore = fLoopList.size();
    fCallStack.append(Name.toString() + kFieldSep + QString::number(definitionLine));
    // Runs on each way out. Blocks the macro left open are cut off; qMin is needed because the
    // list may already be shorter, and resize must not add entries. The cached line goes too, as
    // it was filled with the macro's parameters.
    const ScopeExit restore([&] {
        fLoopList.resize(qMin(blocksBefore, fLoopList.size()));
        if (!fCallStack.isEmpty())
            fCallStack.removeLast();
        fLocalParams.Assign(*saved);
        lastGetLineNr = -1;
    });

    const QStringList formals =
        definition.Formals.trimmed().isEmpty() ? QStringList() : definition.Formals.split(u';');
    // With formals "a;b" and three arguments the third is named "3"; with one argument b is set to
    // an empty text.
    const qsizetype count = qMax(formals.size(), Arguments.size());
    for (qsizetype i = 0; i < count; ++i) {
        QString name = i < formals.size() ? formals[i].trimmed() : QString();
        if (name.isEmpty())
            name = QString::number(i + 1);
        // Arguments come from the prepared call line or as values: never joined again, so data
        // with placeholders in it cannot grow or turn into script text.
        SetLocalParam(name, i < Arguments.size() ? Arguments[i] : QString());
    }
    // Marks where the macro's own blocks begin. It has no end line: "return" or the closing "end"
    // finds this entry and stops the level.
    fLoopList.append({sbkCall, definitionLine, -1, CallDepth(), {}, 0, 0, 1});

    int body = definitionLine + 1;
    while (body < fScriptData.size() && IsCommentLine(fScriptData[body], true))
        ++body;
    // The "begin" is stepped over because execStatementOf treats one that it meets as a syntax
    // error. The matching "end" then closes the call's entry.
    if (body < fScriptData.size() && ScriptStartsWithWord(fScriptData[body], u"begin"))
        ++body;
    RunFromLine(body);
    return true;
}

bool TScriptQZ::CallMacroExt(QStringView fCallFunctionName, QStringView fCallFuncParams)
{
    if (FindDefinition(fCallFunctionName) >= 0) {
        // The call comes from no line of the script, so the number is a placeholder and its new
        // value is dropped.
        int lineNr = int(fScriptData.size());
        bool isFunction = false;
        // Written as a call line, so that the parameters are split by the same rules as in a
        // script.
        CallMacro(lineNr,
                  u"call "_s + fCallFunctionName.toString() + u'(' + fCallFuncParams.toString() +
                      u");"_s,
                  isFunction);
        // True says that the macro exists; an error inside it shows in the error link.
        return true;
    }
    if (ProcessScriptOptions.testFlag(psoIgnoreFunctionNotFound))
        return true;
    if (!ProcessScriptOptions.testFlag(psoNoMacroErrIfNotFound) && fErrLink)
        fErrLink->AddError(this, cErrCodeScriptFuncNotFound, fCallFunctionName, aeoLogError);
    return false;
}

int TScriptQZ::GetScriptprocedureLineCount(QStringView fCallFunctionName, int fDefault,
                                           int fMaxLines)
{
    // Runs the macro without arguments in a second object, so that the parameters, blocks and
    // counters of this one stay as they are. Statements work as usual there, so a line in a loop
    // counts once for each pass.
    TScriptQZ dry(fErrLink);
    dry.fScriptData = fScriptData;
    dry.fScriptPath = fScriptPath;
    dry.ProcessScriptOptions = psoIgnoreFunctionNotFound | psoAddFunctionComments;
    dry.fMaxRawLinesCount = fMaxLines;
    dry.fMaxProcessLinesCount = fMaxLines;
    // Collects commands and marks them as handled where a normal run would carry them out.
    dry.OnProcessLineObj = [&dry](ObjectRef, TScriptQZ *, QString &aOneLine, TStringList *,
                                  bool &LineHandled, bool &, bool &) {
        dry.fResultList.Add(aOneLine);
        LineHandled = true;
    };
    const int errorsBefore = fErrLink ? fErrLink->ErrCounter() : 0;
    dry.ProcessScript(fSender, fCallFunctionName, {});
    // An error from the trial run is settled here and empties the result, which leads to fDefault.
    // One that was there before does not count as the trial's.
    if (fErrLink && fErrLink->ErrCounter() != errorsBefore && fErrLink->IsError()) {
        dry.fResultList.Clear();
        fErrLink->HandleError();
    }
    int count = 0;
    for (int i = 0; i < dry.fResultList.Count(); ++i)
        if (!dry.fResultList.Get(i).startsWith(u';'))
            ++count;
    // fDefault also stands in for a macro that is unknown or has no commands.
    return count > 0 ? count : fDefault;
}
