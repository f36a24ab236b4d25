#include "app/cmdlogline.h"

using namespace Qt::StringLiterals;

namespace {

QString logField(QStringView Text)
{
    QString field = Text.toString();
    field.remove(u'\r');
    field.remove(u'\n');
    if (!field.contains(u'"') && !field.contains(u';'))
        return field;
    field.replace(u"\""_s, u"\"\""_s);
    return u'"' + field + u'"';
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
