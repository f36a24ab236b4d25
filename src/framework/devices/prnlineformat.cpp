/*
 * Lays out receipt lines of fixed width and then turns their markup into what a device or a screen
 * needs. LineFormatQZ and LineFormatLightQZ split text at LineBreak and hand single lines to
 * LineFormatOneQZ, which picks a width from Lens and pads, cuts or wraps the three parts.
 * PrepareDeviceText and PrepareDisplayText share a second pass: section tags and separator lines,
 * escape sets, barcodes and code page, and last the line breaks and blanks. Layout belongs before
 * that pass, since it reads font and separator tags and counts characters, which inserted escape
 * sequences would upset.
 */
#include "framework/devices/prnlineformat.h"

#include "framework/devices/barcodeesc.h"
#include "framework/devices/prnctxttext.h"
#include "framework/devices/prndevset.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/charclasses.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "framework/text/hextext.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"
#include "framework/text/textpadding.h"
#include "framework/text/textreplace.h"
#include "platform/rtlstrings.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kLineFmtCrLf = u"\r\n";
constexpr QChar kLineFmtNbsp(char16_t(0xA0));
// Line length used by the print-text pass when its caller passes -1.
constexpr int32_t kLineFmtDefaultLen = 42;

enum LineFmtAlign { lfaLeft = 0, lfaCentre = 1, lfaRight = 2 };

// A zero or negative count gives an empty text, so callers may pass a width minus a length without
// first checking that the text fits.
QString lineFmtBlanks(qsizetype Count)
{
    return Count > 0 ? QString(Count, u' ') : QString();
}

bool lineFmtHas(QStringView Text, QStringView What)
{
    return Text.contains(What, Qt::CaseInsensitive);
}

void lineFmtReplaceCI(QString &Text, QStringView What, QStringView With)
{
    Text = FastReplace(Text, What, With, rfReplaceAll | rfIgnoreCase);
}

// Only control characters and the blank: a non-breaking space stays.
QString lineFmtTrim(QStringView Text)
{
    qsizetype b = 0;
    qsizetype e = Text.size();
    while (b < e && Text[b].unicode() <= 32)
        ++b;
    while (e > b && Text[e - 1].unicode() <= 32)
        --e;
    return Text.sliced(b, e - b).toString();
}

// Word wrap at Width columns: broken after the last blank or tab of the line, which stays at
// its end; a longer word runs on to its next blank; nothing inside quotes is broken; a break
// already in the text ends a line.
QStringList lineFmtWrap(QStringView Text, int32_t Width, QStringView Break)
{
    // With Width 10, "hello world foo" passes the limit at the d of world; the last blank is at
    // index 5, so "hello " is closed and scanning restarts at the w, which gives "world foo" as
    // the second line.
    QStringList lines;
    const qsizetype n = Text.size();
    qsizetype start = 0;
    qsizetype lastBreak = -1;
    QChar quote;
    for (qsizetype pos = 0; pos < n; ++pos) {
        if (!Break.isEmpty() && Text.sliced(pos).startsWith(Break)) {
            lines.append(Text.sliced(start, pos - start).toString());
            start = pos + Break.size();
            // The loop's own increment then lands on the first character after the break.
            pos = start - 1;
            lastBreak = -1;
            quote = QChar();
            continue;
        }
        const QChar c = Text[pos];
        // A quote is closed only by the same character, so an apostrophe inside double quotes
        // changes nothing. Blanks met while a quote is open are not remembered as places to break.
        if (c == u'\'' || c == u'"') {
            if (quote.isNull())
                quote = c;
            else if (quote == c)
                quote = QChar();
        } else if (quote.isNull() && (c == u' ' || c == u'\t')) {
            lastBreak = pos;
        }
        // Without a usable blank the line grows past Width; the next blank then becomes lastBreak
        // and closes it at once. A blank at the very start of the line does not count, as breaking
        // there would leave a line of just that blank.
        if (!quote.isNull() || pos + 1 - start <= Width || lastBreak <= start)
            continue;
        lines.append(Text.sliced(start, lastBreak + 1 - start).toString());
        start = lastBreak + 1;
        // The break just made serves for one that follows in the text.
        if (!Break.isEmpty() && Text.sliced(start).startsWith(Break))
            start += Break.size();
        pos = start - 1;
        lastBreak = -1;
        quote = QChar();
    }
    // A text that ends in Break gets an empty last line, and an empty text gives one empty line,
    // so callers have at least one line to pad.
    if (start < n || lines.isEmpty() || (!Break.isEmpty() && Text.endsWith(Break)))
        lines.append(Text.sliced(start).toString());
    return lines;
}

