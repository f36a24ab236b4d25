// The processor's after-command hook: for a command nobody handled, its row of the after-command
// table (the actual result file, the login and the server address, what a command takes to the
// server) or forwarding to the server, or both; then, for every command, its CMD line, its log
// line and its errors.
#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "app/cmdlogline.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/logcompose.h"
#include "framework/base/logsecrets.h"
#include "framework/base/machinekey.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/encodings.h"
#include "framework/text/hashing.h"
#include "framework/text/netaddress.h"
#include "framework/text/scratchtext.h"
#include "framework/text/seplists.h"
#include "framework/text/shortcopy.h"
#include "kelvo/server/familybase.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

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
        // The file that the local step could not write or remove. Its error is added after the
        // server's part, so that it stays the command's answer whatever the server says.
        QString &failedFile;
    };
    struct Entry
    {
        QStringView name;
        // The local step; none for a command that only goes to the server.
        void (*run)(TTessmarProc &Proc, const Args &A);
        // AfterCmdFact values.
        uint32_t facts;
    };

    static void actualFile(TTessmarProc &Proc, const Args &A)
    {
        Proc.SetActualFile(A.p1, kDefaultResult);
    }
    // Without a name it starts again the file the result lines go to.
    static void newFile(TTessmarProc &Proc, const Args &A)
    {
        if (!A.p1.isEmpty())
            actualFile(Proc, A);
        deleteActualFile(Proc, A);
    }
    static void deleteActualFile(TTessmarProc &Proc, const Args &A)
    {
        // The program's own result.csv goes as its own names do: a plant that keeps it is said.
        const QString name = Proc.ActualFile();
        if (!(Proc.fActualFileOwnName ? RemoveOwnResultFile(name) : removeFileName(name)))
            A.failedFile = name;
    }
    static void clearActualFile(TTessmarProc &Proc, const Args &A)
    {
        if (!Proc.WriteActualFile({}, OwnFileWrite::Truncate))
            A.failedFile = Proc.ActualFile();
    }
    static void writeLineAct(TTessmarProc &Proc, const Args &A)
    {
        appendToActualFile(Proc, A, A.p1 + u"\r\n"_s);
    }
    static void writeDataAct(TTessmarProc &Proc, const Args &A)
    {
        appendToActualFile(Proc, A, A.p1);
    }
    static void appendToActualFile(TTessmarProc &Proc, const Args &A, const QString &Text)
    {
        if (!Proc.WriteActualFile(TEncoding::ANSI()->GetBytes(Text), OwnFileWrite::Append))
            A.failedFile = Proc.ActualFile();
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

    // The rows of a listed fact keep the order of its list, in which names are looked up.
    static constexpr Entry table[] = {
        {u"FILE", actualFile, acfToServer},
        {u"CSVIMPORT", nullptr, acfUploadActual},
        {u"XMLIMPORT", nullptr, acfUploadActual},
        {u"UPLOAD", actualFile, acfToServer | acfUploadActual},
        {u"UPLOADS", actualFile, acfToServer | acfUploadActual},
        {u"XMLIMPORTEX", nullptr, acfUploadActual | acfBesideParam2},
        {u"LOADDATAFROMXML", nullptr, acfUploadActual},
        {u"RESTOREDBBIN", nullptr, acfUploadActual},
        {u"XMLEXPORTEX", nullptr, acfBesideParam2},
        {u"FILETOSERVER", nullptr, acfFileToServer},
        {u"FILEFROMSERVER", nullptr, acfFileFromServer},
        {u"RUNSCRIPTFILE", nullptr, acfRunScriptFile},
        {u"REPORT", nullptr, acfReport},
        {u"REPORTEX", nullptr, acfReportEx},
        {u"NEWFILE", newFile, acfToServer},
        {u"DELETEACTUALFILE", deleteActualFile, acfToServer},
        {u"CLEARACTUALFILE", clearActualFile, acfToServer},
        {u"WRITELINEACT", writeLineAct, acfToServer},
        {u"WRITEDATAACT", writeDataAct, acfToServer},
        {u"USECMDXMLENCODE", useCmdXMLEncode, 0},
        {u"LOGINPASS", loginPass, acfSecretParam},
        {u"LOGINPASSENC", loginPassEnc, acfSecretParam},
        {u"LOGINHASH", loginHash, acfSecretParam},
        {u"LOGIN", login, 0},
        {u"LOGOUT", logout, 0},
        {u"DISCONNECT", disconnect, 0},
        {u"PORT", port, 0},
        {u"IP", ip, 0},
    };

    // The names of the rows with Fact, as a list.
    static QString namesWith(uint32_t Fact)
    {
        QStringList names;
        for (const Entry &entry : table) {
            if (entry.facts & Fact)
                names.append(entry.name.toString());
        }
        return names.join(u',');
    }
};

