/*
 * Tests, cuts and rewrites pieces of strings and keeps no state between calls; the caption memory
 * of ApplyLastTextMacro belongs to its caller. Several short variants only fix arguments for one
 * worker, such as SplitAtSepEx, CutAtLast, TextBetween, SplitByMarkersEx or ReplaceMacro, so a
 * change in a worker reaches its variants. Case is ignored in two ways, by SameTextByTable in the
 * begin tests and HasBeginAndEnd, and by SameText in EndsWithText and the Cut routines, and the
 * two can disagree outside ASCII. Quoted parts and empty items are both handled by walking the
 * text through forEachPiece.
 */
#include "affixes.h"

#include "textconcat.h"
#include "textfromto.h"
#include "textreplace.h"
#include "textsearch.h"
#include "uppercasetable.h"

#include "platform/rtlstrings.h"

#include <initializer_list>
#include <utility>

namespace {

// The length test must come first, because last() may not be asked for more characters than the
// text has.
bool endsWithByTable(QStringView text, QStringView suffix)
{
    return suffix.size() <= text.size() && SameTextByTable(text.last(suffix.size()), suffix);
}

// TAB, LF, CR and blank replaced by replacement.
QString replaceWhitespace(QStringView text, QStringView replacement)
{
    QString out;
    out.reserve(text.size());
    // Characters are replaced one by one and runs are not merged: "a", blank, TAB, "b" with "_"
    // gives "a__b". An empty replacement deletes the whitespace.
    for (QChar c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ')
            out.append(replacement);
        else
            out.append(c);
    }
    return out;
}

// Calls fn(piece, isLast) for every Sep-piece of text; an empty Sep gives the text as one piece.
template <typename Fn> void forEachPiece(QStringView text, QStringView sep, Fn fn)
{
    if (sep.isEmpty()) {
        fn(text, true);
        return;
    }
    // The text holds one piece more than it has separators: "a,b," gives "a", "b" and a last empty
    // piece. Only the final call has isLast set. The pieces are views, so fn must not change the
    // text they come from.
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = text.indexOf(sep, pos);
        if (p < 0) {
            fn(text.sliced(pos), true);
            return;
        }
        fn(text.sliced(pos, p - pos), false);
        pos = p + sep.size();
    }
}

} // namespace

// ---- Prefixes and suffixes

bool BeginsWithText(QStringView Text, QStringView Prefix)
{
    return !Prefix.isEmpty() && Prefix.size() <= Text.size() &&
           SameTextByTable(Text.first(Prefix.size()), Prefix);
}

// An empty Prefix is accepted here for a non-empty Text, while BeginsWithText rejects it.
bool BeginsWith(QStringView Text, QStringView Prefix, bool IgnoreCase)
{
    if (!IgnoreCase)
        return Text.startsWith(Prefix);
    return Prefix.size() <= Text.size() && SameTextByTable(Text.first(Prefix.size()), Prefix);
}

bool EndsWithText(QStringView Text, QStringView Suffix, bool IgnoreCase)
{
    if (Suffix.size() > Text.size())
        return false;
    const QStringView tail = Text.last(Suffix.size());
    return IgnoreCase ? SameText(tail, Suffix) : tail == Suffix;
}

bool EndsWithA(QByteArrayView Text, QByteArrayView Suffix)
{
    return !Suffix.isEmpty() && Text.endsWith(Suffix);
}

bool HasBeginAndEnd(QStringView Text, QStringView Begin, QStringView End, QStringView Replacement,
                    bool DoTrim, bool IgnoreCase)
{
    // A Replacement of exactly one NUL character is the no-value text. An empty Replacement is a
    // real value and removes the whitespace.
    const bool keepWhitespace = Replacement.size() == 1 && Replacement[0] == QChar(0);
    QString t = keepWhitespace ? Text.toString() : replaceWhitespace(Text, Replacement);
    QString b = keepWhitespace ? Begin.toString() : replaceWhitespace(Begin, Replacement);
    QString e = keepWhitespace ? End.toString() : replaceWhitespace(End, Replacement);
    // Trimming follows the replacement, so blanks that the replacement itself brought to the ends
    // go too.
    if (DoTrim) {
        t = Trim(t);
        b = Trim(b);
        e = Trim(e);
    }
    const bool begins = b.isEmpty() || BeginsWith(t, b, IgnoreCase);
    // The table comparison is used instead of EndsWithText so that both ends ignore case by the
    // same rule. Begin and End are tested separately and may overlap: "a" both begins and ends
    // with "a".
    const bool ends = e.isEmpty() || (IgnoreCase ? endsWithByTable(t, e) : t.endsWith(e));
    return begins && ends;
}

