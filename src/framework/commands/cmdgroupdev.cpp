/*
 * Runs the DEV command group. InstallDevCmdGroup registers the group's handler, which looks the
 * command up in a table; SEND passes its parameters 1 to 3 as connection, device parameters and
 * data to DevCmdSendEasy, whose answer becomes the command's result.
 */
#include "cmdgroupdev.h"

#include "framework/base/errorcodes.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/prndevset.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

void devCmdSend(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = DevCmdSendEasy(c, c->GetPar(1), c->GetPar(2), c->GetPar(3));
}

constexpr CmdGroupEntry kDevTable[] = {
    {u"SEND", devCmdSend},
};

} // namespace

QString DevCmdSendEasy(TQZCommand *QZCommand, QStringView Connection, QStringView Parameters,
                       QStringView Data)
{
    // The parameter text may hold mail and FTP passwords: kept out of the logs for the job.
    const PrnDevParamSecretsGuard secrets(Connection, Parameters);
    // Declared after the guard, so the device is destroyed first and its closing still runs with
    // the secrets kept out of the logs.
    TPrnDeviceVCL device(QZCommand->ErrLink());
    return device.ProcessDataEasy(nullptr, Connection.toString(), Parameters.toString(),
                                  Data.toString());
}

void QZCmdDevGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kDevTable, QZCommand, CmdResult, CmdHandled);
}

void InstallDevCmdGroup()
{
    SetQZCmdGroupHandler(u"DEV", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdDevGroup(c, res, handled); });
}
