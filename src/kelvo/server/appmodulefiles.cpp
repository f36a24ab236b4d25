// The session's file transfer commands, carried out by its TAppFileTransfer.
#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/appfiletransfer.h"

bool TAppModuleBase::SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                                     double fDestFileDateOvrrd, const QString &DestCmd,
                                     const QString &DestNode, const QString &SrvCmd)
{
    return m_fileTransfer->SendDATA9Stream(fname, fs, DestDirPar, fDestFileDateOvrrd, DestCmd,
                                           DestNode, SrvCmd);
}

bool TAppModuleBase::SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                                  double fDestFileDateOvrrd, const QString &DestCmd,
                                  const QString &DestNode, const QString &SrvCmd)
{
    return m_fileTransfer->SendDATA9Str(fname, data, DestDirPar, fDestFileDateOvrrd, DestCmd,
                                        DestNode, SrvCmd);
}

bool TAppModuleBase::SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                                  const QString &DestDirPar,
                                                  double fDestFileDateOvrrd)
{
    return m_fileTransfer->SendStreamDataToFileOnServer(fs, Destfname, DestDirPar,
                                                        fDestFileDateOvrrd);
}

bool TAppModuleBase::SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                            const QString &DestDirPar, double fDestFileDateOvrrd)
{
    return m_fileTransfer->SendDataToFileOnServer(xdata, Destfname, DestDirPar, fDestFileDateOvrrd);
}

bool TAppModuleBase::SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar)
{
    return m_fileTransfer->SendFileToServer(fnamewithpath, DestDirPar);
}

bool TAppModuleBase::DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar)
{
    return m_fileTransfer->DeleteFileOnServer(fnamenopath, DestDirPar);
}

bool TAppModuleBase::GetFileFromServer(const QString &fname, const QString &fromdir,
                                       const QString &DestDirPar, TGetFileOptions GetFileOptions,
                                       const QString &fOverrideDestName)
{
    return m_fileTransfer->GetFileFromServer(fname, fromdir, DestDirPar, GetFileOptions,
                                             fOverrideDestName);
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

QString TAppModuleBase::GetCompressLogsFromServer(int64_t MaxOnLogSz, double fNewerThan,
                                                  double fOlderThan)
{
    return m_fileTransfer->GetCompressLogsFromServer(MaxOnLogSz, fNewerThan, fOlderThan);
}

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
    return m_fileTransfer->GetFileFromClientToServer(NodeID, FileName, DestDirPar, SrcDirPar,
                                                     testIfClientIsLogged, RenameFileFilename,
                                                     fExtraCliSrvCmdParam);
}

QString TAppModuleBase::GetFileFromClientToThisClient(
    const QString &NodeID, const QString &FileName, const QString &DestDirPar,
    const QString &SrcDirPar, bool testIfClientIsLogged, const QString &RenameFileFilename,
    const QString &fExtraCliSrvCmdParam)
{
    return m_fileTransfer->GetFileFromClientToThisClient(NodeID, FileName, DestDirPar, SrcDirPar,
                                                         testIfClientIsLogged, RenameFileFilename,
                                                         fExtraCliSrvCmdParam);
}

bool TAppModuleBase::GetLoggedClientListRaw(QString &clilist, const QString &par)
{
    return m_fileTransfer->GetLoggedClientListRaw(clilist, par);
}
