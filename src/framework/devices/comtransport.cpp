/*
 * Carries the jobs of serial devices: connect, send, read an answer, query a control line,
 * disconnect. Each call picks its module by compatibility switch: with cc_zm1 one shared older
 * module serves the ports, otherwise a module looked up by the port number in the device's
 * parameters. BeginJob and EndJob bracket a job, so that delayed closing of ports does not cut
 * into it, and Disconnect either closes the port or starts the timer that will. The two time-outs
 * come from the settings and can be overridden per call.
 */
#include "comtransport.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/comparams.h"
#include "framework/devices/comportname.h"
#include "framework/devices/oldserial.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/serialmodule.h"
#include "framework/devices/transferresult.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/compatcodes.h"
#include "framework/text/pieces.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

class ComDevTransport : public TPrnDevTransport
{
public:
    ComDevTransport() = default;

    void SettingsFromNode(const TALXMLNode &Node) override
    {
        // A lambda, so the setting is read only when one of the two switches is on. A negative
        // value counts as 0, because the cast to unsigned would turn it into a huge interval.
        const auto deactInterval = [&Node] {
            return uint32_t(qMax(0, NodeIntDef(Node, u"com_deact_after_interval", 4000)));
        };
        if (CompatSwitch(cc_zm1))
            ComModOld().SetComDeactRSInterval(deactInterval());
        else if (CompatSwitch(cc_zm2))
            intComModNew.SetComDeactRSInterval(deactInterval());
        fCOMResponseReadTimeout =
            uint32_t(qMax(0, NodeIntDef(Node, u"com_read_response_timeout", 1000)));
        fCOMResponseWriteTimeout =
            uint32_t(qMax(0, NodeIntDef(Node, u"com_write_response_timeout", 10000)));
    }

    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        // A negative piece means no override and keeps the present time-out, while 0 is taken as a
        // real value. Piece 1 is the write time and piece 2 the read time.
        if (const int32_t write = Set.TimeoutPiece(1); write >= 0)
            fCOMResponseWriteTimeout = uint32_t(write);
        if (const int32_t read = Set.TimeoutPiece(2); read >= 0)
            fCOMResponseReadTimeout = uint32_t(read);
    }

    // The older module's close-all run must not close the port under the job; with "zm2" the
    // port kept open since the last job must not close in the middle of this one.
    void BeginJob(const TPrnDevSet &Set) override
    {
        if (CompatSwitch(cc_zm1)) {
            TComModuleOld &old = ComModOld();
            // Closing is forbidden before the check for a run in progress. In the other order a
            // run could start between the check and the ban.
            old.SetAllowDonePorts(false);
            if (old.IsInDonePortsProcessing())
                old.WaitForDoneIfDone(150);
        } else if (CompatSwitch(cc_zm2)) {
            Module(Set)->StoptmrDeActRS();
        }
    }

    void EndJob(const TPrnDevSet &Set) override
    {
        static_cast<void>(Set);
        // Lifts the ban set in BeginJob, so each BeginJob needs its EndJob. "zm2" needs nothing
        // here, as Disconnect starts its timer again.
        if (CompatSwitch(cc_zm1))
            ComModOld().SetAllowDonePorts(true);
    }

    Outcome Connect(TPrnDevSet &Set) override
    {
        const ObjectRef sender = Sender(Set);
        LogP(sender, 0, u"Nastavení parametrů");
        TComParams params;
        params.SetComParamsFromStr(Set.dvConPars);
        // The older module serves many ports and must be told the number; the newer one already
        // got its number in Module().
        const bool set = CompatSwitch(cc_zm1) ? ComModOld().ComSetParams(PortNr(Set), params, true)
                                              : Module(Set)->ComSetParams(params, true);
        if (set) {
            LogP(sender, 0, u"Parametry OK");
            return PrnDevOk();
        }
        const QString par1 = Set.GetDevPar1();
        Log(sender, cErrCodeFileIO, u"Cannot set COM ["_s + par1 + u']');
        return PrnDevFailed(u"Nelze otevřít port ["_s + par1 + u"]<br>Zařízení COM ["_s +
                            Set.dvName + u']');
    }

    Outcome Disconnect(const TPrnDevSet &Set) override
    {
        // The parameters are parsed again from the device's text, as Connect keeps nothing of them
        // in this object.
        TComParams params;
        params.SetComParamsFromStr(Set.dvConPars);
        if (CompatSwitch(cc_zm1)) {
            // A device that connects on demand frees its port at once. For others the port stays
            // open and the timer is left to close it.
            if (params.ConnectOnDemand())
                ComModOld().ComDisconnect(PortNr(Set), true);
            else
                ComModOld().StarttmrDeActRS();
            return PrnDevOk();
        }
        TComModuleTmr *module = Module(Set);
        // Delayed closing needs both "zm2" and a device that does not connect on demand; in every
        // other case the port is closed here.
        if (!CompatSwitch(cc_zm2) || params.ConnectOnDemand())
            module->ComDisconnect(true);
        else
            module->StarttmrDeActRS();
        return PrnDevOk();
    }

    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead,
                     QByteArray &Answer, uint32_t CustomAnswerTimeout) override
    {
        const bool old = CompatSwitch(cc_zm1);
        const ObjectRef sender = Sender(Set);
        // The older module takes the port as text for sending but as a number for reading, so both
        // forms come from the same parameters.
        const int32_t sent =
            old ? ComModOld().ComSendBytes(Set.GetDevPar1(), Data, fCOMResponseWriteTimeout)
                : Module(Set)->ComSendBytes(Data, fCOMResponseWriteTimeout);
        // A stopped transfer is tested before the general failure, so that the user reads that it
        // was stopped and not that the device fails to answer.
        if (sent == cTransferStopped)
            return PrnDevFailed(TransferStoppedText(Set.dvName));
        if (sent != cTransferOK)
            return PrnDevFailed(u"Zařízení ["_s + Set.dvName + u"] neodpovídá"_s);
        const QString sentText = u"Odesláno OK délka="_s + QString::number(Data.size());
        Answer.clear();
        if (ToRead <= 0)
            return PrnDevOk(sentText);
        LogP(sender, 0, u"Příjem dat");
        // The caller's time is added to the configured one and does not replace it: 500 with the
        // default 1000 waits up to 1500.
        const uint32_t timeout = CustomAnswerTimeout + fCOMResponseReadTimeout;
        const int32_t read = old ? ComModOld().ComReadBytes(PortNr(Set), ToRead, Answer, timeout)
                                 : Module(Set)->ComReadBytes(ToRead, Answer, timeout);
        if (read == cTransferStopped)
            return PrnDevFailed(TransferStoppedText(Set.dvName));
        // Success is judged by length. With ToRead 10 and 8 bytes received the call fails, yet the
        // 8 bytes stay in Answer for the caller.
        if (Answer.size() != ToRead)
            return PrnDevFailed(u"Chyba čtení dat z ["_s + Set.dvName + u']');
        LogP(sender, 0, u"Přijato "_s + QString::number(Answer.size()));
        return PrnDevOk(sentText);
    }

    TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind Kind, uint32_t) override
    {
        const bool dsr = Kind == PrnStatusKind::ComDsr;
        // Only the two serial line queries reach a port; any other kind is answered as ready
        // without touching a module.
        if (!dsr && Kind != PrnStatusKind::ComCts)
            return PrnStatusOk();
        int32_t state = 0;
        if (CompatSwitch(cc_zm1)) {
            const QString par1 = Set.GetDevPar1();
            state = dsr ? ComModOld().ComGetDSRStatus(par1, false)
                        : ComModOld().ComGetCTSStatus(par1, false);
        } else {
            TComModuleTmr *module = Module(Set);
            state = dsr ? module->ComGetDSRStatus(false) : module->ComGetCTSStatus(false);
        }
        // 1 means the line is on, a negative value that it could not be read, and anything else
        // that the device is not ready.
        if (state == 1)
            return PrnStatusOk();
        if (state < 0)
            return PrnStatusError(dsr ? u"Nelze zjistit stav portu (DSR)"_s
                                      : u"Nelze zjistit stav portu (CTS)"_s);
        return PrnStatusError(dsr ? u"Zařízení není připraveno (DTR)"_s
                                  : u"Zařízení není připraveno (RTS)"_s);
    }

    void CloseDevices() override
    {
        // Tests the pointer itself instead of calling ComModOld(), which would create a module
        // just to close nothing.
        if (intComModOld)
            intComModOld->ComDisconnectAll(true, true);
    }

