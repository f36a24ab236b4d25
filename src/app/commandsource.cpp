#include "app/commandsource.h"

#include "framework/base/fileutils.h"
#include "framework/text/bytearrays.h"
#include "framework/text/hashing.h"
#include "framework/text/seplists.h"
#include "framework/text/textsearch.h"
#include "platform/codepage.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

struct IniLine
{
    qsizetype start = 0; // first character of the line
    qsizetype end = 0;   // the line end (or the text's end)
    QStringView name;    // trimmed, empty for comments, sections and lines without "="
    QStringView value;
};

// The line that starts at Pos; Pos moves on to the next line.
IniLine nextIniLine(QStringView Text, qsizetype &Pos)
{
    qsizetype end = Pos;
    while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n')
        ++end;
    IniLine line{Pos, end, {}, {}};
    const QStringView body = Text.mid(Pos, end - Pos).trimmed();
    const qsizetype eq = body.indexOf(u'=');
    const bool comment = body.startsWith(u';') || body.startsWith(u"//");
    if (!comment && !body.startsWith(u'[') && eq > 0) {
        line.name = body.left(eq).trimmed();
        line.value = body.mid(eq + 1);
    }
    Pos = end;
    if (Pos < Text.size() && Text[Pos] == u'\r')
        ++Pos;
    if (Pos < Text.size() && Text[Pos] == u'\n')
        ++Pos;
    return line;
}

bool isName(const IniLine &Line, QStringView Name)
{
    return SameText(Line.name, Name);
}

} // namespace

bool HasUtf8Bom(const QByteArray &Bytes)
{
    return Bytes.startsWith(kUtf8Bom);
}

QString CommandFileText(const QByteArray &Bytes)
{
    if (HasUtf8Bom(Bytes))
        return QString::fromUtf8(Bytes.mid(3));
    return ansiCodePage().decode(Bytes);
}

QByteArray CommandFileUtf8(const QByteArray &Bytes)
{
    if (HasUtf8Bom(Bytes))
        return Bytes.mid(3);
    if (IsAsciiBytes(Bytes) && ansiCodePage().asciiSame())
        return Bytes;
    return CommandFileText(Bytes).toUtf8();
}

bool ContainsAsciiNoCase(QByteArrayView Bytes, QByteArrayView Word)
{
    return Word.isEmpty() || PosExICA(Word, Bytes) > 0;
}

int EncodeLoginFields(QString &Text)
{
    // A scan of views first: a long command file without the switch costs no copies.
    bool enabled = false;
    for (qsizetype pos = 0; pos < Text.size();) {
        const IniLine line = nextIniLine(Text, pos);
        if (isName(line, u"LOGINENCODE"))
            enabled = TextToBoolDef(line.value.trimmed(), false);
    }
    if (!enabled)
        return 0;
    struct Replacement
    {
        qsizetype start;
        qsizetype end;
        QString hash;
    };
    QList<Replacement> replacements;
    for (qsizetype pos = 0; pos < Text.size();) {
        const IniLine line = nextIniLine(Text, pos);
        if (isName(line, u"LOGINPASS") && !line.value.isEmpty())
            replacements.append({line.start, line.end, SaltedPasswordHash(line.value)});
        else if (isName(line, u"LOGINHASH") && line.value.startsWith(u'@'))
            replacements.append({line.start, line.end, SaltedPasswordHash(line.value.mid(1))});
    }
    // From the end, so that the earlier positions stay valid.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
        Text.replace(it->start, it->end - it->start, u"LOGINHASH="_s + it->hash);
    return int(replacements.size());
}

int EncodeLoginFieldsInFile(const QString &FileName, const QByteArray &Bytes, QByteArray &Utf8,
                            QString &Failure)
{
    // A file without the switch is not decoded to UTF-16 at all.
    if (!ContainsAsciiNoCase(Bytes, "LOGINENCODE")) {
        Utf8 = CommandFileUtf8(Bytes);
        return 0;
    }
    QString text = CommandFileText(Bytes);
    const int replaced = EncodeLoginFields(text);
    Utf8 = text.toUtf8();
    if (replaced <= 0)
        return replaced;
    // What lies beside an installed copy's executable is the administrator's, also for root.
    const QString deployed = deploymentFolder();
    if (!deployed.isEmpty() && FileName.startsWith(deployed))
        return 0;
    const QByteArray out =
        HasUtf8Bom(Bytes) ? QByteArray(kUtf8Bom) + text.toUtf8() : ansiCodePage().encode(text);
    // A new file with the old one's mode takes its place once written whole.
    FileReplacement file(FileName, {.kind = "cmd"});
    if (file.isValid() && writeAll(file.handle(), out.constData(), out.size()) && file.commit())
        return replaced;
    Failure = WriteFailureText(file.isValid() ? errno : file.error(), FileName);
    return -1;
}
