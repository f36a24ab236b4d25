/*
 * Builds new strings from short pieces of text: cut, padded, joined, defaulted or drawn as a
 * progress bar. Fill lengths and repeat counts of zero or less give an empty text, and character
 * lookups outside the text give a default, rather than reporting errors. The small functions lean
 * on a few workers: padding on FillToLength, cutting from the end on one template for both string
 * kinds, affixes on WrapIfNotEmpty and list building on the first AddWithSep.
 */
#include "textpadding.h"

#include "charclasses.h"
#include "platform/rtlstrings.h"
#include "platform/typenames.h"

#include <cmath>
#include <typeinfo>

using namespace Qt::StringLiterals;

QString FillToLength(QStringView Pattern, int Length)
{
    if (Length <= 0)
        return QString();
    const QStringView p = Pattern.isEmpty() ? QStringView(u" ") : Pattern;
    QString out;
    out.reserve(Length);
    // Each round appends the whole pattern or as much of it as still fits, so "ab" at length 5
    // gives "ababa"; the blank put in for an empty pattern is what lets the loop end.
    while (out.size() < Length)
        out.append(p.first(std::min<qsizetype>(p.size(), Length - out.size())));
    return out;
}

void FillToLength(QStringView Pattern, int Length, QString &Result)
{
    Result = FillToLength(Pattern, Length);
}

QString RepeatText(QStringView Text, int Count)
{
    if (Count <= 0 || Text.isEmpty())
        return QString();
    return Text.toString().repeated(Count);
}

QString AlignToWidth(QStringView Text, int Width, int Align, int CutMode, QStringView PadPattern)
{
    if (Width <= 0)
        return QString();
    const qsizetype len = Text.size();
    if (len == Width)
        return Text.toString();
    if (len < Width) {
        const int missing = int(Width - len);
        switch (Align) {
        case 0:
            return Text.toString() + FillToLength(PadPattern, missing);
        case 1:
            return FillToLength(PadPattern, missing) + Text.toString();
        default:
            // An odd remainder goes to the right: 5 missing characters become 2 before and 3
            // after, and the pattern starts afresh on each side.
            return FillToLength(PadPattern, missing / 2) + Text.toString() +
                   FillToLength(PadPattern, missing - missing / 2);
        }
    }
    if (CutMode == 0)
        return Text.toString();
    // A CutMode other than 2, 3 or 4 leaves the cut to Align: a text that would be padded on the
    // left keeps its end.
    int keep = Align; // 0 start, 1 end, 2 middle
    if (CutMode == 2)
        keep = 0;
    else if (CutMode == 3)
        keep = 1;
    else if (CutMode == 4)
        keep = 2;
    switch (keep) {
    case 0:
        return Text.first(Width).toString();
    case 1:
        return Text.last(Width).toString();
    default:
        return Copy(Text, (len - Width) / 2, Width);
    }
}

QString CopyFromStart(QStringView Text, int Count, int Skip)
{
    Skip = std::max(Skip, 0);
    if (Count <= 0 || Skip >= Text.size())
        return QString();
    return Text.sliced(Skip, std::min<qsizetype>(Count, Text.size() - Skip)).toString();
}

namespace {
template <typename View> View fromEnd(View text, int count, int skip)
{
    skip = std::max(skip, 0);
    if (count <= 0 || skip >= text.size())
        return View();
    const qsizetype end = text.size() - skip;
    // A start before the text is moved to 0, so fewer characters come back. For "abcdef", count 2
    // and skip 1 give end 5 and start 3, hence "de".
    const qsizetype start = std::max<qsizetype>(0, end - count);
    return text.sliced(start, end - start);
}
} // namespace

QString CopyFromEnd(QStringView Text, int Count, int Skip)
{
    return fromEnd(Text, Count, Skip).toString();
}

QByteArray CopyFromEndA(QByteArrayView Text, int Count, int Skip)
{
    return fromEnd(Text, Count, Skip).toByteArray();
}

