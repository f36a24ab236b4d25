/*
 * Answers questions about single lines of a script and finds where its blocks end, working on the
 * text alone and keeping nothing between calls. Most line readers trim the line, cut off its first
 * word and take the rest apart at whole words such as "to", "do" and "then", or at the brackets of
 * an argument list. Block matching first brings each line to one normal form and then counts the
 * lines that hold the opening and closing words. The functions that return a QStringView, and the
 * if header, point into the caller's text, which must outlive them. A parser that answers false
 * may already have written part of its result, so the result counts only after true.
 */
#include "scriptblocks.h"

#include "framework/text/charclasses.h"
#include "framework/text/valuelines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool isScriptName(QStringView Name)
{
    return !Name.isEmpty() && IsIdentChars(Name);
}

// The line as block matching reads it: trimmed, one ";" less, white runs as one blank.
QString matchingForm(QStringView Line)
{
    // The semicolon goes before the white runs are folded, so "end ;" becomes "end " and then
    // "end", which ScriptFindWord can match as a whole word. Left in place, a ";" touching the
    // word would hide it, since only a blank or the end of the text ends a word.
    return ScriptDropSemicolon(Line.trimmed()).simplified();
}

// The outer trim takes off all white space, but inside the line only a space or tab ends the word.
// A bracket does not: the first word of "foo(1) x" is "foo(1)". An empty or blank line gives an
// empty view.
QStringView firstWordView(QStringView Line)
{
    Line = Line.trimmed();
    qsizetype end = 0;
    while (end < Line.size() && !ScriptIsBlank(Line[end]))
        ++end;
    return Line.left(end);
}

QStringView afterFirstWordView(QStringView Line)
{
    // Trimming first makes the length of the first word also its end offset in Line; with leading
    // blanks left in, mid would cut too early.
    Line = Line.trimmed();
    return Line.mid(firstWordView(Line).size()).trimmed();
}

// Drops everything isSpace accepts, which is wider than ScriptIsBlank, and lowers the case, so
// that ":My Label" and "mylabel" differ only by the colon.
QString withoutBlanks(QStringView Text)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text)
        if (!c.isSpace())
            out += c;
    return out.toLower();
}

template <class LineList>
QList<int> matchBlockEnds(const LineList &Lines, QStringView Opener, QStringView Closer)
{
    // The search from line i ends at the first later closer met at a level no deeper than its
    // threshold: the level after line i, one more when line i does not open. The waiting
    // searches have rising thresholds, so the ones a closer ends are at the top of the stack.
    QList<int> ends(Lines.size(), -1);
    // A line whose closer has not been met yet; whatever is still waiting after the last line
    // keeps its -1.
    struct Waiting
    {
        int line;
        int threshold;
    };
    std::vector<Waiting> waiting;
    int level = 0;
    for (int i = 0; i < Lines.size(); ++i) {
        const QString line = matchingForm(Lines[i]);
        const bool opens = ScriptFindWord(line, Opener) >= 0;
        // The closer is handled before this line is pushed, so a line never ends its own search.
        // Surplus closers may take the level below zero, which does no harm because levels are
        // only compared with each other.
        if (ScriptFindWord(line, Closer) >= 0) {
            while (!waiting.empty() && waiting.back().threshold >= level) {
                ends[waiting.back().line] = i;
                waiting.pop_back();
            }
            --level;
        }
        // Counted after the closer, so "end else begin" first ends the old block and then opens
        // the next at the same level.
        if (opens)
            ++level;
        waiting.push_back({i, opens ? level : level + 1});
    }
    return ends;
}

} // namespace

// Only a ";" that is the very last character goes, and only one, so callers trim the line first.
QString ScriptDropSemicolon(QStringView Line)
{
    return ScriptDropSemicolonView(Line).toString();
}

QString ScriptFirstWord(QStringView Line)
{
    return firstWordView(Line).toString();
}

QStringView ScriptFirstWordView(QStringView Line)
{
    return firstWordView(Line);
}

