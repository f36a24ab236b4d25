#include "cmdsecrets.h"

#include "framework/base/logsecrets.h"
#include "framework/commands/cmdpars.h"
#include "framework/devices/prndevset.h"
#include "framework/services/ftpclient.h"
#include "framework/text/textquoting.h"

using namespace Qt::StringLiterals;

namespace {

struct SecretParams
{
    QStringView group;
    QStringView cmd;
    int param;
};

constexpr SecretParams kSecretParams[] = {
    {u"INT", u"ENCODETXT", 1}, {u"FIL", u"XLS2CSV", 5},    {u"FIL", u"CSV2XLS", 5},
    {u"FIL", u"CSV2XLS", 6},   {u"FTP", u"UPLOADFILE", 4}, {u"FTP", u"UPLOADFOLDER", 4},
};

// Parameters that take an address: the password of its user-info part is a secret.
constexpr SecretParams kAddressParams[] = {
    {u"FTP", u"UPLOADFILE", 2},
    {u"FTP", u"UPLOADFOLDER", 2},
};

bool sameCommand(const SecretParams &Entry, QStringView Group, QStringView Cmd)
{
    // Every command line asks: names equal but for case have equal lengths, so most entries
    // are passed by their lengths.
    return Cmd.size() == Entry.cmd.size() && Group.size() == Entry.group.size() &&
           Group.compare(Entry.group, Qt::CaseInsensitive) == 0 &&
           Cmd.compare(Entry.cmd, Qt::CaseInsensitive) == 0;
}

// The parameter, joined again with the ones after it when it opens a double quote that a later
// one closes: the call form cuts a quoted text at its ",", and a password holding one is still
// a secret.
QString quotedParamRun(const TQZCmdPars &Pars, int First, bool Ori)
{
    const auto param = [&](int Index) {
        return Ori ? Pars.CmdParOri(Index) : Pars.GetCmdPar(Index);
    };
    QString text = param(First);
    if (!text.startsWith(u'"') || (text.size() > 1 && text.endsWith(u'"')))
        return text;
    for (int next = First + 1; next < Pars.Count(); ++next) {
        const QString piece = param(next);
        text += u',' + piece;
        if (piece.endsWith(u'"'))
            return text;
    }
    return param(First);
}

} // namespace

QList<int> QZCmdSecretParams(QStringView Group, QStringView Cmd)
{
    QList<int> params;
    for (const SecretParams &entry : kSecretParams) {
        if (sameCommand(entry, Group, Cmd))
            params.append(entry.param);
    }
    return params;
}

void AddQZCmdLineSecrets(const TQZCmdPars &Pars)
{
    // A device's connection parameters hold mail and FTP passwords among other pieces: only
    // those pieces are secret.
    if (Pars.CmdGrp().compare(u"DEV", Qt::CaseInsensitive) == 0 &&
        Pars.CmdCmd().compare(u"SEND", Qt::CaseInsensitive) == 0) {
        for (const QString &secret : PrnDevParamSecrets(Pars.GetCmdPar(1), Pars.GetCmdPar(2)))
            AddQZCmdSecretValue(secret);
    }
    for (int param : QZCmdSecretParams(Pars.CmdGrp(), Pars.CmdCmd())) {
        // A value form ("@name", "@*...") names the secret; its value is registered when read.
        for (const QString &text : {Pars.CmdParOri(param), Pars.GetCmdPar(param)}) {
            if (!text.startsWith(u'@'))
                AddQZCmdSecretValue(text);
        }
    }
    for (const SecretParams &entry : kAddressParams) {
        if (!sameCommand(entry, Pars.CmdGrp(), Pars.CmdCmd()))
            continue;
        for (const bool ori : {true, false}) {
            const QString text = quotedParamRun(Pars, entry.param, ori);
            AddQZCmdSecretValue(ftpAddressPassword(text));
            AddQZCmdSecretValue(ftpAddressPassword(FtpCmdAddressText(text)));
        }
    }
}

QString FtpCmdAddressText(QStringView Text)
{
    return Unquote(Text, u"\"");
}

void AddQZCmdSecretValue(const QString &Value)
{
    AddLogSecret(Value);
}