private:
    static uint8_t PortNr(const TPrnDevSet &Set)
    {
        // The cast loses nothing, as the parser returns 0 to 255, with 0 for text that holds no
        // usable port number.
        return uint8_t(ComPortNrFromParams(Set.dvConPars));
    }

    TComModuleOld &ComModOld()
    {
        // Made on first use, so a transport that never runs with "zm1" never owns one.
        if (!intComModOld)
            intComModOld = std::make_unique<TComModuleOld>();
        return *intComModOld;
    }

    ObjectRef Sender(const TPrnDevSet &Set)
    {
        if (CompatSwitch(cc_zm1))
            return &ComModOld();
        return Module(Set);
    }

    TComModuleTmr *Module(const TPrnDevSet &Set)
    {
        const uint8_t nr = PortNr(Set);
        TComModuleTmr *module = intComModNew.GetComPortNrModule(nr);
        // The number is set on every lookup, so whichever method comes first finds the module
        // pointed at its port.
        module->SetComPortNr(nr);
        return module;
    }

    // These starting values equal the fallbacks in SettingsFromNode, so a call before the settings
    // are read behaves the same as one with none given.
    uint32_t fCOMResponseReadTimeout = 1000;
    uint32_t fCOMResponseWriteTimeout = 10000;
    TComModulesTmr intComModNew;
    // The older module of "zm1", one for all ports.
    std::unique_ptr<TComModuleOld> intComModOld;
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakeComDevTransport(TPrnDeviceBase &Layer)
{
    static_cast<void>(Layer);
    return std::make_unique<ComDevTransport>();
}
