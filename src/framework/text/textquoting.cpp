/*
 * Wraps texts in quote characters and takes them out again, with a quote inside a text written
 * twice. Quoting runs through QuoteWithQualifier and unquoting of a whole text through Unquote,
 * whereas FindClosingQuote and ExtractQuotedAt walk the characters to find where a quoted part
 * ends. Attribute reading joins the two: it locates the opening quote, has the closing one found
 * and passes that span to Unquote.
 */
#include "framework/text/textquoting.h"

#include "framework/text/textsearch.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

QString Unquote(QStringView Text, QStringView Qualifier)
{
    const QStringView t = TrimView(Text);
    const qsizetype q = Qualifier.size();
    // The length test keeps a lone quote from serving as both the opening and the closing one;
    // "''" passes and gives an empty text.
    if (q == 0 || t.size() < 2 * q || !t.startsWith(Qualifier) || !t.endsWith(Qualifier))
        return Text.toString();
    QString inner = t.mid(q, t.size() - 2 * q).toString();
    if (!inner.contains(Qualifier))
        return inner;
    const QString doubled = Qualifier.toString() + Qualifier.toString();
    return inner.replace(doubled, Qualifier.toString());
}

QString QuoteWithQualifier(QStringView Text, QStringView Qualifier, bool OnlyIfContained)
{
    if (Qualifier.isEmpty() || (OnlyIfContained && !Text.contains(Qualifier)))
        return Text.toString();
    const QString q = Qualifier.toString();
    QString inner = Text.toString();
    inner.replace(q, q + q);
    return q + inner + q;
}

QString UnquoteApos(QStringView Text)
{
    return Unquote(Text, u"'");
}

QString QuoteApos(QStringView Text)
{
    return QuoteWithQualifier(Text, u"'");
}

QString QuoteArgIfNeeded(QStringView Text)
{
    // An empty or blank text would vanish from a command line without quotes.
    if (Text.contains(u'"') || Text.contains(u' ') || TrimView(Text).isEmpty())
        return QuoteWithQualifier(Text, u"\"");
    return Text.toString();
}

QString QuoteSqlText(QStringView Text)
{
    if (Text.isEmpty())
        return u"''"_s;
    auto isBreak = [](QChar c) { return c == u'\0' || c == u'\n' || c == u'\r'; };
    QString result;
    qsizetype i = 0;
    while (i < Text.size()) {
        if (!result.isEmpty())
            result += u"||";
        qsizetype j = i;
        // Each run holds either break characters alone or none, so a, CR, LF, b becomes
        // 'a'||x'0D0A'||'b'.
        const bool hex = isBreak(Text[i]);
        while (j < Text.size() && isBreak(Text[j]) == hex)
            ++j;
        const QStringView run = Text.mid(i, j - i);
        if (hex) {
            result += u"x'";
            for (QChar c : run)
                result += QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
            result += u'\'';
        } else {
            result += QuoteApos(run);
        }
        i = j;
    }
    return result;
}

qsizetype FindClosingQuote(QStringView Text, qsizetype StartIndex, QChar Quote)
{
    const qsizetype n = Text.size();
    if (StartIndex < 1 || StartIndex >= n || Text[StartIndex - 1] != Quote)
        return 0;
    qsizetype i = StartIndex + 1; // 1-based
    while (i <= n) {
        if (Text[i - 1] == Quote) {
            // As i is 1-based, Text[i] is the character after the quote at i; a doubled pair is
            // stepped over whole.
            if (i < n && Text[i] == Quote) {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return n;
}

bool GetQuotedAttrValue(QStringView Text, QStringView Name, QString &Value, QStringView Assign,
                        QChar Quote, QStringView Lead)
{
    Value.clear();
    // Lead in front of both lets a name at the very start match, while a blank Lead keeps "id"
    // from being found inside "grid".
    const QString hay = Lead.toString() + Text.toString();
    const QString needle = Lead.toString() + Name.toString() + Assign.toString() + QString(Quote);
    const qsizetype p = PosExText(needle, hay, 1);
    if (p == 0)
        return false;
    const qsizetype open = p + needle.size() - 1; // 1-based position of the quote
    const qsizetype close = FindClosingQuote(hay, open, Quote);
    // For id="7" with the default Lead, open is 5 and close is 7, so mid starts at 0-based 4 and
    // takes 3 characters, quotes included.
    if (close > 0)
        Value = Unquote(QStringView(hay).mid(open - 1, close - open + 1), QString(Quote));
    return true;
}

QString ExtractQuotedAt(QStringView Text, QChar Quote, qsizetype StartPos, int Flags)
{
    const qsizetype open = Text.indexOf(Quote, qMax<qsizetype>(StartPos, 1) - 1);
    if (open < 0)
        return {};
    QString value;
    qsizetype i = open + 1;
    while (i < Text.size()) {
        if (Text[i] == Quote) {
            if (i + 1 < Text.size() && Text[i + 1] == Quote) {
                value += Quote;
                i += 2;
                continue;
            }
            // Bit 0 returns the slice as written, so doubled quotes stay doubled; value holds them
            // made single.
            if (Flags & 1)
                return Text.mid(open, i - open + 1).toString();
            return value;
        }
        value += Text[i];
        ++i;
    }
    if (!(Flags & 2))
        return {};
    return (Flags & 1) ? Text.mid(open).toString() : value;
}
