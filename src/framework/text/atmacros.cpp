#include "atmacros.h"

#include "framework/text/charclasses.h"
#include "framework/text/stringlist.h"
#include "platform/rtlstrings.h"

#include <algorithm>

namespace {

bool isNameChar(QChar c, TAtMacroNames names)
{
    return names == atnLettersDigits ? c.isLetterOrNumber() : IsIdentChar(c);
}

void endName(QString &out, QStringView name, const TStringList *list)
{
    const int index = name.isEmpty() ? -1 : list->IndexOfName(name);
    if (index >= 0) {
        out.append(list->GetValueFromIndex(index));
    } else {
        out.append(u'@');
        out.append(name);
    }
}

// Text is "@" and one name.
bool isOneName(QStringView Text, TAtMacroNames Names)
{
    if (Text.size() < 2 || Text.front() != u'@')
        return false;
    if (Names != atnLettersDigits)
        return IsIdentChars(Text.sliced(1));
    return std::all_of(Text.begin() + 1, Text.end(),
                       [Names](QChar c) { return isNameChar(c, Names); });
}

// The value of the entry at Index as GetValueFromIndex reads it, without a copy.
// The entry found for a name of NameSize units has its separator right after the name.
bool entryValueView(const TStringList &List, int Index, qsizetype NameSize, QStringView &Value)
{
    if (Index < 0)
        return false;
    const QString &entry = List.StoredText(Index);
    const QChar sep = List.NameValueSeparator();
    const qsizetype separator =
        entry.size() > NameSize && entry[NameSize] == sep ? NameSize : entry.indexOf(sep);
    Value = separator >= 0 ? QStringView(entry).sliced(separator + 1) : QStringView();
    return true;
}

} // namespace

bool AtMacroValueView(QStringView Text, const TStringList *List, TAtMacroNames Names,
                      QStringView &Value)
{
    if (!List || !isOneName(Text, Names))
        return false;
    return entryValueView(*List, List->IndexOfName(Text.sliced(1)), Text.size() - 1, Value);
}

bool AtMacroValueView(QStringView Text, const TStringList *List, TAtMacroNames Names,
                      QStringView &Value, TStringList::NameLookupCache &Cache)
{
    if (!List || !isOneName(Text, Names))
        return false;
    return entryValueView(*List, List->IndexOfNameCached(Text.sliced(1), Cache), Text.size() - 1,
                          Value);
}

QString ExpandAtMacros(QStringView Text, const TStringList *List, TAtMacroNames Names)
{
    if (!List || !Text.contains(u'@'))
        return Text.toString();
    // A text that is one name and nothing more (the usual "@name") is its value as it stands.
    if (isOneName(Text, Names)) {
        const int index = List->IndexOfName(Text.sliced(1));
        return index >= 0 ? List->GetValueFromIndex(index) : Text.toString();
    }
    QString out;
    out.reserve(Text.size());
    bool collecting = false;
    qsizetype nameStart = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (collecting && isNameChar(c, Names))
            continue;
        if (collecting && c == u'@' && Names == atnIdentifiers && i == nameStart) {
            out.append(u'@');
            nameStart = i + 1;
            continue;
        }
        if (collecting) {
            endName(out, Text.mid(nameStart, i - nameStart), List);
            collecting = false;
            // The character that ended the name is copied, even an "@".
            out.append(c);
            continue;
        }
        if (c == u'@') {
            collecting = true;
            nameStart = i + 1;
            continue;
        }
        out.append(c);
    }
    if (collecting)
        endName(out, Text.mid(nameStart), List);
    return out;
}

void LoadAtNameValues(QStringView Text, TStringList *List, bool ClearFirst, bool LowerCaseNames)
{
    if (!List)
        return;
    if (ClearFirst)
        List->Clear();
    // Line by line from the text itself (the line ends of TStringList::SetText): a long text
    // is not copied into a list first.
    for (qsizetype pos = 0; pos < Text.size();) {
        const qsizetype start = pos;
        while (pos < Text.size() && Text[pos] != u'\r' && Text[pos] != u'\n')
            ++pos;
        const QString line = Trim(Text.sliced(start, pos - start));
        if (pos < Text.size() && Text[pos] == u'\r')
            ++pos;
        if (pos < Text.size() && Text[pos] == u'\n')
            ++pos;
        const qsizetype eq = line.indexOf(u'=');
        if (!line.startsWith(u'@') || eq < 0)
            continue;
        QString name = line.mid(1, eq - 1);
        if (LowerCaseNames)
            name = AnsiLowerCase(name);
        const qsizetype next = line.indexOf(u'=', eq + 1);
        const QString value = line.mid(eq + 1, next < 0 ? -1 : next - eq - 1);
        if (List->IndexOfName(name) >= 0)
            continue;
        List->Add(List->JoinNameValue(name, value));
    }
}