uint32_t TTessmarProc::ForwardFileFactsOf(QStringView Name)
{
    static const QString uploadActual = AfterCommands::namesWith(acfUploadActual);
    static const QString besideParam2 = AfterCommands::namesWith(acfBesideParam2);
    uint32_t facts = 0;
    for (const AfterCommands::Entry &entry : AfterCommands::table) {
        const uint32_t whole = entry.facts & kForwardFileFacts & ~kListedAfterCmdFacts;
        if (whole != 0 && AnsiSameText(Name, entry.name))
            facts |= whole;
    }
    if (ItemInSepList(Name, uploadActual))
        facts |= acfUploadActual;
    if (ItemInSepList(Name, besideParam2))
        facts |= acfBesideParam2;
    return facts;
}

bool TTessmarProc::TakesSecretParam(QStringView Name)
{
    // Every command asks: the few names that take one, each the first row of its name, are
    // picked from the table once.
    struct SecretParamNames
    {
        QList<QStringView> names;
        // Their lengths (procCmdNameSizeBit).
        uint64_t sizes = 0;
    };
    static const SecretParamNames taking = [] {
        SecretParamNames found;
        for (const AfterCommands::Entry &entry : AfterCommands::table) {
            if ((entry.facts & acfSecretParam) != 0 &&
                findProcCmd(AfterCommands::table, entry.name, SameText) == &entry) {
                found.names.append(entry.name);
                found.sizes |= procCmdNameSizeBit(entry.name.size());
            }
        }
        return found;
    }();
    if ((taking.sizes & procCmdNameSizeBit(Name.size())) == 0)
        return false;
    for (const QStringView name : taking.names) {
        if (name.size() == Name.size() && SameText(Name, name))
            return true;
    }
    return false;
}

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
    QString failedFile;
    if (entry && entry->run)
        entry->run(*this, {pars, p1, failedFile});
    // The server keeps its side in step even when the local file failed.
    if (!entry || !entry->run || (entry->facts & acfToServer) != 0) {
        try {
            ForwardToServer(Command, name, pars, SuppressDisplay);
        } catch (...) {
            if (!failedFile.isEmpty())
                addFileAccessError(failedFile);
            throw;
        }
    }
    if (!failedFile.isEmpty())
        addFileAccessError(failedFile);
}

void TTessmarProc::CloseCommand(TQZCommand *Command, bool SuppressDisplay, bool &StopProcessing)
{
    QString resultText = u"OK"_s;
    // Mostly no error: asked once.
    if (fErrLink->IsError()) {
        if (CommandEndedByStop())
            KeepOnlyTheStop();
        resultText = fErrLink->EStr();
        TakeGeneralError();
        if (fScriptQZCmd->StopOnError)
            StopProcessing = true;
    }
    ShowDisplayLine(resultText);
    const int32_t code = fErrLink->XLastError();
    const QString shown = Command->CmdPars()->ShownParamsAndCmdPrepared();
    uint32_t facts = 0;
    // Mostly the text that began the command, searched and scanned for the stop's net then; a
    // field not known here is searched where the line is made.
    const bool asBegun = shown.isSharedWith(m_heldCommand) || shown == m_heldCommand;
    if (asBegun && m_heldCommandFree && m_heldCommandGeneration == LogSecretsGeneration())
        facts |= clfLabelFree;
    if (asBegun && m_heldCommandFieldChars)
        facts |= clfLabelFieldChars;
    WriteCmdLog(u"CMD", code, shown, resultText, false, facts);
    ReleaseCommandFromStopNet();
    LogLine(code, {Command->CmdPars()->CmdCmd(), u": ", resultText});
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
    fActualFileOwnName = !OutputFileParamNamesFile(Param) && actfnameNoPath == kDefaultResult;
}

QString TTessmarProc::ActualFile() const
{
    return actfPath + actfnameNoPath;
}

bool TTessmarProc::WriteActualFile(const QByteArray &Bytes, OwnFileWrite Mode)
{
    const QString name = ActualFile();
    if (!fActualFileOwnName) {
        if (Mode == OwnFileWrite::Append)
            return SaveBytesToFileRaw(Bytes, name, true) == 0;
        int fd = openNamedForWriting(name, WriteOpen::Truncate);
        if (fd < 0)
            return false;
        const bool ok = Bytes.isEmpty() || appendAll(fd, Bytes.constData(), Bytes.size());
        return closeWrittenFile(fd) && ok;
    }
    // Its folder may be one that others write, where they may plant the name.
    if (!actfPath.isEmpty() && !createFolderPath(actfPath))
        return false;
    const bool existed = FileExists(name, false);
    // Whatever refused it, the run's caller is told (one line, exit status 74).
    int fd = openOwnFile(name, Mode);
    if (fd < 0) {
        const int reason = errno;
        ReportOwnFileFailure(ResultFileAction::Write, name, reason);
        errno = reason;
        return false;
    }
    const bool ok = Bytes.isEmpty() || appendAll(fd, Bytes.constData(), Bytes.size());
    const int reason = errno;
    closeFile(fd);
    if (ok)
        return true;
    // A new file that could not be written whole is no result.
    if (!existed)
        (void)removeOwnFileName(name, OwnRemoval::KeepReadOnly);
    ReportResultFileFailure(ResultFileAction::Write, name, WriteFailureText(reason, name));
    errno = reason;
    return false;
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
