// The session's file commands: the transfers themselves run in its TAppFileTransfer; the
// commands composed of them and of single requests are here.
#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/apprequests.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/text/encodings.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/familybase.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Everything about the transfer, its state included, is left to m_fileTransfer; the session adds
// no checks of its own.
bool TAppModuleBase::SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                                     double fDestFileDateOvrrd, const QString &DestCmd,
                                     const QString &DestNode, const QString &SrvCmd)
{
    return m_fileTransfer->SendDATA9Stream(fname, fs, DestDirPar, fDestFileDateOvrrd, DestCmd,
                                           DestNode, SrvCmd);
}

// Sends a text as if it were a file. The bytes and the buffer are locals, so the transfer may read
// them only until this call returns.
bool TAppModuleBase::SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                                  double fDestFileDateOvrrd, const QString &DestCmd,
                                  const QString &DestNode, const QString &SrvCmd)
{
    QByteArray bytes = TextToLocaleChars(data);
    // QBuffer works on the byte array it is given and makes no copy, so bytes must be declared
    // first in order to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return SendDATA9Stream(fname, buffer, DestDirPar, fDestFileDateOvrrd, DestCmd, DestNode,
                           SrvCmd);
}

bool TAppModuleBase::SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                                  const QString &DestDirPar,
                                                  double fDestFileDateOvrrd)
{
    // The first argument is the one thing that sets this upload apart from that of
    // SendDataToFileOnServer; both end in UploadNamed with the same parameters.
    return m_fileTransfer->UploadNamed(u"SendStreamToFileOnServer ", fs, Destfname, DestDirPar,
                                       fDestFileDateOvrrd);
}

// Calls UploadNamed itself and not SendStreamDataToFileOnServer, because that would replace the
// first argument with the other method's text.
bool TAppModuleBase::SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                            const QString &DestDirPar, double fDestFileDateOvrrd)
{
    QByteArray bytes = TextToLocaleChars(xdata);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return m_fileTransfer->UploadNamed(u"SendDataToFileOnServer ", buffer, Destfname, DestDirPar,
                                       fDestFileDateOvrrd);
}

// Uploads a local file under its own name and last write time. If the upload fails, the target is
// deleted on the server, so a file that already had that name in DestDirPar is no longer there
// either.
bool TAppModuleBase::SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar)
{
    QFile file;
    FileTimesUtc times;
    // The times are read through the handle of the open file, so the opening must come first; the
    // || keeps that order. Either failure is reported as the same missing source.
    if (!openFileForReading(file, fnamewithpath) || !readFileTimes(file.handle(), times)) {
        if (fErrLink)
            fErrLink->AddError(this, cErrSourceMissing, fnamewithpath, false, true);
        return false;
    }
    // The server gets the bare name: "/data/out/a.txt" is sent as "a.txt", and the directory there
    // comes from DestDirPar alone.
    const QString name = QFileInfo(fnamewithpath).fileName();
    // The last write time, in milliseconds since the Unix epoch, is converted and passed as the
    // file date, in place of the time of the upload.
    if (SendStreamDataToFileOnServer(
            file, name, DestDirPar,
            qDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(times.lastWrite))))
        return true;
    // The server drops what it got of the file.
    (void)DeleteFileOnServer(name, DestDirPar);
    // The result of the deletion is dropped, because the upload has failed in either case.
    return false;
}

// Sends the name and the directory as one parameter, for example "a.txt#DIR", so neither may
// contain a '#'. SendFileToServer uses it to clear up after a failed upload.
bool TAppModuleBase::DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar)
{
    TSendWaitOptions options;
    // The wait options are the reason for calling m_requests directly. The numeric code is not
    // looked at; the reply text alone decides the result.
    options.Cleanup = true;
    int32_t code = 0;
    return IsReplyOK(m_requests->SendCMDResEx(u"EXCOMMANDS", u"DELETEFILE",
                                              fnamenopath + u'#' + DestDirPar, code, options));
}

// For callers that don't need to know whether the file changed; the flag from GetFileFromServerEx
// is dropped.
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
    return m_fileTransfer->GetFileFromServerEx(fname, fromdir, DestDirPar, GetFileOptions,
                                               fOverrideDestName, filechanged);
}

QString TAppModuleBase::GetFileFromServerInfo(const QString &fname, const QString &fromdir)
{
    return m_fileTransfer->GetFileFromServerInfo(fname, fromdir);
}

// Has the server pack its logs, then downloads the resulting file and returns its local path. The
// first parameter is not used. An empty result means failure: without a connection no error is
// added here, while a refused command and a failed download each leave one in the error object.
QString TAppModuleBase::GetCompressLogsFromServer(int64_t, double fNewerThan, double fOlderThan)
{
    if (!ServerConnected())
        return {};
    // The value -1 leaves that end of the range open: a lower limit alone gives "<stamp>-", and -1
    // for both gives "-".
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
    // The second piece is the full path on the server. It is split because the download takes name
    // and directory separately, and the name is needed again for the local path.
    const QString serverFile = PieceGet(reply, u"#", 2);
    const QString name = ExtractFileName(serverFile);
    // The download gets the target folder as a key, and the returned path is built from the same
    // key. The two must stay the same, or the path would point to a place where the file was not
    // saved.
    if (GetFileFromServer(name, ExtractFilePath(serverFile), u"TMPDATDIR"_s,
                          gfoIgnoreNotExist | gfoNoTestChanged))
        return FolderOfKey(u"TMPDATDIR", TmpDatDir()) + name;
    if (fErrLink)
        fErrLink->AddError(this, cErrCannotSendData, u"", false, true);
    return {};
}

// SrvCmd is what the two methods below differ in; they pass the other arguments on unchanged.
QString TAppModuleBase::GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                             const QString &FileName, const QString &DestDirPar,
                                             const QString &SrcDirPar, bool testIfClientIsLogged,
                                             const QString &RenameFileFilename,
                                             const QString &fExtraCliSrvCmdParam)
{
    return m_fileTransfer->GetFileFromClientRaw(SrvCmd, NodeID, FileName, DestDirPar, SrcDirPar,
                                                testIfClientIsLogged, RenameFileFilename,
                                                fExtraCliSrvCmdParam);
}

QString TAppModuleBase::GetFileFromClientToServer(const QString &NodeID, const QString &FileName,
                                                  const QString &DestDirPar,
                                                  const QString &SrcDirPar,
                                                  bool testIfClientIsLogged,
                                                  const QString &RenameFileFilename,
                                                  const QString &fExtraCliSrvCmdParam)
{
    // The first argument is a comma-separated list of words for the server;
    // GetFileFromClientToThisClient sends none.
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
    return m_fileTransfer->GetLoggedClientListRaw(clilist, par);
}

// This and the next two getters read what m_fileTransfer holds at the moment of the call; the
// session keeps no copy.
QString TAppModuleBase::ReceivedFileName() const
{
    return m_fileTransfer->ReceivedFileName();
}

bool TAppModuleBase::ReceivedFileCmd9AppendTo() const
{
    return m_fileTransfer->ReceivedFileCmd9AppendTo();
}

int64_t TAppModuleBase::DataSendPos() const
{
    return m_fileTransfer->DataSendPos();
}