bool ScriptWordIs(QStringView Word, QLatin1StringView Keyword)
{
    // Lower-casing goes character by character and never shortens a text, so an ASCII
    // character that differs, or one past the keyword, decides at once.
    for (qsizetype i = 0; i < Word.size(); ++i) {
        char16_t c = Word[i].unicode();
        // A few other characters lower-case to ASCII letters.
        if (c >= 0x80)
            return Word.toString().toLower() == Keyword;
        if (i >= Keyword.size())
            return false;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != Keyword[i].unicode())
            return false;
    }
    // The loop has only shown that Word is a beginning of Keyword; the lengths tell "return" from
    // "returnok", and an empty Word from any keyword.
    return Word.size() == Keyword.size();
}

namespace {

struct ScriptWordName
{
    QLatin1StringView text;
    TScriptWord word;
};

// Entries must be lower-case ASCII letters only: ScriptWordOf gives up at any other ASCII
// character, so an entry with a digit or "_" would never be found.
constexpr ScriptWordName kScriptWords[] = {
    {"macro"_L1, TScriptWord::Macro},
    {"procedure"_L1, TScriptWord::Procedure},
    {"function"_L1, TScriptWord::Function},
    {"return"_L1, TScriptWord::Return},
    {"exit"_L1, TScriptWord::Exit},
    {"break"_L1, TScriptWord::Break},
    {"continue"_L1, TScriptWord::Continue},
    {"end"_L1, TScriptWord::End},
    {"repeat"_L1, TScriptWord::Repeat},
    {"until"_L1, TScriptWord::Until},
    {"while"_L1, TScriptWord::While},
    {"begin"_L1, TScriptWord::Begin},
    {"for"_L1, TScriptWord::For},
    {"goto"_L1, TScriptWord::Goto},
    {"if"_L1, TScriptWord::If},
    {"else"_L1, TScriptWord::Else},
    {"set"_L1, TScriptWord::Set},
    {"call"_L1, TScriptWord::Call},
    {"returnok"_L1, TScriptWord::ReturnOk},
    {"returnnok"_L1, TScriptWord::ReturnNok},
    {"exitok"_L1, TScriptWord::ExitOk},
    {"exitnok"_L1, TScriptWord::ExitNok},
    {"processfiles"_L1, TScriptWord::ProcessFiles},
    {"processlines"_L1, TScriptWord::ProcessLines},
    {"cmdcrc"_L1, TScriptWord::CmdCrc},
    {"stoponerror"_L1, TScriptWord::StopOnError},
    {"handlestoponerror"_L1, TScriptWord::HandleStopOnError},
    {"scriptlogfile"_L1, TScriptWord::ScriptLogFile},
};

// Worked out from the table at compile time, 17 for "handlestoponerror", so a longer entry
// enlarges the buffer in ScriptWordOf by itself.
constexpr qsizetype kLongestScriptWord =
    std::max_element(std::begin(kScriptWords), std::end(kScriptWords),
                     [](const ScriptWordName &a, const ScriptWordName &b) {
                         return a.text.size() < b.text.size();
                     })
        ->text.size();

} // namespace

// Lowers the word once into a stack buffer and compares that with the table entries of the same
// length. Punctuation must be gone already: "end;" gives None because of the semicolon.
TScriptWord ScriptWordOf(QStringView Word)
{
    // Lower-casing never shortens a text: a longer word is none of them.
    const qsizetype n = Word.size();
    if (n == 0 || n > kLongestScriptWord)
        return TScriptWord::None;
    char lower[kLongestScriptWord];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = Word[i].unicode();
        // The buffer holds plain ASCII only, so a word with any other character goes through the
        // slower ScriptWordIs for each entry, which keeps both functions in agreement.
        if (c >= 0x80) {
            for (const ScriptWordName &name : kScriptWords)
                if (ScriptWordIs(Word, name.text))
                    return name.word;
            return TScriptWord::None;
        }
        // Every word is made of letters: a line's command or variable is passed at once.
        if (c >= u'A' && c <= u'Z')
            lower[i] = char(c + (u'a' - u'A'));
        else if (c >= u'a' && c <= u'z')
            lower[i] = char(c);
        else
            return TScriptWord::None;
    }
    for (const ScriptWordName &name : kScriptWords)
        if (name.text.size() == n && std::equal(lower, lower + n, name.text.data()))
            return name.word;
    return TScriptWord::None;
}