bool CutPrefixText(QString &Text, QStringView Prefix)
{
    if (Text.isEmpty() || Prefix.isEmpty() || Prefix.size() > Text.size() ||
        !SameText(QStringView(Text).first(Prefix.size()), Prefix))
        return false;
    Text.remove(0, Prefix.size());
    return true;
}

bool CutSuffixText(QString &Text, QStringView Suffix)
{
    if (Text.isEmpty() || Suffix.isEmpty() || Suffix.size() > Text.size() ||
        !SameText(QStringView(Text).last(Suffix.size()), Suffix))
        return false;
    Text.chop(Suffix.size());
    return true;
}

bool CutSuffixA(QByteArray &Text, QByteArrayView Suffix)
{
    if (Text.isEmpty() || Suffix.isEmpty() || !Text.endsWith(Suffix))
        return false;
    Text.chop(Suffix.size());
    return true;
}

QString StripPrefixText(QStringView Text, QStringView Prefix)
{
    QString t = Text.toString();
    CutPrefixText(t, Prefix);
    return t;
}

QString StripSuffixText(QStringView Text, QStringView Suffix)
{
    QString t = Text.toString();
    CutSuffixText(t, Suffix);
    return t;
}

// The suffix test sees the text left by the prefix cut, so a text that is just one Affix is
// emptied by the first cut and the second does nothing. Affix is read again after Text has
// changed, so it must not be a view of Text.
void StripAffixInPlace(QString &Text, QStringView Affix)
{
    CutPrefixText(Text, Affix);
    CutSuffixText(Text, Affix);
}

QString StripAffixText(QStringView Text, QStringView Affix)
{
    QString t = Text.toString();
    StripAffixInPlace(t, Affix);
    return t;
}

// The result is complete before it is assigned, so Text and Affix may be views of Result.
void StripAffixText(QStringView Text, QStringView Affix, QString &Result)
{
    Result = StripAffixText(Text, Affix);
}

// ---- Cutting at a separator

bool SplitAtFirst(QStringView Text, QString &Left, QString &Right, QStringView Sep)
{
    return SplitAtSepEx(Text, Left, Right, false, 0, Sep);
}

// With Sep "=", "a=b=c" gives "a" and "b=c" in Mode 0, "a=b" and "c" in Mode 1. An empty Right can
// also mean that Sep ended the text; only the return value tells the two apart.
bool SplitAtSepEx(QStringView Text, QString &Left, QString &Right, bool DoTrim, int Mode,
                  QStringView Sep)
{
    qsizetype p = -1;
    if (!Sep.isEmpty() && Mode == 0)
        p = Text.indexOf(Sep);
    else if (!Sep.isEmpty() && Mode == 1)
        p = Text.lastIndexOf(Sep);
    // Text may be a view of Left or Right: take the parts before writing either.
    QString left = p < 0 ? Text.toString() : Text.first(p).toString();
    QString right = p < 0 ? QString() : Text.sliced(p + Sep.size()).toString();
    Left = DoTrim ? Trim(left) : std::move(left);
    Right = DoTrim ? Trim(right) : std::move(right);
    return p >= 0;
}

bool SplitAtFirstSep(QStringView Text, QString &Left, QString &Right, bool DoTrim, QStringView Sep)
{
    return SplitAtSepEx(Text, Left, Right, DoTrim, 0, Sep);
}

