// The script preprocessor: comment lines dropped, encoded blocks decoded, "{$IGNORE}" files
// emptied, "@name=value" defines collected, and "{$I file}", "{$INCLUDE file}" and
// "{$INCLUDEDEC file}" directives replaced by the files they name (a file already on the
// include path is not included again).
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

class TStringList;

// The key of encoded blocks and encoded include files. It only hides the text from a casual
// reader: the default is the same in every installation. Settable so that a site can use its
// own.
constexpr uint32_t ScriptCryptKeyDefault = 0x5A3C96E1u;
uint32_t ScriptCryptKey();
void SetScriptCryptKey(uint32_t Key);

// Reads an include file's text (ANSI); false when it cannot be read.
using TScriptIncludeReader = std::function<bool(const QString &FileName, QString &Text)>;

struct TScriptPreprocessor
{
    // Defines ("@name=value" lines, lower-case names) fill "%name%" in include arguments.
    TStringList *Defines = nullptr;
    bool DropUnknown = true;
    // Reads files from disk when empty.
    TScriptIncludeReader ReadInclude;
    // An include names an existing file (resolved path); from disk when empty.
    std::function<bool(const QString &FileName)> IncludeExists;
    uint32_t Key = ScriptCryptKey();

    // Text is the text of FileName (empty for a text that has no file); includes are resolved
    // against BaseFolder.
    QString Process(QStringView Text, QStringView FileName, QStringView BaseFolder);
    // Process would give Text's own lines: it has no comment line and no directive.
    static bool KeepsLines(QStringView Text);
    static bool KeepsLines(QByteArrayView Utf8);

private:
    QString process(QStringView Text, QStringView FileName, QStringView BaseFolder);
    QString expandDefines(QString Argument) const;
    bool includeFile(const QString &Name, QStringView Argument, bool Encoded,
                     QStringView BaseFolder, QString &Out);

    QStringList m_includeStack;
};
