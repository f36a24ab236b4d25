// The program's side of one connection to the family server: connection with the server hello
// and the session key, sending packets, cutting the received stream into packets, dispatching
// them by type, matching replies to requests by packet id, and the synchronous wait for a
// reply during which the main thread keeps processing its events.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/net/netclientbase.h"
#include "kelvo/server/appsessioncore.h"
#include "kelvo/server/appuserdata.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/server/clienttypes.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/srvcombase.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class QIODevice;
class TErr;
class TNetClientBaseQZ;
class TTCPClientQZ;
class TAppConnection;
class TAppFileTransfer;
class TAppLogin;
class TAppPacketExchange;
class TAppRequests;
class TAppWaits;

// The low 16 bits of every request packet id of a client kind (node number: the instance
// number of numbered kinds).
uint16_t PacketResultNodeIdOf(TClientType ClientType, int32_t NodeNumber);

// The session composes its parts (connection, packets, requests, waits, login, file transfer);
// each part owns its own state and is given the session's core. The public fields (options,
// events, connection state) come from TAppSessionState.
class TAppModuleBase : public TObjectErrLink, public TAppSessionState
{
public:
    TAppModuleBase(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType);
    ~TAppModuleBase() override;
    TAppModuleBase(const TAppModuleBase &) = delete;
    TAppModuleBase &operator=(const TAppModuleBase &) = delete;

    // ---- Connection

    // Connects and initializes; ErrNr gets the failing error code (0 on success).
    [[nodiscard]] bool DataModuleInit(ObjectRef Sender, int32_t &ErrNr);
    bool DataModuleDone(ObjectRef Sender);
    bool PrepareClose(ObjectRef Sender);
    bool ServerConnected() const;
    // FDoConnectionBreak := True (ends a running wait); unless "3n", the socket is dropped.
    void ConnectionBreak();
    // The TCP client's close event.
    void TCPClientClose(TNetClientBaseQZ *Sender);
    // Attaches TCPClientClose to the TCP client's close event again.
    void tcpClientSetOnClose();

    TConnectionState ConnectionState();
    // The user may stop connecting (asked unless fSilent); True when connecting is aborted.
    bool AbortConnecting(bool fSilent);
    // The integer key of the program's ini, with the same key of kelvo.ini as its default.
    int32_t LoadSettingBothIni(QStringView aSection, QStringView aIdent, int32_t aDefaultValue);
    QString GetLastUserPass() const { return {}; }
    QString GetLastUserHWCode() const { return {}; }
    bool LinkedClientClosing() const;
    QString LinkedCliDatDir() const;
    bool TerminatedOrClientClosing() const;
    const TClientDef &ClientDef() const { return fClientDef; }
    TAppUserData &AppUserData() const { return *fAppUserData; }

    TSrvComBase &SrvComBase() const { return m_core.Com(); }
    TTCPClientQZ *TcpClient() const { return m_core.tcpClient.get(); }
    QString IPAddress() const { return fIPAddress; }
    void SetIPAddress(const QString &Value);
    QString TCPNode() const { return FTCPNode; }
    virtual void SetTCPNode(const QString &Value);
    uint32_t GlobalCommandTimeout() const;
    // Below 1000 ms: 0 (off).
    void SetGlobalCommandTimeout(uint32_t Value);
    uint32_t ServerHelloTimeOut() const;
    // Below 1000 ms: 8000.
    void SetServerHelloTimeOut(uint32_t Value);
    int32_t ServerProgressTimeout() const;
    void SetServerProgressTimeout(int32_t Value);
    uint32_t StdTryCntOverride() const;
    void SetStdTryCntOverride(uint32_t Value);
    uint8_t ComProtVers() const;
    TAppLoginStyle AppLoginStyle() const { return m_core.fAppLoginStyle; }
    TClientType ClientType() const { return fClientType; }
    bool UseServerProgressTimeout() const;
    uint16_t PacketResultNodeId() const;

    // ---- Requests and replies

