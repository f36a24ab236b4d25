// The LPT and UNI connections of the device layer: one transport over the parallel port module
// or the device-file module. Neither reads an answer; a write that stops part way flags the
// job "0", as repeating it would print that part twice.
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/lptdevice.h"
#include "framework/devices/prndevicebase.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/unidevice.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/pieces.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

// Exactly one of the two modules exists, chosen in the constructor and fixed by m_lpt. Every
// method that needs a module branches on that flag, because the other pointer stays null.
class DeviceFileTransport : public TPrnDevTransport
{
public:
    DeviceFileTransport(TPrnDeviceBase &Layer, PrnConType Type)
        : m_layer(Layer), m_lpt(Type == PrnConType::LPT)
    {
        if (m_lpt)
            m_lptMod = std::make_unique<TLptModule>();
        else
            m_uniMod = std::make_unique<TUniModule>();
    }

    void SettingsFromNode(const TALXMLNode &Node) override
    {
        if (m_lpt) {
            // A negative setting is raised to 0 before the cast, which would otherwise turn -1
            // into the largest unsigned value.
            m_lptMod->SetLptSendTimeout(
                uint32_t(qMax(0, NodeIntDef(Node, u"lpt_send_timeout", 1000))));
            QString devices;
            NodeChildValueDef(Node, u"lpt_devices", {}, devices);
            ApplyLptDevices(devices);
        } else {
            m_uniMod->SetDevSendTimeout(
                uint32_t(qMax(0, NodeIntDef(Node, u"uni_send_timeout", 1000))));
        }
    }

    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        // Piece 1 is the send time, the only one used as nothing is read back. A negative piece
        // keeps the time from the settings; 0 is accepted as given.
        const int32_t timeout = Set.TimeoutPiece(1);
        if (timeout < 0)
            return;
        if (m_lpt)
            m_lptMod->SetLptSendTimeout(uint32_t(timeout));
        else
            m_uniMod->SetDevSendTimeout(uint32_t(timeout));
    }

    Outcome Connect(TPrnDevSet &Set) override
    {
        const TUniDevPars pars = UniDevParsFromStr(Set.dvConPars);
        const auto timeout = uint32_t(qMax(0, pars.OpenTimeout));
        bool connected = false;
        if (m_lpt) {
            connected = m_lptMod->QCSetPars(pars.DevPort, timeout);
        } else {
            // Truncation is set before SetParsQZ, which is given only the port and the time and so
            // relies on the flag being in place. The parallel port has no such option.
            m_uniMod->SetTruncateFiles(pars.Truncate);
            connected = m_uniMod->SetParsQZ(pars.DevPort, timeout);
        }
        if (connected)
            return PrnDevOk();
        const QString code = m_lpt ? u"LPT"_s : u"UNI"_s;
        ::Log(Module(), cErrCodeFileIO,
              u"Cannot connect to "_s + code + u" ["_s + pars.DevPort + u']');
        return PrnDevFailed(u"Nelze otevřít port ["_s + pars.DevPort + u"]<br>Zařízení "_s + code +
                            u" ["_s + Set.dvName + u']');
    }

    // Succeeds without a call to the module, so the end of a job does not close anything here.
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }

    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &Answer,
                     uint32_t) override
    {
        Answer.clear();
        const QString par1 = Set.GetDevPar1();
        const qint64 written =
            m_lpt ? m_lptMod->QCSendBytes(par1, Data) : m_uniMod->SendBytesQZ(par1, Data);
        // Of 100 bytes, a result of 100 succeeds, 40 marks the layer and then fails, and 0 or a
        // negative result only fails. Without the mark the layer could not tell a job that left
        // nothing on the device from one that printed a part.
        if (written == Data.size())
            return PrnDevOk(u"Odesláno OK délka="_s + QString::number(Data.size()));
        if (written > 0)
            m_layer.NoteDataPartlySent();
        return PrnDevFailed(u"Zařízení ["_s + Set.dvName + u"] neodpovídá"_s);
    }

    TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind Kind, uint32_t) override
    {
        // Only the printer port query is passed to the device; other kinds are answered as ready.
        if (Kind != PrnStatusKind::PrinterPort)
            return PrnStatusOk();
        const QString par1 = Set.GetDevPar1();
        const int32_t status =
            m_lpt ? m_lptMod->QCGetPrnStatus(par1) : m_uniMod->GetDevStatusQZ(par1);
        // Exactly 1 means ready, so 0 and error values share one message.
        if (status == 1)
            return PrnStatusOk();
        return PrnStatusError(u"Tiskárna není připravena ("_s + Set.dvConType + u')');
    }

private:
    ObjectRef Module() const
    {
        // Both branches are converted by hand, since the two pointer types have no common type for
        // the conditional operator.
        return m_lpt ? ObjectRef(m_lptMod.get()) : ObjectRef(m_uniMod.get());
    }

    // Held by reference to report partly sent data, so the layer must outlive this transport.
    TPrnDeviceBase &m_layer;
    const bool m_lpt;
    std::unique_ptr<TLptModule> m_lptMod;
    std::unique_ptr<TUniModule> m_uniMod;
};

} // namespace

std::unique_ptr<TPrnDevTransport> MakeLptDevTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<DeviceFileTransport>(Layer, PrnConType::LPT);
}

std::unique_ptr<TPrnDevTransport> MakeUniDevTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<DeviceFileTransport>(Layer, PrnConType::UNI);
}
