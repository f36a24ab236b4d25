/*
 * Builds a port name from a number and reads the number back from parameter text.
 * ComPortNameFromParams chains both, so text without a usable number ends up as "COM256".
 */
#include "comportname.h"

#include "framework/text/dollarescapes.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

QString ComPortName(int32_t Nr, bool WithDevicePrefix)
{
    const QString name = u"COM"_s + QString::number(Nr == 0 ? 256 : Nr);
    return WithDevicePrefix ? u"\\\\.\\"_s + name : name;
}

int32_t ComPortNrFromText(QStringView Text)
{
    QString text = Trim(Text);
    if (text.startsWith(u"COM", Qt::CaseInsensitive))
        text = Trim(QStringView(text).mid(3));
    int32_t nr = 0;
    // " com12 " gives 12; "COM256" and "COMx" give 0.
    if (!TryStrToInt(text, nr) || nr < 0 || nr >= 256)
        return 0;
    return nr;
}

int32_t ComPortNrFromParams(QStringView Params)
{
    return ComPortNrFromText(CommaPiece(Params, 1));
}

QString ComPortNameFromParams(QStringView Params)
{
    return ComPortName(ComPortNrFromParams(Params));
}
