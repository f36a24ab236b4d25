// File transfer with the server: uploads as type-9 steps, the receiving side of the files the
// server pushes, and the file commands built on them. File data stay bytes end to end.
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/appmodulebase_p.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar cRS(0x1E);
constexpr int cClientFileWaitMs = 20000;

QString withSlash(QStringView Dir)
{
    return Dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(nativePath(Dir));
}

// Absolute, cleaned, with a trailing "/".
QString canonicalFolder(const QString &Folder)
{
    return withSlash(QDir::cleanPath(QDir(Folder).absolutePath()));
}

int32_t progressValue(int64_t Value)
{
    return int32_t(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

// A name the server gives to a file it sends: a plain file name, never a path.
bool isPlainFileName(QStringView Name)
{
    return !Name.contains(u'/') && !Name.contains(u'\\') && !Name.contains(u"..") &&
           !Name.contains(QChar(0));
}

// The folder a download lands in: DestDirPar as a folder, or the folder of its key.
QString downloadFolder(const QString &DestDirPar, TGetFileOptions Options)
{
    if (Options.testFlag(gfoNoDestPathConst) && !DestDirPar.trimmed().isEmpty())
        return withSlash(DestDirPar.trimmed());
    return FolderOfKey(DestDirPar, TmpDatDir());
}

bool uploadNamed(TAppModuleBase &Module, QStringView LogPrefix, QIODevice &Data,
                 const QString &Destfname, const QString &DestDirPar, double DestDate)
{
    LogP(&Module, 0, LogPrefix.toString() + Destfname);
    const bool ok =
        Module.SendDATA9Stream(ExtractFileName(Destfname), Data, DestDirPar, DestDate, {}, {}, {});
    if (!ok && Module.ErrLink())
        Module.ErrLink()->AddError(&Module, cErrCannotSendData, u"", false, true);
    SessionInteraction().ProgressReset();
    return ok;
}

} // namespace

// ---- Uploads

bool TAppModuleBase::SendFileStep(QStringView Key, const QByteArray &Value, bool fLog)
{
    int32_t code = 0;
    QByteArray payload = Key.toLatin1();
    payload += char(0x1E);
    payload += Value;
    return IsReplyOK(SendAndWaitBytes(payload, code, cSrvPktFile, fLog));
}

bool TAppModuleBase::SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                                     double fDestFileDateOvrrd, const QString &DestCmd,
                                     const QString &DestNode, const QString &SrvCmd)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(this, 0, u"SendData9 "_s + fname);
    std::unique_lock exchange(FCriticalSection);
    const int64_t size = fs.size();
    const QString progressText = u"Odesílání souboru "_s + ShortenFilePath(fname, AppDir(), 20);
    ui.ProgressSet(1, progressValue(size), progressText);
    DataSendPos = 0;

    auto step = [this](QStringView Key, QStringView Value) {
        return SendAndWaitOK(Key.toString() + cRS + Value.toString(), cSrvPktFile, false, -1, true,
                             true, false);
    };
    bool ok = step(u"FILENAME", fname) && step(u"FILESIZE", QString::number(size)) &&
              step(u"FROMNODE", FTCPNode) && step(u"DESTNODE", DestNode);
    if (ok && fDestFileDateOvrrd != 0)
        ok = step(u"DESTDATE", DateTimeToCompactText(fDestFileDateOvrrd));
    if (ok && !DestDirPar.isEmpty())
        ok = step(u"DESTDIR", DestDirPar);
    if (ok && !DestCmd.isEmpty())
        ok = step(u"DESTCMD", DestCmd);
    if (ok && !SrvCmd.isEmpty())
        ok = step(u"SRVCMD", SrvCmd);
    if (ok)
        ok = SendAndWaitOK(u"START", cSrvPktFile, false, -1, true, true, false);
    while (ok) {
        const QByteArray chunk = fs.read(cFileDataChunk);
        if (chunk.isEmpty())
            break;
        DataSendPos += chunk.size();
        ok = SendFileStep(u"DATA", chunk, LogWanted(cLogLevelParanoic));
        ui.ProgressSet(progressValue(DataSendPos), progressValue(size), progressText);
    }
    // A device that failed to read has not given all its bytes.
    if (ok && !fs.atEnd() && !fs.isSequential())
        ok = false;
    if (ok)
        ok = SendAndWaitOK(u"END", cSrvPktFile, false, -1, true, true, false);
    LogP(this, 0, u"SendData9 res: "_s + (ok ? u"1"_s : u"0"_s));
    ui.ProgressReset();
    return ok;
}

