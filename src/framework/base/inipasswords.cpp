/*
 * Replaces the plain passwords of an ini file by scrambled ones, working on its text line by line.
 * The text is loaded and split, then walked twice by the same section and key parser: the first
 * walk settles whether the work is enabled, the second rewrites matching lines in place and counts
 * them. The lines are joined and saved only when some changed and the caller did not ask for a
 * check alone.
 */
#include "inipasswords.h"

#include "framework/base/appfolders.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/text/encodings.h"
#include "framework/text/hashing.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

struct IniLine
{
    QString key;
    QString value;
    bool isPair = false;
};

// The key is trimmed but the value is not, so a blank in a password is scrambled along with it: "
// Key = abc" gives the key "Key" and the value " abc".
IniLine splitLine(const QString &Line)
{
    const qsizetype eq = Line.indexOf(u'=');
    if (eq < 0)
        return {};
    return {Trim(QStringView(Line).left(eq)), Line.mid(eq + 1), true};
}

// The section name of a "[name]" line; empty for other lines.
QString sectionOf(QStringView Line)
{
    const QStringView t = TrimView(Line);
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return {};
    return Trim(t.mid(1, t.size() - 2));
}

// Calls Visit(line, pair) for every key line of the sections that count.
template <class Lines, class Counted, class Visit>
void forEachPair(Lines &lines, const Counted &counted, const Visit &visit)
{
    QString section;
    for (auto &line : lines) {
        if (IsCommentLine(line, false))
            continue;
        // Headers are tested before pairs, so "[a=b]" opens a section instead of giving a key.
        if (const QString name = sectionOf(line); !name.isEmpty()) {
            section = name;
            continue;
        }
        const IniLine pair = splitLine(line);
        if (pair.isPair && counted(section))
            visit(line, pair);
    }
}

} // namespace

int EncryptIniPasswords(uint32_t Key, QStringView FileName, QStringView PlainKeyName,
                        QStringView ScrambledKeyName, QStringView EnableKeyName, int Flags,
                        QStringView Sections)
{
    const QString file = nativePath(FileName);
    QString text;
    if (LoadFileToString(file, text) != 0)
        return 0;
    QStringList lines = splitTextLines(text);
    const auto counted = [&Sections](const QString &Section) {
        return Sections.isEmpty() || ItemInSepList(Section, Sections, u",");
    };

    bool enabled = Flags & eipEnabledByDefault;
    // A whole walk before any change lets an enable key placed below the passwords count; each hit
    // overrides the one before, so the last one decides.
    forEachPair(std::as_const(lines), counted, [&](const QString &, const IniLine &pair) {
        if (SameText(pair.key, EnableKeyName))
            enabled = TextToBoolDef(Trim(pair.value), enabled);
    });
    if (!enabled)
        return 0;

    const auto scrambled = [&](const QString &Value) {
        return (Flags & eipLoginHash) ? SaltedPasswordHash(Value) : ScrambleToTwinChars(Value, Key);
    };
    int changed = 0;
    forEachPair(lines, counted, [&](QString &line, const IniLine &pair) {
        if (SameText(pair.key, PlainKeyName) && !pair.value.isEmpty()) {
            line = ScrambledKeyName.toString() + u'=' + scrambled(pair.value);
            ++changed;
        } else if (SameText(pair.key, ScrambledKeyName) && pair.value.startsWith(u'@')) {
            // The "@" marks a plain value and is cut off first: "@abc" scrambles "abc". A value
            // without it is taken as scrambled already and stays.
            line = ScrambledKeyName.toString() + u'=' + scrambled(pair.value.mid(1));
            ++changed;
        }
    });
    if (changed > 0 && !(Flags & eipCheckOnly)) {
        QString out = lines.join(u"\r\n"_s);
        if (text.endsWith(u'\n') || text.endsWith(u'\r'))
            out += u"\r\n"_s;
        // A failed save answers 0, as do a failed load and a disabled file.
        if (!SaveBytesReplacing(TextToLocaleChars(out), file))
            return 0;
        LogP(0, ShortenFilePath(file) + u": "_s + QString::number(changed) +
                    u" passwords encrypted"_s);
    }
    return changed;
}
