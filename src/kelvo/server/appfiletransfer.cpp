/*
 * Moves files between this client, the server and other clients as a row of steps: a file name and
 * other header steps, START, DATA chunks and END. Uploads send the steps and wait for an OK to
 * each. Downloads send a request, and the steps come in through DispatchFileStep while the
 * requesting method waits. Both sides of a download share one set of members, so one incoming file
 * is handled at a time. The file is appended to or written as a replacement, and
 * DiscardIncomingFile can undo either until END has succeeded.
 */
#include "kelvo/server/appfiletransfer.h"

#include "kelvo/server/apprequests.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/log.h"
#include "framework/base/stopsignal.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar cRS(0x1E);
constexpr int cClientFileWaitMs = 20000;

QString withSlash(QStringView Dir)
{
    // An empty folder stays empty and gets no slash of its own.
    return Dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(nativePath(Dir));
}

// Absolute, cleaned, with a trailing "/".
QString canonicalFolder(const QString &Folder)
{
    return withSlash(QDir::cleanPath(QDir(Folder).absolutePath()));
}

int32_t progressValue(int64_t Value)
{
    // Keeps a 64-bit size within what the progress display takes: 3000000000 becomes 2147483647,
    // and the -1 of an unknown size becomes 0.
    return int32_t(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

// A name the server gives to a file it sends: a plain file name, never a path.
bool isPlainFileName(QStringView Name)
{
    // Two dots are refused anywhere, so "a..b" fails as well as "..". An empty name passes here;
    // the steps that open a file test for it themselves.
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

} // namespace

TAppFileTransfer::TAppFileTransfer(TAppSessionCore &Core, TAppRequests &Requests, TAppWaits &Waits)
    : m_core(Core), m_requests(Requests), m_waits(Waits)
{}

TAppFileTransfer::~TAppFileTransfer()
{
    // An exception leaving a destructor would end the program, so a failed cleanup is swallowed.
    try {
        DiscardIncomingFile();
    } catch (...) {
    }
}

// ---- Uploads

bool TAppFileTransfer::SendFileStep(QStringView Key, const QByteArray &Value, bool fLog)
{
    int32_t code = 0;
    // The value is added as raw bytes, since a text conversion would change binary data. The
    // receiver splits at the first separator, so the same byte inside the value does no harm.
    QByteArray payload = Key.toLatin1();
    payload += char(0x1E);
    payload += Value;
    return IsReplyOK(m_requests.SendAndWaitBytes(payload, code, cSrvPktFile, fLog));
}

// Sends the header steps, START, the data in chunks and END, each after the OK to the one before.
// The first step that fails ends the transfer, and END is then not sent.
bool TAppFileTransfer::SendDATA9Stream(const QString &fname, QIODevice &fs,
                                       const QString &DestDirPar, double fDestFileDateOvrrd,
                                       const QString &DestCmd, const QString &DestNode,
                                       const QString &SrvCmd)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(&m_core.Owner, 0, u"SendData9 "_s + fname);
    // Held for the whole transfer, so that another request which takes this lock cannot get in
    // between the steps.
    std::unique_lock exchange(m_requests.ExchangeLock());
    const int64_t size = fs.size();
    const QString progressText = u"Odesílání souboru "_s + ShortenFilePath(fname, AppDir(), 20);
    ui.ProgressSet(1, progressValue(size), progressText);
    m_dataSendPos = 0;

    auto step = [this](QStringView Key, QStringView Value) {
        return m_requests.SendAndWaitOK(Key.toString() + cRS + Value.toString(), cSrvPktFile);
    };
    bool ok = step(u"FILENAME", fname) && step(u"FILESIZE", QString::number(size)) &&
              step(u"FROMNODE", m_core.Node) && step(u"DESTNODE", DestNode);
    // Optional steps go out only when they have a value; a date of 0 stands for none.
    if (ok && fDestFileDateOvrrd != 0)
        ok = step(u"DESTDATE", DateTimeToCompactText(fDestFileDateOvrrd));
    if (ok && !DestDirPar.isEmpty())
        ok = step(u"DESTDIR", DestDirPar);
    if (ok && !DestCmd.isEmpty())
        ok = step(u"DESTCMD", DestCmd);
    if (ok && !SrvCmd.isEmpty())
        ok = step(u"SRVCMD", SrvCmd);
    if (ok)
        ok = m_requests.SendAndWaitOK(u"START", cSrvPktFile);
    while (ok) {
        const QByteArray chunk = fs.read(cFileDataChunk);
        // An empty read means the end of the data or a failed read; the check after the loop tells
        // them apart. An empty file sends no DATA at all, just START and END.
        if (chunk.isEmpty())
            break;
        m_dataSendPos += chunk.size();
        ok = SendFileStep(u"DATA", chunk, LogWanted(cLogLevelParanoic));
        ui.ProgressSet(progressValue(m_dataSendPos), progressValue(size), progressText);
    }
    // A device that failed to read has not given all its bytes.
    if (ok && !fs.atEnd() && !fs.isSequential())
        ok = false;
    // END tells the receiver that the file is complete, so it has to wait until the whole device
    // was read and each chunk confirmed.
    if (ok)
        ok = m_requests.SendAndWaitOK(u"END", cSrvPktFile);
    LogP(&m_core.Owner, 0, u"SendData9 res: "_s + (ok ? u"1"_s : u"0"_s));
    ui.ProgressReset();
    return ok;
}

bool TAppFileTransfer::UploadNamed(QStringView LogPrefix, QIODevice &Data, const QString &Destfname,
                                   const QString &DestDirPar, double DestDate)
{
    LogP(&m_core.Owner, 0, LogPrefix.toString() + Destfname);
    const bool ok =
        SendDATA9Stream(ExtractFileName(Destfname), Data, DestDirPar, DestDate, {}, {}, {});
    // An upload the program's end cut short has the stop as its error.
    if (!ok && m_core.ErrLink() && currentStopCause() != StopCause::Terminate)
        m_core.ErrLink()->AddError(&m_core.Owner, cErrCannotSendData, u"", false, true);
    SessionInteraction().ProgressReset();
    return ok;
}

// ---- Downloads

bool TAppFileTransfer::GetFileFromServerEx(const QString &fname, const QString &fromdir,
                                           const QString &DestDirPar,
                                           TGetFileOptions GetFileOptions,
                                           const QString &fOverrideDestName, bool &filechanged)
{
    // Skips the transfer when both sides hold the same file, otherwise requests it and receives it
    // during the wait for the reply. The result combines the reply with what the receiving steps
    // recorded in the members.
    const TSessionInteraction &ui = SessionInteraction();
    filechanged = false;
    LogP(&m_core.Owner, 0, u"GetFileFromServer "_s + fname + u" to "_s + DestDirPar);
    ui.ProgressBusy(u"Příjem dat ze serveru"_s, false);
    const QString destDir = downloadFolder(DestDirPar, GetFileOptions);

    if (!GetFileOptions.testFlag(gfoNoTestChanged)) {
        const QString local =
            destDir + ExtractFileName(fOverrideDestName.isEmpty() ? fname : fOverrideDestName);
        const QString localInfo = FileInfoXMLAuto(local);
        if (!localInfo.isEmpty()) {
            const QString serverInfo = GetFileFromServerInfo(fname, fromdir);
            // Equal descriptions of the two files count as a finished download, with filechanged
            // left false. An empty server description proves nothing, so the file is then
            // requested as usual.
            if (!serverInfo.isEmpty() && serverInfo == localInfo) {
                LogP(&m_core.Owner, 0, u"GetFileFromServer File not changed");
                // Set here too, so that the file can be found under this member whether or not it
                // was transferred.
                m_receivedFileName = local;
                ui.ProgressReset();
                return true;
            }
        }
    }

    // Cleared because FinishIncomingFile fills it only for a complete file; a name from an earlier
    // transfer would pass for success.
    m_receivedFileName.clear();
    m_receivedFileCmd9AppendTo = GetFileOptions.testFlag(gfoReceivedFileAppendTo);
    QStringList options;
    if (GetFileOptions.testFlag(gfoDeleteAfter))
        options << u"DFAF"_s;
    if (GetFileOptions.testFlag(gfoIgnoreNotExist))
        options << u"IGNE"_s;
    // While this is set, IncomingFolderOf accepts only this folder and those below it. It is
    // emptied again once the request is over.
    m_requestedDestDir = canonicalFolder(destDir);
    m_receiveFailed = false;
    m_ownIncoming = GetFileOptions.testFlag(gfoOwnFileName);
    // The server removes its file as it sends it: the local file must be taken first, or the
    // file would end on neither side.
    m_serverRemoves = GetFileOptions.testFlag(gfoDeleteAfter);
    const QString local = ExtractFileName(fOverrideDestName.isEmpty() ? fname : fOverrideDestName);
    if (m_serverRemoves && !TakeIncomingFileFirst(local)) {
        // The request never goes out, so the state prepared for it is taken back; otherwise a
        // later push would be treated as its answer.
        m_requestedDestDir.clear();
        m_ownIncoming = false;
        m_serverRemoves = false;
        ui.ProgressReset();
        return false;
    }
    int32_t waitCode = 0;
    const QString reply = m_requests.SendCMDResEx(u"GETSERVERFILE", ExtractFileName(fname),
                                                  fromdir + u'#' + DestDirPar + u'#' +
                                                      options.join(u',') + u'#' + fOverrideDestName,
                                                  waitCode, {});
    // The file came whole and is in place: the connection lost before the reply undoes nothing.
    // Any other request that got no reply fails with its own error, not only a reply text.
    const bool receivedWhole = !m_receivedFileName.isEmpty() && waitCode == cErrCodeNotConnected;
    if (receivedWhole)
        LogP(&m_core.Owner, 0, u"GetFileFromServer received, no reply"_s);
    else
        AddNoReplyError(m_core.ErrLink(), &m_core.Owner, waitCode, m_core.Address);
    m_requestedDestDir.clear();
    m_ownIncoming = false;
    m_serverRemoves = false;
    // A file taken first that no transfer used stays as it was.
    if (!m_takenPath.isEmpty())
        DiscardIncomingFile();
    // A file whose transfer did not end is left unwritten.
    const bool unfinished = m_incoming != nullptr;
    // The refusal sets m_receiveFailed, which the result below reads, so an OK reply cannot hide a
    // transfer that never reached its END.
    if (unfinished)
        RefuseIncomingFile(u"přenos nebyl dokončen "_s + xfilename);

    bool result = (IsReplyOK(reply) || receivedWhole) && !m_receiveFailed;
    if (reply.contains(u"E4002") && !GetFileOptions.testFlag(gfoIgnoreNotExist) && m_core.ErrLink())
        m_core.ErrLink()->AddError(&m_core.Owner, cErrCodeFileNotFound, fname, false, true);
    // With gfoIgnoreNotExist a missing file counts as success: its error is cleared and the result
    // is true, though no file arrived.
    if (m_core.ErrLink() && GetFileOptions.testFlag(gfoIgnoreNotExist) &&
        m_core.ErrLink()->XLastError() == ParseErrCode(u"E4002", 0)) {
        m_core.ErrLink()->ClearError();
        result = true;
    }
    // Says that the local copy was not found to be up to date, not that a new file arrived; it is
    // true after a failed request as well.
    filechanged = true;
    ui.ProgressReset();
    LogP(&m_core.Owner, 0, u"GetFileFromServer End"_s + fname + u" to "_s + DestDirPar);
    return result;
}

QString TAppFileTransfer::GetFileFromServerInfo(const QString &fname, const QString &fromdir)
{
    LogP(&m_core.Owner, 0, u"GetFileFromServerInfo "_s + fname);
    // An OK reply carries the description in its second piece, with its special characters
    // escaped. A failed request gives an empty text, which callers take as unknown.
    const QString reply =
        m_requests.SendCMDResExCmd(u"GETFILEXMLINFO", fromdir + u'#' + ExtractFileName(fname));
    if (!IsReplyOK(reply))
        return {};
    return DecodeDollarText(PieceGet(reply, u"#", 2).trimmed());
}

// ---- Files from other clients

QString TAppFileTransfer::GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                               const QString &FileName, const QString &DestDirPar,
                                               const QString &SrcDirPar, bool testIfClientIsLogged,
                                               const QString &RenameFileFilename,
                                               const QString &fExtraCliSrvCmdParam)
{
    // Asks the server to pass a command to another client, which then sends its file as a transfer
    // of its own. The OK to the command only says that it was passed on, so the file itself is
    // waited for separately.
    const TSessionInteraction &ui = SessionInteraction();
    LogP(&m_core.Owner, 0, u"GetFileFromClient "_s + SrvCmd);
    // Two such transfers would write to the same members, so a second call made while the first
    // still waits is turned away.
    if (fGettingFileFromClient) {
        if (m_core.ErrLink())
            m_core.ErrLink()->AddError(&m_core.Owner, cErrClientData, u"Už probíhá jiný přenos",
                                       false, true);
        return {};
    }
    fGettingFileFromClient = true;
    QString result;
    QString clients;
    // Without the login test the client list is not fetched, and the node is asked directly.
    const bool listed = !testIfClientIsLogged || GetLoggedClientListRaw(clients, {});
    if (listed && (!testIfClientIsLogged || ItemInSepList(NodeID, clients, u","))) {
        m_receivedFileName.clear();
        m_receivedFileCmd9AppendTo = false;
        // The file must land in or below the folder asked for; a DESTDIR elsewhere is refused as
        // it arrives.
        m_requestedDestDir = canonicalFolder(FolderOfKey(DestDirPar, TmpDatDir()));
        m_receiveFailed = false;
        const QString reply = m_requests.SendCMDRes(
            u"SENDCLIENTCMD", NodeID,
            u"@SRV_GETFILE#"_s + ExtractFileName(FileName) + u'#' + SrcDirPar + u'#' + DestDirPar +
                u'#' + SrvCmd + u'#' + RenameFileFilename + u'#' + fExtraCliSrvCmdParam);
        if (PieceGet(reply, u"#", 1) != u"OK") {
            if (m_core.ErrLink())
                m_core.ErrLink()->AddError(&m_core.Owner, cErrReceiveData, u"", false, true);
        } else {
            int64_t start = TickCount();
            const TWaitOutcome outcome =
                m_waits.AwaitOutcome(nullptr, 500, [&]() -> std::optional<TWaitOutcome> {
                    ui.ProgressBusy(u"Příjem dat z klienta "_s + NodeID, false);
                    // Tested first: a file that is complete counts even if the connection was lost
                    // right after it.
                    if (!m_receivedFileName.isEmpty())
                        return TWaitOutcome::Reply;
                    if (m_receiveFailed || !m_core.Connected())
                        return TWaitOutcome::ConnectionLost;
                    if (TickCount() - start <= cClientFileWaitMs)
                        return std::nullopt;
                    if (m_core.State.AppModuleOpts.testFlag(amoAllowInteractive) &&
                        ui.AskYesNoErr(u"Data nebyla z klienta odeslána. počkat?"_s, false)) {
                        // A user who wants to wait longer gets another 20 seconds from now.
                        // Without an interactive session, or with a no, the wait ends as timed
                        // out.
                        start = TickCount();
                        return std::nullopt;
                    }
                    return TWaitOutcome::TimedOut;
                });
            if (outcome == TWaitOutcome::Reply)
                result = m_receivedFileName;
            ui.ProgressReset();
        }
        m_requestedDestDir.clear();
        // A transfer still open when the wait ends is undone, so that no partial file stays
        // behind.
        if (m_incoming)
            RefuseIncomingFile(u"přenos nebyl dokončen "_s + xfilename);
    }
    fGettingFileFromClient = false;
    // When the client list could not be read, GetLoggedClientListRaw has already added its own
    // error.
    if (result.isEmpty() && m_core.ErrLink() && listed)
        m_core.ErrLink()->AddError(&m_core.Owner, cErrClientData, u"", false, true);
    return result;
}

