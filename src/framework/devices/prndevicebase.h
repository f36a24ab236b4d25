// The device output layer: one job sends data to a printer or device described by a
// TPrnDevSet (prepare, connect, status before, send, status after, disconnect) and answers one
// result text: "OK", "1" + message (nothing printed, the job may be repeated) or "0" + message
// (it must not simply be repeated).
//
// Levels: TPrnDeviceBase serves NIC, LAN, UDP, EML, FIL, FTP (INI and DEV refused),
// TPrnDeviceWin32 adds COM, LPT, UNI, USB, OPOS and DLL, TPrnDeviceVCL adds WIN, WDI and FRM.
// Each virtual Dev* operation of a level first calls its base; when the base reports Handled
// it returns, else it sets Handled, serves its own codes and clears Handled for any other
// code. A code that no level serves ends the job at connect with "Neznámé připojení [code]".
// Codes served by transport modules go through their slots (prndevtransport.h).
//
// A new layer object has the settings of an absent settings file; ClearAndInit loads a file.
// Jobs run on the caller's thread; their waits process events.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/devices/prndevset.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class TALXMLNode;
class TErr;
class TPrnDevTransport;
class TTCPModule;

// Called before long data is sent, with the job's result text so far.
using TPrnLongDataEvent = std::function<void(ObjectRef Sender, const QString &fPar)>;

// The data of a readiness test: connect, status before, disconnect, nothing sent.
inline constexpr QStringView cPrnDeviceReadyTestData = u"~JUST~TEST~IS~DEVICE~READY~";

class TPrnDeviceBase : public TObjectErrLink
{
public:
    explicit TPrnDeviceBase(TErr *aErrLink);
    ~TPrnDeviceBase() override;
    TPrnDeviceBase(const TPrnDeviceBase &) = delete;
    TPrnDeviceBase &operator=(const TPrnDeviceBase &) = delete;

    const TPrnLongDataEvent &OnLongDataBeforeSend() const { return fOnLongDataBeforeSend; }
    void SetOnLongDataBeforeSend(TPrnLongDataEvent Value) { fOnLongDataBeforeSend = Value; }
    // The LAN transport, made on first use.
    TTCPModule *TCPMod();
    QString FilDefWriteDir() const { return fFilDir; }
    void SetFilDefWriteDir(const QString &Value) { fFilDir = Value; }
    QString DocName() const { return fDocName; }
    virtual void SetDocName(const QString &Value);
    int32_t StdLongDataDef() const { return fStdLongDataDef; }
    QString PrnGlobalOptions() const { return fPrnGlobalOptions; }

    virtual bool PrepareDevSet(TPrnDevSet &set, QString &ErrStr);
    // A null node: every key takes its default.
    virtual void SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName);
    virtual void SetCallTimeouts(const TPrnDevSet &set);
    // A stored (scrambled) parameter value, such as a mail or FTP password, as plain text.
    virtual void DecodeStoredParam(QStringView Stored, QString &Plain);
    virtual void DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected);
    virtual void DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done);
    virtual void DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                             QByteArray &Answer, QString &TextResult, bool &Handled, bool &Sent,
                             uint32_t CustomAnswerTimeout);
    virtual void DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                              bool &IsError, bool &Handled, bool &StatusOK, uint32_t WaitTimeout);
    // The whole job; Sender goes to OnLongDataBeforeSend only.
    virtual QString ProcessDataExRaw(ObjectRef Sender, TPrnDevSet aPrnDevSet, const QString &aData);
    // Ends connections kept open between jobs.
    virtual void CloseDevices();
    // Loads the settings file (its root's children are the keys); a missing or bad file
    // leaves every key at its default.
    virtual void ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName);

    // An ad-hoc job: a cleared set with id "*", name "EP", the code and parameters, no
    // print-text pass, aDevXMl as the raw device XML.
    QString ProcessDataEasy(ObjectRef Sender, const QString &pcontype, const QString &pconpars,
                            const QString &aData, const QString &aDevXMl = {});

    // A transport that wrote part of the job's data before failing: the job's result is then
    // flagged "0", as repeating it would print that part twice.
    void NoteDataPartlySent() { m_dataSent = true; }

    // Level 3, every "<br>" tag turned into a carriage return.
    void Log(QStringView what) const;
    static QString SetFlaggedResult(const QString &text, bool flag);

protected:
    bool ConnectDevice(TPrnDevSet &set, QString &ErrStr);
    bool DisconnectDevice(TPrnDevSet &set, QString &ErrStr);
    bool SendData(TPrnDevSet &set, const QByteArray &data, int32_t ExpectedLength,
                  QByteArray &Answer, QString &TextResult, uint32_t CustomAnswerTimeout);
    bool CheckStatus(TPrnDevSet &set, bool before, QString &StatusText, bool &IsError,
                     uint32_t WaitTimeout);

    // The transport in the code's slot, made on first use; nullptr while none is built in.
    TPrnDevTransport *Transport(PrnConType Type);
    // Makes the transports of these codes that are built in and hands them the node.
    void TransportsFromNode(std::initializer_list<PrnConType> Types, const TALXMLNode &node);
    // The transport's per-call time-outs, when it exists.
    void TransportCallTimeouts(const TPrnDevSet &set);
    // Connect, disconnect, send and status through the code's transport, or "not available".
    bool TransportConnect(TPrnDevSet &set, QString &ErrStr);
    bool TransportDisconnect(const TPrnDevSet &set, QString &ErrStr);
    bool TransportSendData(const TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                           QByteArray &Answer, QString &TextResult, uint32_t CustomAnswerTimeout);
    bool TransportStatus(const TPrnDevSet &set, int Kind, uint32_t WaitTimeout, QString &StatusText,
                         bool &IsError);

private:
    void ReadBaseSettings(const TALXMLNode &node);
    // Status kinds 1, 3 and 4: ESC/POS DLE EOT queries.
    bool EscPosStatus(TPrnDevSet &set, int Kind, uint32_t WaitTimeout, QString &StatusText,
                      bool &IsError);
    QString RunJob(ObjectRef Sender, TPrnDevSet &set, const QString &aData);

    TPrnLongDataEvent fOnLongDataBeforeSend;
    std::unique_ptr<TTCPModule> intTCPMod;
    int32_t fStdLongDataDef = 0;
    QString fPrnGlobalOptions;
    QString fFilDir;
    QString fDocName;
    std::map<PrnConType, std::unique_ptr<TPrnDevTransport>> m_transports;
    // The job's data has gone out: a status that then gets no answer must not let the job be
    // repeated.
    bool m_dataSent = false;
};
