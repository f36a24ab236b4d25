#include "app/cmdlogline.h"

#include "framework/base/logsecrets.h"
#include "framework/text/shortcopy.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

bool IsCmdLogFieldChar(QChar C)
{
    return C != u'\r' && C != u'\n' && C != u'"' && C != u';';
}

namespace {

// Appends the field; most fields need neither a line break removed, nor quotes, nor a mask. A
// field free of secrets and of those characters is its own text.
void appendLogField(QString &Line, QStringView Text, bool Free)
{
    const bool plain = std::all_of(Text.begin(), Text.end(), IsCmdLogFieldChar);
    if (plain && (Free || !ShowsLogSecret(Text))) {
        ShortAppend(Line, Text);
        return;
    }
    Line += MaskedOneLineCSVField(Text);
}

} // namespace

void AppendCmdLogCode(QString &Line, int32_t Code)
{
    const int64_t value = Code;
    uint64_t rest = uint64_t(value < 0 ? -value : value);
    char16_t digits[24];
    qsizetype at = std::size(digits);
    do {
        digits[--at] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    for (qsizetype width = std::size(digits) - at; width < (value < 0 ? 4 : 5); ++width)
        digits[--at] = u'0';
    if (value < 0)
        digits[--at] = u'-';
    ShortAppend(Line, QStringView(digits + at, qsizetype(std::size(digits)) - at));
}

QString FormatCmdLogCode(int32_t Code)
{
    QString text;
    AppendCmdLogCode(text, Code);
    return text;
}

QString CmdLogLine(QStringView Kind, int32_t Code, QStringView Label, QStringView Text)
{
    QString line;
    AppendCmdLogLine(line, Kind, Code, Label, Text);
    return line;
}

void AppendCmdLogLine(QString &Line, QStringView Kind, int32_t Code, QStringView Label,
                      QStringView Text, uint32_t Facts)
{
    Line.reserve(Line.size() + Kind.size() + Label.size() + Text.size() + 12);
    ShortAppend(Line, Kind);
    ShortAppend(Line, u";");
    AppendCmdLogCode(Line, Code);
    ShortAppend(Line, u";");
    appendLogField(Line, Label, (Facts & clfLabelFree) != 0);
    ShortAppend(Line, u";");
    appendLogField(Line, Text, (Facts & clfTextFree) != 0);
}
