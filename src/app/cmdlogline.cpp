#include "app/cmdlogline.h"

#include "framework/text/csvprocessor.h"

using namespace Qt::StringLiterals;

namespace {

QString logField(QStringView Text)
{
    QString field = Text.toString();
    field.remove(u'\r');
    field.remove(u'\n');
    return CSVQuoteIfNeeded(field);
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
    return Kind.toString() + u';' + FormatCmdLogCode(Code) + u';' + logField(Label) + u';' +
           logField(Text);
}