// "a,b" gives "a" and leaves "b", or ",b" with KeepSep. After a KeepSep cut the separator stands
// in front, so a repeated call returns an empty item and leaves Text as it is; a loop has to
// remove it first. An empty result may also be a real empty item, so loops should test Text
// instead.
QString CutFirstItem(QString &Text, QStringView Sep, bool NoCutIfMissing, bool KeepSep)
{
    if (Text.isEmpty() || Sep.isEmpty())
        return {};
    const qsizetype p = Text.indexOf(Sep);
    if (p < 0) {
        if (NoCutIfMissing)
            return {};
        return std::exchange(Text, QString());
    }
    QString item = Text.first(p);
    Text.remove(0, KeepSep ? p : p + Sep.size());
    return item;
}

QString CutAtLast(bool FromStart, QString &Text, QStringView Sep, bool NoCutIfMissing, bool KeepSep)
{
    if (Text.isEmpty() || Sep.isEmpty())
        return {};
    const qsizetype p = Text.lastIndexOf(Sep);
    if (p < 0) {
        if (NoCutIfMissing)
            return {};
        return std::exchange(Text, QString());
    }
    // Both parts are copied before Text is overwritten. For "a.b.c" FromStart returns "a.b" and
    // leaves "c", or ".c" with KeepSep; otherwise "c" is returned and "a.b" stays, or "a.b." with
    // KeepSep.
    QString head = Text.first(p);
    QString tail = Text.sliced(p + Sep.size());
    if (FromStart) {
        Text = KeepSep ? detail::concat({Sep, tail}) : tail;
        return head;
    }
    Text = KeepSep ? detail::concat({head, Sep}) : head;
    return tail;
}

QString CutHeadAtLast(QString &Text, QStringView Sep, bool NoCutIfMissing, bool KeepSep)
{
    return CutAtLast(true, Text, Sep, NoCutIfMissing, KeepSep);
}

// Without Sep the whole text goes to the tail, the opposite side from SplitAtSepEx. The local
// copies allow Text to be a view of Head or Tail.
void SplitAtLast(QStringView Text, QStringView Sep, QString &Head, QString &Tail)
{
    const qsizetype p = Sep.isEmpty() ? -1 : Text.lastIndexOf(Sep);
    QString head = p < 0 ? QString() : Text.first(p).toString();
    QString tail = p < 0 ? Text.toString() : Text.sliced(p + Sep.size()).toString();
    Head = std::move(head);
    Tail = std::move(tail);
}

QString TailAfterLast(QStringView Text, QStringView Sep)
{
    QString head, tail;
    SplitAtLast(Text, Sep, head, tail);
    return tail;
}

// Only the part before the first Sep is exchanged: "a.b.c" with "x" gives "x.b.c". A name without
// Sep gains the qualifier, "c" becoming "x.c", and an empty NewQualifier just drops the old one.
QString ReplaceQualifier(QStringView Name, QStringView NewQualifier, QStringView Sep)
{
    if (Name.isEmpty() || Sep.isEmpty())
        return Name.toString();
    const qsizetype p = Name.indexOf(Sep);
    const QStringView rest = p < 0 ? Name : Name.sliced(p + Sep.size());
    if (NewQualifier.isEmpty())
        return rest.toString();
    return detail::concat({NewQualifier, Sep, rest});
}

// ---- Markers

QString TextBetween(QStringView Text, QStringView StartMark, QStringView EndMark, bool IncludeMarks,
                    bool EndAfterStart)
{
    if (Text.isEmpty())
        return {};
    // start is where the result begins, afterStart where the forward search for EndMark begins;
    // they differ when IncludeMarks keeps the start mark. For "a(b)c)d" the first end mark gives
    // "b", the last gives "b)c".
    qsizetype start = 0;
    qsizetype afterStart = 0;
    if (!StartMark.isEmpty()) {
        const qsizetype p = Text.indexOf(StartMark);
        if (p < 0)
            return {};
        afterStart = p + StartMark.size();
        start = IncludeMarks ? p : afterStart;
    }
    qsizetype end = Text.size();
    if (!EndMark.isEmpty()) {
        // The end mark is looked for behind the start mark, never inside it.
        const qsizetype e =
            EndAfterStart ? Text.indexOf(EndMark, afterStart) : Text.lastIndexOf(EndMark);
        if (e < 0)
            return {};
        end = IncludeMarks ? e + EndMark.size() : e;
    }
    // The backward search covers the whole text and can find an EndMark before the start: ")x("
    // gives start 3 and end 0. Without this test sliced() would get a negative length.
    if (end < start)
        return {};
    return Text.sliced(start, end - start).toString();
}