bool TAppModuleBase::SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                                  double fDestFileDateOvrrd, const QString &DestCmd,
                                  const QString &DestNode, const QString &SrvCmd)
{
    QByteArray bytes = TextToLocaleChars(data);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return SendDATA9Stream(fname, buffer, DestDirPar, fDestFileDateOvrrd, DestCmd, DestNode,
                           SrvCmd);
}

bool TAppModuleBase::SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                                  const QString &DestDirPar,
                                                  double fDestFileDateOvrrd)
{
    return uploadNamed(*this, u"SendStreamToFileOnServer ", fs, Destfname, DestDirPar,
                       fDestFileDateOvrrd);
}

bool TAppModuleBase::SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                            const QString &DestDirPar, double fDestFileDateOvrrd)
{
    QByteArray bytes = TextToLocaleChars(xdata);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return uploadNamed(*this, u"SendDataToFileOnServer ", buffer, Destfname, DestDirPar,
                       fDestFileDateOvrrd);
}

bool TAppModuleBase::SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar)
{
    const QFileInfo info(fnamewithpath);
    QFile file(fnamewithpath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        if (fErrLink)
            fErrLink->AddError(this, cErrSourceMissing, fnamewithpath, false, true);
        return false;
    }
    const QString name = info.fileName();
    if (SendStreamDataToFileOnServer(file, name, DestDirPar,
                                     qDateTimeToDateTime(info.lastModified())))
        return true;
    // The server drops what it got of the file.
    SendCMDResExCmd(u"DELETEFILE", name + u'#' + DestDirPar);
    return false;
}

bool TAppModuleBase::DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar)
{
    return IsReplyOK(SendCMDResExCmd(u"DELETEFILE", fnamenopath + u'#' + DestDirPar));
}

// ---- Downloads

bool TAppModuleBase::GetFileFromServer(const QString &fname, const QString &fromdir,
                                       const QString &DestDirPar, TGetFileOptions GetFileOptions,
                                       const QString &fOverrideDestName)
{
    bool changed = false;
    return GetFileFromServerEx(fname, fromdir, DestDirPar, GetFileOptions, fOverrideDestName,
                               changed);
}

bool TAppModuleBase::GetFileFromServerEx(const QString &fname, const QString &fromdir,
                                         const QString &DestDirPar, TGetFileOptions GetFileOptions,
                                         const QString &fOverrideDestName, bool &filechanged)
{
    const TSessionInteraction &ui = SessionInteraction();
    filechanged = false;
    LogP(this, 0, u"GetFileFromServer "_s + fname + u" to "_s + DestDirPar);
    ui.ProgressBusy(u"Příjem dat ze serveru"_s, false);
    const QString destDir = downloadFolder(DestDirPar, GetFileOptions);

    if (!GetFileOptions.testFlag(gfoNoTestChanged)) {
        const QString local =
            destDir + ExtractFileName(fOverrideDestName.isEmpty() ? fname : fOverrideDestName);
        const QString localInfo = FileInfoXMLAuto(local);
        if (!localInfo.isEmpty()) {
            const QString serverInfo = GetFileFromServerInfo(fname, fromdir);
            if (!serverInfo.isEmpty() && serverInfo == localInfo) {
                LogP(this, 0, u"GetFileFromServer File not changed");
                ReceivedFileName = local;
                ui.ProgressReset();
                return true;
            }
        }
    }

    ReceivedFileName.clear();
    ReceivedFileCmd9AppendTo = GetFileOptions.testFlag(gfoReceivedFileAppendTo);
    QStringList options;
    if (GetFileOptions.testFlag(gfoDeleteAfter))
        options << u"DFAF"_s;
    if (GetFileOptions.testFlag(gfoIgnoreNotExist))
        options << u"IGNE"_s;
    m_requestedDestDir = canonicalFolder(destDir);
    m_receiveFailed = false;
    const QString reply = SendCMDRes(u"GETSERVERFILE", ExtractFileName(fname),
                                     fromdir + u'#' + DestDirPar + u'#' + options.join(u',') +
                                         u'#' + fOverrideDestName);
    m_requestedDestDir.clear();
    // A file whose transfer did not end is left unwritten.
    const bool unfinished = m_incoming != nullptr;
    if (unfinished)
        RefuseIncomingFile(u"přenos nebyl dokončen "_s + xfilename);

    bool result = IsReplyOK(reply) && !m_receiveFailed;
    if (reply.contains(u"E4002") && !GetFileOptions.testFlag(gfoIgnoreNotExist) && fErrLink)
        fErrLink->AddError(this, cErrFileNotFound, fname, false, true);
    if (fErrLink && GetFileOptions.testFlag(gfoIgnoreNotExist) &&
        fErrLink->XLastError() == ParseErrCode(u"E4002", 0)) {
        fErrLink->ClearError();
        result = true;
    }
    filechanged = true;
    ui.ProgressReset();
    LogP(this, 0, u"GetFileFromServer End"_s + fname + u" to "_s + DestDirPar);
    return result;
}