QString lineFmtPadded(const QString &Line, int32_t Width, LineFmtAlign Align)
{
    // Negative when the line is too long, for instance after a long word; the line then comes back
    // unchanged. Centring puts the odd blank on the right: a pad of 5 becomes 2 before and 3
    // after.
    const qsizetype pad = Width - Line.size();
    switch (Align) {
    case lfaLeft:
        return pad > 1 ? Line + lineFmtBlanks(pad) : Line;
    case lfaRight:
        return lineFmtBlanks(pad) + Line;
    case lfaCentre:
        break;
    }
    return lineFmtBlanks(pad / 2) + Line + lineFmtBlanks(pad - pad / 2);
}

QString lineFmtWrapAlign(QStringView Text, int32_t Width, LineFmtAlign Align)
{
    // Breaks and joins at CR LF whatever LineBreak the formatter has, and gives all lines the same
    // alignment.
    QStringList lines = lineFmtWrap(Text, Width, kLineFmtCrLf);
    for (QString &line : lines)
        line = lineFmtPadded(line, Width, Align);
    return lines.join(kLineFmtCrLf);
}

// The first line left-aligned, the last right-aligned, the others centred.
QString lineFmtWrapAndPad(QStringView Text, int32_t Width, QStringView Break)
{
    QStringList lines = lineFmtWrap(Text, Width, Break);
    const qsizetype last = lines.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        // The test for the first line comes first, so a text that fits on one line is
        // left-aligned, not right-aligned.
        const LineFmtAlign align = i == 0 ? lfaLeft : i == last ? lfaRight : lfaCentre;
        lines[i] = lineFmtPadded(lines[i], Width, align);
    }
    return lines.join(Break);
}

// Takes the tags out of a part: opening tags, and self-closing ones before any text, go to
// Opening; closing tags, and self-closing ones after text, to Closing.
QString lineFmtTakeTags(QStringView Part, QString &Opening, QString &Closing)
{
    // Tags take no columns, so they are removed before anything is measured. A bold x in b tags
    // followed by a self-closing cut tag gives the text "x", the opening b in Opening, and the
    // closing b and the cut in Closing.
    QString text;
    const qsizetype n = Part.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Part[i];
        // A less-than sign not followed by a letter or a slash is ordinary text, as in "a<5".
        if (c == u'<' && i + 1 < n && (Part[i + 1].isLetter() || Part[i + 1] == u'/')) {
            const qsizetype gt = Part.indexOf(u'>', i + 1);
            const qsizetype lt = Part.indexOf(u'<', i + 1);
            // Another less-than sign before the next greater-than sign means this one starts no
            // tag; it stays in the text and the later one is tried in its turn.
            if (gt > 0 && (lt < 0 || lt > gt)) {
                const QStringView tag = Part.sliced(i, gt + 1 - i);
                const bool closing = tag.startsWith(u"</");
                const bool selfClosing = tag.endsWith(u"/>");
                if (closing || (selfClosing && !text.isEmpty()))
                    Closing += tag;
                else
                    Opening += tag;
                i = gt;
                continue;
            }
        }
        text += c;
    }
    return text;
}

// The text before the first Tag and the text between it and the next one (empty without a Tag).
std::pair<QStringView, QStringView> lineFmtSplitAt(QStringView Text, QStringView Tag)
{
    // Both results are views into Text, which must outlive them. Whatever follows a second Tag is
    // in neither result.
    const qsizetype first = Text.indexOf(Tag, 0, Qt::CaseInsensitive);
    if (first < 0)
        return {Text, {}};
    const QStringView after = Text.sliced(first + Tag.size());
    const qsizetype second = after.indexOf(Tag, 0, Qt::CaseInsensitive);
    return {Text.first(first), second < 0 ? after : after.first(second)};
}

