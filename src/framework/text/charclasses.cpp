/*
 * Tests texts against character classes, replaces characters outside a class, percent-encodes
 * paths and strips diacritical marks. Most tests go through allOf and the replacing filters
 * through replaceUnless, so a class is defined by the predicate handed in. Diacritics are looked
 * up by their ANSI byte in a 256-entry table that is built once, on first use.
 */
#include "charclasses.h"

#include "platform/codepage.h"
#include "platform/rtlstrings.h"

#include <array>

namespace {

// Stops at the first character that fails. An empty text passes, so callers that must refuse one
// test for it themselves.
template <typename Pred> bool allOf(QStringView text, Pred pred)
{
    for (QChar c : text) {
        if (!pred(c))
            return false;
    }
    return true;
}

// Replacement goes in once for each rejected character, not once for a run: "a##b" with "_"
// becomes "a__b". An empty Replacement drops the characters.
template <typename Keep> QString replaceUnless(QStringView text, QStringView replacement, Keep keep)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (keep(c))
            out.append(c);
        else
            out.append(replacement);
    }
    return out;
}

bool isControl(QChar c)
{
    return c.unicode() < 32;
}

bool isTabCRLF(QChar c)
{
    return c.unicode() == 9 || c.unicode() == 10 || c.unicode() == 13;
}

bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool isValidIdent(QStringView text)
{
    // IsIdentChar accepts digits, so the extra test of the first character is what refuses "1a".
    return !text.isEmpty() && isIdentStart(text[0]) && allOf(text, IsIdentChar);
}

struct DiacriticsTable
{
    std::array<uint8_t, 256> table;
    DiacriticsTable()
    {
        // Starting from the identity leaves every byte not listed in changes mapped to itself,
        // which RemoveDiacriticsInPlace reads as "leave this character alone".
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = uint8_t(i);
        static const struct
        {
            uint8_t from;
            char to;
        } changes[] = {
            {0x8A, 'S'}, {0x8C, 'S'}, {0x8D, 'T'}, {0x8E, 'Z'}, {0x8F, 'Z'}, {0x9A, 's'},
            {0x9C, 's'}, {0x9D, 't'}, {0x9E, 'z'}, {0x9F, 'z'}, {0xA3, 'L'}, {0xA5, 'A'},
            {0xAA, 'S'}, {0xAF, 'Z'}, {0xB3, 'l'}, {0xB9, 'a'}, {0xBA, 's'}, {0xBC, 'L'},
            {0xBE, 'l'}, {0xBF, 'z'}, {0xC0, 'R'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'},
            {0xC4, 'A'}, {0xC5, 'L'}, {0xC6, 'C'}, {0xC7, 'C'}, {0xC8, 'C'}, {0xC9, 'E'},
            {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'E'}, {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'D'},
            {0xD0, 'D'}, {0xD1, 'N'}, {0xD2, 'N'}, {0xD3, 'O'}, {0xD4, 'O'}, {0xD5, 'O'},
            {0xD6, 'O'}, {0xD8, 'R'}, {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'},
            {0xDD, 'Y'}, {0xDE, 'T'}, {0xE0, 'r'}, {0xE1, 'a'}, {0xE2, 'a'}, {0xE3, 'a'},
            {0xE4, 'a'}, {0xE5, 'l'}, {0xE6, 'c'}, {0xE7, 'c'}, {0xE8, 'c'}, {0xE9, 'e'},
            {0xEA, 'e'}, {0xEB, 'e'}, {0xEC, 'e'}, {0xED, 'i'}, {0xEE, 'i'}, {0xEF, 'd'},
            {0xF0, 'd'}, {0xF1, 'n'}, {0xF2, 'n'}, {0xF3, 'o'}, {0xF4, 'o'}, {0xF5, 'o'},
            {0xF6, 'o'}, {0xF8, 'r'}, {0xF9, 'u'}, {0xFA, 'u'}, {0xFB, 'u'}, {0xFC, 'u'},
            {0xFD, 'y'}, {0xFE, 't'},
        };
        for (const auto &c : changes)
            table[c.from] = uint8_t(c.to);
    }
};

} // namespace

bool AllCharsInSet(QStringView Text, const TSysCharSet &CharSet)
{
    return allOf(Text, [&](QChar c) { return CharInSet(c, CharSet); });
}

bool OnlyCharsInSet(QStringView Text, const TSysCharSet &CharSet)
{
    return AllCharsInSet(Text, CharSet);
}

bool NoCharsInSet(QStringView Text, const TSysCharSet &CharSet)
{
    // Codes above 255 count as outside the set, so a text made only of them passes here and fails
    // AllCharsInSet.
    return allOf(Text, [&](QChar c) { return !CharInSet(c, CharSet); });
}

bool AnyCharInSet(QStringView Text, const TSysCharSet &CharSet)
{
    return !NoCharsInSet(Text, CharSet);
}

bool HasCharInSet(QStringView Text, const TSysCharSet &CharSet)
{
    return AnyCharInSet(Text, CharSet);
}

bool NoControlChars(QStringView Text)
{
    return allOf(Text, [](QChar c) { return !isControl(c); });
}

bool HasControlOrDelChars(QStringView Text)
{
    return !allOf(Text, [](QChar c) { return !isControl(c) && c.unicode() != 0x7F; });
}

bool HasBadControlCharsA(QByteArrayView Text)
{
    for (char ch : Text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for codes
        // below 32 without this cast.
        const uchar b = uchar(ch);
        if (b < 32 && b != 9 && b != 10 && b != 13)
            return true;
    }
    return false;
}

bool IsIdentChars(QStringView Text)
{
    // A command's name on every line: one look-up a character.
    static constexpr auto kIdent = [] {
        std::array<bool, 128> table{};
        for (char16_t c = 0; c < 128; ++c)
            table[c] = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'a' && c <= u'z') || c == u'_';
        return table;
    }();
    // The range test has to come first, as it keeps the index inside the 128 entries.
    return allOf(Text, [](QChar c) { return c.unicode() < 128 && kIdent[c.unicode()]; });
}

