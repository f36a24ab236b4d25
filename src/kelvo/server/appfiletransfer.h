// File transfer of the server session: uploads as type-9 steps, the receiving side of the
// files the server pushes, and the file commands built on them. File data stay bytes end to
// end. Works on the session's transfer fields (ReceivedFileName, xfilename, ...).
#pragma once

#include "kelvo/server/appmodulebase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class QFileDevice;
class QIODevice;
struct TSrvPacketHeader;

class TAppFileTransfer
{
public:
    explicit TAppFileTransfer(TAppModuleBase &Session);
    ~TAppFileTransfer();
    TAppFileTransfer(const TAppFileTransfer &) = delete;
    TAppFileTransfer &operator=(const TAppFileTransfer &) = delete;

    bool SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                         double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                         const QString &SrvCmd);
    bool SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                      double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                      const QString &SrvCmd);
    bool SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                      const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar);
    bool DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar);
    bool GetFileFromServer(const QString &fname, const QString &fromdir, const QString &DestDirPar,
                           TGetFileOptions GetFileOptions, const QString &fOverrideDestName = {});
    bool GetFileFromServerEx(const QString &fname, const QString &fromdir,
                             const QString &DestDirPar, TGetFileOptions GetFileOptions,
                             const QString &fOverrideDestName, bool &filechanged);
    QString GetFileFromServerInfo(const QString &fname, const QString &fromdir);
    QString GetCompressLogsFromServer(int64_t MaxOnLogSz, double fNewerThan, double fOlderThan);
    QString GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                 const QString &FileName, const QString &DestDirPar,
                                 const QString &SrcDirPar, bool testIfClientIsLogged,
                                 const QString &RenameFileFilename,
                                 const QString &fExtraCliSrvCmdParam);
    QString GetFileFromClientToServer(const QString &NodeID, const QString &FileName,
                                      const QString &DestDirPar, const QString &SrcDirPar,
                                      bool testIfClientIsLogged, const QString &RenameFileFilename,
                                      const QString &fExtraCliSrvCmdParam);
    QString GetFileFromClientToThisClient(const QString &NodeID, const QString &FileName,
                                          const QString &DestDirPar, const QString &SrcDirPar,
                                          bool testIfClientIsLogged,
                                          const QString &RenameFileFilename,
                                          const QString &fExtraCliSrvCmdParam);
    bool GetLoggedClientListRaw(QString &clilist, const QString &par);

    // A type-9 packet from the server, or the answer to one of ours.
    void DispatchFileStep(const TSrvPacketHeader &Header, QByteArrayView Payload);

    // Drops the incoming file's temporary file, leaving the old file as it was.
    void DiscardIncomingFile();

private:
    // One upload step as a type-9 exchange; False when it was not answered OK.
    [[nodiscard]] bool SendFileStep(QStringView Key, const QByteArray &Value, bool fLog);
    // A type-9 packet from the server.
    void ReceiveFileStep(QByteArrayView Payload);
    void ReceiveFileData(QByteArrayView Data);
    void FinishIncomingFile();
    // Opens the incoming file: a new or replaced file is written aside and put in place when
    // it ends well; with KeepExisting an existing file is appended to where it lies.
    bool OpenIncomingFile(bool KeepExisting);
    // A refused or failed incoming file: error 18009 with Detail; the rest of it is ignored.
    void RefuseIncomingFile(const QString &Detail);
    // The folder a DESTDIR step names, checked against the folder asked for; False refuses.
    [[nodiscard]] bool IncomingFolderOf(const QString &Key, QString &Folder);

    TAppModuleBase &m_session;
    // The incoming file: a QSaveFile, or the old file appended to, which a transfer that does
    // not end well cuts back to its old length (m_appendFrom; -1 for a QSaveFile); the size
    // announced, the folder asked for (empty: none), and whether the transfer was refused or
    // failed.
    std::unique_ptr<QFileDevice> m_incoming;
    int64_t m_appendFrom = -1;
    int64_t m_incomingSize = -1;
    QString m_requestedDestDir;
    bool m_incomingRefused = false;
    bool m_receiveFailed = false;
};
