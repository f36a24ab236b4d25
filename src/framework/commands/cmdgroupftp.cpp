#include "cmdgroupftp.h"

#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/services/ftpclient.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

// The password of parameter 4 ("=" plain, "?" asked, or scrambled); its value is a secret too.
QString ftpCmdPassword(TQZCommand *c)
{
    const QString password = c->GetParGetDecodedPassword(4);
    AddQZCmdSecretValue(password);
    return password;
}

// The option letters count only when parameter 6 is written.
TFTPQZOptions ftpCmdOptions(TQZCommand *c)
{
    return c->CmdPars()->ParExists(6, false) ? FTPOptionsFromLetters(c->GetPar(6))
                                             : TFTPQZOptions();
}

// The back-end refuses the other pieces; the option letters end here.
bool ftpCmdOptionsAllowed(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = ftpPieceAllowed(c->ErrLink(), FtpPiece::Options, c->GetPar(6));
    return CmdResult.toBool();
}

void ftpCmdUploadFile(TQZCommand *c, QVariant &CmdResult)
{
    if (!ftpCmdOptionsAllowed(c, CmdResult))
        return;
    const QString password = ftpCmdPassword(c);
    CmdResult = FTPUploadFile(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(7),
                              c->CheckOptionPar(u"1", 5), ftpCmdOptions(c), password, c->GetPar(3));
}

void ftpCmdUploadFolder(TQZCommand *c, QVariant &CmdResult)
{
    if (!ftpCmdOptionsAllowed(c, CmdResult))
        return;
    const QString password = ftpCmdPassword(c);
    CmdResult = FTPUploadFiles(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(3), password,
                               c->CheckOptionPar(u"2", 5), ftpCmdOptions(c),
                               c->CheckOptionPar(u"1", 5), c->GetPar(7), c->GetPar(8));
}

constexpr CmdGroupEntry kFtpTable[] = {
    {u"UPLOADFILE", ftpCmdUploadFile},
    {u"UPLOADFOLDER", ftpCmdUploadFolder},
};

} // namespace

void QZCmdFtpGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kFtpTable, QZCommand, CmdResult, CmdHandled);
}

void InstallFtpCmdGroup()
{
    SetQZCmdGroupHandler(u"FTP", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdFtpGroup(c, res, handled); });
}
