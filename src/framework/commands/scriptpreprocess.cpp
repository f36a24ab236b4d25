/*
 * Turns raw script text into the text to be run. Comment lines are stripped and encoded blocks
 * decoded first; the rest is then cut at "{$", and an include directive is replaced by the
 * processed text of its file. That file goes through the same routine recursively, sharing the
 * list of defines and the include stack, which Process clears at the start of a run. KeepsLines
 * tells a caller beforehand that a text needs none of this.
 */
#include "scriptpreprocess.h"

#include "framework/base/filecontents.h"
#include "framework/base/textmacros.h"
#include "framework/formats/joindata.h"
#include "framework/text/atmacros.h"
#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "framework/text/textlines.h"
#include "framework/text/textlinestore.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// A TScriptPreprocessor copies the key when it is built, so a change reaches just the ones made
// later.
std::atomic<uint32_t> gScriptCryptKey{ScriptCryptKeyDefault};

// The same file under any spelling of its path.
QString includeKey(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    // canonicalFilePath() is empty for a file that is not on disk, as can be when IncludeExists
    // and ReadInclude serve it from elsewhere; the cleaned path is the key then.
    const QString canonical = QFileInfo(FileName).canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(FileName) : canonical).toLower();
}

QString collapseWhite(QStringView Text)
{
    return Text.toString().simplified();
}

// Whether the text holds "{$": the rare "{" found by the library's byte search.
bool holdsDirective(QByteArrayView Utf8)
{
    const char *p = Utf8.data();
    const char *const end = p + Utf8.size();
    while (p < end) {
        const auto *brace = static_cast<const char *>(std::memchr(p, '{', size_t(end - p)));
        if (!brace || brace + 1 == end)
            return false;
        if (brace[1] == '$')
            return true;
        p = brace + 1;
    }
    return false;
}

bool readFromDisk(const QString &FileName, QString &Text)
{
    return LoadFileToString(FileName, Text) == 0;
}

} // namespace

uint32_t ScriptCryptKey()
{
    return gScriptCryptKey.load();
}

void SetScriptCryptKey(uint32_t Key)
{
    gScriptCryptKey.store(Key);
}

QString TScriptPreprocessor::Process(QStringView Text, QStringView FileName, QStringView BaseFolder)
{
    // A run ended by an exception may have left keys here, and their files would then count as
    // already being included.
    m_includeStack.clear();
    return process(Text, FileName, BaseFolder);
}

bool TScriptPreprocessor::KeepsLines(QStringView Text)
{
    if (Text.contains(u"{$"))
        return false;
    qsizetype start = 0;
    const qsizetype n = Text.size();
    // Runs one past the last character, so that a last line without a line break is tested too.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && Text[i] != u'\r' && Text[i] != u'\n')
            continue;
        if (IsCommentLine(Text.sliced(start, i - start), false))
            return false;
        start = i + 1;
    }
    return true;
}

bool TScriptPreprocessor::KeepsLines(QByteArrayView Utf8)
{
    if (holdsDirective(Utf8))
        return false;
    // Blanks are the bytes up to 32 in both forms, so a comment line is found in the bytes. A
    // line's first other byte decides.
    const char *const text = Utf8.data();
    const char *const end = text + Utf8.size();
    bool keeps = true;
    ForEachUtf8LineStart(Utf8, 0, [&](qsizetype Start) {
        const char *p = text + Start;
        // Stops at a line break, so a blank line does not run on into the next line, which gets
        // its own call.
        while (p < end && uchar(*p) <= 32 && *p != '\r' && *p != '\n')
            ++p;
        if (p < end && (*p == ';' || (*p == '/' && p + 1 < end && p[1] == '/')))
            keeps = false;
    });
    return keeps;
}

QString TScriptPreprocessor::process(QStringView Text, QStringView FileName, QStringView BaseFolder)
{
    // Comment lines go first, so a directive commented out does nothing. Blocks are decoded before
    // the later steps, so that "{$IGNORE}", defines and includes inside them count.
    QString text = StripCommentLines(Text, false);
    bool changed = false;
    if (text.contains(u"{$CRYPTED}", Qt::CaseInsensitive))
        (void)ProcessCryptBlocks(text, changed, Key, true, false);
    // Leaves before the file is put on the stack, which keeps each append paired with the
    // removeLast at the end.
    if (text.contains(u"{$IGNORE}", Qt::CaseInsensitive))
        return {};
    m_includeStack.append(includeKey(FileName.toString()));
    if (Defines)
        LoadAtNameValues(text, Defines, false, true);

    const QStringList parts = text.split(u"{$"_s);
    QString out = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const qsizetype close = part.indexOf(u'}');
        if (close < 0) {
            // Not closed: no directive, the text stays.
            out += u"{$"_s + part;
            continue;
        }
        const QString directive = collapseWhite(QStringView(part).left(close));
        const QString rest = part.mid(close + 1);
        const qsizetype blank = directive.indexOf(u' ');
        const QString name = blank < 0 ? directive : directive.left(blank);
        const QString argument = blank < 0 ? QString() : directive.mid(blank + 1).trimmed();
        const bool encoded = name.compare(u"INCLUDEDEC", Qt::CaseInsensitive) == 0;
        if (encoded || name.compare(u"I", Qt::CaseInsensitive) == 0 ||
            name.compare(u"INCLUDE", Qt::CaseInsensitive) == 0) {
            QString included;
            if (includeFile(name, argument, encoded, BaseFolder, included)) {
                // The included text has been through process already and is not scanned again.
                out += included + rest;
                continue;
            }
        }
        // A refused or unreadable include ends here as well, treated like an unknown directive.
        out += DropUnknown ? rest : u"{$"_s + part;
    }
    m_includeStack.removeLast();
    return out;
}

QString TScriptPreprocessor::expandDefines(QString Argument) const
{
    if (!Defines || Defines->Count() == 0 || !Argument.contains(u'%'))
        return Argument;
    // A filled-in value may bring a placeholder of its own, which a later pass fills. The fixed
    // number of passes ends it when defines refer to each other in a circle.
    for (int pass = 0; pass < 3; ++pass)
        Argument = JoinWithList(Argument, Defines, jdoOptions11);
    return Argument;
}

bool TScriptPreprocessor::includeFile(const QString &Name, QStringView Argument, bool Encoded,
                                      QStringView BaseFolder, QString &Out)
{
    Q_UNUSED(Name);
    const QString argument = expandDefines(Argument.toString());
    if (argument.isEmpty())
        return false;
    QString fileName;
    ResolveFileName(argument, BaseFolder, false, fileName);
    const bool exists = IncludeExists ? IncludeExists(fileName) : RegularFileExists(fileName);
    // The stack holds just the files between the top text and this one: a file may be included
    // twice side by side, but not from within itself.
    if (!exists || m_includeStack.contains(includeKey(fileName)))
        return false;
    QString text;
    if (!(ReadInclude ? ReadInclude(fileName, text) : readFromDisk(fileName, text)))
        return false;
    // Trimmed in place before decoding, so the line break at the file's end does not reach the
    // decoder.
    if (Encoded && !UnscrambleTextVar(text = text.trimmed(), Key, sofBase64))
        return false;
    // Includes inside this file are resolved against its own folder, not the including file's.
    Out = process(text, fileName, QFileInfo(fileName).absolutePath() + u'/');
    return true;
}
