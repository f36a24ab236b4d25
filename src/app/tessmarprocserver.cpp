// Forwarding a command to the server as TESSMARCMD with the command's uploads and the file its
// reply names, and the server session's connection and login.
#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "framework/base/answererror.h"
#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/log.h"
#include "framework/base/machinekey.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/commands/qzcommand.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/compatcodes.h"
#include "framework/text/netaddress.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/stringlists.h"
#include "kelvo/server/familybase.h"
#include "kelvo/tables/appmodule.h"
#include "platform/fileops.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QStringList>

#include <fcntl.h>

using namespace Qt::StringLiterals;
using namespace tessmarproc;

namespace {

constexpr QStringView kServerDir = u"SRVTSMDIR";

} // namespace

void TTessmarProc::ForwardToServer(TQZCommand *Command, const QString &Name, const QString &Pars,
                                   bool &SuppressDisplay)
{
    const QString hash = ServerLoginHash();
    if (hash.isEmpty()) {
        fErrLink->AddError(this, cErrCodeNotLoggedIn, u"(prázdné heslo)", false, true);
        return;
    }
    int32_t code = 0;
    if (!EnsureLoggedIn(hash, code)) {
        if (CompatSwitch(cc_a6)) {
            fErrLink->AddError(this, cErrCodeNotLoggedIn, {}, false, true);
        } else if (code == cErrCodeUserAbort && !firsttimeabortdone) {
            SuppressDisplay = true;
        }
        firsttimeabortdone = true;
        return;
    }

    // A run sends the same command again and again: its kinds are kept for the next one.
    if (Name != fForwardName) {
        fForwardName = Name;
        fForwardFileKinds = ForwardFileFactsOf(Name);
    }
    const auto has = [this](uint32_t Kind) { return (fForwardFileKinds & Kind) != 0; };
    const auto par = [Command](int Index) { return Command->GetPar(Index); };
    QString uploads;
    bool r = true;
    const auto upload = [&](const QString &FileName, bool CheckName, bool Listed) {
        // An upload the program's end cuts short has the server drop its part.
        const QScopedValueRollback cleanup(m_serverCleanup, true);
        QString ignored;
        if (!SendFileToServerChecked(FileName, Listed ? uploads : ignored, CheckName))
            r = false;
    };
    const auto uploadBeside = [&](const QString &Param) {
        if (Param.trimmed().isEmpty())
            return;
        const QString file =
            QFileInfo(Param).path() == u"." && !Param.contains(u'/') ? CmdDir + Param : Param;
        upload(file, true, true);
    };

    if (has(acfFileToServer)) {
        SetActualFile(par(1), kDefaultResult);
        upload(ActualFile(), false, false);
    } else if (has(acfFileFromServer)) {
        const QString source = ResolveOutputFilePath(par(1), kDefaultResult, CmdDir);
        SetActualFile(par(2), QFileInfo(source).fileName());
    } else if (has(acfRunScriptFile)) {
        SetActualFile(par(1), {});
        upload(ActualFile(), false, false);
    }
    if (has(acfUploadActual))
        upload(ActualFile(), false, true);
    if (has(acfBesideParam2))
        uploadBeside(par(2));
    if (has(acfReport))
        uploadBeside(par(4));
    if (has(acfReportEx))
        uploadBeside(PieceGet(Pars, u"::", 3));

    // A failed upload ends the command here; what it had sent already stays on the server. A
    // stop is no failure of the server's: the command's files go as after its reply.
    const bool stopped = currentStopCause() == StopCause::Terminate;
    if (!r && !stopped)
        return;
    if (r)
        SendForwardedCommand(Name, Pars);
    // Also after a stop, before the run disconnects.
    const QScopedValueRollback cleanup(m_serverCleanup, true);
    for (const QString &file : uploads.split(u"\r\n"_s, Qt::SkipEmptyParts))
        (void)fAppModule->DeleteFileOnServer(QFileInfo(file).fileName(), kServerDir.toString());
}