bool TAppFileTransfer::GetLoggedClientListRaw(QString &clilist, const QString &par)
{
    const QString reply = m_requests.SendCMDRes(u"CLIENTSINFO", u"EASYINFO", par);
    if (IsReplyOK(reply)) {
        const qsizetype hash = reply.indexOf(u'#');
        // Everything behind the first "#" is the list, so "OK#A,B" gives "A,B"; a reply without
        // "#" gives an empty list.
        clilist = hash < 0 ? QString() : reply.mid(hash + 1);
        return true;
    }
    if (m_core.ErrLink())
        m_core.ErrLink()->AddError(&m_core.Owner, cErrClientData,
                                   u"Nelze zjistit přihlášené klienty!", false, true);
    return false;
}

// ---- Receiving a file

void TAppFileTransfer::DispatchFileStep(const TSrvPacketHeader &Header, QByteArrayView Payload)
{
    // An error in the header is recorded with the description from the payload, and the payload is
    // then handed on like any other step.
    if (Header.ErrorCode != 0 && m_core.ErrLink()) {
        QString description;
        GetXMLTagText(AnsiBytesToText(Payload, 0, int(Payload.size())), u"errdesc", {},
                      description);
        m_core.ErrLink()->AddError(static_cast<int32_t>(Header.ErrorCode), description, false,
                                   true);
    }
    ReceiveFileStep(Payload);
}

