// Scripts through the preprocessor (includes served from memory, encoded blocks), the block
// parser on every header form, and the engine without a command handler under a line limit.
// Nothing reads or writes files: includes come from a fixed set of texts and the engine gets
// no directives and no script log. Deep nesting (long "if" chains on one line, thousands of
// nested blocks) must run on the fuzzer's stack and in bounded time.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/commands/scriptblocks.h"
#include "framework/commands/scriptpreprocess.h"
#include "framework/commands/scriptqz.h"
#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "framework/text/textlines.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, QString> &includeFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> f;
        f.insert(u"/fz/a.inc"_s, u"A1\n{$I b.inc}\n{$I a.inc}\nfor i := 1 to 2 do begin\n"_s);
        f.insert(u"/fz/b.inc"_s, u"B1\n{$INCLUDE %dir%a.inc}\nend\n"_s);
        f.insert(u"/fz/i.inc"_s, u"{$IGNORE}\nnever\n"_s);
        QString encoded = u"if 1=1 then begin\nE1\nend\n"_s;
        (void)ScrambleTextVar(encoded, ScriptCryptKey(), sofBase64);
        f.insert(u"/fz/e.inc"_s, encoded);
        return f;
    }();
    return files;
}

void preprocess(const QString &text)
{
    TStringList defines;
    defines.Add(u"dir=/fz/"_s);
    TScriptPreprocessor preprocessor;
    preprocessor.Defines = &defines;
    preprocessor.IncludeExists = [](const QString &name) { return includeFiles().contains(name); };
    preprocessor.ReadInclude = [](const QString &name, QString &out) {
        out = includeFiles().value(name);
        return true;
    };
    const QString out = preprocessor.Process(text, u"/fz/main.tsc", u"/fz/");
    const QString code = StripCommentLines(text, false);
    if (code.contains(u"{$IGNORE}"_s, Qt::CaseInsensitive) &&
        !code.contains(u"{$CRYPTED}"_s, Qt::CaseInsensitive))
        fuzz::require(out.isEmpty(), "an ignored text is empty");
}

void parseBlocks(const QStringList &lines)
{
    const int starts = qMin<int>(int(lines.size()), 48);
    // Each search reads the lines after its start: long scripts check fewer starts.
    const int searched = qMin(starts, qMax(1, 8000 / qMax(1, int(lines.size()))));
    for (const auto &[open, close] :
         {std::pair{u"begin"_s, u"end"_s}, std::pair{u"repeat"_s, u"until"_s}}) {
        const QList<int> ends = ScriptMatchBlockEnds(lines, open, close);
        fuzz::require(ends.size() == lines.size(), "an end for each line");
        for (int i = 0; i < searched; ++i) {
            const int end = ScriptFindMatchingEnd(lines, i, open, close);
            fuzz::require(end == -1 || (end > i && end < lines.size()), "an end after its opener");
            fuzz::require(ends[i] == end, "one pass matches the ends each search finds");
        }
    }
    for (int i = 0; i < starts; ++i) {
        const QString &line = lines[i];
        TScriptForHeader forHeader;
        (void)ParseScriptForHeader(line, forHeader);
        TScriptIfHeader ifHeader;
        (void)ParseScriptIfHeader(line, ifHeader);
        TScriptDefinition definition;
        (void)ParseScriptDefinition(line, definition);
        QString name;
        QString arguments;
        if (ParseScriptCall(line, name, arguments))
            (void)SplitScriptArguments(arguments);
        QString rest;
        (void)ScriptElsePart(line, rest);
        (void)ScriptEndElsePart(line, rest);
        (void)IsScriptLabelLine(line);
        (void)ScriptWhileCondition(line);
    }
}

// Refuses the script log setting as the statement runs: its name may be joined in from a local
// parameter ("set a=scriptlog" then "%a%file=x") or stand in the part of an "if".
class GuardedEngine : public TScriptQZ
{
public:
    using TScriptQZ::TScriptQZ;

protected:
    bool ExecStatement(QStringView Line, int &LineNr, bool &Stop) override
    {
        const qsizetype eq = Line.indexOf(u'=');
        if (eq >= 0 &&
            Line.left(eq).trimmed().compare(u"scriptlogfile", Qt::CaseInsensitive) == 0) {
            ++LineNr;
            return true;
        }
        return TScriptQZ::ExecStatement(Line, LineNr, Stop);
    }
};

void runEngine(QString text)
{
    // No directive reaches the engine's own preprocessing.
    text.replace(u"{$"_s, u"{ $"_s);
    static TErr err;
    err.ClearError();
    GuardedEngine engine(&err);
    engine.StdHandleStopOnError = false;
    // The limit also bounds the depth of nested calls.
    engine.SetMaxRawLinesCount(150);
    engine.MaxLocalParamSize = 4096;
    engine.LoadFromData(text, u"/fz/", u"CMDDIR");
    (void)engine.ProcessScript(nullptr, u"", u"");
    fuzz::require(engine.RawLineCounter() <= 151, "the line limit holds");
    fuzz::require(engine.ScriptLogFile().isEmpty(), "no script log is set");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::isolate();
    const QString text = fuzz::textOf(data, size);
    preprocess(text);
    parseBlocks(splitTextLines(text));
    runEngine(text);
    return 0;
}