bool IsNameOrStar(QStringView Text, bool AllowStar)
{
    if (Text.isEmpty())
        return false;
    if (AllowStar && Text == u"*")
        return true;
    return IsIdentChars(Text);
}

bool IsValidIdentDotted(QStringView Text, bool AllowOneDot)
{
    // Only the first dot splits the text: "a.b.c" gives "a" and "b.c", and the dot left in the
    // second part makes it fail. Without AllowOneDot the whole text is tested, so any dot fails.
    const qsizetype dot = AllowOneDot ? Text.indexOf(u'.') : -1;
    if (dot < 0)
        return isValidIdent(Text);
    return isValidIdent(Text.first(dot)) && isValidIdent(Text.sliced(dot + 1));
}

bool IsPlainNameChars(QStringView Text)
{
    return !Text.isEmpty() && allOf(Text, [](QChar c) {
        return IsIdentChar(c) || c.unicode() == u'-' || c.unicode() == u'.';
    });
}

bool IsIntegerText(QStringView Text)
{
    if (Text.isEmpty())
        return false;
    // A single character must be a digit, so that a lone "+" or "-" is not taken for a number. The
    // size of the number is not checked: a run of digits too long for an integer type passes as
    // well.
    if (Text.size() == 1)
        return IsDigitChar(Text[0]);
    return IsSignOrDigitChar(Text[0]) && allOf(Text.sliced(1), IsDigitChar);
}

bool IsDigitsText(QStringView Text)
{
    return !Text.isEmpty() && allOf(Text, IsDigitChar);
}

QString FilterCharSet(QStringView Text, const TSysCharSet &CharSet, QStringView Replacement,
                      bool KeepInSet)
{
    // KeepInSet turns the test round: True keeps the members of CharSet, False keeps everything
    // else, including codes above 255.
    return replaceUnless(Text, Replacement,
                         [&](QChar c) { return CharInSet(c, CharSet) == KeepInSet; });
}

QString ReplaceControlChars(QStringView Text, QStringView Replacement)
{
    return replaceUnless(Text, Replacement, [](QChar c) { return !isControl(c); });
}

void ReplaceControlChars(QStringView Text, QStringView Replacement, QString &Result)
{
    Result = ReplaceControlChars(Text, Replacement);
}

QString ReplaceCtlChars(QStringView Text, bool IncludeTabCRLF, QStringView Replacement)
{
    // With "_" and without IncludeTabCRLF, a TAB stays and a code 1 becomes "_"; with it both
    // become "_".
    return replaceUnless(Text, Replacement, [&](QChar c) {
        return !isControl(c) || (!IncludeTabCRLF && isTabCRLF(c));
    });
}

QString ControlCharsToUnderscore(QStringView Text)
{
    return ReplaceCtlChars(Text, false, u"_");
}

QString KeepDigitChars(QStringView Text, QStringView Replacement, bool AllowSign)
{
    return replaceUnless(Text, Replacement, [&](QChar c) {
        return AllowSign ? IsSignOrDigitChar(c) : IsDigitChar(c);
    });
}

QString KeepAlnumChars(QStringView Text, QStringView Replacement)
{
    return replaceUnless(Text, Replacement, IsAsciiAlnumChar);
}

QString PercentEncode(QStringView Text, QChar Replacement)
{
    static const TSysCharSet encoded = [] {
        TSysCharSet set = CharSetOf(u"!#$%&'()*+,/:;<=>?[]^{}~\"@`|");
        // Text characters below 32 or above 127 are replaced before the set is asked, so those
        // entries matter only when Replacement itself has such a code. The blank, 32, is not
        // replaced and becomes "%20".
        for (int i = 0; i <= 32; ++i)
            set.set(size_t(i));
        for (int i = 128; i < 256; ++i)
            set.set(size_t(i));
        return set;
    }();
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        // The replacement is then encoded like any other character: "?" comes out as "%3F", "_" as
        // itself.
        if (c.unicode() < 32 || c.unicode() > 127)
            c = Replacement;
        if (!CharInSet(c, encoded)) {
            out.append(c);
            continue;
        }
        out.append(u'%');
        appendHexDigits(out, c.unicode(), 2);
    }
    return out;
}

const std::array<uint8_t, 256> &diacriticsTable()
{
    // A local static is built once even when several threads arrive together, and the returned
    // reference stays valid while the program runs.
    static const DiacriticsTable t;
    return t.table;
}

void RemoveDiacriticsInPlace(QString &Text)
{
    const CodePage &ansi = ansiCodePage();
    const std::array<uint8_t, 256> &table = diacriticsTable();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Each UTF-16 unit is looked up on its own and replaced one for one, so the length of Text
        // does not change.
        const int byte = ansi.toByte(Text[i].unicode());
        if (byte < 0)
            Text[i] = u'?';
        else if (table[size_t(byte)] != byte)
            Text[i] = QChar(char16_t(table[size_t(byte)]));
    }
}

QString RemoveDiacritics(QStringView Text)
{
    QString result = Text.toString();
    RemoveDiacriticsInPlace(result);
    return result;
}

void RemoveDiacritics(QStringView Text, QString &Result)
{
    // The new text is complete before Result is assigned, so Text may be a view of Result.
    Result = RemoveDiacritics(Text);
}
