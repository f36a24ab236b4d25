/*
 * Rewrites texts by character or by line: line ends and br tags are replaced, comment lines
 * dropped, long lines wrapped, CDATA sections built and undone. Two notions of a line stand side
 * by side: forEachTextLine, behind splitTextLines and StripCommentLines, ends a line at CR LF, CR
 * or LF, while TextToLines splits at CR LF alone. WrapTextLines splits at the caller's break and
 * hands each piece to WrapText. UnwrapCData relies on the placeholders that WrapInCData writes.
 */
#include "textlines.h"

#include "charclasses.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kCDataOpen = u"<![CDATA[";
constexpr QStringView kCDataClose = u"]]>";
// WrapInCData writes these and UnwrapCData looks for the same ones, so after a change to either,
// texts wrapped earlier would keep their placeholders.
constexpr QStringView kCDataOpenHolder = u"!_FaktSichrRyplejz1_!";
constexpr QStringView kCDataCloseHolder = u"!_FaktSichrRyplejz2_!";

template <typename Pred>
QString replaceChars(QStringView text, QStringView replacement, Pred matches)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (matches(c))
            out.append(replacement);
        else
            out.append(c);
    }
    return out;
}

// Length of the "<br>" tag form at i (any case), or 0.
qsizetype brTagLength(QStringView text, qsizetype i)
{
    static const QStringView tags[] = {u"<br>", u"</br>", u"<br/>", u"<br />"};
    const QStringView rest = text.sliced(i);
    for (QStringView tag : tags) {
        if (rest.startsWith(tag, Qt::CaseInsensitive))
            return tag.size();
    }
    return 0;
}

QString replaceAllIC(QStringView text, QStringView what, QStringView with)
{
    QString s = text.toString();
    s.replace(what.toString(), with.toString(), Qt::CaseInsensitive);
    return s;
}

// Calls F with each line of the text (CR LF, CR or LF end a line); a last line without an end
// counts when it is not empty.
template <class F> void forEachTextLine(QStringView text, F &&f)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        f(text.sliced(start, i - start));
        // CR LF is one break: "a" CR LF CR LF "b" gives "a", an empty line and "b"; without the
        // skip three empty lines would stand between.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        f(text.sliced(start));
}

} // namespace

QStringList splitTextLines(QStringView text)
{
    // Counted first, so that a long text's list is allocated once and exactly.
    qsizetype count = 0;
    forEachTextLine(text, [&count](QStringView) { ++count; });
    QStringList lines;
    lines.reserve(count);
    forEachTextLine(text, [&lines](QStringView Line) { lines.append(Line.toString()); });
    return lines;
}

QString ReplaceWhiteChars(QStringView Text, QStringView Replacement)
{
    return replaceChars(Text, Replacement, [](QChar c) {
        return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
    });
}

QString ReplaceCRLFSpace(QStringView Text, QStringView Replacement)
{
    QString s = Text.toString();
    const QString r = Replacement.toString();
    // Three passes, so a replacement is itself searched by the later ones: with CR LF as
    // Replacement, a lone CR becomes CR LF and then CR CR LF.
    s.replace(u'\r', r);
    s.replace(u'\n', r);
    s.replace(u' ', r);
    return s;
}

QString ReplaceCRLF(QStringView Text, QStringView Replacement)
{
    return replaceChars(Text, Replacement, [](QChar c) { return c == u'\r' || c == u'\n'; });
}

QString ReplaceLineBreaks(QStringView Text, QStringView Replacement)
{
    QString out;
    out.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (c != u'\r' && c != u'\n') {
            out.append(c);
            continue;
        }
        out.append(Replacement);
        if (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n')
            ++i;
    }
    return out;
}

QString ReplaceBrTags(QStringView Text, QStringView Replacement)
{
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const qsizetype len = Text[i] == u'<' ? brTagLength(Text, i) : 0;
        if (len == 0) {
            out.append(Text[i]);
            continue;
        }
        out.append(Replacement);
        // Stops on the tag's last character, as the loop adds one itself: a 5-character tag at 1
        // moves i to 5, and reading resumes at 6.
        i += len - 1;
    }
    return out;
}

void ReplaceBrTagsInPlace(QString &Text, QStringView Replacement)
{
    if (Text.contains(u'<'))
        Text = ReplaceBrTags(Text, Replacement);
}

QString ReplaceLineBreaksAndBr(QStringView Text, QStringView Replacement)
{
    QString s = ReplaceLineBreaks(Text, Replacement);
    ReplaceBrTagsInPlace(s, Replacement);
    return s;
}

bool IsCommentLine(QStringView Line, bool EmptyIsComment)
{
    const QStringView t = TrimView(Line);
    if (t.isEmpty())
        return EmptyIsComment;
    return t.startsWith(u';') || t.startsWith(u"//");
}

void DeleteCommentLines(QStringList &List, bool EmptyIsComment)
{
    // Backwards, since a removal shifts the indexes after it but not those still to be visited.
    for (qsizetype i = List.size() - 1; i >= 0; --i) {
        if (IsCommentLine(List[i], EmptyIsComment))
            List.removeAt(i);
    }
}

