// The device settings record and the layer's settings. Input, cut at NUL bytes: a connection
// code, its parameter text, the per-call time-outs and a settings file's text; the first byte
// is also read as a parallel port's status byte. The record's texts are built, the parameter
// passwords registered and released, the parameter text read as a device file's, the settings
// file loaded and an ad-hoc job run on the codes that stay in the process (no network, file,
// port, device, printer, window or plug-in). Properties: registered secrets are masked in the log
// text of the parameters and released after the job; a ready port is selected, without error and
// with paper; only an option letter makes a device file truncated; the job answers a result text.
#include "fuzzsupport.h"

#include "framework/base/logsecrets.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/unidevice.h"
#include "platform/devicefile.h"

#include <linux/lp.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Codes whose job stays in the process: NIC drops the data, the rest are refused or unknown.
// Every other code reaches the network, files, ports, devices, printers, windows or plug-ins.
bool devSettingsJobStaysInProcess(PrnConType Type)
{
    switch (Type) {
    case PrnConType::None:
    case PrnConType::NIC:
    case PrnConType::WST:
    case PrnConType::INI:
    case PrnConType::DEV:
    case PrnConType::Unknown:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    if (size > 0) {
        const uint8_t status = data[0];
        fuzz::require(!lptStatusReady(status) ||
                          ((status & LP_PERRORP) && (status & LP_PSELECD) && !(status & LP_POUTPA)),
                      "a ready port is selected, without error and with paper");
    }
    const TUniDevPars uni = UniDevParsFromStr(parts[1]);
    fuzz::require(!uni.Truncate || parts[1].contains(u'$') ||
                      parts[1].contains(u't', Qt::CaseInsensitive),
                  "only an option letter truncates a file");
    TPrnDevSet set;
    set.dvID = u"*"_s;
    set.dvName = u"EP"_s;
    set.dvConType = parts[0];
    set.dvConPars = parts[1];
    set.dvTimeouts = parts[2];
    static_cast<void>(set.DevLogDescr());
    static_cast<void>(set.GetDevPar1());
    fuzz::require(set.GetDevLogPar().startsWith(set.dvConType),
                  "the log text starts with the code");

    // "?" asks the user: never on the fuzzer's inputs.
    const bool asks = parts[1].contains(u'?');
    if (!asks) {
        const PrnDevParamSecretsGuard guard(set.dvConType, set.dvConPars);
        for (const QString &secret : PrnDevParamSecrets(set.dvConType, set.dvConPars))
            fuzz::require(!secret.isEmpty(), "no empty secret");
    }
    fuzz::require(!HasLogSecrets(), "the secrets end with the guard");

    const QString config = fuzz::scratchDir() + u"/printconfig.xml"_s;
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(parts[3].toUtf8());
        file.close();
    }
    TPrnDeviceVCL device(nullptr);
    device.ClearAndInit(config, {});
    device.SetCallTimeouts(set);
    if (asks || !devSettingsJobStaysInProcess(set.ConType()))
        return 0;
    const QString result = device.ProcessDataEasy(nullptr, set.dvConType, set.dvConPars, u"x"_s);
    fuzz::require(result == u"OK"_s || result.startsWith(u'0') || result.startsWith(u'1'),
                  "the result is OK or a flagged message");
    return 0;
}
