// The device settings record and the layer's settings. Input, cut at NUL bytes: a connection
// code, its parameter text, the per-call time-outs and a settings file's text; the first byte
// is also read as a parallel port's status byte. The record's texts are built, the parameter
// passwords registered and released, the parameter text read as a device file's, the settings
// file loaded and an ad-hoc job run on the codes that stay in the process (no network, file,
// port, device, printer, window or plug-in). Properties: registered secrets are masked in the log
// text of the parameters and released after the job, and a password after an FTP address that
// holds its folder shows no piece in it; a ready port is selected, without error and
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

// An FTP text whose server address holds its folder, with the login after it as the FTP
// commands take it: while its secrets are registered, the device's log text holds no three
// characters of the password that the rest of the text does not hold.
void checkLoginAfterFolder(const QString &Password)
{
    if (Password.startsWith(u'?'))
        return;
    TPrnDevSet set;
    set.dvConType = u"FTP"_s;
    const QString lead = u"pos:Qz@ftp.cz/in/,user,="_s;
    set.dvConPars = lead + Password;
    const PrnDevParamSecretsGuard guard(set.dvConType, set.dvConPars);
    QString shown = set.GetDevLogPar();
    MaskLogSecrets(shown);
    TPrnDevSet bare = set;
    bare.dvConPars = lead;
    const QString rest = bare.GetDevLogPar();
    // A piece that holds the mask's "*" may be the mask's.
    for (qsizetype i = 0; i + 3 <= Password.size(); ++i) {
        const QStringView piece = QStringView(Password).sliced(i, 3);
        fuzz::require(!shown.contains(piece) || rest.contains(piece) || piece.contains(u'*'),
                      "no piece of the password after a folder's address is shown");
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
    checkLoginAfterFolder(parts[1]);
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
