// File transfer of the server session: uploads as type-9 steps, the receiving side of the
// files the server pushes, the download of a server file and the fetch of a file from another
// client. File data stay bytes end to end. Owns the transfer state (xfilename, ...).
#pragma once

#include "kelvo/server/appsessioncore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class FileReplacement;
class QFileDevice;
class QIODevice;
class TAppRequests;
class TAppWaits;
struct TSrvPacketHeader;

class TAppFileTransfer
{
public:
    TAppFileTransfer(TAppSessionCore &Core, TAppRequests &Requests, TAppWaits &Waits);
    ~TAppFileTransfer();
    TAppFileTransfer(const TAppFileTransfer &) = delete;
    TAppFileTransfer &operator=(const TAppFileTransfer &) = delete;

    // Uploads the device's remaining bytes as fname.
    bool SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                         double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                         const QString &SrvCmd);
    // Uploads under the file name part of Destfname, logged with LogPrefix; a failure adds
    // error 11007. The progress is reset afterwards.
    bool UploadNamed(QStringView LogPrefix, QIODevice &Data, const QString &Destfname,
                     const QString &DestDirPar, double DestDate);
    bool GetFileFromServerEx(const QString &fname, const QString &fromdir,
                             const QString &DestDirPar, TGetFileOptions GetFileOptions,
                             const QString &fOverrideDestName, bool &filechanged);
    QString GetFileFromServerInfo(const QString &fname, const QString &fromdir);
    QString GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                 const QString &FileName, const QString &DestDirPar,
                                 const QString &SrcDirPar, bool testIfClientIsLogged,
                                 const QString &RenameFileFilename,
                                 const QString &fExtraCliSrvCmdParam);
    bool GetLoggedClientListRaw(QString &clilist, const QString &par);

    // A type-9 packet from the server, or the answer to one of ours.
    void DispatchFileStep(const TSrvPacketHeader &Header, QByteArrayView Payload);

    // Drops the incoming file's temporary file, leaving the old file as it was.
    void DiscardIncomingFile();
    // A new connection: no fetch from a client runs, no incoming file is open.
    void Restart();

    const QString &ReceivedFileName() const { return m_receivedFileName; }
    bool ReceivedFileCmd9AppendTo() const { return m_receivedFileCmd9AppendTo; }
    int64_t DataSendPos() const { return m_dataSendPos; }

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
    // Before a request that lets the server remove its file: opens the incoming file Name in
    // the folder asked for as the transfer will, with room to grow, and keeps it for the
    // transfer; False (the refusal said as OpenIncomingFile says it) when it cannot be taken.
    [[nodiscard]] bool TakeIncomingFileFirst(const QString &Name);
    // The program's own file appended to (openOwnFile): never through a link, a regular file
    // only.
    bool OpenOwnIncomingFile(const QString &Path);
    // Refuses it; Kind, what the name is when it is no regular file, is said once on standard
    // error as well, which fails the run.
    void RefuseOwnIncomingFile(const QString &Path, const QString &Kind);
    // The folder a DESTDIR step names, checked against the folder asked for; False refuses.
    [[nodiscard]] bool IncomingFolderOf(const QString &Key, QString &Folder);

    TAppSessionCore &m_core;
    TAppRequests &m_requests;
    TAppWaits &m_waits;
    // The incoming file (type-9 steps from the server): bytes so far, name, folder, the
    // modification time to give it (0: none).
    int64_t xfiledatapos = 0;
    QString xfilename;
    QString xdestdirpar;
    double xdestfiledate = 0;
    // ReceivedFileName: the last file received; ReceivedFileCmd9AppendTo: the next one is
    // appended to; DataSendPos: the upload position.
    QString m_receivedFileName;
    bool m_receivedFileCmd9AppendTo = false;
    int64_t m_dataSendPos = 0;
    bool fGettingFileFromClient = false;
    // The incoming file: a new file that replaces the target once whole (m_replacement), or
    // the old file appended to, which a transfer that does not end well cuts back to its old
    // length (m_appendFrom; -1 for a replacement); the size announced, the folder asked for
    // (empty: none), and whether the transfer was refused or failed. m_incoming writes the open
    // file either way.
    std::unique_ptr<FileReplacement> m_replacement;
    std::unique_ptr<QFileDevice> m_incoming;
    int64_t m_appendFrom = -1;
    // The own file appended to was made by its open (its name, else empty): a discard removes it.
    QString m_incomingMade;
    int64_t m_incomingSize = -1;
    QString m_requestedDestDir;
    bool m_incomingRefused = false;
    bool m_receiveFailed = false;
    // The incoming file taken before the request (TakeIncomingFileFirst) and how, while no
    // transfer has used it yet; empty otherwise.
    QString m_takenPath;
    bool m_takenKeepExisting = false;
    // The file asked for is one the program names itself (gfoOwnFileName).
    bool m_ownIncoming = false;
    // The server removes the file asked for as it sends it (gfoDeleteAfter): its name is taken
    // first, and a file received that cannot be put there is kept beside it.
    bool m_serverRemoves = false;
};