QString lineFmtJoinNonEmpty(std::initializer_list<QStringView> Parts)
{
    QString out;
    for (QStringView p : Parts)
        AddSepItem(out, p, u" ", true);
    return out;
}

// The escape-set replacements that outlive one set: line break, blank, non-breaking space.
struct PrnEscReplacements
{
    // One object goes through all escape sets of a pass, so a later set can override an earlier
    // one; prnPrepareText puts the final values into the text at the end.
    QString crlf = kLineFmtCrLf.toString();
    QString space = u" "_s;
    QString nbsp = QString(kLineFmtNbsp);
};

void prnEscReplaceTag(QString &Data, QStringView Tag, QStringView On, QStringView Off)
{
    // Saves the several replacement runs when the name does not occur at all.
    if (!Data.contains(Tag, Qt::CaseInsensitive))
        return;
    const QString t = Tag.toString();
    lineFmtReplaceCI(Data, u"<"_s + t + u">"_s, On);
    // In this mode the form with a blank before the slash is matched here, because prnApplyEscSet
    // then skips its normalising step. The ".end" form of the closing tag is known only in the
    // other mode.
    if (CompatSwitch(cc_q9)) {
        lineFmtReplaceCI(Data, u"<"_s + t + u" />"_s, On);
        lineFmtReplaceCI(Data, u"<"_s + t + u"/>"_s, On);
        lineFmtReplaceCI(Data, u"</"_s + t + u">"_s, Off);
        return;
    }
    lineFmtReplaceCI(Data, u"<"_s + t + u"/>"_s, On);
    lineFmtReplaceCI(Data, u"</"_s + t + u">"_s, Off);
    lineFmtReplaceCI(Data, u"<"_s + t + u".end/>"_s, Off);
}

// An empty value keeps the default; the no-value text (one character 0) empties it.
QString prnEscSpecialValue(const QString &On, QStringView Default)
{
    if (isNoValueText(On))
        return {};
    return On.isEmpty() ? Default.toString() : On;
}

void prnApplyEscSet(const TALXMLNode &Set, QString &Data, PrnEscReplacements &Repl)
{
    const bool q9 = CompatSwitch(cc_q9);
    // Starts as true under cc_q9, which turns the normalising of self-closing tags off for the
    // whole set.
    bool normalised = q9;
    for (TALXMLNode child = Set.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() != ntElement)
            continue;
        const QString name = child.NodeName();
        const QString text = child.Text();
        // The element name is the tag to replace; part 1 of its text is the sequence for the
        // opening tag and part 2 the one for the closing tag.
        const QString on = EscSeqParts(text, 1, false);
        if (name.compare(u"CRLF", Qt::CaseInsensitive) == 0) {
            Repl.crlf = prnEscSpecialValue(on, kLineFmtCrLf);
            continue;
        }
        if (name.compare(u"SPACE", Qt::CaseInsensitive) == 0) {
            Repl.space = prnEscSpecialValue(on, u" ");
            continue;
        }
        if (name.compare(u"NBSP", Qt::CaseInsensitive) == 0) {
            Repl.nbsp = prnEscSpecialValue(on, QStringView(&kLineFmtNbsp, 1));
            continue;
        }
        const QString off = EscSeqParts(text, 2, false);
        if (!normalised) {
            // Done once, ahead of the first ordinary tag, so that prnEscReplaceTag needs to look
            // for just one self-closing spelling.
            Data.replace(u" />"_s, u"/>"_s);
            normalised = true;
        }
        prnEscReplaceTag(Data, name, on, off);
        if (name.compare(u"cut", Qt::CaseInsensitive) == 0) {
            // The cut element also serves the cutraw tag, which gets the same sequences without
            // carriage returns and line feeds.
            const auto noBreaks = [](QString s) {
                s.remove(u'\r');
                s.remove(u'\n');
                return s;
            };
            prnEscReplaceTag(Data, u"cutraw", noBreaks(on), noBreaks(off));
        }
    }
    if (CompatSwitch(cc_5a))
        return;
    // Runs after the loop so that a SPACE or NBSP element counts wherever it stands in the set.
    prnEscReplaceTag(Data, u"sp", Repl.space, {});
    prnEscReplaceTag(Data, u"nbsp", Repl.nbsp, {});
    lineFmtReplaceCI(Data, u"&nbsp;", Repl.nbsp);
}