void TAppFileTransfer::ReceiveFileStep(QByteArrayView Payload)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(&m_core.Owner, 0, u"Start read file data");
    const qsizetype sep = Payload.indexOf(char(0x1E));
    // A step without a separator is a bare key with an empty value, as START and END are sent.
    const QString key =
        QString::fromLatin1(sep < 0 ? Payload : Payload.first(sep)).trimmed().toUpper();
    const QByteArrayView valueBytes = sep < 0 ? QByteArrayView() : Payload.sliced(sep + 1);
    // Handled before the conversion to text below, which would alter the bytes of a binary file.
    if (key == u"DATA") {
        LogP(&m_core.Owner, 0, u"DATA:"_s + QString::number(valueBytes.size()));
        ReceiveFileData(valueBytes);
        AppProcessMessages();
        return;
    }
    const QString value = AnsiBytesToText(valueBytes, 0, int(valueBytes.size()));
    LogP(&m_core.Owner, 0, key + u':' + value.left(100));
    if (key == u"START") {
        if (m_receivedFileCmd9AppendTo)
            LogP(&m_core.Owner, 0, u"m_session.ReceivedFileCmd9AppendTo");
        // A refused transfer opens nothing; its later steps still arrive and are passed over until
        // the next FILENAME.
        if (!xfilename.isEmpty() && !m_incomingRefused)
            OpenIncomingFile(m_receivedFileCmd9AppendTo);
        // The append wish holds for one START, so a later file is not appended by mistake.
        m_receivedFileCmd9AppendTo = false;
        xfiledatapos = 0;
    } else if (key == u"FILENAME") {
        // A file taken before the request waits for its transfer.
        if (m_takenPath.isEmpty())
            DiscardIncomingFile();
        // A file name begins a new transfer, so the refusal, size, position and date of the one
        // before are forgotten. Size -1 means not announced.
        m_incomingRefused = false;
        m_incomingSize = -1;
        xfiledatapos = 0;
        xdestfiledate = 0;
        // A file that no request asked for goes to the default folder, unless a DESTDIR step names
        // another.
        xdestdirpar =
            m_requestedDestDir.isEmpty() ? FolderOfKey({}, TmpDatDir()) : m_requestedDestDir;
        xfilename = value.trimmed();
        if (!isPlainFileName(xfilename))
            RefuseIncomingFile(u"název souboru "_s + xfilename);
    } else if (key == u"FILESIZE") {
        bool ok = false;
        const qint64 size = value.trimmed().toLongLong(&ok);
        // A size that is no number or is negative stays at -1, and END then makes no length check.
        if (ok && size >= 0)
            m_incomingSize = size;
        ui.ProgressSet(0, progressValue(m_incomingSize), u"Příjem souboru "_s + xfilename);
    } else if (key == u"DESTDATE") {
        bool ok = false;
        xdestfiledate = TryCompactToDateTime(value, ok, 0, true, true, true);
        // Only the full form with milliseconds counts, 17 digits: 14 for "yyyymmddhhnnss" and 3
        // more. With anything else the file keeps the time of its writing.
        if (!ok || value.size() != 17)
            xdestfiledate = 0;
    } else if (key == u"DESTDIR") {
        QString folder;
        if (IncomingFolderOf(value, folder))
            xdestdirpar = folder;
        else
            RefuseIncomingFile(u"složka "_s + value);
    } else if (key == u"DESTCMD") {
        if (!value.isEmpty() && m_core.State.OnServerActionExec)
            m_core.State.OnServerActionExec(&m_core.Owner, value,
                                            AnsiBytesToText(Payload, 0, int(Payload.size())));
    } else if (key == u"END") {
        FinishIncomingFile();
        ui.ProgressReset();
    }
    AppProcessMessages();
}