void TTessmarProc::SendForwardedCommand(const QString &Name, const QString &Pars)
{
    QString text = Pars;
    if (fUseCmdXMLEncode)
        EncodeXMLMarkupVar(text);
    int32_t waitCode = 0;
    const QString reply =
        fAppModule->SendCMDResEx(u"TESSMARCMD", Name, text, waitCode, false, -1, true, false);
    // A wait the stop cut short has no reply to take; the stop is the command's error.
    if (waitCode != cErrCodeUserAbort)
        TakeServerReply(reply);
}

void TTessmarProc::TakeServerReply(const QString &Reply)
{
    if (!IsReplyOK(Reply)) {
        ReportAnswerError(fErrLink, Reply, cErrCodeServerReplyError, Reply);
        return;
    }
    // A plain "OK" has no second field to look at.
    if (!Reply.contains(u'#'))
        return;
    const QString second = PieceGet(Reply, u"#", 2);
    if (second.compare(u"FILE", Qt::CaseInsensitive) == 0) {
        LogLine(0, u"ActPath: "_s + actfPath);
        FetchActualFile();
    } else if (second.compare(u"RESULT", Qt::CaseInsensitive) == 0 &&
               PieceGet(Reply, u"#", 3) == u"OK") {
        const QString answer = PiecesFrom(Reply, u"#", 5);
        LogP(this, 0, u"Print answer: "_s + answer);
        fAppModule->GetDataFromPrintAnswer(answer, {});
    }
}

void TTessmarProc::FetchActualFile()
{
    const bool viaTemp = CompatSwitch(cc_o8) || CompatSwitch(cc_o9);
    const TGetFileOptions opts =
        TGetFileOptions(gfoIgnoreNotExist) | gfoDeleteAfter | gfoNoTestChanged | gfoNoDestPathConst;
    if (!viaTemp) {
        TGetFileOptions direct = opts | gfoReceivedFileAppendTo;
        if (fActualFileOwnName)
            direct |= gfoOwnFileName;
        // A fetch that failed keeps its error and leaves the file as it was, or missing.
        if (!fAppModule->GetFileFromServer(actfnameNoPath, kServerDir.toString(), actfPath, direct))
            return;
        // The file is there after the reply, empty when the server sent none.
        (void)WriteActualFile({}, OwnFileWrite::Append);
        return;
    }
    const QString tempDir = ExpandDirMacrosText(u"%TMPDATDIR%");
    const QString temp = tempDir + u"tessmardat.tmp"_s;
    // An old one that stays would be appended as the server's file.
    if (!removeFileName(temp)) {
        addFileAccessError(temp);
        return;
    }
    // The server removes its file as it sends it: the file it is appended to is taken first,
    // and one taken for a fetch that brought nothing goes again.
    const bool existed = FileExists(ActualFile(), false);
    const auto dropTaken = [&] {
        if (!existed)
            (void)removeOwnFileName(ActualFile(), OwnRemoval::KeepReadOnly);
    };
    if (TakeActualFile()) {
        // A fetch that failed (a file the server does not have is no failure) keeps its error.
        if (!fAppModule->GetFileFromServer(actfnameNoPath, kServerDir.toString(), tempDir, opts,
                                           u"tessmardat.tmp"_s))
            return dropTaken();
        fErrLink->ClearError();
        QByteArray bytes;
        (void)readOwnFile(temp, bytes); // what cannot be read appends nothing
        // Nothing of an append that fails stays in the file.
        if (WriteActualFile(bytes, OwnFileWrite::Append))
            return;
    }
    dropTaken();
    if (CompatSwitch(cc_o8))
        addFileAccessError(ActualFile());
    else
        fErrLink->AddError(this, cErrCodeFileAccess,
                           u"Chyba kopírování souboru "_s + actfPath + actfnameNoPath, false, true);
}

bool TTessmarProc::TakeActualFile()
{
    if (!WriteActualFile({}, OwnFileWrite::Append))
        return false;
    // Looked at, not opened for reading or writing: the append opens it again.
    int fd = openRegularFile(QFile::encodeName(ActualFile()), O_PATH);
    const bool room = fd >= 0 && fileMayGrow(fd);
    closeFile(fd);
    return room;
}