QString TextBetweenNext(QStringView Text, QStringView StartMark, QStringView EndMark,
                        bool IncludeMarks)
{
    return TextBetween(Text, StartMark, EndMark, IncludeMarks, true);
}

QString TextBetweenLast(QStringView Text, QStringView StartMark, QStringView EndMark,
                        bool IncludeMarks)
{
    return TextBetween(Text, StartMark, EndMark, IncludeMarks, false);
}

// An empty mark gives an empty result here, whereas TextBetween takes it as the edge of the text.
QString CopyMarkedText(QStringView Text, QStringView StartMark, QStringView EndMark)
{
    if (StartMark.isEmpty() || EndMark.isEmpty())
        return {};
    const qsizetype p = Text.indexOf(StartMark);
    if (p < 0)
        return {};
    const qsizetype e = Text.indexOf(EndMark, p + StartMark.size());
    if (e < 0)
        return {};
    return Text.sliced(p, e + EndMark.size() - p).toString();
}

void SplitByMarkersEx(QStringView Text, QString &Before, QString &Middle, QString &After,
                      QStringView StartMark, QStringView EndMark, bool MarksInner, bool MarksOuter,
                      bool DoTrim, bool &StartFound, bool &EndFound)
{
    StartFound = false;
    EndFound = false;
    // The parts are built in locals because Text may be a view of an output. Without a start mark
    // everything stays in Before; with a start mark but no end mark Middle takes the whole rest
    // and After stays empty.
    QString before = Text.toString();
    QString middle;
    QString after;
    const qsizetype p = StartMark.isEmpty() ? -1 : Text.indexOf(StartMark);
    if (p >= 0) {
        StartFound = true;
        before = Text.first(MarksOuter ? p + StartMark.size() : p).toString();
        const QStringView rest = Text.sliced(p + StartMark.size());
        // The end mark is looked for behind the start mark, never inside it.
        const qsizetype e = EndMark.isEmpty() ? -1 : rest.lastIndexOf(EndMark);
        QStringView inner = rest;
        if (e >= 0) {
            EndFound = true;
            // "a(b)c" gives "a", "b", "c"; MarksInner makes the middle "(b)", MarksOuter makes the
            // outer parts "a(" and ")c". The two flags are independent, so a mark can appear on
            // both sides or on neither.
            after = rest.sliced(MarksOuter ? e : e + EndMark.size()).toString();
            inner = rest.first(MarksInner ? e + EndMark.size() : e);
        }
        middle = MarksInner ? detail::concat({StartMark, inner}) : inner.toString();
    }
    Before = DoTrim ? Trim(before) : std::move(before);
    Middle = DoTrim ? Trim(middle) : std::move(middle);
    After = DoTrim ? Trim(after) : std::move(after);
}

void SplitByMarkers(QStringView Text, QString &Before, QString &Middle, QString &After,
                    QStringView StartMark, QStringView EndMark, bool MarksInner, bool MarksOuter,
                    bool DoTrim)
{
    bool startFound, endFound;
    SplitByMarkersEx(Text, Before, Middle, After, StartMark, EndMark, MarksInner, MarksOuter,
                     DoTrim, startFound, endFound);
}

// Unless bit 1 is set the text is trimmed even when no pair is removed or a mark is empty.
QString StripEnclosing(QStringView Text, QStringView Open, QStringView Close, int Flags)
{
    const bool all = Flags & 1;
    const bool noTrim = Flags & 2;
    QString result = noTrim ? Text.toString() : Trim(Text);
    if (Open.isEmpty() || Close.isEmpty())
        return result;
    // Both marks are non-empty, so a round removes at least two characters and half the length is
    // enough rounds: "((a))" has 5 characters and gets 2.
    for (qsizetype i = 0, rounds = result.size() / 2; i < rounds; ++i) {
        const QString inside = GetTextFromTo(result, Open, Close, gtftExcludeStartEnd, 1);
        const qsizetype expected = Open.size() + inside.size() + Close.size();
        // The pair counts only if the marks and the inside fill the whole text. For "(a)(b)" an
        // inside of "a" makes 3 characters against 6, and the text is kept. The size comparison
        // comes first and keeps sliced() within range.
        if (result.size() != expected || !result.startsWith(Open) || !result.endsWith(Close) ||
            QStringView(result).sliced(Open.size(), inside.size()) != inside)
            break;
        result = noTrim ? inside : Trim(inside);
        if (!all)
            break;
    }
    return result;
}