namespace {

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

} // namespace

// True means only that a definition is possible: the letters also count inside a longer word such
// as "macros" or in ordinary text. False rules out the three words in ASCII spelling.
bool ScriptMayDefine(QByteArrayView Bytes)
{
    // Each word has its own first letter: only where one of them stands is a word compared.
    constexpr std::string_view kWords[] = {"macro", "procedure", "function"};
    const char *const text = Bytes.data();
    const qsizetype n = Bytes.size();
    const auto wordAt = [&](qsizetype At) {
        const char first = asciiLower(text[At]);
        for (std::string_view word : kWords) {
            const auto size = qsizetype(word.size());
            // The length test comes before the comparison, so a word cut off by the end of the
            // bytes is never read past it.
            if (word.front() != first || At + size > n)
                continue;
            qsizetype k = 1;
            while (k < size && asciiLower(text[At + k]) == word[size_t(k)])
                ++k;
            if (k == size)
                return true;
        }
        return false;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: the bytes that are a word's first letter followed by its second,
    // in either case (with the case bit set, a few other bytes meet them too; the comparison
    // rules those out).
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const auto pair = [](__m128i v, __m128i w, char first, char second) {
        return _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(first)),
                             _mm_cmpeq_epi8(w, _mm_set1_epi8(second)));
    };
    // The second load starts one byte later and reads up to text[i + 16], so 17 bytes must be
    // left. Because of that overlap, a pair that straddles two steps is still seen: its first
    // letter is at position 15 of the earlier one.
    for (; i + 17 <= n; i += 16) {
        const __m128i v =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)), caseBit);
        const __m128i w =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 1)), caseBit);
        auto hits = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(pair(v, w, 'm', 'a'), pair(v, w, 'p', 'r')), pair(v, w, 'f', 'u'))));
        // Each set bit is the offset of a candidate within the sixteen bytes; hits & (hits - 1)
        // clears the lowest, so candidates are tried from left to right.
        for (; hits != 0; hits &= hits - 1) {
            if (wordAt(i + qsizetype(std::countr_zero(hits))))
                return true;
        }
    }
#endif
    // Takes the bytes the wide loop left over, or all of them without SSE2.
    for (; i < n; ++i) {
        if (wordAt(i))
            return true;
    }
    return false;
}

bool ScriptStartsWithWord(QStringView Line, QStringView Word)
{
    return firstWordView(Line).compare(Word, Qt::CaseInsensitive) == 0;
}

QString ScriptAfterFirstWord(QStringView Line)
{
    return afterFirstWordView(Line).toString();
}

QStringView ScriptAfterFirstWordView(QStringView Line)
{
    return afterFirstWordView(Line);
}

qsizetype ScriptFindWord(QStringView Text, QStringView Word, qsizetype From)
{
    if (Word.isEmpty())
        return -1;
    qsizetype at = From;
    while ((at = Text.indexOf(Word, at, Qt::CaseInsensitive)) >= 0) {
        const bool startOk = at == 0 || ScriptIsBlank(Text[at - 1]);
        const qsizetype after = at + Word.size();
        const bool endOk = after >= Text.size() || ScriptIsBlank(Text[after]);
        if (startOk && endOk)
            return at;
        ++at;
    }
    return -1;
}