bool TTessmarProc::SendFileToServerChecked(const QString &FileName, QString &UploadList,
                                           bool CheckName)
{
    if (CheckName && QFileInfo(FileName.trimmed()).fileName().isEmpty())
        return true;
    if (!RegularFileExists(FileName)) {
        fErrLink->AddError(this, cErrCodeFileNotFound, FileName, false, true);
        return false;
    }
    const bool result = fAppModule->SendFileToServer(FileName, kServerDir.toString());
    if (!UploadList.isEmpty())
        UploadList += u"\r\n"_s;
    UploadList += FileName;
    return result;
}

TTessmarProc::VariablesStamp TTessmarProc::variablesStamp() const
{
    TQZCommand *command = fScriptQZCmd->QZCommand();
    const TStringListQZ *external = command->ExternalParamsLink();
    return {command->QZCmdVariables()->ContentVersion(), external,
            external ? external->ContentVersion() : 0};
}

const QString &TTessmarProc::ServerLoginHash()
{
    const VariablesStamp now = variablesStamp();
    if (now != fServerVarsStamp) {
        fServerVarsStamp = now;
        fServerLoginHash = LoginHash();
        fServerUserId.reset();
    }
    return fServerLoginHash;
}

bool TTessmarProc::EnsureLoggedIn(const QString &LoginHash, int32_t &ErrCode)
{
    // Set once, when the outcome is known: empty unless the session is logged in. A command
    // on a session that stays leaves the variable as it stands.
    const bool ready = ReadyLoggedIn(LoginHash, ErrCode);
    const QString userId = ready ? fAppModule->AppUserData().UserID() : QString();
    if (fServerUserId == userId && variablesStamp() == fServerVarsStamp)
        return ready;
    SetCmdVariable(u"LOGGEDUSERID", userId);
    fServerVarsStamp = variablesStamp();
    fServerLoginHash = this->LoginHash();
    fServerUserId = userId;
    return ready;
}

bool TTessmarProc::ReadyLoggedIn(const QString &LoginHash, int32_t &ErrCode)
{
    // The connection is asked again only after a step that may have changed it.
    bool connected = fAppModule->ServerConnected();
    if (connected && !IsServerAddress(fAppModule->IPAddress())) {
        Logout();
        Disconnect();
        connected = fAppModule->ServerConnected();
    }
    if (!connected) {
        if (!ConnectServer(ErrCode))
            return false;
        connected = fAppModule->ServerConnected();
    }
    if (connected) {
        TAppUserData &user = fAppModule->AppUserData();
        if (!(user.UserLoggedIn() && LoginHash == flastpasshash)) {
            if (!LoginNow(LoginHash, ErrCode))
                return false;
            connected = fAppModule->ServerConnected();
        }
    }
    if (!connected) {
        ErrCode = cErrCodeNotConnected;
        fErrLink->AddError(this, cErrCodeNotConnected, ip + u':' + port, false, true);
        return false;
    }
    return true;
}

// Address is "ip:port" of the commands' server, compared without putting that text together.
bool TTessmarProc::IsServerAddress(QStringView Address) const
{
    return Address.size() == ip.size() + 1 + port.size() && Address.startsWith(ip) &&
           Address[ip.size()] == u':' && Address.endsWith(port);
}

