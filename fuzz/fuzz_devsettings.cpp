// The device settings record and the layer's settings. Input, cut at NUL bytes: a connection
// code, its parameter text, the per-call time-outs and a settings file's text. The record's
// texts are built, the parameter passwords registered and released, the settings file loaded
// and an ad-hoc job run on every code that needs no network or port. Properties: registered secrets
// are masked in the log text of the parameters and released after the job; the job answers a
// result text.
#include "fuzzsupport.h"

#include "framework/base/logsecrets.h"
#include "framework/devices/prndevicevcl.h"

#include <QFile>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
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
    const PrnConType type = set.ConType();
    // Serial jobs would open the machine's real ports.
    if (asks || type == PrnConType::LAN || type == PrnConType::UDP || type == PrnConType::COM)
        return 0;
    const QString result = device.ProcessDataEasy(nullptr, set.dvConType, set.dvConPars, u"x"_s);
    fuzz::require(result == u"OK"_s || result.startsWith(u'0') || result.startsWith(u'1'),
                  "the result is OK or a flagged message");
    return 0;
}
