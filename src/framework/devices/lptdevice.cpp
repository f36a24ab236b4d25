/*
 * Turns a port name into a device file, then writes to that file or reads its status, each call
 * standing alone. The public calls resolve their name through LptDeviceFileName, while
 * ApplyLptDevices maps port numbers to other files. The send time-out is the only state a module
 * keeps between calls.
 */
#include "lptdevice.h"

#include "framework/base/log.h"
#include "framework/devices/devicecodec.h"
#include "platform/devicefile.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// 1 to 256 for "LPTn" (an ending colon allowed), else 0.
int lptPortNumberOf(QStringView Name)
{
    if (Name.endsWith(u':'))
        Name.chop(1);
    if (Name.size() < 4 || !Name.startsWith(u"LPT", Qt::CaseInsensitive))
        return 0;
    int32_t nr = 0;
    // "LPT1:" gives 1. "LPT0" and "LPT257" give 0, so LptDeviceFileName takes them as file paths.
    return TryStrToInt(Name.mid(3), nr) && nr > 0 && nr <= 256 ? nr : 0;
}

} // namespace

TLptModule::TLptModule()
{
    LogP(this, 0, u"CreatePorts LPT start");
}

TLptModule::~TLptModule()
{
    LogP(this, 0, u"DONEPort LPT start");
}

void TLptModule::SetLptSendTimeout(uint32_t Value)
{
    FLptSendTimeout = std::max<uint32_t>(Value, 1000);
}

QString TLptModule::LptDeviceFileName(QStringView DevPort)
{
    const QStringView name = DevPort.trimmed();
    if (const int nr = lptPortNumberOf(name))
        return lptDevicePath(nr);
    return name.toString();
}

bool TLptModule::QCSetPars(const QString &DevPort, uint32_t Timeout)
{
    SetLptSendTimeout(Timeout);
    return QCGetPrnStatus(DevPort) == 1;
}

bool TLptModule::QCSendString(const QString &DevPort, const QString &aData)
{
    const QByteArray bytes = DeviceBytesFromText(aData);
    // A partial write counts as a failure, and so does the -1 for a port that did not open.
    return QCSendBytes(DevPort, bytes) == bytes.size();
}

qint64 TLptModule::QCSendBytes(const QString &DevPort, const QByteArray &aData)
{
    const QString path = LptDeviceFileName(DevPort);
    if (path.isEmpty())
        return -1;
    // Capped before the cast, since a larger unsigned value would turn into a negative int.
    return writeDeviceFile(path, aData, int(std::min<uint32_t>(FLptSendTimeout, INT32_MAX)));
}

int32_t TLptModule::QCGetPrnStatus(const QString &DevPort)
{
    const QString path = LptDeviceFileName(DevPort);
    if (path.isEmpty())
        return 0;
    const LptStatus status = lptDeviceStatus(path);
    return status == LptStatus::Ready || status == LptStatus::NoStatus ? 1 : 0;
}

void ApplyLptDevices(QStringView List)
{
    for (QStringView item : List.tokenize(u';', Qt::SkipEmptyParts)) {
        // Only the first "=" splits, so "LPT2=/dev/a=b" maps port 2 to "/dev/a=b". Items without
        // "=" are skipped.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        if (const int nr = lptPortNumberOf(item.left(eq).trimmed()))
            setLptDevicePath(nr, item.mid(eq + 1).trimmed().toString());
    }
}