void prnApplyEscData(QStringView EscData, QString &Data, PrnEscReplacements &Repl)
{
    // Text that does not load as XML leaves both Data and Repl as they were; the job goes on
    // without this set.
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!XMLDocLoadText(doc.get(), EscData))
        return;
    if (const TALXMLNode root = doc->DocumentElement())
        prnApplyEscSet(root, Data, Repl);
}

void prnConvertCodePage(QString &Data, QStringView Options)
{
    const bool ascii = ItemInSepList(u"0", Options);
    const bool keep = ItemInSepList(u"1", Options);
    // In this mode the two options are independent: "0" strips diacritics, and the OEM conversion
    // follows unless "1" is also given. Barcodes are not processed here.
    if (CompatSwitch(cc_5)) {
        if (ascii)
            RemoveDiacriticsInPlace(Data);
        if (!keep)
            UnicodeToOemRawInPlace(Data);
        return;
    }
    TBarCodeProcessor barcodes;
    // Here "0" wins when both "0" and "1" are present, and the barcode processor converts the text
    // around the barcodes itself.
    barcodes.BarCodeRestConvert = ascii ? bcrcANSIToASCII : keep ? bcrcNone : bcrcAnsiToOEM;
    barcodes.BarcodeMode = ItemInSepList(u"a2", Options) ? bcmRemove : bcmReplace;
    barcodes.ProcessBarCodes(Data);
}

} // namespace

// Written in the order A, B, C that SetLensFromText reads; the default lengths give "42,56,42".
QString TLineLengths::LensToText() const
{
    return QString::number(BaseLenA) + u',' + QString::number(BaseLenB) + u',' +
           QString::number(BaseLenC);
}

// Held at 0 or above, so a negative length cannot become a negative width.
int32_t TLineLengths::MinLen() const
{
    return std::max(0, std::min({BaseLenA, BaseLenB, BaseLenC}));
}

int32_t TLineLengths::MaxLen() const
{
    return std::max(0, std::max({BaseLenA, BaseLenB, BaseLenC}));
}

void TLineLengths::SetLensFromText(QStringView Text, int32_t DefaultA, int32_t DefaultB,
                                   int32_t DefaultC)
{
    // Pieces count from 1. With the defaults 42, 56 and 42, the text "48,x,2000" gives 48, 56 and
    // 42: x is no number and 2000 is above the limit. The defaults themselves are stored
    // unchecked.
    const auto piece = [Text](int32_t Index, int32_t Default) {
        const int32_t v = StrToIntDef(PieceGet(Text, u",", Index).trimmed(), Default);
        return v < 1 || v > cLineLenMax ? Default : v;
    };
    BaseLenA = piece(1, DefaultA);
    BaseLenB = piece(2, DefaultB);
    BaseLenC = piece(3, DefaultC);
}

int32_t TLineLengths::WidthForText(QStringView Text, int32_t Default) const
{
    // With lengths 42, 56 and 42, a text holding just the fb tag gives 56, fa and fb together give
    // 42, and no font tag gives the smallest, 42. Tags are matched in lower case here, and a
    // length of 0 or less does not lower the result.
    int32_t width = MaxLen();
    bool tagged = false;
    const auto lower = [&](QStringView Tag, int32_t Len) {
        if (!Text.contains(Tag))
            return;
        tagged = true;
        if (Len > 0)
            width = std::min(width, Len);
    };
    lower(u"<fa>", BaseLenA);
    lower(u"<fb>", BaseLenB);
    lower(u"<fc>", BaseLenC);
    if (!tagged)
        width = MinLen();
    return width > 0 ? width : Default;
}

// The constructor calls this too, and there the base version runs even for a derived class, whose
// own fields must be set by its own constructor.
void TLineFormater::Clear()
{
    Lens = TLineLengths();
    CutMode = 0;
    TrimText = false;
    LineBreak = kLineFmtCrLf.toString();
}