QString StripCommentLines(QStringView Text, bool EmptyIsComment)
{
    // Line by line from the text itself: no list of copies beside the result.
    QString out;
    out.reserve(Text.size() + 2);
    forEachTextLine(Text, [&](QStringView Line) {
        if (IsCommentLine(Line, EmptyIsComment))
            return;
        out.append(Line);
        out.append(u"\r\n");
    });
    return out;
}

void TextToLines(QStringView Text, QStringList &List)
{
    List.clear();
    if (Text.isEmpty())
        return;
    // Empty pieces are kept, so "a" CR LF gives "a" and an empty line, where splitTextLines gives
    // "a" alone.
    for (QStringView piece : Text.split(u"\r\n"))
        List.append(piece.toString());
}

// lineStart is the first character not yet written, lastBreak the latest unquoted break character
// since then or -1, and quote the open quote mark. With a blank as break character and MaxCol 8,
// "aaa bbb ccc" passes the limit at index 8 with lastBreak 7, so "aaa bbb " and BreakStr are
// written and the next line starts at "ccc". A line without a break character runs past MaxCol
// until one appears.
QString WrapText(QStringView Line, QStringView BreakStr, const TSysCharSet &BreakChars, int MaxCol)
{
    QString out;
    const qsizetype n = Line.size();
    qsizetype lineStart = 0;
    qsizetype lastBreak = -1;
    QChar quote;
    for (qsizetype pos = 0; pos < n; ++pos) {
        const QChar c = Line[pos];
        if (quote.isNull() && !BreakStr.isEmpty() && Line.sliced(pos).startsWith(BreakStr)) {
            // A break already in the line starts a new one.
            pos += BreakStr.size();
            out.append(Line.sliced(lineStart, pos - lineStart));
            lineStart = pos;
            lastBreak = -1;
            --pos;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            if (c == quote)
                quote = QChar();
            else if (quote.isNull())
                quote = c;
        } else if (quote.isNull() && CharInSet(c, BreakChars)) {
            lastBreak = pos;
        }
        if (!quote.isNull() || pos + 1 - lineStart <= MaxCol || lastBreak <= lineStart)
            continue;
        out.append(Line.sliced(lineStart, lastBreak + 1 - lineStart));
        lineStart = lastBreak + 1;
        while (lineStart < n) {
            if (CharInSet(Line[lineStart], BreakChars))
                ++lineStart;
            else if (Line.sliced(lineStart).startsWith(u"\r\n"))
                lineStart += 2;
            else
                break;
        }
        // When only dropped characters followed the break, no empty last line is opened.
        if (lineStart < n)
            out.append(BreakStr);
        lastBreak = -1;
        // Does not move back: the characters up to pos were already read, and meeting a quote mark
        // twice would upset the quote state. It moves forward when the dropped characters reach
        // beyond pos.
        pos = std::max(pos, lineStart - 1);
    }
    if (lineStart < n)
        out.append(Line.sliced(lineStart));
    return out;
}

QString WrapTextLines(QStringView Text, QStringView LineBreak, const TSysCharSet &BreakChars,
                      int MaxCol)
{
    if (LineBreak.isEmpty())
        return WrapText(Text, LineBreak, BreakChars, MaxCol);
    QString out;
    bool first = true;
    for (QStringView line : Text.split(LineBreak)) {
        if (!first)
            out.append(LineBreak);
        first = false;
        // Each piece starts with a fresh column and quote state, so an unclosed quote stops the
        // wrapping only in its own line.
        out.append(WrapText(line, LineBreak, BreakChars, MaxCol));
    }
    return out;
}

QString WrapInCData(QStringView Text)
{
    // An inner "]]>" would end the section early, hence the placeholders. The case of an inner
    // opening marker is lost: UnwrapCData gives it back in capitals.
    QString s = replaceAllIC(Text, kCDataOpen, kCDataOpenHolder);
    s.replace(kCDataClose.toString(), kCDataCloseHolder.toString());
    return kCDataOpen.toString() + s + kCDataClose.toString();
}

void WrapInCData(QStringView Text, QString &Result)
{
    Result = WrapInCData(Text);
}

QString UnwrapCData(QStringView Text)
{
    // The real markers go first; if the placeholders were turned back before this, the markers
    // they stand for would be removed too.
    QString s = replaceAllIC(Text, kCDataOpen, {});
    s.remove(kCDataClose.toString());
    s.replace(kCDataOpenHolder.toString(), kCDataOpen.toString());
    s.replace(kCDataCloseHolder.toString(), kCDataClose.toString());
    return s;
}

QString WrapInAsciiCData(QStringView Text)
{
    // The element's tags stay outside the section, and UnwrapCData leaves them in place.
    return u"<ascii>"_s + WrapInCData(Text) + u"</ascii>"_s;
}

void WrapInAsciiCData(QStringView Text, QString &Result)
{
    Result = WrapInAsciiCData(Text);
}
