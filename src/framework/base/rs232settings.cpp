/*
 * Loads the serial-port settings from the application ini into process-wide variables and passes
 * the port-to-device list on to the platform layer. The initial values here repeat the defaults in
 * the load, so change both together.
 */
#include "framework/base/rs232settings.h"

#include "framework/base/inifiles.h"
#include "platform/rtlstrings.h"
#include "platform/serialport.h"

using namespace Qt::StringLiterals;

int32_t ComOverTimerMaxBytes = 500;
int32_t ComSecondConnectTryTicks = 100;
int32_t ComSecondComSetParsTryTicks = 100;
QString ComCompatibilityOptions;
int32_t ComOverTimerInterval = 100;
int32_t ComSetCommStateTryCnt = 3;
int32_t ComSetCommStateTryPause = 100;

namespace {

// A negative value becomes Max, not 0: with Max 10, both -1 and 11 give 10, while 0 stays 0.
int32_t capped(int32_t Value, int32_t Max)
{
    return Value < 0 || Value > Max ? Max : Value;
}

// "COMn=path" items separated by ";".
void applyComDevices(QStringView List)
{
    // Clearing first makes a repeated load drop ports that are no longer listed.
    clearSerialDevicePaths();
    for (QStringView item : List.tokenize(u';', Qt::SkipEmptyParts)) {
        // Only the first "=" splits the item, so a path may contain further ones.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        QStringView name = item.left(eq).trimmed();
        if (!name.startsWith(u"COM", Qt::CaseInsensitive))
            continue;
        int32_t nr = 0;
        // "COM3" leaves "3"; a non-number or a port outside 1 to 256 skips just that item,
        // silently.
        if (TryStrToInt(name.mid(3).trimmed(), nr) && nr > 0 && nr <= 256)
            setSerialDevicePath(nr, item.mid(eq + 1).trimmed().toString());
    }
}

} // namespace

void LoadRS232Settings()
{
    constexpr QStringView section = u"RS232";
    ComOverTimerMaxBytes = IniReadIntegerDef(section, u"ComOverTimerMaxBytes", 500);
    ComSecondConnectTryTicks = IniReadIntegerDef(section, u"ComSecondConnectTryTicks", 100);
    ComSecondComSetParsTryTicks = IniReadIntegerDef(section, u"ComSecondComSetParsTryTicks", 100);
    ComCompatibilityOptions = IniReadStringDef(section, u"ComCompatibilityOptions", u"");
    ComOverTimerInterval = IniReadIntegerDef(section, u"ComOverTimerInterval", 100);
    ComSetCommStateTryCnt = capped(IniReadIntegerDef(section, u"ComSetCommStateTryCnt", 3), 10);
    ComSetCommStateTryPause =
        capped(IniReadIntegerDef(section, u"ComSetCommStateTryPause", 100), 5000);
    applyComDevices(IniReadStringDef(section, u"ComDevices", u""));
}