QString TLineFormater::LineFormatOneQZ(QStringView lef, QStringView mid, QStringView rig) const
{
    // The nbsp entity becomes one character before measuring, so it takes one column instead of
    // six.
    const auto prepared = [this](QStringView Part) {
        QString s = ReplaceBrTags(Part, LineBreak);
        lineFmtReplaceCI(s, u"&nbsp;", QStringView(&kLineFmtNbsp, 1));
        return s;
    };
    QString left = prepared(lef);
    QString middle = prepared(mid);
    QString right = prepared(rig);

    // Font tags in any of the three parts set the width of the whole line. The checks run in order
    // and the last match wins, so fc beats fb and fb beats fa.
    int32_t width = Lens.BaseLenA;
    const QString joined = left + middle + right;
    if (lineFmtHas(joined, u"<fa>"))
        width = Lens.BaseLenA;
    if (lineFmtHas(joined, u"<fb>"))
        width = Lens.BaseLenB;
    if (lineFmtHas(joined, u"<fc>"))
        width = Lens.BaseLenC;
    // Matches any tag whose name begins with dw; a width of 42 becomes 21.
    if (lineFmtHas(joined, u"<dw"))
        width /= 2;
    // Lengths may have been set to 0 or less, or halved to 0; from here on at least one column is
    // assumed.
    width = std::max(width, 1);

    // The tags are gathered at the two ends of the line, so a tag found in one part spans all
    // three. The middle goes last, which puts its tags after those of left and right.
    QString opening, closing;
    left = lineFmtTakeTags(left, opening, closing);
    right = lineFmtTakeTags(right, opening, closing);
    middle = lineFmtTakeTags(middle, opening, closing);
    // Trimmed after the tags are out, as blanks next to a tag reach the edge of the part only
    // then.
    if (TrimText) {
        left = lineFmtTrim(left);
        middle = lineFmtTrim(middle);
        right = lineFmtTrim(right);
    }
    const bool cut = CutMode == 1;
    // Left and middle keep their beginning, right keeps its end.
    if (cut) {
        left.truncate(width);
        right = right.right(width);
        middle.truncate(width);
    }
    qsizetype l = left.size();
    const qsizetype m = middle.size();
    const qsizetype r = right.size();

    QString body;
    if (m == 0) {
        if (l > 0 && r == 0) {
            body = l <= width ? left + lineFmtBlanks(width - l)
                              : lineFmtWrapAlign(left, width, lfaLeft);
        } else if (l == 0 && r > 0) {
            body = r <= width ? lineFmtBlanks(width - r) + right
                              : lineFmtWrapAlign(right, width, lfaRight);
        } else if (l == 0) {
            body = lineFmtBlanks(width);
        } else if (width >= l + r + 1) {
            // At least one blank has to remain between the two parts, hence the extra 1 in the
            // test.
            body = left + lineFmtBlanks(width - l - r) + right;
        } else if (cut && r < width - 2) {
            // Left gives way so that right stays whole: at width 42 with a right part of 8, left
            // is cut to 33, and one blank fills the line.
            body = left.left(width - r - 1) + u' ' + right;
        } else {
            // After wrapping, the first line is flush left and the last flush right, so the right
            // part still ends at the edge.
            body = lineFmtWrapAndPad(left + u' ' + right, width, LineBreak);
        }
        return opening + body + closing;
    }

    // Columns left beside the middle. At width 42 a middle of 10 leaves 32, that is 16 on each
    // side; with none left all three parts are wrapped as running text.
    const qsizetype d = width - m;
    if (d <= 0)
        return opening + lineFmtWrapAndPad(left + u' ' + middle + u' ' + right, width, LineBreak) +
               closing;
    const QString centred = lineFmtBlanks(d / 2) + middle + lineFmtBlanks(d - d / 2);
    if (l == 0 && r == 0) {
        body = centred;
    } else if (l >= d / 2) {
        // Left reaches the middle's place, so the middle moves to a line of its own. In cut mode
        // left is first shortened to leave room for right and a blank.
        if (cut && r < width - 2) {
            left.truncate(width - r - 1);
            l = left.size();
        }
        if (width < l + r + 1) {
            // Left and right do not fit side by side either. The middle loses its outer blanks
            // because it now stands in running text, not in a column.
            body = lineFmtWrapAndPad(lineFmtJoinNonEmpty({left, lineFmtTrim(middle), right}), width,
                                     LineBreak);
        } else {
            body = left + lineFmtBlanks(width - l - r) + right + LineBreak + centred;
        }
    } else {
        // Left takes the place of as many leading blanks of the centred line, so the middle does
        // not move. Being shorter than d / 2, it leaves at least one blank before the middle.
        body = left + centred.sliced(l);
        // Right replaces trailing blanks in the same way if at least one can stay; otherwise it
        // gets its own right-aligned line. At width 42, parts of 5, 10 and 8 give 5, 11 blanks,
        // 10, 8 blanks and 8.
        if (r < d - d / 2)
            body = body.left(width - r) + right;
        else
            body += LineBreak + lineFmtWrapAlign(right, width, lfaRight);
    }
    // Opening and closing tags are written once around the whole body, even when it has several
    // lines.
    return opening + body + closing;
}