void TAppFileTransfer::ReceiveFileData(QByteArrayView Data)
{
    // Bytes are counted even when they are not written, so the progress goes on through a refused
    // transfer.
    xfiledatapos += Data.size();
    SessionInteraction().ProgressSet(progressValue(xfiledatapos), progressValue(m_incomingSize),
                                     u"Příjem souboru "_s + xfilename);
    if (xfilename.isEmpty() || m_incomingRefused)
        return;
    // Data without a START add to the file as it is.
    if ((!m_incoming || !m_takenPath.isEmpty()) && !OpenIncomingFile(true))
        return;
    // A partial write, for instance on a full disk, refuses the whole file; the bytes already
    // written are undone with it.
    if (m_incoming->write(Data.data(), Data.size()) != Data.size())
        RefuseIncomingFile(u"zápis "_s + xdestdirpar + xfilename);
}

namespace {

// A device that writes the open file Fd, unbuffered: a write that fails is seen at once, and a
// cut back needs no flush. Null when Fd is not open.
std::unique_ptr<QFile> incomingDevice(int Fd, QIODevice::OpenMode Extra,
                                      QFileDevice::FileHandleFlags Flags)
{
    auto file = std::make_unique<QFile>();
    // On failure the descriptor is not closed here, whatever the flag says: the caller still has
    // it and must let go of it.
    if (Fd < 0 || !file->open(Fd, QIODevice::WriteOnly | QIODevice::Unbuffered | Extra, Flags))
        return nullptr;
    return file;
}

} // namespace