QString StripParentheses(QStringView Text)
{
    return StripEnclosing(Text, u"(", u")", 1);
}

QString MaskQuotedParts(QStringView Text, QStringView Quote, QStringView Replacement)
{
    if (Quote.isEmpty() || !Text.contains(Quote))
        return Text.toString();
    QString out;
    out.reserve(Text.size());
    bool quoted = false;
    forEachPiece(Text, Quote, [&](QStringView piece, bool isLast) {
        // A quoted piece that is last was never closed and is dropped.
        if (!quoted)
            out.append(piece);
        else if (!isLast)
            out.append(piece.isEmpty() ? Quote : Replacement);
        quoted = !quoted;
    });
    return out;
}

// ---- Empty items and macros

void ReplaceEmptyItems(QString &List, QStringView Replacement, bool SkipSep, QStringView Sep)
{
    QString out;
    out.reserve(List.size());
    // An item of nothing but whitespace counts as empty, and kept items are not trimmed. "a,,b"
    // with "0" gives "a,0,b", or "a,0b" with SkipSep. An empty List is one empty item and becomes
    // Replacement. List is assigned only after the walk, since the pieces are views of it.
    forEachPiece(List, Sep, [&](QStringView piece, bool isLast) {
        if (!TrimView(piece).isEmpty()) {
            out.append(piece);
            if (!isLast)
                out.append(Sep);
            return;
        }
        out.append(Replacement);
        if (!SkipSep && !isLast)
            out.append(Sep);
    });
    List = out;
}

// A dropped item takes along the separator behind it, so "a, ,b" becomes "a,b".
void RemoveEmptyItems(QString &List, QStringView Sep)
{
    ReplaceEmptyItems(List, {}, true, Sep);
}

QString ReplaceMacro(const QString &Text, QStringView Name, QStringView Value)
{
    if (Name.isEmpty())
        return Text;
    const QString macro = detail::concat({u"%", Name, u"%"});
    return FastReplace(Text, macro, Value, rfReplaceAll | rfIgnoreCase);
}

void ReplaceMacroInPlace(QString &Text, QStringView Name, QStringView Value)
{
    Text = ReplaceMacro(Text, Name, Value);
}

// Order matters, because a later line also works on text an earlier value brought in: "A=%B%"
// followed by "B=1" turns "%A%" into "1", while the reverse order leaves "%B%".
void ReplaceMacrosFromList(QString &Text, const QStringList &List)
{
    for (const QString &line : List) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped. The value runs from the first
        // "=" to the end of the line, so it may be empty or contain further "=".
        if (eq <= 0)
            continue;
        ReplaceMacroInPlace(Text, QStringView(line).first(eq), QStringView(line).sliced(eq + 1));
    }
}

void ApplyLastTextMacro(QStringView NewText, QString &LastText, QString &ShownText)
{
    // toString() makes a QString, which selects the other overload; passing the view on would call
    // this one again.
    ApplyLastTextMacro(NewText.toString(), LastText, ShownText);
}

void ApplyLastTextMacro(const QString &NewText, QString &LastText, QString &ShownText)
{
    // LastText stays as it is here, so later captions build on the same base: after "Copying",
    // "%LASTTEXT% 1" shows "Copying 1" and "%LASTTEXT% 2" shows "Copying 2", not "Copying 1 2".
    if (HasSubText(u"LASTTEXT", NewText)) {
        ShownText = ReplaceMacro(NewText, u"LASTTEXT", LastText);
        return;
    }
    LastText = NewText;
    ShownText = NewText;
}
