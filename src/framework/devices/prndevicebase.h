// The device output layer: one job sends data to a printer or device described by a
// TPrnDevSet (prepare, connect, status before, send, status after, disconnect) and answers one
// result text: "OK", "1" + message (nothing printed, the job may be repeated) or "0" + message
// (it must not simply be repeated).
//
// Levels: TPrnDeviceBase serves NIC, LAN, UDP, EML, FIL, FTP (INI and DEV refused),
// TPrnDeviceWin32 adds COM, LPT, UNI, USB, OPOS and DLL, TPrnDeviceVCL adds WIN, WDI and FRM;
// the slot table (prndevtransport.h) says which level serves a code and through which
// transport. Each virtual Dev* operation of a level first calls its base; when the base
// reports Handled it returns, else Handled says whether the code is the level's, whose
// transport then answers (AnswerAtLevel). A code that no level serves ends the job at connect
// with "Neznámé připojení [code]".
//
// A new layer object has the settings of an absent settings file; ClearAndInit loads a file.
// Jobs run on the caller's thread; their waits process events.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/devices/prndevset.h"
#include "framework/devices/prndevtransport.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class TALXMLNode;
class TErr;
class TTCPModule;
class TUDPModule;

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
    QString FilDefWriteDir() const { return fFilDir; }
    void SetFilDefWriteDir(const QString &Value) { fFilDir = Value; }
    QString DocName() const { return fDocName; }
    virtual void SetDocName(const QString &Value);
    int32_t StdLongDataDef() const { return fStdLongDataDef; }
    QString PrnGlobalOptions() const { return fPrnGlobalOptions; }
    // The LAN and UDP modules: the module of the code's slot, made on first use.
    TTCPModule *TCPMod();
    TUDPModule *UDPMod();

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
    // The same four operations answering one value (their var parameters, named); Text starts
    // as the caller's text.
    TPrnDevAnswer ConnectAnswer(TPrnDevSet &set, QString Text = {});
    TPrnDevAnswer DisconnectAnswer(TPrnDevSet &set, QString Text = {});
    TPrnDevAnswer SendDataAnswer(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                 QByteArray &Answer, uint32_t CustomAnswerTimeout,
                                 QString Text = {});
    TPrnDevAnswer StatusAnswer(TPrnDevSet &set, QStringView StatusCmd, uint32_t WaitTimeout);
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

    // One call of the four Dev* operations as the levels answer it: what it asks and its var
    // parameters.
    struct TPrnDevCall
    {
        enum Op { Connect, Disconnect, SendData, GetStatus };
        Op op;
        TPrnDevSet &set;
        QString &text; // ErrStr, TextResult or StatusText
        bool &handled;
        bool &ok;                         // Connected, Done, Sent or StatusOK
        bool *isError = nullptr;          // GetStatus
        const QByteArray *data = nullptr; // SendData
        int32_t toRead = 0;               // SendData
        QByteArray *answer = nullptr;     // SendData
        uint32_t timeout = 0;             // SendData: CustomAnswerTimeout; GetStatus: WaitTimeout
        PrnStatusKind kind = PrnStatusKind::None; // GetStatus

        // From the operations' arguments, in their order.
        static TPrnDevCall ForConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled,
                                      bool &Connected);
        static TPrnDevCall ForDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled,
                                         bool &Done);
        static TPrnDevCall ForSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                       QByteArray &Answer, QString &TextResult, bool &Handled,
                                       bool &Sent, uint32_t CustomAnswerTimeout);
        static TPrnDevCall ForGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                        bool &IsError, bool &Handled, bool &StatusOK,
                                        uint32_t WaitTimeout);
    };
    // The answering protocol of one level: BaseFirst (the class below) answers first; when it
    // left the call unhandled, Handled says whether the code's row is at Level, and the code's
    // transport answers (a status: as PrnDevStatusRoute says).
    void AnswerAtLevel(PrnDevLevel Level, const TPrnDevCall &Call,
                       const std::function<void()> &BaseFirst);
    // The transports of the level's codes, made when missing, read the node.
    void TransportsFromNode(PrnDevLevel Level, const TALXMLNode &node);
    // The per-call time-outs of the code's transport when the code is the level's.
    void TransportCallTimeouts(PrnDevLevel Level, const TPrnDevSet &set);
    // The transport in the code's slot, made on first use; nullptr while none is built in.
    TPrnDevTransport *Transport(PrnConType Type);

private:
    void ReadBaseSettings(const TALXMLNode &node);
    void AnswerOwnCode(PrnDevLevel Level, const TPrnDevCall &Call);
    // Connect, disconnect, send and status through the code's transport, or "not available".
    bool TransportConnect(TPrnDevSet &set, QString &ErrStr);
    bool TransportDisconnect(const TPrnDevSet &set, QString &ErrStr);
    bool TransportSendData(const TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                           QByteArray &Answer, QString &TextResult, uint32_t CustomAnswerTimeout);
    bool TransportStatus(const TPrnDevSet &set, PrnStatusKind Kind, uint32_t WaitTimeout,
                         QString &StatusText, bool &IsError);
    // The ESC/POS kinds (DLE EOT queries), on every code.
    bool EscPosStatus(TPrnDevSet &set, PrnStatusKind Kind, uint32_t WaitTimeout,
                      QString &StatusText, bool &IsError);
    QString RunJob(ObjectRef Sender, TPrnDevSet &set, const QString &aData);

    TPrnLongDataEvent fOnLongDataBeforeSend;
    int32_t fStdLongDataDef = 0;
    QString fPrnGlobalOptions;
    QString fFilDir;
    QString fDocName;
    std::map<PrnConType, std::unique_ptr<TPrnDevTransport>> m_transports;
    // The job's data has gone out: a status that then gets no answer must not let the job be
    // repeated.
    bool m_dataSent = false;
};