int ScriptFindMatchingEnd(const QStringList &Lines, int From, QStringView Opener,
                          QStringView Closer)
{
    if (From < 0 || From >= Lines.size())
        return -1;
    // A closer on the From line itself is not counted, so a search from "end else begin" looks for
    // the end of the block that line opens. From a line that opens nothing the depth starts at 0,
    // and the next closer outside any nested block ends the search.
    int depth = ScriptFindWord(matchingForm(Lines[From]), Opener) >= 0 ? 1 : 0;
    for (int i = From + 1; i < Lines.size(); ++i) {
        const QString line = matchingForm(Lines[i]);
        const bool opens = ScriptFindWord(line, Opener) >= 0;
        if (ScriptFindWord(line, Closer) >= 0) {
            // The test comes before a new opener on the same line is counted, so an "end else
            // begin" that brings the depth to 0 is itself the answer.
            if (--depth <= 0)
                return i;
            // "end else begin" closes one block and opens the next.
            if (opens)
                ++depth;
        } else if (opens) {
            ++depth;
        }
    }
    return -1;
}

QList<int> ScriptMatchBlockEnds(const QStringList &Lines, QStringView Opener, QStringView Closer)
{
    return matchBlockEnds(Lines, Opener, Closer);
}

QList<int> ScriptMatchBlockEnds(const TextLineStore &Lines, QStringView Opener, QStringView Closer)
{
    return matchBlockEnds(Lines, Opener, Closer);
}

// "for i := 1 to 5 do begin" is cut to "i = 1 to 5 do begin"; "to" then splits it into "i = 1" and
// "5 do begin", and "do" ends the second part. That gives "i", "1", "5" and step 1. Only a missing
// "to", "=" or variable name is refused; a bound that is missing comes back as empty text.
bool ParseScriptForHeader(QStringView Line, TScriptForHeader &Header)
{
    if (ScriptFirstWord(Line).compare(u"for", Qt::CaseInsensitive) != 0)
        return false;
    QString text = ScriptAfterFirstWord(ScriptDropSemicolon(Line.trimmed()));
    // Both ":=" and "=" are accepted, and from here on only "=" has to be looked for.
    text.replace(u":="_s, u"="_s);
    Header.Step = 1;
    text = text.simplified();
    const qsizetype down = ScriptFindWord(text, u"downto");
    if (down >= 0) {
        Header.Step = -1;
        // The 6 characters of "downto" become "to", so one search serves both directions and only
        // Step remembers which it was.
        text.replace(down, 6, u"to"_s);
    }
    const qsizetype to = ScriptFindWord(text, u"to");
    if (to < 0)
        return false;
    const QString head = text.left(to);
    QString tail = text.mid(to + 2);
    const qsizetype doAt = ScriptFindWord(tail, u"do");
    if (doAt >= 0)
        tail.truncate(doAt);
    const qsizetype eq = head.indexOf(u'=');
    if (eq < 0)
        return false;
    Header.VarName = head.left(eq).trimmed();
    Header.StartText = head.mid(eq + 1).section(u'=', 0, 0).trimmed();
    Header.EndText = tail.trimmed();
    return !Header.VarName.isEmpty();
}

// The first word is dropped without checking that it is "while", so the caller must know the kind
// of line. Without a "do" the whole rest is the condition.
QString ScriptWhileCondition(QStringView Line)
{
    QString text = ScriptAfterFirstWord(ScriptDropSemicolon(Line.trimmed()));
    const qsizetype doAt = ScriptFindWord(text, u"do");
    if (doAt >= 0)
        text.truncate(doAt);
    return text.trimmed();
}

// The first whole word "then" splits the line, so any later "then" stays in ThenPart. A trailing
// semicolon stays too: "if @a=1 then exit;" gives "@a=1" and "exit;". Header is untouched when the
// answer is false.
bool ParseScriptIfHeader(QStringView Line, TScriptIfHeader &Header)
{
    if (!ScriptStartsWithWord(Line, u"if"))
        return false;
    const QStringView text = afterFirstWordView(Line);
    const qsizetype then = ScriptFindWord(text, u"then");
    if (then < 0)
        return false;
    Header.Condition = text.left(then).trimmed();
    Header.ThenPart = text.mid(then + 4).trimmed();
    return true;
}

bool ScriptElsePart(QStringView Line, QString &Rest)
{
    if (ScriptFirstWord(Line).compare(u"else", Qt::CaseInsensitive) != 0)
        return false;
    Rest = ScriptAfterFirstWord(Line);
    return true;
}

