// The processor's after-command hook: for a command nobody handled, its row of the after-command
// table (the actual result file, the login and the server address) or forwarding to the server,
// or both; then, for every command, its CMD line, its log line and its errors.
#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/log.h"
#include "framework/base/machinekey.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/hashing.h"
#include "framework/text/netaddress.h"
#include "kelvo/server/familybase.h"
#include "platform/rtlstrings.h"

#include <QCoreApplication>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace tessmarproc;

namespace {

bool validPort(QStringView Text)
{
    bool ok = false;
    StrToPortDef(Text, 0, ok);
    return ok;
}

} // namespace

// A row gets the command's prepared parameter text and its first parameter, which the step has
// already taken (a "@*" first parameter has run its command once).
struct TTessmarProc::AfterCommands
{
    struct Args
    {
        const QString &pars;
        const QString &p1;
    };
    struct Entry
    {
        QStringView name;
        void (*run)(TTessmarProc &Proc, const Args &A);
        // The command goes on to the server after its local step.
        bool toServer;
    };

    static void actualFile(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetActualFile(A.p1, kDefaultResult);
    }
    static void newFile(TTessmarProc &Proc, const Args &A)
    {
        actualFile(Proc, A);
        deleteActualFile(Proc, A);
    }
    static void deleteActualFile(TTessmarProc &Proc, const Args &)
    {
        QFile::remove(Proc.ActualFile());
    }
    static void clearActualFile(TTessmarProc &Proc, const Args &)
    {
        QFile file(Proc.ActualFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Proc.addFileAccessError(Proc.ActualFile());
    }
    static void writeLineAct(TTessmarProc &Proc, const Args &A)
    {
        appendToActualFile(Proc, A.p1 + u"\r\n"_s);
    }
    static void writeDataAct(TTessmarProc &Proc, const Args &A) { appendToActualFile(Proc, A.p1); }
    static void appendToActualFile(TTessmarProc &Proc, const QString &Text)
    {
        if (SaveStringToFile(Text, Proc.ActualFile(), true) != 0)
            Proc.addFileAccessError(Proc.ActualFile());
    }

    static void useCmdXMLEncode(TTessmarProc &Proc, const Args &A)
    {
        Proc.fUseCmdXMLEncode = A.pars == u"1";
    }
    static void loginPass(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetCmdVariable(u"LOGINHASH", SaltedPasswordHash(A.pars));
        Proc.fLoginPassEncoded = EncodeWithMachineKey(A.pars);
    }
    static void loginPassEnc(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetCmdVariable(u"LOGINHASH", SaltedPasswordHash(DecodePasswordParam(A.pars)));
        Proc.fLoginPassEncoded = A.pars;
    }
    static void loginHash(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetCmdVariable(u"LOGINHASH", A.pars);
    }
    // Its errors stay on the command; its result is not needed.
    static void login(TTessmarProc &Proc, const Args &)
    {
        int32_t code = 0;
        static_cast<void>(Proc.EnsureLoggedIn(Proc.LoginHash(), code));
    }
    static void logout(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetCmdVariable(u"LOGINHASH", {});
        if (A.pars.compare(u"FORCE", Qt::CaseInsensitive) == 0)
            Proc.Logout();
    }
    static void disconnect(TTessmarProc &Proc, const Args &)
    {
        Proc.SetCmdVariable(u"LOGINHASH", {});
        Proc.fLoginPassEncoded.clear();
        Proc.Logout();
        Proc.Disconnect();
    }
    // The port is kept even when it is refused.
    static void port(TTessmarProc &Proc, const Args &A)
    {
        if (Proc.ip.isEmpty())
            Proc.ip = DefaultHostAddress.toString();
        Proc.port = A.pars;
        if (!validPort(A.pars))
            Proc.fErrLink->AddError(&Proc, cErrCodeBadPort, A.pars, false, true);
    }
    static void ip(TTessmarProc &Proc, const Args &A) { Proc.SetServerAddress(A.pars); }

    static constexpr Entry table[] = {
        {u"FILE", actualFile, true},
        {u"UPLOAD", actualFile, true},
        {u"UPLOADS", actualFile, true},
        {u"NEWFILE", newFile, true},
        {u"DELETEACTUALFILE", deleteActualFile, true},
        {u"CLEARACTUALFILE", clearActualFile, true},
        {u"WRITELINEACT", writeLineAct, true},
        {u"WRITEDATAACT", writeDataAct, true},
        {u"USECMDXMLENCODE", useCmdXMLEncode, false},
        {u"LOGINPASS", loginPass, false},
        {u"LOGINPASSENC", loginPassEnc, false},
        {u"LOGINHASH", loginHash, false},
        {u"LOGIN", login, false},
        {u"LOGOUT", logout, false},
        {u"DISCONNECT", disconnect, false},
        {u"PORT", port, false},
        {u"IP", ip, false},
    };
};

void TTessmarProc::AfterCommand(TQZCommand *Command, QVariant &CmdResult, bool &CmdHandled,
                                bool &StopProcessing)
{
    bool suppressDisplay = false;
    try {
        if (!CmdHandled) {
            AfterCommandStep(Command, suppressDisplay);
            CmdHandled = true;
            CmdResult = fErrLink->NoError();
        }
    } catch (...) {
        CloseCommand(Command, suppressDisplay, StopProcessing);
        throw;
    }
    CloseCommand(Command, suppressDisplay, StopProcessing);
}

void TTessmarProc::AfterCommandStep(TQZCommand *Command, bool &SuppressDisplay)
{
    const QString name = Command->CmdPars()->CmdFull();
    if (!fAllowKelvoServerCommands) {
        fErrLink->AddError(this, cErrCodeUnknownCommand, name + u" (Kelvo Disabled)"_s, false,
                           true);
        return;
    }
    const QString pars = Command->CmdPars()->AllParamsPrepared();
    // Taken for every command that gets here, whether a row uses it or not.
    const QString p1 = Command->GetPar(1);
    const AfterCommands::Entry *entry = findProcCmd(AfterCommands::table, name, AnsiSameText);
    if (entry)
        entry->run(*this, {pars, p1});
    if (!entry || entry->toServer)
        ForwardToServer(Command, name, pars, SuppressDisplay);
}

void TTessmarProc::CloseCommand(TQZCommand *Command, bool SuppressDisplay, bool &StopProcessing)
{
    QString resultText = u"OK"_s;
    if (fErrLink->IsError()) {
        resultText = fErrLink->EStr();
        TakeGeneralError();
        if (fScriptQZCmd->StopOnError)
            StopProcessing = true;
    }
    ShowDisplayLine(resultText);
    const int32_t code = fErrLink->XLastError();
    WriteCmdLog(u"CMD", code, Command->CmdPars()->AllParamsAndCmdPrepared(), resultText, false);
    if (LogAssigned())
        LogLine(code, Command->CmdPars()->CmdCmd() + u": "_s + resultText);
    fFatalTimerDoAction = false;
    if (ErrMsg && !SuppressDisplay)
        fErrLink->HandleError();
    fErrLink->ClearError();
    AppProcessMessagesEvery(kPumpEveryMs);
}

void TTessmarProc::SetActualFile(QStringView Param, QStringView DefaultName)
{
    QString full;
    ResolveOutputFileName(Param, DefaultName, CmdDir, actfnameNoPath, actfPath, full);
}

QString TTessmarProc::ActualFile() const
{
    return actfPath + actfnameNoPath;
}

void TTessmarProc::addFileAccessError(const QString &FileName)
{
    fErrLink->AddError(this, cErrCodeFileAccess, FileName, false, true);
}

void TTessmarProc::SetCmdVariable(QStringView Name, QStringView Value)
{
    fScriptQZCmd->QZCommand()->SetVariable(Name, Value);
}

QString TTessmarProc::LoginHash() const
{
    return fScriptQZCmd->QZCommand()->GetVariable(u"LOGINHASH");
}

void TTessmarProc::SetServerAddress(const QString &Pars)
{
    if (port.isEmpty())
        port = tessmarproc::kDefaultPort.toString();
    const qsizetype colon = Pars.indexOf(u':');
    ip = colon < 0 ? Pars : Pars.left(colon);
    bool bad = false;
    if (colon >= 0) {
        const QString after = Pars.mid(colon + 1);
        if (!after.isEmpty()) {
            port = after;
            bad = !validPort(after);
        }
    }
    // Only dotted IPv4 addresses: a host name is kept but refused.
    bool ok = false;
    NormIPv4Address(ip, {}, ok);
    if (bad || !ok)
        fErrLink->AddError(this, cErrCodeBadIPAddress, Pars, false, true);
}
