#include "app/commandsource.h"

#include "framework/text/hashing.h"
#include "framework/text/seplists.h"
#include "platform/codepage.h"
#include "platform/rtlstrings.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

struct IniLine
{
    qsizetype start = 0; // first character of the line
    qsizetype end = 0;   // the line end (or the text's end)
    QString name;        // trimmed, empty for comments, sections and lines without "="
    QString value;
};

QList<IniLine> iniLines(const QString &Text)
{
    QList<IniLine> lines;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        qsizetype end = pos;
        while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n')
            ++end;
        IniLine line{pos, end, {}, {}};
        const QStringView body = QStringView(Text).mid(pos, end - pos).trimmed();
        const qsizetype eq = body.indexOf(u'=');
        const bool comment = body.startsWith(u';') || body.startsWith(u"//");
        if (!comment && !body.startsWith(u'[') && eq > 0) {
            line.name = body.left(eq).trimmed().toString();
            line.value = body.mid(eq + 1).toString();
        }
        lines.append(line);
        pos = end;
        if (pos < Text.size() && Text[pos] == u'\r')
            ++pos;
        if (pos < Text.size() && Text[pos] == u'\n')
            ++pos;
    }
    return lines;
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

int EncodeLoginFields(QString &Text)
{
    const QList<IniLine> lines = iniLines(Text);
    bool enabled = false;
    for (const IniLine &line : lines) {
        if (isName(line, u"LOGINENCODE"))
            enabled = TextToBoolDef(line.value.trimmed(), false);
    }
    if (!enabled)
        return 0;
    int replaced = 0;
    // From the end, so that the earlier positions stay valid.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString hash;
        if (isName(*it, u"LOGINPASS") && !it->value.isEmpty())
            hash = SaltedPasswordHash(it->value);
        else if (isName(*it, u"LOGINHASH") && it->value.startsWith(u'@'))
            hash = SaltedPasswordHash(QStringView(it->value).mid(1));
        else
            continue;
        Text.replace(it->start, it->end - it->start, u"LOGINHASH="_s + hash);
        ++replaced;
    }
    return replaced;
}

int EncodeLoginFieldsInFile(const QString &FileName, const QByteArray &Bytes, QString &Text)
{
    Text = CommandFileText(Bytes);
    const int replaced = EncodeLoginFields(Text);
    if (replaced <= 0)
        return replaced;
    const QByteArray out =
        HasUtf8Bom(Bytes) ? QByteArray(kUtf8Bom) + Text.toUtf8() : ansiCodePage().encode(Text);
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return -1;
    return replaced;
}