QString TAppModuleBase::GetFileFromServerInfo(const QString &fname, const QString &fromdir)
{
    LogP(this, 0, u"GetFileFromServerInfo "_s + fname);
    const QString reply =
        SendCMDResExCmd(u"GETFILEXMLINFO", fromdir + u'#' + ExtractFileName(fname));
    if (!IsReplyOK(reply))
        return {};
    return DecodeDollarText(PieceGet(reply, u"#", 2).trimmed());
}

QString TAppModuleBase::GetCompressLogsFromServer(int64_t, double fNewerThan, double fOlderThan)
{
    if (!ServerConnected())
        return {};
    auto stamp = [](double Value) {
        return Value == -1 ? QString() : DateTimeToCompactText(Value);
    };
    const QString reply =
        SendCMDResExCmd(u"COMPRESSLOGS", stamp(fNewerThan) + u'-' + stamp(fOlderThan));
    if (!IsReplyOK(reply)) {
        if (fErrLink)
            fErrLink->AddError(this, cErrServerSays, reply, false, true);
        return {};
    }
    const QString serverFile = PieceGet(reply, u"#", 2);
    const QString name = ExtractFileName(serverFile);
    if (GetFileFromServer(name, ExtractFilePath(serverFile), u"TMPDATDIR"_s,
                          gfoIgnoreNotExist | gfoNoTestChanged))
        return FolderOfKey(u"TMPDATDIR", TmpDatDir()) + name;
    if (fErrLink)
        fErrLink->AddError(this, cErrCannotSendData, u"", false, true);
    return {};
}

// ---- Files from other clients

QString TAppModuleBase::GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                             const QString &FileName, const QString &DestDirPar,
                                             const QString &SrcDirPar, bool testIfClientIsLogged,
                                             const QString &RenameFileFilename,
                                             const QString &fExtraCliSrvCmdParam)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(this, 0, u"GetFileFromClient "_s + SrvCmd);
    if (fGettingFileFromClient) {
        if (fErrLink)
            fErrLink->AddError(this, cErrClientData, u"Už probíhá jiný přenos", false, true);
        return {};
    }
    fGettingFileFromClient = true;
    QString result;
    QString clients;
    const bool listed = !testIfClientIsLogged || GetLoggedClientListRaw(clients, {});
    if (listed && (!testIfClientIsLogged || ItemInSepList(NodeID, clients, u","))) {
        ReceivedFileName.clear();
        ReceivedFileCmd9AppendTo = false;
        m_requestedDestDir = canonicalFolder(FolderOfKey(DestDirPar, TmpDatDir()));
        m_receiveFailed = false;
        const QString reply = SendCMDRes(u"SENDCLIENTCMD", NodeID,
                                         u"@SRV_GETFILE#"_s + ExtractFileName(FileName) + u'#' +
                                             SrcDirPar + u'#' + DestDirPar + u'#' + SrvCmd + u'#' +
                                             RenameFileFilename + u'#' + fExtraCliSrvCmdParam);
        if (PieceGet(reply, u"#", 1) != u"OK") {
            if (fErrLink)
                fErrLink->AddError(this, cErrReceiveData, u"", false, true);
        } else {
            int64_t start = TickCount();
            const TWaitOutcome outcome =
                AwaitOutcome(nullptr, 500, [&]() -> std::optional<TWaitOutcome> {
                    ui.ProgressBusy(u"Příjem dat z klienta "_s + NodeID, false);
                    if (!ReceivedFileName.isEmpty())
                        return TWaitOutcome::Reply;
                    if (m_receiveFailed || !ServerConnected())
                        return TWaitOutcome::ConnectionLost;
                    if (TickCount() - start <= cClientFileWaitMs)
                        return std::nullopt;
                    if (AppModuleOpts.testFlag(amoAllowInteractive) &&
                        ui.AskYesNoErr(u"Data nebyla z klienta odeslána. počkat?"_s, false)) {
                        start = TickCount();
                        return std::nullopt;
                    }
                    return TWaitOutcome::TimedOut;
                });
            if (outcome == TWaitOutcome::Reply)
                result = ReceivedFileName;
            ui.ProgressReset();
        }
        m_requestedDestDir.clear();
        if (m_incoming)
            RefuseIncomingFile(u"přenos nebyl dokončen "_s + xfilename);
    }
    fGettingFileFromClient = false;
    if (result.isEmpty() && fErrLink && listed)
        fErrLink->AddError(this, cErrClientData, u"", false, true);
    return result;
}