QString CopyTextRel(QStringView Text, int From, int Count)
{
    if (Count == 0)
        return QString();
    const qsizetype len = Text.size();
    // For a text of 6 characters, Count -2 means 4 characters and From -2 becomes position 5, the
    // last but one; a From still below 1 moves to 1 without shortening count.
    qsizetype count = Count < 0 ? len + Count : Count;
    qsizetype from = From < 0 ? len + From + 1 : From;
    if (from < 1)
        from = 1;
    return Copy(Text, from, count);
}

QString CopyFromFirstNonBlank(QStringView Text, int Count)
{
    qsizetype i = 0;
    // Control characters, the blank and the no-break space (160) are passed over; if nothing else
    // is there, i reaches the end and CopyFromStart returns an empty text.
    while (i < Text.size() && (Text[i].unicode() <= 32 || Text[i].unicode() == 160))
        ++i;
    return CopyFromStart(Text, Count, int(i));
}

QChar CharAtDef(QStringView Text, QChar Default, int Index)
{
    return Index >= 0 && Index < Text.size() ? Text[Index] : Default;
}

QChar CharAtDef1(QStringView Text, int Index, QChar Default)
{
    return CharAtDef(Text, Default, Index - 1);
}

QChar CharFromEndDef(QStringView Text, QChar Default, int Back)
{
    return CharAtDef(Text, Default, int(Text.size() - 1 - Back));
}

QString NthIdentWord(QStringView Text, int N)
{
    int count = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (IsIdentChar(Text[i])) {
            if (start < 0)
                start = i;
            continue;
        }
        // A word is counted only when a character after it ends it, so a word running up to the
        // end of Text is returned below whatever N is, unless the N-th was found before it: "a b"
        // with N = 5 gives "b".
        if (start >= 0 && ++count == N)
            return Text.sliced(start, i - start).toString();
        start = -1;
    }
    return start >= 0 ? Text.sliced(start).toString() : QString();
}

void StrToCharArray(QStringView Text, QList<QChar> &Chars)
{
    Chars.clear();
    Chars.reserve(Text.size());
    for (QChar c : Text)
        Chars.append(c);
}

QString ColName(int Index)
{
    return u"col"_s + QString::number(Index);
}

int ColNameToIndex(QStringView Name, int Default)
{
    // No other character folds to a letter of "col": the ASCII test is exact.
    const auto letter = [&](qsizetype i, char16_t lower) {
        return (Name[i].unicode() | 0x20) == lower;
    };
    if (Name.size() < 3 || !letter(0, u'c') || !letter(1, u'o') || !letter(2, u'l'))
        return Default;
    int32_t v = 0;
    return TryStrToInt(Name.sliced(3), v) ? v : Default;
}

QString EnsureLeadingDot(QStringView Text)
{
    if (Text.isEmpty() || Text.startsWith(u'.'))
        return Text.toString();
    return u'.' + Text.toString();
}

bool isNoValueText(QStringView S)
{
    return S.size() == 1 && S[0].unicode() == 0;
}

QString WrapIfNotEmpty(QStringView S, QStringView Prefix, QStringView Suffix, bool TrimCheck,
                       QStringView Default)
{
    // Default replaces only the no-value text; an empty S stays empty and gets no affixes, while
    // Default itself is wrapped like any other value.
    const QStringView value = isNoValueText(S) ? Default : S;
    const bool empty = TrimCheck ? TrimView(value).isEmpty() : value.isEmpty();
    if (empty)
        return value.toString();
    QString out;
    out.reserve(Prefix.size() + value.size() + Suffix.size());
    out.append(Prefix);
    out.append(value);
    out.append(Suffix);
    return out;
}

QString AddPrefixIfNotEmpty(QStringView S, QStringView Prefix, bool TrimCheck)
{
    // With an empty Default the no-value text turns into an empty text, not into Prefix followed
    // by a zero character.
    return WrapIfNotEmpty(S, Prefix, {}, TrimCheck, {});
}

QString AddSuffixIfNotEmpty(QStringView S, QStringView Suffix, bool TrimCheck)
{
    return WrapIfNotEmpty(S, {}, Suffix, TrimCheck, {});
}

QString DefaultIfEmpty(QStringView S, QStringView Default)
{
    return (S.isEmpty() ? Default : S).toString();
}

