// The plug-in point of the device layer: every connection code that a level serves has one row
// in the slot table of prndevtransport.cpp, with the level that serves it (TPrnDeviceBase,
// TPrnDeviceWin32, TPrnDeviceVCL), the factory of its transport and the status kinds that its
// transport answers. A transport module fills its row with its factory; a row without one
// answers "not available" (PrnDevNotAvailableText). The level creates the transport on first
// use, hands it the settings node and the per-call time-outs, and calls it for connect,
// disconnect, send and its own status kinds.
#pragma once

#include "framework/base/outcome.h"
#include "framework/devices/prndevset.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class TALXMLNode;
class TPrnDeviceBase;

// The levels of the device layer, lowest first.
enum class PrnDevLevel { Base, Win32, VCL };

// A status command is one control character; its code is the kind. A plug-in device (DLL)
// takes any further kind as its own.
enum class PrnStatusKind : int {
    None = 0,
    EscPosFull = 1,    // ESC/POS: printer state, then the paper roll
    ComDsr = 2,        // COM: the DSR line
    EscPosOffline = 3, // ESC/POS: printer state only
    EscPosReady = 4,   // ESC/POS: any answer at all
    PrinterPort = 5,   // LPT, UNI: the port's printer status
    ComCts = 6,        // COM: the CTS line
    UsbReady = 7,      // USB: the device opens within the wait
    PrinterQueue = 8,  // WIN, WDI: the printer exists and its queue empties
    PrinterExists = 9, // WIN, WDI: the printer exists
    OposReady = 10,    // OPOS: the device exists and is ready
};

// The kind of a status command (None for an empty one).
PrnStatusKind PrnStatusKindOf(QStringView StatusCmd);

// What a status check or one of the layer's operations answered.
struct TPrnDevAnswer
{
    bool Handled = false; // a level served the call (the transports leave it)
    bool Ok = false;      // connected, done, sent, or the status is OK
    bool IsError = false; // a failed status is the device's error
    QString Text;         // ErrStr, TextResult or StatusText
};

// A status answer: OK (with a warning text, if any), or failed as the device's error.
inline TPrnDevAnswer PrnStatusOk(QString Text = {})
{
    TPrnDevAnswer answer;
    answer.Ok = true;
    answer.Text = std::move(Text);
    return answer;
}
inline TPrnDevAnswer PrnStatusError(QString Text)
{
    TPrnDevAnswer answer;
    answer.IsError = true;
    answer.Text = std::move(Text);
    return answer;
}

// A transport's outcome: Ok, or Failed with the text for the user. The text becomes the job's
// result text, not a numbered error, so the code stays 0. An Ok outcome may carry a text for
// the log (a send's "Odesláno OK délka=...").
inline Outcome PrnDevOk(QString Text = {})
{
    return {OutcomeKind::Ok, 0, std::move(Text)};
}
inline Outcome PrnDevFailed(QString Text)
{
    return Outcome::failed(0, std::move(Text));
}
// From a module's Boolean result and its text.
inline Outcome PrnDevOutcome(bool Ok, QString Text)
{
    return Ok ? PrnDevOk(std::move(Text)) : PrnDevFailed(std::move(Text));
}
// The adapter at the job: a text the outcome carries replaces Text; the result is whether it
// is Ok.
bool PrnDevOutcomeText(const Outcome &Result, QString &Text);

class TTCPModule;
class TUDPModule;

class TPrnDevTransport
{
public:
    virtual ~TPrnDevTransport() = default;

    // Its keys among the children of the settings node (a null node: every default).
    virtual void SettingsFromNode(const TALXMLNode &Node) { static_cast<void>(Node); }
    // Its pieces of dvTimeouts; they stay in force for later jobs.
    virtual void SetCallTimeouts(const TPrnDevSet &Set) { static_cast<void>(Set); }
    // Texts for the user (the outcome's detail) are Czech.
    virtual Outcome Connect(TPrnDevSet &Set) = 0;
    // The text of a disconnect is logged only; the job counts it done either way.
    virtual Outcome Disconnect(const TPrnDevSet &Set) = 0;
    // Answer: exactly ToRead bytes when ToRead is above 0.
    virtual Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead,
                             QByteArray &Answer, uint32_t CustomAnswerTimeout) = 0;
    // One of the transport's status kinds (its row's, or any kind for a plug-in).
    virtual TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind Kind, uint32_t WaitTimeout)
    {
        static_cast<void>(Set), static_cast<void>(Kind), static_cast<void>(WaitTimeout);
        return PrnStatusOk();
    }
    // Around one whole job of the transport's code (also when it ends by an exception).
    virtual void BeginJob(const TPrnDevSet &Set) { static_cast<void>(Set); }
    virtual void EndJob(const TPrnDevSet &Set) { static_cast<void>(Set); }
    // Ends what stays open between jobs.
    virtual void CloseDevices() {}
    // The LAN and UDP transports' modules, for the layer's module properties (others: nullptr).
    virtual TTCPModule *TCPModule() { return nullptr; }
    virtual TUDPModule *UDPModule() { return nullptr; }
};