bool TAppFileTransfer::OpenIncomingFile(bool KeepExisting)
{
    const QString path = xdestdirpar + xfilename;
    // The file taken before the request is used if the server sends the same path in the same
    // mode. Clearing m_takenPath marks it as in use; any other path or mode drops it and opens the
    // file anew.
    if (m_incoming && m_takenPath == path && m_takenKeepExisting == KeepExisting) {
        m_takenPath.clear();
        return true;
    }
    DiscardIncomingFile();
    (void)createFolderPath(xdestdirpar);
    if (m_ownIncoming) {
        // What is there and no regular file (a link another user planted) is never written.
        const QString kind = ownFileRefusalText(path);
        if (!kind.isEmpty()) {
            RefuseOwnIncomingFile(path, kind);
            return false;
        }
        // An own file that is not appended to goes on to the replacement below, like any other
        // file.
        if (KeepExisting)
            return OpenOwnIncomingFile(path);
    }
    // Appending leaves the old bytes where they are instead of copying them aside.
    if (KeepExisting && RegularFileExists(path)) {
        int fd = openNamedForWriting(path, WriteOpen::Append);
        m_incoming = incomingDevice(fd, QIODevice::Append, QFileDevice::AutoCloseHandle);
        if (!m_incoming) {
            // No device took over the descriptor, so it would stay open without this.
            closeFile(fd);
            RefuseIncomingFile(u"zápis "_s + path);
            return false;
        }
        // The old length is what DiscardIncomingFile cuts the file back to: 500 bytes with 200
        // appended become 500 again if the transfer fails.
        m_appendFrom = m_incoming->size();
        return true;
    }
    // A file the server removes as it sends it has its name taken before anything is asked.
    auto replacement = std::make_unique<FileReplacement>(
        path, ReplaceOptions{.kind = "rcv", .takeName = m_serverRemoves});
    // The replacement owns the handle and needs it for its commit, so the device must not close
    // it.
    m_incoming = incomingDevice(replacement->handle(), {}, QFileDevice::DontCloseHandle);
    if (!m_incoming) {
        RefuseIncomingFile(u"zápis "_s + path);
        return false;
    }
    // -1 means there is nothing to cut back: the old file is untouched until the commit, and
    // dropping the replacement is enough.
    m_appendFrom = -1;
    m_replacement = std::move(replacement);
    return true;
}

