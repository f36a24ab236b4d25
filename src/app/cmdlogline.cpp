#include "app/cmdlogline.h"

#include "framework/text/csvprocessor.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Appends the field; most fields need neither a line break removed nor quotes.
void appendLogField(QString &Line, QStringView Text)
{
    const bool plain = std::none_of(Text.begin(), Text.end(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == u'"' || c == u';';
    });
    if (plain) {
        Line += Text;
        return;
    }
    QString field = Text.toString();
    field.remove(u'\r');
    field.remove(u'\n');
    Line += CSVQuoteIfNeeded(field);
}

} // namespace

QString FormatCmdLogCode(int32_t Code)
{
    const int64_t value = Code;
    const QString digits = QString::number(value < 0 ? -value : value);
    if (value < 0)
        return u'-' + digits.rightJustified(4, u'0');
    return digits.rightJustified(5, u'0');
}

QString CmdLogLine(QStringView Kind, int32_t Code, QStringView Label, QStringView Text)
{
    QString line;
    line.reserve(Kind.size() + Label.size() + Text.size() + 12);
    line += Kind;
    line += u';';
    line += FormatCmdLogCode(Code);
    line += u';';
    appendLogField(line, Label);
    line += u';';
    appendLogField(line, Text);
    return line;
}
