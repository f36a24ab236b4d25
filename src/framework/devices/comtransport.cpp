#include "comtransport.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/comparams.h"
#include "framework/devices/comportname.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/serialmodule.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/compatcodes.h"
#include "framework/text/pieces.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

int32_t comTransportTimeoutPiece(QStringView Timeouts, int n)
{
    int32_t value = 0;
    return TryStrToInt(PieceGet(Timeouts, u"#", n), value) ? value : -1;
}

class ComDevTransport : public TPrnDevTransport
{
public:
    ComDevTransport() = default;

    void SettingsFromNode(const TALXMLNode &Node) override
    {
        if (CompatSwitch(cc_zm2))
            intComModNew.SetComDeactRSInterval(
                uint32_t(qMax(0, NodeIntDef(Node, u"com_deact_after_interval", 4000))));
        fCOMResponseReadTimeout =
            uint32_t(qMax(0, NodeIntDef(Node, u"com_read_response_timeout", 1000)));
        fCOMResponseWriteTimeout =
            uint32_t(qMax(0, NodeIntDef(Node, u"com_write_response_timeout", 10000)));
    }

    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        if (const int32_t write = comTransportTimeoutPiece(Set.dvTimeouts, 1); write >= 0)
            fCOMResponseWriteTimeout = uint32_t(write);
        if (const int32_t read = comTransportTimeoutPiece(Set.dvTimeouts, 2); read >= 0)
            fCOMResponseReadTimeout = uint32_t(read);
    }

    bool Connect(TPrnDevSet &Set, QString &ErrStr) override
    {
        TComModuleTmr *module = Module(Set);
        LogP(module, 0, u"Nastavení parametrů");
        TComParams params;
        params.SetComParamsFromStr(Set.dvConPars);
        // A port kept open since the last job must not close in the middle of this one.
        if (CompatSwitch(cc_zm2))
            module->StoptmrDeActRS();
        if (module->ComSetParams(params, true)) {
            LogP(module, 0, u"Parametry OK");
            return true;
        }
        const QString par1 = Set.GetDevPar1();
        Log(module, cErrCodeFileIO, u"Cannot set COM ["_s + par1 + u']');
        ErrStr = u"Nelze otevřít port ["_s + par1 + u"]<br>Zařízení COM ["_s + Set.dvName + u']';
        return false;
    }

    bool Disconnect(const TPrnDevSet &Set, QString &ErrStr) override
    {
        static_cast<void>(ErrStr);
        TComParams params;
        params.SetComParamsFromStr(Set.dvConPars);
        TComModuleTmr *module = Module(Set);
        if (!CompatSwitch(cc_zm2) || params.ConnectOnDemand())
            module->ComDisconnect(true);
        else
            module->StarttmrDeActRS();
        return true;
    }

    bool SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead, QByteArray &Answer,
                  QString &TextResult, uint32_t CustomAnswerTimeout) override
    {
        TComModuleTmr *module = Module(Set);
        if (module->ComSendBytes(Data, fCOMResponseWriteTimeout) != 1) {
            TextResult = u"Zařízení ["_s + Set.dvName + u"] neodpovídá"_s;
            return false;
        }
        TextResult = u"Odesláno OK délka="_s + QString::number(Data.size());
        Answer.clear();
        if (ToRead <= 0)
            return true;
        LogP(module, 0, u"Příjem dat");
        module->ComReadBytes(ToRead, Answer, CustomAnswerTimeout + fCOMResponseReadTimeout);
        if (Answer.size() != ToRead) {
            TextResult = u"Chyba čtení dat z ["_s + Set.dvName + u']';
            return false;
        }
        LogP(module, 0, u"Přijato "_s + QString::number(Answer.size()));
        return true;
    }

    bool GetStatus(const TPrnDevSet &Set, int Kind, uint32_t WaitTimeout, QString &StatusText,
                   bool &IsError) override
    {
        static_cast<void>(WaitTimeout);
        StatusText.clear();
        IsError = false;
        const bool dsr = Kind == 2;
        if (!dsr && Kind != 6)
            return true;
        TComModuleTmr *module = Module(Set);
        const int32_t state = dsr ? module->ComGetDSRStatus(false) : module->ComGetCTSStatus(false);
        if (state == 1)
            return true;
        IsError = true;
        if (state < 0)
            StatusText =
                dsr ? u"Nelze zjistit stav portu (DSR)"_s : u"Nelze zjistit stav portu (CTS)"_s;
        else
            StatusText =
                dsr ? u"Zařízení není připraveno (DTR)"_s : u"Zařízení není připraveno (RTS)"_s;
        return false;
    }

private:
    TComModuleTmr *Module(const TPrnDevSet &Set)
    {
        const auto nr = uint8_t(ComPortNrFromParams(Set.dvConPars));
        TComModuleTmr *module = intComModNew.GetComPortNrModule(nr);
        module->SetComPortNr(nr);
        return module;
    }

    uint32_t fCOMResponseReadTimeout = 1000;
    uint32_t fCOMResponseWriteTimeout = 10000;
    TComModulesTmr intComModNew;
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakeComDevTransport(TPrnDeviceBase &Layer)
{
    static_cast<void>(Layer);
    return std::make_unique<ComDevTransport>();
}
