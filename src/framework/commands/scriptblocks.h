// The script's line grammar: the first word of a statement, block ends matched over nested
// blocks, and the headers of "for", "while", "if", definitions, calls and labels.
#pragma once

#include "framework/text/textlinestore.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

enum TScriptBlockKind {
    sbkRepeat = 1,
    sbkWhile = 2,
    sbkFor = 3,
    sbkIf = 4,
    sbkPlain = 5,
    sbkCall = 6,
};

// One entry of the block stack.
struct TScriptBlock
{
    int Kind = sbkPlain;
    int StartLine = -1;
    int EndLine = -1;
    int CallDepth = 0;
    QString VarName;
    int64_t StartValue = 0;
    int64_t EndValue = 0;
    int Step = 1;
};

// The line without one trailing ";".
// A blank between a script's words: space or tab.
inline bool ScriptIsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Line.trimmed(): a line that begins and ends with a visible ASCII character (most lines) is
// looked at only there.
inline QStringView ScriptTrimmedView(QStringView Line)
{
    const auto visible = [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7F; };
    if (!Line.isEmpty() && visible(Line.front()) && visible(Line.back()))
        return Line;
    return Line.trimmed();
}

QString ScriptDropSemicolon(QStringView Line);
inline QStringView ScriptDropSemicolonView(QStringView Line)
{
    return Line.endsWith(u';') ? Line.chopped(1) : Line;
}
// The text up to the first blank.
QString ScriptFirstWord(QStringView Line);
QStringView ScriptFirstWordView(QStringView Line);
// Word.toLower() == Keyword (lower-case ASCII), without a copy for an ASCII word.
bool ScriptWordIs(QStringView Word, QLatin1StringView Keyword);
// The words a statement begins with, and the names of the script's own options.
enum class TScriptWord : uint8_t {
    None,
    Macro,
    Procedure,
    Function,
    Return,
    Exit,
    Break,
    Continue,
    End,
    Repeat,
    Until,
    While,
    Begin,
    For,
    Goto,
    If,
    Else,
    Set,
    Call,
    ReturnOk,
    ReturnNok,
    ExitOk,
    ExitNok,
    ProcessFiles,
    ProcessLines,
    CmdCrc,
    StopOnError,
    HandleStopOnError,
    ScriptLogFile,
};
// Which of them Word is, compared as ScriptWordIs compares; None for any other text. One
// lookup instead of a test of every word.
TScriptWord ScriptWordOf(QStringView Word);
// The first word is Word (case ignored).
bool ScriptStartsWithWord(QStringView Line, QStringView Word);
// The text after the first word, trimmed.
QString ScriptAfterFirstWord(QStringView Line);
QStringView ScriptAfterFirstWordView(QStringView Line);
// The position of Word as a whole word (case ignored) in Text, from From; -1 when none.
qsizetype ScriptFindWord(QStringView Text, QStringView Word, qsizetype From = 0);

// The line that closes the block opened at line From: each line holding Opener as a word (and
// not Closer) goes one level deeper, each holding Closer one back up; the closer that leaves
// the level of From's line ends the block. -1 when there is none.
int ScriptFindMatchingEnd(const QStringList &Lines, int From, QStringView Opener,
                          QStringView Closer);
// ScriptFindMatchingEnd for every line at once, in one pass over the lines.
QList<int> ScriptMatchBlockEnds(const QStringList &Lines, QStringView Opener, QStringView Closer);
QList<int> ScriptMatchBlockEnds(const TextLineStore &Lines, QStringView Opener, QStringView Closer);

// "for i := 1 to 5 do begin" (or downto): the variable, the two bounds as written and the step.
struct TScriptForHeader
{
    QString VarName;
    QString StartText;
    QString EndText;
    int Step = 1;
};
bool ParseScriptForHeader(QStringView Line, TScriptForHeader &Header);

// "while cond do [begin]": the condition.
QString ScriptWhileCondition(QStringView Line);

// "if cond then rest": false without " then ". The parts are views into the line.
struct TScriptIfHeader
{
    QStringView Condition;
    QStringView ThenPart;
};
bool ParseScriptIfHeader(QStringView Line, TScriptIfHeader &Header);
// "else rest": the rest; false for a line that does not begin with "else".
bool ScriptElsePart(QStringView Line, QString &Rest);
// The text after the closing "end" of a line "end else ...", else empty.
bool ScriptEndElsePart(QStringView Line, QString &Rest);

// The line is ":label" or "label=label" (case and blanks ignored).
bool IsScriptLabelOf(QStringView Line, QStringView Label);
// A line that only marks a jump target.
bool IsScriptLabelLine(QStringView Line);

// Whether Bytes hold "macro", "procedure" or "function" in any ASCII case, anywhere: a script
// without any has no definition. One pass over the bytes for the three words.
bool ScriptMayDefine(QByteArrayView Bytes);

// "macro", "procedure" or "function" + blank + name (+ "(formal;params)"); the kind word in
// lower case.
struct TScriptDefinition
{
    QString Kind;
    QString Name;
    QString Formals;
};
bool ParseScriptDefinition(QStringView Line, TScriptDefinition &Definition);

// "[call] name(args)": the name (letters, digits and "_" only) and the argument text.
bool ParseScriptCall(QStringView Line, QString &Name, QString &Arguments);
// Arguments split at "," with "'" as the quote character.
QStringList SplitScriptArguments(QStringView Arguments);