void DefaultIfEmptyInPlace(QString &S, QStringView Default)
{
    if (S.isEmpty())
        S = Default.toString();
}

QString DefaultIfEmptyOrNul(QStringView S, QStringView Default)
{
    return (S.isEmpty() || isNoValueText(S) ? Default : S).toString();
}

void DefaultIfEmptyOrNulInPlace(QString &S, QStringView Default)
{
    if (S.isEmpty() || isNoValueText(S))
        S = Default.toString();
}

QString PStrDef(const QString *P, QStringView Default)
{
    return P ? *P : Default.toString();
}

QString ChooseText(bool Condition, QStringView A, QStringView B)
{
    return (Condition ? A : B).toString();
}

int64_t ChooseInt(bool Condition, int64_t A, int64_t B)
{
    return Condition ? A : B;
}

void AddWithSep(QString &Text, QStringView Item, bool IsFirst, bool SkipEmpty, QStringView Sep)
{
    // A skipped item adds no separator either, so a caller has to keep IsFirst true until an item
    // has really been added.
    if (SkipEmpty && Item.isEmpty())
        return;
    if (!IsFirst)
        Text.append(Sep);
    Text.append(Item);
}

void AddWithSep(QString &Text, QStringView Item, bool IsFirst, QStringView Sep, bool SkipEmpty)
{
    AddWithSep(Text, Item, IsFirst, SkipEmpty, Sep);
}

void AddSepItem(QString &Text, QStringView Item, QStringView Sep, bool SkipEmpty)
{
    // Text itself tells whether a separator is due, so after a skipped first item the next one is
    // still joined without Sep.
    AddWithSep(Text, Item, Text.isEmpty(), SkipEmpty, Sep);
}

QString MakeLabelPrefix(QStringView Text)
{
    const QStringView t = TrimView(Text);
    return t.isEmpty() ? QString() : t.toString() + u": "_s;
}

QString ExceptionText(QStringView Prefix, const std::exception &E)
{
    QString out;
    if (!TrimView(Prefix).isEmpty()) {
        out.append(Prefix);
        out.append(u':');
    }
    // typeid on a reference to a polymorphic class names the object's own class, not
    // std::exception.
    out.append(demangledTypeName(typeid(E)));
    out.append(u' ');
    out.append(QString::fromUtf8(E.what()));
    return out;
}

QString ProgressBarText(int Pos, int Max, QStringView Template, bool ShowNumbers, int Width,
                        QStringView Style)
{
    if (Max <= 0)
        return QString();
    // The appended defaults guarantee the four characters that first(4) needs; an empty Style
    // gives "[I-]".
    const QString style = (Style.toString() + u"[I-]"_s).first(4);
    const QChar open = style[0], fill = style[1], empty = style[2], close = style[3];
    Pos = std::min(Pos, Max);
    // A blank open or close character takes no width, as Trim removes it from the bar below.
    int inner = Width - (open != u' ' ? 1 : 0) - (close != u' ' ? 1 : 0);
    inner = std::max(inner, 0);
    // The platform's Round: halves to even.
    const double exact = double(Pos) / double(Max) * inner;
    // Pos 1 of 4 at Width 12 gives inner 10 and exact 2.5, which rounds to 2 filled cells; the
    // clamp keeps a negative Pos from asking for a negative length.
    const int filled = std::clamp(int(std::nearbyint(exact)), 0, inner);
    QString bar;
    bar.reserve(inner + 2);
    bar.append(open);
    bar.append(QString(filled, fill));
    bar.append(QString(inner - filled, empty));
    bar.append(close);
    bar = Trim(bar);
    if (ShowNumbers)
        bar += u' ' + QString::number(Pos) + u" / "_s + QString::number(Max);
    if (Template.isEmpty())
        return bar;
    QString out = Template.toString();
    out.replace(u"%PROGR%"_s, bar, Qt::CaseInsensitive);
    out.replace(u"%POS%"_s, QString::number(Pos), Qt::CaseInsensitive);
    out.replace(u"%MAX%"_s, QString::number(Max), Qt::CaseInsensitive);
    return out;
}

bool SameBytesA(QByteArrayView A, QByteArrayView B)
{
    return A.size() == B.size() && A == B;
}