// Makes the transport of one layer object; the layer owns it and outlives it.
using TPrnDevTransportFactory = std::unique_ptr<TPrnDevTransport> (*)(TPrnDeviceBase &Layer);

// The factories of the transport modules, each defined in its module.
std::unique_ptr<TPrnDevTransport> MakeNicDevTransport(TPrnDeviceBase &Layer);        // NIC
std::unique_ptr<TPrnDevTransport> MakeRefusedDevTransport(TPrnDeviceBase &Layer);    // INI, DEV
std::unique_ptr<TPrnDevTransport> MakeTCPTransport(TPrnDeviceBase &Layer);           // LAN
std::unique_ptr<TPrnDevTransport> MakeUDPTransport(TPrnDeviceBase &Layer);           // UDP
std::unique_ptr<TPrnDevTransport> MakeEMLTransport(TPrnDeviceBase &Layer);           // EML
std::unique_ptr<TPrnDevTransport> MakeFILTransport(TPrnDeviceBase &Layer);           // FIL
std::unique_ptr<TPrnDevTransport> MakeFTPTransport(TPrnDeviceBase &Layer);           // FTP
std::unique_ptr<TPrnDevTransport> MakeComDevTransport(TPrnDeviceBase &Layer);        // COM
std::unique_ptr<TPrnDevTransport> MakeLptDevTransport(TPrnDeviceBase &Layer);        // LPT
std::unique_ptr<TPrnDevTransport> MakeUniDevTransport(TPrnDeviceBase &Layer);        // UNI
std::unique_ptr<TPrnDevTransport> MakeUsbDevTransport(TPrnDeviceBase &Layer);        // USB
std::unique_ptr<TPrnDevTransport> MakeOposDevTransport(TPrnDeviceBase &Layer);       // OPOS
std::unique_ptr<TPrnDevTransport> MakeDllDevTransport(TPrnDeviceBase &Layer);        // DLL
std::unique_ptr<TPrnDevTransport> MakeWinTiskTransport(TPrnDeviceBase &Layer);       // WIN
std::unique_ptr<TPrnDevTransport> MakePrnSpoolerTransport(TPrnDeviceBase &Layer);    // WDI
std::unique_ptr<TPrnDevTransport> MakePrnScreenFormTransport(TPrnDeviceBase &Layer); // FRM

// One row of the slot table.
struct TPrnDevSlot
{
    PrnConType Type;
    PrnDevLevel Level;
    TPrnDevTransportFactory Factory; // nullptr: not built in
    // The kinds its transport answers (None pads).
    std::array<PrnStatusKind, 2> StatusKinds{};
    // It also answers every kind that no level up to its own serves (the plug-in).
    bool FurtherStatusKinds = false;
};

// Every row, by level (lowest first) and in the order the level makes their transports.
std::span<const TPrnDevSlot> PrnDevSlots();
// The code's row; nullptr for a code that no level serves.
const TPrnDevSlot *PrnDevSlotOf(PrnConType Type);
// The factory in the code's row; nullptr while the code's module is not built in.
TPrnDevTransportFactory PrnDevTransportFactory(PrnConType Type);
// The code's row is at that level.
bool PrnDevServesAt(PrnDevLevel Level, PrnConType Type);

// How a level answers a status kind on a code: it leaves the kind to the next level, the
// status passes without a query (the kind is the level's, for other codes), or the code's
// transport answers.
enum class PrnStatusRoute { NotHere, Passes, Transport };
PrnStatusRoute PrnDevStatusRoute(PrnDevLevel Level, PrnConType Type, PrnStatusKind Kind);

// "Připojení " + code + " není k dispozici [" + device name + "]".
QString PrnDevNotAvailableText(const TPrnDevSet &Set);