// Rest is written only when "end" and "else" are the first two words; otherwise it keeps what the
// caller had in it.
bool ScriptEndElsePart(QStringView Line, QString &Rest)
{
    if (ScriptFirstWord(Line).compare(u"end", Qt::CaseInsensitive) != 0)
        return false;
    return ScriptElsePart(ScriptAfterFirstWord(Line), Rest);
}

bool IsScriptLabelOf(QStringView Line, QStringView Label)
{
    const QString line = withoutBlanks(Line);
    const QString label = withoutBlanks(Label);
    // An empty label is refused, or a line with nothing but ":" would match it.
    return !label.isEmpty() && (line == u':' + label || line == u"label="_s + label);
}

// Looks only at how the line begins, so ":" alone and "Label = x" both count, whatever name
// follows.
bool IsScriptLabelLine(QStringView Line)
{
    Line = Line.trimmed();
    if (Line.startsWith(u':'))
        return true;
    // "label=" with any blanks between, read as withoutBlanks would read it.
    constexpr char16_t kWord[] = u"label=";
    qsizetype matched = 0;
    for (QChar c : Line) {
        if (c.isSpace())
            continue;
        if (c.toLower() != QChar(kWord[matched]))
            return false;
        // The array size includes the closing null, so the answer comes at the sixth match and the
        // null is never compared.
        if (++matched == qsizetype(std::size(kWord)) - 1)
            return true;
    }
    return false;
}

bool ParseScriptDefinition(QStringView Line, TScriptDefinition &Definition)
{
    // Most lines start with a plain ASCII word that is none of the three.
    const QStringView first = firstWordView(Line);
    // This quick test decides only for ASCII words; any other word goes on to the lower-case
    // comparison below, at the price of a copy.
    const bool ascii =
        std::all_of(first.begin(), first.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && first.compare(u"macro", Qt::CaseInsensitive) != 0 &&
        first.compare(u"procedure", Qt::CaseInsensitive) != 0 &&
        first.compare(u"function", Qt::CaseInsensitive) != 0)
        return false;
    const QString kind = ScriptFirstWord(Line).toLower();
    if (kind != u"macro"_s && kind != u"procedure"_s && kind != u"function"_s)
        return false;
    const QString rest = ScriptAfterFirstWord(Line);
    const qsizetype open = rest.indexOf(u'(');
    Definition.Kind = kind;
    Definition.Name = (open < 0 ? rest : rest.left(open)).trimmed();
    Definition.Formals.clear();
    if (open >= 0) {
        // The last ")" is taken, so brackets within the formals survive. Without one after the
        // "(", the rest of the line is the text: "macro Foo(a;b" still gives "a;b".
        const qsizetype close = rest.lastIndexOf(u')');
        Definition.Formals =
            close > open ? rest.mid(open + 1, close - open - 1) : rest.mid(open + 1);
    }
    return isScriptName(Definition.Name);
}

// "call Foo(1, 2);" gives "Foo" and "1, 2", and the same without "call". True says only that the
// form fits: a lone word such as "exit" passes as a name too, so the caller must still check that
// the name is defined.
bool ParseScriptCall(QStringView Line, QString &Name, QString &Arguments)
{
    QString text = ScriptDropSemicolon(Line.trimmed()).trimmed();
    if (ScriptFirstWord(text).compare(u"call", Qt::CaseInsensitive) == 0)
        text = ScriptAfterFirstWord(text);
    const qsizetype open = text.indexOf(u'(');
    Name = (open < 0 ? text : text.left(open)).trimmed();
    Arguments.clear();
    if (open >= 0) {
        const qsizetype close = text.lastIndexOf(u')');
        Arguments = close > open ? text.mid(open + 1, close - open - 1) : text.mid(open + 1);
    }
    return isScriptName(Name);
}

QStringList SplitScriptArguments(QStringView Arguments)
{
    QStringList items;
    // A blank text means no arguments at all, so "Foo()" and "Foo( )" give an empty list.
    if (Arguments.trimmed().isEmpty())
        return items;
    SplitQuotedToArray(Arguments, items, u'\'', u',');
    return items;
}