bool TAppFileTransfer::TakeIncomingFileFirst(const QString &Name)
{
    // Opens the target before the server is asked, using the name and folder that the FILENAME
    // step is expected to give. A target that cannot be written thus stops the request while the
    // server still has its file.
    DiscardIncomingFile();
    m_incomingRefused = false;
    xdestdirpar = m_requestedDestDir;
    xfilename = Name;
    const bool keepExisting = m_receivedFileCmd9AppendTo;
    if (!OpenIncomingFile(keepExisting))
        return false;
    // A full disk or a file-size limit would fail the first bytes.
    if (!fileMayGrow(int(m_incoming->handle()))) {
        RefuseIncomingFile(u"zápis "_s + xdestdirpar + xfilename + u": "_s +
                           systemErrorMessage(errno));
        return false;
    }
    // While this is set the file is reserved but not in use: FILENAME leaves it open, and
    // OpenIncomingFile takes it over.
    m_takenPath = xdestdirpar + xfilename;
    m_takenKeepExisting = keepExisting;
    return true;
}

bool TAppFileTransfer::OpenOwnIncomingFile(const QString &Path)
{
    // Asked before opening, because opening may create the file and the answer would then be lost.
    const bool existed = FileExists(Path, false);
    int fd = openOwnFile(Path, OwnFileWrite::Append);
    m_incoming = incomingDevice(fd, QIODevice::Append, QFileDevice::AutoCloseHandle);
    if (!m_incoming) {
        closeFile(fd);
        RefuseOwnIncomingFile(Path, ownFileRefusalText(Path));
        return false;
    }
    m_appendFrom = m_incoming->size();
    // Only a file this transfer created is remembered for removal; one that was there before is
    // just cut back to its old length.
    m_incomingMade = existed ? QString() : Path;
    return true;
}

