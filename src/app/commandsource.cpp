#include "app/commandsource.h"

#include "framework/text/hashing.h"
#include "framework/text/seplists.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/savefile.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>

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

// Text and Word agree in their first N bytes, ASCII letters in either case.
bool sameAsciiNoCase(const char *Text, const char *Word, qsizetype N)
{
    for (qsizetype k = 0; k < N; ++k)
        if (asciiUpper(Text[k]) != asciiUpper(Word[k]))
            return false;
    return true;
}

// The first C in [From, End), End when there is none.
const char *nextByte(const char *From, const char *End, char C)
{
    const void *hit = std::memchr(From, C, size_t(End - From));
    return hit ? static_cast<const char *>(hit) : End;
}

// The byte of Word that a search looks for: its rarest letter in ordinary text (the first byte
// when it has none), so that the search stops at few places.
qsizetype anchorIndex(QByteArrayView Word)
{
    static constexpr QByteArrayView kLettersByFrequency = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
    qsizetype anchor = 0;
    qsizetype rarest = -1;
    for (qsizetype k = 0; k < Word.size(); ++k) {
        const qsizetype rank = kLettersByFrequency.indexOf(asciiUpper(Word[k]));
        if (rank > rarest) {
            rarest = rank;
            anchor = k;
        }
    }
    return anchor;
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
    if (QtPrivate::isAscii(QLatin1StringView(Bytes)) && ansiCodePage().asciiSame())
        return Bytes;
    return CommandFileText(Bytes).toUtf8();
}

bool ContainsAsciiNoCase(QByteArrayView Bytes, QByteArrayView Word)
{
    const qsizetype m = Word.size();
    if (m == 0)
        return true;
    if (Bytes.size() < m)
        return false;
    // The library's search finds where the anchor byte stands, in each of its two cases (one
    // for a byte that is no letter); only there is the whole word compared.
    const qsizetype a = anchorIndex(Word);
    const char upper = asciiUpper(Word[a]);
    const char lower = upper >= 'A' && upper <= 'Z' ? char(upper + ('a' - 'A')) : upper;
    const char *const begin = Bytes.data() + a;
    const char *const end = begin + (Bytes.size() - m + 1);
    const char *nextUpper = nextByte(begin, end, upper);
    const char *nextLower = lower == upper ? end : nextByte(begin, end, lower);
    for (;;) {
        const char *at = std::min(nextUpper, nextLower);
        if (at == end)
            return false;
        if (sameAsciiNoCase(at - a, Word.data(), m))
            return true;
        if (at == nextUpper)
            nextUpper = nextByte(at + 1, end, upper);
        else
            nextLower = nextByte(at + 1, end, lower);
    }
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
    QSaveFile file(FileName);
    if (file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.flush() &&
        commitSaveFile(file))
        return replaced;
    Failure = file.errorString();
    return -1;
}