QString TLineFormater::LineFormatQZ(QStringView lef, QStringView mid, QStringView rig) const
{
    const auto lines = [this](QStringView Part) {
        const QString s = ReplaceBrTags(Part, LineBreak);
        // Splitting at an empty separator would cut the text between characters, so without a
        // LineBreak the part counts as one line.
        return LineBreak.isEmpty() ? QStringList{s} : s.split(LineBreak);
    };
    const QStringList l = lines(lef);
    const QStringList m = lines(mid);
    const QStringList r = lines(rig);
    const qsizetype count = std::max({l.size(), m.size(), r.size()});
    QStringList out;
    out.reserve(count);
    // Past the end of a shorter part value() gives an empty text, so the other parts still get
    // their line.
    for (qsizetype i = 0; i < count; ++i)
        out.append(LineFormatOneQZ(l.value(i), m.value(i), r.value(i)));
    return out.join(LineBreak);
}

QString TLineFormater::LineFormatLightQZ(QStringView LineWithSep) const
{
    const QString text = ReplaceBrTags(LineWithSep, LineBreak);
    // This tag anywhere switches layout off for the whole text, which comes back with just its br
    // tags replaced; the tag itself stays in.
    if (lineFmtHas(text, u"<fmtno/>"))
        return text;
    const bool j6 = CompatSwitch(cc_j6);
    // Lasts from line to line: sep0 turns layout off from its own line on and sep1 turns it on
    // again. Under cc_j6 neither is looked at, and sepno, which works for a single line, is the
    // one switch.
    bool layoutOn = true;
    QString out;
    const QStringList lines = LineBreak.isEmpty() ? QStringList{text} : text.split(LineBreak);
    for (const QString &raw : lines) {
        QString line = TrimText ? lineFmtTrim(raw) : raw;
        bool layOut = true;
        if (j6) {
            if (line.contains(u"<sepno/>")) {
                line.remove(u"<sepno/>"_s);
                layOut = false;
            }
        } else {
            if (lineFmtHas(line, u"<sep0/>")) {
                line.remove(u"<sep0/>"_s, Qt::CaseInsensitive);
                layoutOn = false;
            }
            if (lineFmtHas(line, u"<sep1/>")) {
                line.remove(u"<sep1/>"_s, Qt::CaseInsensitive);
                layoutOn = true;
            }
            // Separator tags standing alone pass through untouched, since the print-text pass
            // fills them to the line length later.
            if (!layoutOn || line.compare(u"<linesep/>", Qt::CaseInsensitive) == 0 ||
                line.compare(u"<linesepsect/>", Qt::CaseInsensitive) == 0) {
                layOut = false;
            } else if (line.contains(u"<sepno/>")) {
                line.remove(u"<sepno/>"_s);
                layOut = false;
            }
        }
        if (layOut) {
            // The right part is split off first, then the middle from what stands before it: Milk,
            // sepc, 2x, sep, 3.50 gives left Milk, middle 2x and right 3.50. The parts are views
            // into line, which is replaced once the new line is complete.
            const auto [before, right] = lineFmtSplitAt(line, u"<sep/>");
            const auto [left, middle] = lineFmtSplitAt(before, u"<sepc/>");
            line = LineFormatOneQZ(left, middle, right);
        }
        if (!out.isEmpty())
            out += LineBreak;
        out += line;
    }
    return out;
}