void TAppFileTransfer::RefuseOwnIncomingFile(const QString &Path, const QString &Kind)
{
    // A known reason is reported as a failure of its own, in addition to the general receive
    // error.
    if (!Kind.isEmpty())
        ReportResultFileFailure(ResultFileAction::Write, Path, Kind);
    RefuseIncomingFile(u"zápis "_s + Path);
}

void TAppFileTransfer::Restart()
{
    fGettingFileFromClient = false;
    DiscardIncomingFile();
}

void TAppFileTransfer::DiscardIncomingFile()
{
    // With nothing open the call does nothing, so it can be made at any point, also twice in a
    // row.
    if (!m_incoming && !m_replacement)
        return;
    // The cut needs the open file, so it comes before the device is released.
    if (m_incoming && m_appendFrom >= 0 && !m_incoming->resize(m_appendFrom))
        Log(&m_core.Owner, cErrReceiveData, u"zkrácení "_s + xdestdirpar + xfilename);
    // The device goes before the replacement, because it writes through the handle that the
    // replacement owns.
    m_incoming.reset();
    m_replacement.reset();
    if (!m_incomingMade.isEmpty())
        (void)removeOwnFileName(m_incomingMade, OwnRemoval::KeepReadOnly);
    m_incomingMade.clear();
    m_takenPath.clear();
}

