/*
 * Writes bytes or text to a device file and checks whether it opens, with no handle kept between
 * calls. DevFileName is the shared first step: a blank name ends the call there, as -1 for a send
 * and 0 for a status check. SetParsQZ also stores the time-out that later sends use.
 */
#include "unidevice.h"

#include "framework/base/log.h"
#include "framework/devices/devicecodec.h"
#include "framework/text/dollarescapes.h"
#include "platform/devicefile.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kUniSysPrefix = u"\\\\.\\";
constexpr QStringView kUniDevFolder = u"/dev/";

} // namespace

TUniDevPars UniDevParsFromStr(QStringView Text)
{
    TUniDevPars pars;
    pars.DevPort = CommaPiece(Text, 1);
    pars.OpenTimeout = CommaPieceInt(Text, 2, 5000);
    pars.Truncate = CommaPiece(Text, 3).contains(u'T', Qt::CaseInsensitive);
    return pars;
}

TUniModule::TUniModule()
{
    LogP(this, 0, u"CreatePorts Uni start");
}

TUniModule::~TUniModule()
{
    LogP(this, 0, u"DONEPort Uni start");
}

void TUniModule::SetDevSendTimeout(uint32_t Value)
{
    FDevSendTimeout = std::max<uint32_t>(Value, 1000);
}

QString TUniModule::DevFileName(QStringView DevPort) const
{
    const QStringView name = DevPort.trimmed();
    if (name.isEmpty())
        return {};
    // This test comes before the option, so "\\.\lp0" becomes "/dev/lp0" whatever
    // fIncludeSysPrefix says.
    if (name.startsWith(kUniSysPrefix))
        return kUniDevFolder.toString().append(name.mid(kUniSysPrefix.size()));
    if (fIncludeSysPrefix && !name.startsWith(kUniDevFolder))
        return kUniDevFolder.toString().append(name);
    return name.toString();
}

bool TUniModule::SetParsQZ(const QString &DevPort, uint32_t Timeout)
{
    SetDevSendTimeout(Timeout);
    return GetDevStatusQZ(DevPort) == 1;
}

bool TUniModule::SendStringQZ(const QString &DevPort, const QString &aData)
{
    const QByteArray bytes = DeviceBytesFromText(aData);
    // A failed open gives -1, which no size equals, so even empty data then reports false.
    return SendBytesQZ(DevPort, bytes) == bytes.size();
}

qint64 TUniModule::SendBytesQZ(const QString &DevPort, const QByteArray &aData)
{
    const QString path = DevFileName(DevPort);
    if (path.isEmpty())
        return -1;
    // The time-out is cut at INT32_MAX, since a larger unsigned value would not fit the int.
    return writeDeviceFile(path, aData, int(std::min<uint32_t>(FDevSendTimeout, INT32_MAX)),
                           m_truncateFiles ? DeviceFileMode::Truncate : DeviceFileMode::Append);
}

int32_t TUniModule::GetDevStatusQZ(const QString &DevPort)
{
    const QString path = DevFileName(DevPort);
    return !path.isEmpty() && deviceFileOpens(path) ? 1 : 0;
}