QString TAppModuleBase::GetFileFromClientToServer(const QString &NodeID, const QString &FileName,
                                                  const QString &DestDirPar,
                                                  const QString &SrcDirPar,
                                                  bool testIfClientIsLogged,
                                                  const QString &RenameFileFilename,
                                                  const QString &fExtraCliSrvCmdParam)
{
    return GetFileFromClientRaw(u"FWDEMPTYOK,NODELAFTERFWD"_s, NodeID, FileName, DestDirPar,
                                SrcDirPar, testIfClientIsLogged, RenameFileFilename,
                                fExtraCliSrvCmdParam);
}

QString TAppModuleBase::GetFileFromClientToThisClient(
    const QString &NodeID, const QString &FileName, const QString &DestDirPar,
    const QString &SrcDirPar, bool testIfClientIsLogged, const QString &RenameFileFilename,
    const QString &fExtraCliSrvCmdParam)
{
    return GetFileFromClientRaw({}, NodeID, FileName, DestDirPar, SrcDirPar, testIfClientIsLogged,
                                RenameFileFilename, fExtraCliSrvCmdParam);
}

bool TAppModuleBase::GetLoggedClientListRaw(QString &clilist, const QString &par)
{
    const QString reply = SendCMDRes(u"CLIENTSINFO", u"EASYINFO", par);
    if (IsReplyOK(reply)) {
        const qsizetype hash = reply.indexOf(u'#');
        clilist = hash < 0 ? QString() : reply.mid(hash + 1);
        return true;
    }
    if (fErrLink)
        fErrLink->AddError(this, cErrClientData, u"Nelze zjistit přihlášené klienty!", false, true);
    return false;
}

// ---- Receiving a file

void TAppModuleBase::DispatchFileStep(const TSrvPacketHeader &Header, const QByteArray &Payload)
{
    if (Header.ErrorCode != 0 && fErrLink) {
        QString description;
        GetXMLTagText(AnsiBytesToText(Payload, 0, int(Payload.size())), u"errdesc", {},
                      description);
        fErrLink->AddError(static_cast<int32_t>(Header.ErrorCode), description, false, true);
    }
    ReceiveFileStep(Payload);
}

void TAppModuleBase::ReceiveFileStep(const QByteArray &Payload)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(this, 0, u"Start read file data");
    const qsizetype sep = Payload.indexOf(char(0x1E));
    const QString key =
        QString::fromLatin1(sep < 0 ? Payload : Payload.first(sep)).trimmed().toUpper();
    const QByteArray valueBytes = sep < 0 ? QByteArray() : Payload.mid(sep + 1);
    if (key == u"DATA") {
        LogP(this, 0, u"DATA:"_s + QString::number(valueBytes.size()));
        ReceiveFileData(valueBytes);
        AppProcessMessages();
        return;
    }
    const QString value = AnsiBytesToText(valueBytes, 0, int(valueBytes.size()));
    LogP(this, 0, key + u':' + value.left(100));
    if (key == u"START") {
        if (ReceivedFileCmd9AppendTo)
            LogP(this, 0, u"ReceivedFileCmd9AppendTo");
        if (!xfilename.isEmpty() && !m_incomingRefused)
            OpenIncomingFile(ReceivedFileCmd9AppendTo);
        ReceivedFileCmd9AppendTo = false;
        xfiledatapos = 0;
    } else if (key == u"FILENAME") {
        DiscardIncomingFile();
        m_incomingRefused = false;
        m_incomingSize = -1;
        xfiledatapos = 0;
        xdestfiledate = 0;
        xdestdirpar =
            m_requestedDestDir.isEmpty() ? FolderOfKey({}, TmpDatDir()) : m_requestedDestDir;
        xfilename = value.trimmed();
        if (!isPlainFileName(xfilename))
            RefuseIncomingFile(u"název souboru "_s + xfilename);
    } else if (key == u"FILESIZE") {
        bool ok = false;
        const qint64 size = value.trimmed().toLongLong(&ok);
        if (ok && size >= 0)
            m_incomingSize = size;
        ui.ProgressSet(0, progressValue(m_incomingSize), u"Příjem souboru "_s + xfilename);
    } else if (key == u"DESTDATE") {
        bool ok = false;
        xdestfiledate = TryCompactToDateTime(value, ok, 0, true, true, true);
        if (!ok || value.size() != 17)
            xdestfiledate = 0;
    } else if (key == u"DESTDIR") {
        QString folder;
        if (IncomingFolderOf(value, folder))
            xdestdirpar = folder;
        else
            RefuseIncomingFile(u"složka "_s + value);
    } else if (key == u"DESTCMD") {
        if (!value.isEmpty() && OnServerActionExec)
            OnServerActionExec(this, value, AnsiBytesToText(Payload, 0, int(Payload.size())));
    } else if (key == u"END") {
        FinishIncomingFile();
        ui.ProgressReset();
    }
    AppProcessMessages();
}

