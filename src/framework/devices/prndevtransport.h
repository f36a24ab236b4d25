// The plug-in point of the device layer: the transports that serve a connection code and are
// built outside the layer itself (mail, file and FTP targets, UDP, serial, parallel and device
// files, USB, OPOS, the plug-in library, Windows printers and the print window). Each code has
// one slot in the table of prndevtransport.cpp; a transport module fills its slot with its
// factory. A code whose slot is empty answers "not available" (PrnDevNotAvailableText).
// The level of the layer that serves a code (TPrnDeviceBase, TPrnDeviceWin32, TPrnDeviceVCL)
// creates the transport on first use, hands it the settings node and the per-call time-outs,
// and calls it for connect, disconnect, send and its own status kinds.
#pragma once

#include "framework/devices/prndevset.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class TALXMLNode;
class TPrnDeviceBase;

class TPrnDevTransport
{
public:
    virtual ~TPrnDevTransport() = default;

    // Its keys among the children of the settings node (a null node: every default).
    virtual void SettingsFromNode(const TALXMLNode &Node) { static_cast<void>(Node); }
    // Its pieces of dvTimeouts; they stay in force for later jobs.
    virtual void SetCallTimeouts(const TPrnDevSet &Set) { static_cast<void>(Set); }
    // Texts for the user go to ErrStr and TextResult in Czech.
    virtual bool Connect(TPrnDevSet &Set, QString &ErrStr) = 0;
    virtual bool Disconnect(const TPrnDevSet &Set, QString &ErrStr) = 0;
    // Answer: exactly ToRead bytes when ToRead is above 0.
    virtual bool SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead,
                          QByteArray &Answer, QString &TextResult,
                          uint32_t CustomAnswerTimeout) = 0;
    // A status kind of the transport's own (the control character of the status command);
    // the result is whether the status is OK.
    virtual bool GetStatus(const TPrnDevSet &Set, int Kind, uint32_t WaitTimeout,
                           QString &StatusText, bool &IsError)
    {
        static_cast<void>(Set), static_cast<void>(Kind), static_cast<void>(WaitTimeout);
        StatusText.clear();
        IsError = false;
        return true;
    }
    // Around one whole job of the transport's code (also when it ends by an exception).
    virtual void BeginJob(const TPrnDevSet &Set) { static_cast<void>(Set); }
    virtual void EndJob(const TPrnDevSet &Set) { static_cast<void>(Set); }
    // Ends what stays open between jobs.
    virtual void CloseDevices() {}
};

// Makes the transport of one layer object; the layer owns it and outlives it.
using TPrnDevTransportFactory = std::unique_ptr<TPrnDevTransport> (*)(TPrnDeviceBase &Layer);

// The factories of the transport modules, each defined in its module.
std::unique_ptr<TPrnDevTransport> MakeComDevTransport(TPrnDeviceBase &Layer);        // COM
std::unique_ptr<TPrnDevTransport> MakeLptDevTransport(TPrnDeviceBase &Layer);        // LPT
std::unique_ptr<TPrnDevTransport> MakeUniDevTransport(TPrnDeviceBase &Layer);        // UNI
std::unique_ptr<TPrnDevTransport> MakeUsbDevTransport(TPrnDeviceBase &Layer);        // USB
std::unique_ptr<TPrnDevTransport> MakeDllDevTransport(TPrnDeviceBase &Layer);        // DLL
std::unique_ptr<TPrnDevTransport> MakeOposDevTransport(TPrnDeviceBase &Layer);       // OPOS
std::unique_ptr<TPrnDevTransport> MakeWinTiskTransport(TPrnDeviceBase &Layer);       // WIN
std::unique_ptr<TPrnDevTransport> MakePrnSpoolerTransport(TPrnDeviceBase &Layer);    // WDI
std::unique_ptr<TPrnDevTransport> MakePrnScreenFormTransport(TPrnDeviceBase &Layer); // FRM
std::unique_ptr<TPrnDevTransport> MakeUDPTransport(TPrnDeviceBase &Layer);           // UDP
std::unique_ptr<TPrnDevTransport> MakeEMLTransport(TPrnDeviceBase &Layer);           // EML
std::unique_ptr<TPrnDevTransport> MakeFILTransport(TPrnDeviceBase &Layer);           // FIL
std::unique_ptr<TPrnDevTransport> MakeFTPTransport(TPrnDeviceBase &Layer);           // FTP

// The factory in the code's slot; nullptr while the code's module is not built in.
TPrnDevTransportFactory PrnDevTransportFactory(PrnConType Type);

// "Připojení " + code + " není k dispozici [" + device name + "]".
QString PrnDevNotAvailableText(const TPrnDevSet &Set);

// The print-text pass run on a job's data when the set asks for it (dvConvertTextAndESC);
// nullptr would send the data as it is.
using TPrnDevTextPass = QString (*)(QStringView Data, const TPrnDevSet &Set);
TPrnDevTextPass PrnDevTextPass();
