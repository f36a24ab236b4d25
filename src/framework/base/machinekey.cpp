/*
 * Ties the framework's scrambler to this computer by passing the volume serial as the key in both
 * directions.
 */
#include "framework/base/machinekey.h"

#include "framework/base/appidentity.h"
#include "framework/text/scrambler.h"
#include "platform/owneronlyfile.h"

namespace {

uint32_t machineKey()
{
    // Values written under one serial need the same serial to be read back.
    return uint32_t(SystemVolumeSerial());
}

} // namespace

void EncodeWithMachineKey(QStringView Text, QString &Result)
{
    Result = ScrambleToTwinChars(Text, machineKey());
}

QString EncodeWithMachineKey(QStringView Text)
{
    QString result;
    EncodeWithMachineKey(Text, result);
    return result;
}

void DecodePasswordParam(QStringView Value, QString &Result)
{
    // An empty value gives an empty password without reaching the resolver, so nobody is asked.
    Result = Value.isEmpty() ? QString() : ResolvePasswordValue(Value, machineKey());
}

QString DecodePasswordParam(QStringView Value)
{
    QString result;
    DecodePasswordParam(Value, result);
    return result;
}

bool KeepMachineBoundFilePrivate(QStringView FileName)
{
    return restrictFileToOwner(FileName);
}