    // Builds and writes one packet; True when the TCP client wrote it.
    bool SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId);
    void SendDisplay(QStringView Data);
    // The TCP client's data event: appends to the receive buffer and cuts packets.
    void ClientData(const QByteArray &Data);

    uint32_t RegisterReply(TAppModData *Slot, bool fHello);
    bool StoreReply(uint32_t PacketId, const QString &Text);
    bool UnregisterReply(uint32_t PacketId, bool fFreeSlot);
    // Entries of the reply table.
    int ReplyTableCount() const;

    // CustomTimeOut: ms, compared as a signed number (-1: none).
    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                        bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    [[nodiscard]] bool SendAndWaitOK(QStringView Text, uint8_t PacketType, bool fUseProgressTimeout,
                                     int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                                     bool aIgnoreServerReturnedErrors);
    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        const TSendWaitOptions &Options);
    [[nodiscard]] bool SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                     const TSendWaitOptions &Options);
    QString SendCMDResEx(QStringView inal, QStringView tab, QStringView par, int32_t &GenCmdErr,
                         bool fUseProgressTimeout, int32_t fCustomTimeOut,
                         bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    QString SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                       bool fUseProgressTimeout = false, int32_t fCustomTimeOut = -1,
                       bool aLogServerResultError = true, bool aIgnoreServerReturnedErrors = false);
    QString SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars);
    QString SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                               const QString &fProgressText);
    QString SendCMDResProgressPrn(QStringView inal, QStringView tab, QStringView par,
                                  const QString &fProgressText);
    bool GetSendCmdProcessing() const;

    // ---- Login and logout

    bool XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg);
    bool XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash, QString &logerrmsg,
                        TUserLogOpts aUserLogOpts, const QString &aOverrideName);
    bool XLogoutUser();

    // ---- File transfer

    // Uploads the device's remaining bytes as fname.
    bool SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                         double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                         const QString &SrvCmd);
    // The same for a text, sent as its ANSI bytes.
    bool SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                      double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                      const QString &SrvCmd);
    bool SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                      const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar);
    // A clean-up: when the program is ending, it still waits a short while for the server.
    bool DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar);
    bool GetFileFromServer(const QString &fname, const QString &fromdir, const QString &DestDirPar,
                           TGetFileOptions GetFileOptions, const QString &fOverrideDestName = {});
    bool GetFileFromServerEx(const QString &fname, const QString &fromdir,
                             const QString &DestDirPar, TGetFileOptions GetFileOptions,
                             const QString &fOverrideDestName, bool &filechanged);
    QString GetFileFromServerInfo(const QString &fname, const QString &fromdir);
    // Dates of -1 are left out of the range.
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
    // The last file received, whether the next one is appended to, the upload position.
    QString ReceivedFileName() const;
    bool ReceivedFileCmd9AppendTo() const;
    int64_t DataSendPos() const;

    // ---- Session services

    QString GetServerDBInfoXML();
    bool GetClientResetNeeded();
    QString GetServerInfo();
    bool GetServerLogState();
    bool HasClientInfoI006();
    bool GetRepIDContainListID(QString &RepID, const QString &fListID);
    bool GetRepDataContainListID(QString &RepList, const QString &fListID);
    bool GetReplistContainListID(QString &RepList, const QString &fListID);
    bool NodeDevicesReadyRes(const QString &fDeviceTypesstr, QString &ErrResult, QString &ErrText);
    bool NodeDevicesReadyStr(const QString &fDeviceTypesstr);
    QString getUserInfo(const QString &userid, TUserInfo InfoType);
    // aGetXMLAsTypes: the query option bits.
    bool RunQuery(const QString &aSQL, QString &res, uint32_t aGetXMLAsTypes);
    bool RunQueryEx(const QString &aSQL, QString &res, int64_t &rescount, uint32_t aGetXMLAsTypes);
    bool RunScriptEx(const QString &aSQL, bool fShowProgress);
    int32_t GetFIDALinesCnt(const QString &fFidaID);
    bool ChangeDB(const QString &newdbparams);
    bool IsMalamTypOpened(const QString &unittypes, bool &isopened);
    bool SetCliDeltaTime(double aDeltaTime);
    // The local clock plus the offset the server set.
    double CliNowDnes() const;
    QString SendCMDPrint(bool &aIsError, bool &aretry, QString &adisplaytext, const QString &tab,
                         const QString &par, bool fForceRepeat);
    // A flag of the client only; nothing is sent.
    bool Lock(bool fErrIfLocked, bool fHandleErr);
    bool Unlock();
    bool Locked() const { return fLocked; }

protected:
    virtual bool DoInitStage(int32_t Stage, int32_t Flag, int32_t &ErrNr);
    virtual void DoAfterConnect();
    // Bound to the user object's update event; the module with data tables fills it.
    virtual void UserDataUpdated() {}

    void DoConnectionLost();
    void SetStatusText(const QString &Text);
    // "Připojen, načítání dat [III   ]  (step)" with the step counter advanced.
    void ShowInitStep(const QString &StepText);

    TClientType fClientType = ctUndefined;
    QString FTCPNode;
    QString fIPAddress;
    ObjectRef fClientLink;
    TClientDef fClientDef;
    std::unique_ptr<TAppUserData> fAppUserData;
    int32_t fInfoProgressPos = 0;
    bool fLocked = false;
    int32_t fLockNr = 0;
    double fCliDeltaNow = 0;

private:
    [[nodiscard]] bool ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress);
    bool ServerDisconnect();
    [[nodiscard]] bool SendClientHello(int32_t &ErrNr);
    [[nodiscard]] bool CheckServerTime(const QString &ServerTimeText);

    TAppSessionCore m_core;
    std::unique_ptr<TAppWaits> m_waits;
    std::unique_ptr<TAppPacketExchange> m_packets;
    std::unique_ptr<TAppRequests> m_requests;
    std::unique_ptr<TAppLogin> m_login;
    std::unique_ptr<TAppFileTransfer> m_fileTransfer;
    std::unique_ptr<TAppConnection> m_connection;
};
