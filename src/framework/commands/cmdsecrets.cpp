#include "cmdsecrets.h"

#include "framework/base/logsecrets.h"
#include "framework/commands/qzcommand.h"

using namespace Qt::StringLiterals;

namespace {

struct SecretParams
{
    QStringView group;
    QStringView cmd;
    int param;
};

constexpr SecretParams kSecretParams[] = {
    {u"INT", u"ENCODETXT", 1},
};

} // namespace

QList<int> QZCmdSecretParams(QStringView Group, QStringView Cmd)
{
    QList<int> params;
    for (const SecretParams &entry : kSecretParams) {
        if (Group.compare(entry.group, Qt::CaseInsensitive) == 0 &&
            Cmd.compare(entry.cmd, Qt::CaseInsensitive) == 0)
            params.append(entry.param);
    }
    return params;
}

void AddQZCmdLineSecrets(TQZCommand *QZCommand)
{
    if (!QZCommand)
        return;
    const TQZCmdPars *pars = QZCommand->CmdPars();
    for (int param : QZCmdSecretParams(pars->CmdGrp(), pars->CmdCmd())) {
        // A value form ("@name", "@*...") names the secret; its value is registered when read.
        for (const QString &text : {pars->CmdParOri(param), pars->GetCmdPar(param)}) {
            if (!text.startsWith(u'@'))
                AddQZCmdSecretValue(text);
        }
    }
}

void AddQZCmdSecretValue(const QString &Value)
{
    AddLogSecret(Value);
}
