/*
 * Asks for a password in dialogs and compares stored forms, so a scrambled value is never turned
 * back into text. PasswordCheck and PasswordChange work on the value, key and nouns the caller
 * hands in and touch no settings. CheckSystemPassword and ChangeSystemPassword wrap them with the
 * ini entry, the fixed key and the system nouns; a changed value is written back only after
 * PasswordChange answers true.
 */
#include "framework/base/syspassword.h"

#include "framework/base/inifiles.h"
#include "framework/base/messagerequests.h"
#include "framework/text/safeformat.h"
#include "framework/text/scrambler.h"

using namespace Qt::StringLiterals;

const uint32_t cSystemPasswordKey = 0x5A3C9E71;
const QStringView cSystemPasswordDefault = u"COIDMCJOOIBN";
const QStringView cUnsetPasswordEncoded = u"KCECICEHHPFKGIMNBFIGFIAN";

namespace {

struct Nouns
{
    QString singular;
    QString plural;
};

Nouns nouns(QStringView Names)
{
    // Without a semicolon the whole text is the singular. For "kód;kódy" the parts are "kód" and
    // "kódy"; a missing or blank part gets its default below.
    const qsizetype semicolon = Names.indexOf(u';');
    Nouns n{Names.left(semicolon < 0 ? Names.size() : semicolon).trimmed().toString(),
            semicolon < 0 ? QString() : Names.mid(semicolon + 1).trimmed().toString()};
    if (n.singular.isEmpty())
        n.singular = u"heslo"_s;
    if (n.plural.isEmpty())
        n.plural = u"hesla"_s;
    return n;
}

QString unsetValue(bool fEncoded)
{
    return fEncoded ? cUnsetPasswordEncoded.toString() : QString();
}

QString storedForm(const QString &Entry, bool fEncoded, uint32_t Key)
{
    // An empty entry maps to the unset value and is not scrambled, so choosing an empty new
    // password switches the check off.
    if (Entry.isEmpty())
        return unsetValue(fEncoded);
    return fEncoded ? ScrambleToTwinChars(Entry, Key) : Entry;
}

QString formatNoun(QStringView Fmt, const QString &Noun)
{
    return SafeFormat(Fmt, {Noun});
}

constexpr QStringView cSystemNouns = u"systémové heslo;systémová hesla";

} // namespace

bool PasswordCheck(QStringView Stored, bool fEncoded, uint32_t Key, QStringView Names)
{
    // Because the unset value returns here, an empty entry further down cannot match: its stored
    // form is that same unset value.
    if (Stored == unsetValue(fEncoded))
        return true;
    const Nouns n = nouns(Names);
    QString entry;
    if (!qzInputQueryEx(u"Autorizace"_s, formatNoun(u"Zadejte %s:", n.singular), entry, u"1"_s))
        return false;
    if (storedForm(entry, fEncoded, Key) == Stored)
        return true;
    qzMsgError(0, formatNoun(u"Chybné %s!!!", n.singular));
    return false;
}

bool PasswordChange(QString &Stored, bool fEncoded, uint32_t Key, QStringView Names)
{
    const Nouns n = nouns(Names);
    const QString caption = formatNoun(u"Změnit %s", n.singular);
    if (!qzMsgBoxYN(caption + u'?', false))
        return false;
    if (!PasswordCheck(Stored, fEncoded, Key, Names))
        return false;
    for (;;) {
        QString first;
        QString second;
        if (!qzInputQueryEx(caption, formatNoun(u"Zadejte NOVÉ %s:", n.singular), first, u"1"_s))
            return false;
        if (!qzInputQueryEx(caption, formatNoun(u"Zadejte NOVÉ %s pro kontrolu:", n.singular),
                            second, u"1"_s))
            return false;
        // Both entries start empty again on each round, so after a mismatch both must be retyped;
        // cancelling either dialog leaves Stored as it was.
        if (first != second) {
            qzMsgError(0, formatNoun(u"Zadaná %s si neodpovídají!", n.plural));
            continue;
        }
        qzMsgInfo(formatNoun(u"Zadané %s bylo úspěšně změneno.", n.singular));
        Stored = storedForm(first, fEncoded, Key);
        return true;
    }
}

bool CheckSystemPassword()
{
    const QString stored = IniReadStringDef(u"General", u"SECRETCODE", cSystemPasswordDefault);
    return PasswordCheck(stored, true, cSystemPasswordKey, u"systémové heslo");
}

bool ChangeSystemPassword()
{
    QString stored = IniReadStringDef(u"General", u"SECRETCODE", cSystemPasswordDefault);
    if (!PasswordChange(stored, true, cSystemPasswordKey, cSystemNouns))
        return false;
    return IniWriteValue(u"General", u"SECRETCODE", stored);
}