void TAppModuleBase::ReceiveFileData(const QByteArray &Data)
{
    xfiledatapos += Data.size();
    SessionInteraction().ProgressSet(progressValue(xfiledatapos), progressValue(m_incomingSize),
                                     u"Příjem souboru "_s + xfilename);
    if (xfilename.isEmpty() || m_incomingRefused)
        return;
    // Data without a START add to the file as it is.
    if (!m_incoming && !OpenIncomingFile(true))
        return;
    if (m_incoming->write(Data) != Data.size())
        RefuseIncomingFile(u"zápis "_s + xdestdirpar + xfilename);
}

bool TAppModuleBase::OpenIncomingFile(bool KeepExisting)
{
    DiscardIncomingFile();
    const QString path = xdestdirpar + xfilename;
    QDir().mkpath(xdestdirpar);
    m_incoming = std::make_unique<QSaveFile>(path);
    m_incoming->setDirectWriteFallback(false);
    if (!m_incoming->open(QIODevice::WriteOnly)) {
        RefuseIncomingFile(u"zápis "_s + path);
        return false;
    }
    QFile old(path);
    if (KeepExisting && old.open(QIODevice::ReadOnly)) {
        while (!old.atEnd()) {
            const QByteArray block = old.read(1 << 20);
            if (block.isEmpty() || m_incoming->write(block) != block.size()) {
                RefuseIncomingFile(u"zápis "_s + path);
                return false;
            }
        }
    }
    return true;
}

void TAppModuleBase::DiscardIncomingFile()
{
    if (!m_incoming)
        return;
    m_incoming->cancelWriting();
    m_incoming.reset();
}

void TAppModuleBase::RefuseIncomingFile(const QString &Detail)
{
    DiscardIncomingFile();
    m_incomingRefused = true;
    m_receiveFailed = true;
    Log(this, cErrReceiveData, Detail);
    if (fErrLink)
        fErrLink->AddError(this, cErrReceiveData, Detail, false, true);
}

void TAppModuleBase::FinishIncomingFile()
{
    if (xfilename.isEmpty() || m_incomingRefused) {
        DiscardIncomingFile();
        return;
    }
    if (!m_incoming && !OpenIncomingFile(true))
        return;
    if (m_incomingSize >= 0 && int64_t(xfiledatapos) != m_incomingSize) {
        RefuseIncomingFile(xfilename + u": přijato "_s + QString::number(xfiledatapos) + u" z "_s +
                           QString::number(m_incomingSize) + u" bajtů"_s);
        return;
    }
    const bool committed = m_incoming->commit();
    m_incoming.reset();
    const QString path = xdestdirpar + xfilename;
    if (!committed) {
        RefuseIncomingFile(u"zápis "_s + path);
        return;
    }
    ReceivedFileName = path;
    if (xdestfiledate != 0) {
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.setFileTime(dateTimeToQDateTime(xdestfiledate), QFileDevice::FileModificationTime);
    }
}

bool TAppModuleBase::IncomingFolderOf(const QString &Key, QString &Folder)
{
    // A push nobody asked for may name a folder key only.
    if (m_requestedDestDir.isEmpty())
        return FolderOfKeyChecked(Key, TmpDatDir(), Folder, fErrLink);
    Folder = canonicalFolder(FolderOfKey(Key, TmpDatDir()));
    return Folder.startsWith(m_requestedDestDir);
}
