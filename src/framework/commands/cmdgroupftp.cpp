#include "cmdgroupftp.h"

#include "framework/base/machinekey.h"
#include "framework/base/outcome.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/services/ftpclient.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

// The password of parameter 4 ("=" plain, "?" asked, or scrambled); its value is a secret too,
// and so is the text it was read from when a value form ("@name") gave it, unless that asks.
QString ftpCmdPassword(TQZCommand *c)
{
    const QString stored = c->GetPar(4);
    if (!stored.startsWith(u'?'))
        AddQZCmdSecretValue(stored);
    const QString password = DecodePasswordParam(stored);
    AddQZCmdSecretValue(password);
    return password;
}

// The address of parameter 2. The call form keeps a parameter's double quotes, which an
// address never holds: a quoted address loses them as a parameter of the other forms does.
QString ftpCmdAddress(TQZCommand *c)
{
    return FtpCmdAddressText(c->GetPar(2));
}

// The option letters count only when parameter 6 is written.
TFTPQZOptions ftpCmdOptions(TQZCommand *c)
{
    return c->CmdPars()->ParExists(6, false) ? FTPOptionsFromLetters(c->GetPar(6))
                                             : TFTPQZOptions();
}

// The settings both commands share: user 3, password 4, progress "1" in 5, option letters 6,
// file rights 7.
FtpUploadOptions ftpCmdUploadOptions(TQZCommand *c)
{
    FtpUploadOptions o;
    o.password = ftpCmdPassword(c);
    o.user = c->GetPar(3);
    o.options = ftpCmdOptions(c);
    o.fileRights = c->GetPar(7);
    o.showProgress = c->CheckOptionPar(u"1", 5);
    return o;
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
    const FtpUploadOptions o = ftpCmdUploadOptions(c);
    CmdResult =
        ReportOutcome(ftpUploadFile(c->ErrLink(), c->GetPar(1), ftpCmdAddress(c), o), c->ErrLink());
}

void ftpCmdUploadFolder(TQZCommand *c, QVariant &CmdResult)
{
    if (!ftpCmdOptionsAllowed(c, CmdResult))
        return;
    FtpUploadOptions o = ftpCmdUploadOptions(c);
    o.recurse = c->CheckOptionPar(u"2", 5);
    o.folderRights = c->GetPar(8);
    CmdResult = ReportOutcome(ftpUploadFiles(c->ErrLink(), c->GetPar(1), ftpCmdAddress(c), o),
                              c->ErrLink());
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