void TAppFileTransfer::RefuseIncomingFile(const QString &Detail)
{
    // Undoes the file first, then sets two marks: m_incomingRefused makes the remaining steps be
    // passed over, and m_receiveFailed tells the waiting request that it failed.
    DiscardIncomingFile();
    m_incomingRefused = true;
    m_receiveFailed = true;
    Log(&m_core.Owner, cErrReceiveData, Detail);
    if (m_core.ErrLink())
        m_core.ErrLink()->AddError(&m_core.Owner, cErrReceiveData, Detail, false, true);
}

void TAppFileTransfer::FinishIncomingFile()
{
    if (xfilename.isEmpty() || m_incomingRefused) {
        DiscardIncomingFile();
        return;
    }
    // The file may still be unopened here, as when no START came or an empty file brought no DATA;
    // it is opened now so that an empty file is created as well.
    if ((!m_incoming || !m_takenPath.isEmpty()) && !OpenIncomingFile(true))
        return;
    // A file announced with 1000 bytes that brought 900 is refused and undone. With no announced
    // size any length is accepted.
    if (m_incomingSize >= 0 && int64_t(xfiledatapos) != m_incomingSize) {
        RefuseIncomingFile(xfilename + u": přijato "_s + QString::number(xfiledatapos) + u" z "_s +
                           QString::number(m_incomingSize) + u" bajtů"_s);
        return;
    }
    // The time asked for is set through the open file, never by its name again.
    const int fd = int(m_incoming->handle());
    // Done before the commit, while the descriptor is certainly open; a failure to set the time
    // does not fail the transfer.
    if (xdestfiledate != 0)
        (void)writeFileTimes(fd, -1, dateTimeToQDateTime(xdestfiledate).toMSecsSinceEpoch());
    // On the disk before it counts as received; a replacement only at the name it was made for.
    if (m_replacement)
        m_incoming.reset();
    // One the server no longer has stays beside its name when it cannot be put there.
    QString kept;
    // An appended file is already in its place and only has to reach the disk, through the
    // descriptor its device still holds. A replacement also has to be put at its name, and the
    // device above let go of the handle without closing it.
    const bool written = !m_replacement    ? syncFileData(fd)
                         : m_serverRemoves ? m_replacement->commitOrKeep(kept)
                                           : m_replacement->commit();
    const QString path = xdestdirpar + xfilename;
    if (!written) {
        // The refusal undoes an append as well, cutting the file back to its old length. A copy
        // that was kept aside is named in the message so that it can be found.
        RefuseIncomingFile(
            u"zápis "_s + path +
            (kept.isEmpty() ? QString() : u", přijatý soubor uložen jako "_s + kept));
        return;
    }
    // Released directly and not through DiscardIncomingFile, which would cut off the appended
    // bytes or remove the new file.
    m_incoming.reset();
    m_replacement.reset();
    m_incomingMade.clear();
    // Set last, because the waiting methods take a name here as the sign that the file is complete
    // and in place.
    m_receivedFileName = path;
}

bool TAppFileTransfer::IncomingFolderOf(const QString &Key, QString &Folder)
{
    // A push nobody asked for may name a folder key only.
    if (m_requestedDestDir.isEmpty())
        return FolderOfKeyChecked(Key, TmpDatDir(), Folder, m_core.ErrLink());
    // Both folders are absolute, cleaned and end with a slash, so the prefix test compares whole
    // folder names: "/data/in/" admits "/data/in/x/" but not "/data/inbox/".
    Folder = canonicalFolder(FolderOfKey(Key, TmpDatDir()));
    return Folder.startsWith(m_requestedDestDir);
}
