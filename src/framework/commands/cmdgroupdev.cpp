#include "cmdgroupdev.h"

#include "framework/base/errorcodes.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"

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

QString DevCmdSendEasy(TQZCommand *QZCommand, QStringView Connection, QStringView, QStringView)
{
    // Not available until the device output layer is built.
    detail::addCmdError(QZCommand, cErrCodeNotSupported, u"DEV_SEND "_s + Connection.toString());
    return {};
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