// The prefix "<sep" covers all the separator and switch tags of LineFormatLightQZ. Without one the
// text is returned exactly as given, br tags included.
QString TLineFormater::TextLogoFormat(QStringView logotext) const
{
    return lineFmtHas(logotext, u"<sep") ? LineFormatLightQZ(logotext) : logotext.toString();
}

namespace {

// Barcodes shown as markers; the rest stays Unicode.
void prnDisplayBarcodes(QString &Data)
{
    struct Marker
    {
        QStringView tag;
        QString prefix;
    };
    const Marker markers[] = {{u"ean", u"[EAN "_s}, {u"qr", u"[QR "_s}, {u"raw", QString()}};
    for (const Marker &marker : markers) {
        TProcessSimpleTags proc;
        // An empty prefix marks content that cannot be shown, so the text goes together with its
        // tags. The lambda refers to the loop's marker and is used within the same turn.
        proc.OnProcTags = [&marker](QString &tagbeg, QString &text, QString &tagend) {
            tagbeg.clear();
            tagend.clear();
            text = marker.prefix.isEmpty() ? QString() : marker.prefix + text.trimmed() + u']';
        };
        proc.ProcessTags(Data, marker.tag);
    }
}

void prnPrepareText(QString &data, QStringView aOptions, bool aClearTags, const TALXMLNode *aNode,
                    int32_t aLineLen, QStringView aESCData, bool ForDisplay)
{
    const int32_t lineLen = aLineLen == -1 ? kLineFmtDefaultLen : aLineLen;
    PrnEscReplacements repl;
    if (aClearTags) {
        for (QStringView tag :
             {u"<sect_header/>", u"<sect_data/>", u"<sect_footer/>", u"<copy/>", u"<cleared/>"})
            lineFmtReplaceCI(data, tag, {});
        // Filled before the escape sets run, so separator lines go through the same replacements
        // and code page as the rest of the text.
        lineFmtReplaceCI(data, u"<linesep/>",
                         FillToLength(PrnCtxtText(cPrnCtxtSepLine, cPrnSepLineDefault), lineLen));
        lineFmtReplaceCI(data, u"<hr/>", FillToLength(u"_", lineLen));
        lineFmtReplaceCI(
            data, u"<linesepsect/>",
            FillToLength(PrnCtxtText(cPrnCtxtSepLineSect, cPrnSepLineSectDefault), lineLen));
    }
    // The text set goes first. A tag it replaces is gone before the node's set is looked at, while
    // the node's CRLF, SPACE and NBSP override those of the text set.
    if (!aESCData.isEmpty())
        prnApplyEscData(aESCData, data, repl);
    if (aNode && *aNode)
        prnApplyEscSet(*aNode, data, repl);
    if (ForDisplay)
        prnDisplayBarcodes(data);
    else
        prnConvertCodePage(data, aOptions);
    // The three replacements run after the code page, so the values put in here are not converted.
    // Each one also sees what the one before it inserted: a blank in the CRLF value is replaced by
    // the SPACE value.
    ReplaceBrTagsInPlace(data, kLineFmtCrLf);
    if (repl.crlf != kLineFmtCrLf)
        data.replace(kLineFmtCrLf.toString(), repl.crlf);
    if (repl.space != u" ")
        data.replace(u" "_s, repl.space);
    if (repl.nbsp != QStringView(&kLineFmtNbsp, 1))
        data.replace(kLineFmtNbsp, repl.nbsp);
}

} // namespace

void PrepareDeviceText(QString &data, QStringView aOptions, bool aClearTags,
                       const TALXMLNode *aNode, int32_t aLineLen, QStringView aESCData)
{
    prnPrepareText(data, aOptions, aClearTags, aNode, aLineLen, aESCData, false);
}

void PrepareDisplayText(QString &data, QStringView aOptions, bool aClearTags,
                        const TALXMLNode *aNode, int32_t aLineLen, QStringView aESCData)
{
    prnPrepareText(data, aOptions, aClearTags, aNode, aLineLen, aESCData, true);
}

// Works on a copy, with escape data from the device set alone and no node; separator lines still
// in the data are filled to 42 characters.
QString PrnDevPrepareText(QStringView Data, const TPrnDevSet &Set)
{
    QString data = Data.toString();
    PrepareDeviceText(data, Set.dvPrintOptions, true, nullptr, -1, Set.dvESCData);
    return data;
}