bool TTessmarProc::LoginNow(const QString &LoginHash, int32_t &ErrCode)
{
    TAppUserData &user = fAppModule->AppUserData();
    if (user.UserLoggedIn())
        fAppModule->XLogoutUser();
    flastpasshash = LoginHash;
    if (LoginHash.isEmpty()) {
        ErrCode = cErrCodeLoginRefused;
        fErrLink->AddError(this, cErrCodeLoginRefused, u"Prázdné heslo?", false, true);
        return false;
    }
    fAppModule->WDT()->WPerm()->XSrvReload(rmSelectFromDB, false);
    QString message;
    bool loggedIn = false;
    if (fAppModule->AppLoginStyle() != alsHashMD5 && !fLoginPassEncoded.isEmpty())
        loggedIn = fAppModule->XLoginUserPass(DecodePasswordParam(fLoginPassEncoded), {}, message);
    else
        loggedIn = fAppModule->XLoginUserHash(LoginHash, {}, message, {}, {});
    // A login that a stop cut short is no wrong password.
    if (!loggedIn && currentStopCause() != StopCause::None) {
        ErrCode = cErrCodeUserAbort;
        fErrLink->AddError(this, cErrCodeUserAbort, {}, false, true);
        return false;
    }
    if (!loggedIn) {
        ErrCode = cErrCodeLoginRefused;
        fErrLink->AddError(this, cErrCodeLoginRefused, message + u"\r\nChybné heslo?"_s, false,
                           true);
        return false;
    }
    if (!fAppModule->IsAllow(u"TESSMAR")) {
        ErrCode = cErrCodeNoLoginRight;
        fErrLink->AddError(this, cErrCodeNoLoginRight, {}, false, true);
        fAppModule->XLogoutUser();
        return false;
    }
    Log(this, 0, u"Přihlášen "_s + user.UserName());
    if (user.UserLoggedIn())
        ErrCode = 0;
    return user.UserLoggedIn();
}

bool TTessmarProc::ConnectServer(int32_t &ErrCode)
{
    const QString address = ip + u':' + port;
    bool connected = false;
    if (!IsValidHostAddress(address)) {
        ErrCode = cErrCodeBadServerAddress;
        fErrLink->AddError(this, cErrCodeBadServerAddress, address, false, true);
    } else if (fAllowKelvoServerCommands) {
        connected = ConnectTo(address, ErrCode);
    }
    SetCmdVariable(u"CONNECTEDIP", connected ? address : QString());
    return connected;
}

bool TTessmarProc::ConnectTo(const QString &Address, int32_t &ErrCode)
{
    TAppModule &session = *fAppModule;
    if (session.ServerConnected() && session.IPAddress() == Address) {
        ErrCode = 0;
        return true;
    }
    if (session.ServerConnected())
        session.DataModuleDone(this);
    session.SetIPAddress(Address);
    int32_t number = 0;
    if (ClientTypeOfNode(session.TCPNode(), number) != session.ClientDef().ClientType) {
        ErrCode = cErrCodeWrongClientType;
        fErrLink->AddError(this, cErrCodeWrongClientType, session.TCPNode(), false, true);
        return false;
    }
    Log(this, 0, u"SRVIP: "_s + Address);
    qzPBBusy(u"Probíhá připojení na server "_s + Address, paNoChange);
    session.AppModuleOpts.setFlag(amoRetryQuestion, ErrMsg && RetryConnect);
    int32_t errNr = 0;
    const bool ok = session.DataModuleInit(this, errNr);
    if (ok)
        Log(this, 0, u"Připojen server verze "_s + session.ConnectedServerVerStr);
    qzPBReset();
    if (ok)
        return true;
    // A connect that a stop cut short is no server out of reach.
    if (currentStopCause() != StopCause::None) {
        ErrCode = cErrCodeUserAbort;
        fErrLink->AddErrorNew(this, cErrCodeUserAbort, {}, false, true);
        return false;
    }
    ErrCode = cErrCodeCannotConnect;
    if (!(fErrLink->XLastError() == cErrCodeCannotConnect && fErrLink->EStr().contains(Address)))
        fErrLink->AddError(this, cErrCodeCannotConnect, Address, false, true);
    return false;
}

bool TTessmarProc::Logout()
{
    SetCmdVariable(u"LOGGEDUSERID", {});
    if (fAppModule->ServerConnected()) {
        flastpasshash.clear();
        fLoginPassEncoded.clear();
        fAppModule->XLogoutUser();
        Log(this, 0, u"Odhlášen"_s);
    }
    return !fAppModule->AppUserData().UserLoggedIn();
}

bool TTessmarProc::Disconnect()
{
    flastpasshash.clear();
    fLoginPassEncoded.clear();
    if (fAppModule->ServerConnected())
        fAppModule->DataModuleDone(this);
    SetCmdVariable(u"CONNECTEDIP", {});
    return !fAppModule->ServerConnected();
}
