/*
 * Holds the fixed table that ties each connection code to its level, its transport factory and its
 * status kinds, and answers the device layer's questions from it. Lookups by code go through
 * PrnDevSlotOf, and PrnDevStatusRoute weighs the code's own row against the other rows of the
 * level. The two transports that need no device, one dropping data and one refusing to connect,
 * are implemented here too. The table is constant, so the lookups need no set-up and no order of
 * calls.
 */
#include "prndevtransport.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using K = PrnStatusKind;
using L = PrnDevLevel;

// One row per code that a level serves; a code without a row ends the job with "Neznámé
// připojení".
constexpr TPrnDevSlot kPrnDevSlots[] = {
    {PrnConType::NIC, L::Base, MakeNicDevTransport},                          // data dropped
    {PrnConType::LAN, L::Base, MakeTCPTransport},                             // TCP module
    {PrnConType::UDP, L::Base, MakeUDPTransport},                             // UDP module
    {PrnConType::EML, L::Base, MakeEMLTransport},                             // mail target
    {PrnConType::FIL, L::Base, MakeFILTransport},                             // daily file target
    {PrnConType::FTP, L::Base, MakeFTPTransport},                             // FTP target
    {PrnConType::INI, L::Base, MakeRefusedDevTransport},                      // refused
    {PrnConType::DEV, L::Base, MakeRefusedDevTransport},                      // refused
    {PrnConType::COM, L::Win32, MakeComDevTransport, {K::ComDsr, K::ComCts}}, // serial modules
    {PrnConType::LPT, L::Win32, MakeLptDevTransport, {K::PrinterPort}},       // parallel port
    {PrnConType::UNI, L::Win32, MakeUniDevTransport, {K::PrinterPort}},       // device file
    {PrnConType::USB, L::Win32, MakeUsbDevTransport, {K::UsbReady}},          // USB module
    {PrnConType::OPOS, L::Win32, MakeOposDevTransport, {K::OposReady}},       // OPOS module
    {PrnConType::DLL, L::Win32, MakeDllDevTransport, {}, true},               // plug-in library
    {PrnConType::WIN, L::VCL, MakeWinTiskTransport, {K::PrinterQueue, K::PrinterExists}}, // pages
    {PrnConType::WDI, L::VCL, MakePrnSpoolerTransport, {K::PrinterQueue, K::PrinterExists}}, // raw
    {PrnConType::FRM, L::VCL, MakePrnScreenFormTransport}, // on-screen print window
};

bool slotListsKind(const TPrnDevSlot &Slot, PrnStatusKind Kind)
{
    // None has to be ruled out first because it pads the array: the LPT row holds PrinterPort and
    // None, so an empty status command would otherwise match it.
    return Kind != K::None && std::ranges::find(Slot.StatusKinds, Kind) != Slot.StatusKinds.end();
}

// Some row of the level lists the kind.
bool levelListsKind(PrnDevLevel Level, PrnStatusKind Kind)
{
    return std::ranges::any_of(kPrnDevSlots, [&](const TPrnDevSlot &Slot) {
        return Slot.Level == Level && slotListsKind(Slot, Kind);
    });
}

// NIC: connected at once, the data dropped.
class NicDevTransport final : public TPrnDevTransport
{
public:
    Outcome Connect(TPrnDevSet &) override { return PrnDevOk(); }
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }
    Outcome SendData(const TPrnDevSet &, const QByteArray &, int32_t, QByteArray &,
                     uint32_t) override
    {
        // Reports success without looking at the data; Answer keeps whatever the caller passed in.
        return PrnDevOk();
    }
};

// INI and DEV: codes kept for old configurations, never connected.
class RefusedDevTransport final : public TPrnDevTransport
{
public:
    Outcome Connect(TPrnDevSet &Set) override
    {
        // Only the INI and DEV rows use this transport, so a code that is not INI is DEV here.
        const QString how = Set.ConType() == PrnConType::INI ? u"INI"_s : u"zařízení"_s;
        return PrnDevFailed(u"Připojení dle "_s + how + u" není podporováno ["_s + Set.dvName +
                            u']');
    }
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }
    Outcome SendData(const TPrnDevSet &Set, const QByteArray &, int32_t, QByteArray &,
                     uint32_t) override
    {
        // The name comes from the code table, so a setting typed as "ini" is reported as "INI".
        return PrnDevFailed(u"Nelze odeslat, "_s + PrnConTypeName(Set.ConType()).toString() +
                            u" nepodporováno ["_s + Set.dvName + u']');
    }
};

} // namespace

PrnStatusKind PrnStatusKindOf(QStringView StatusCmd)
{
    // Only the first UTF-16 unit counts and the rest of the command is ignored: a command starting
    // with character 5 gives PrinterPort. A value without a named enumerator is still valid, as
    // the enum's underlying type is int, and this is how further kinds reach a plug-in.
    return StatusCmd.isEmpty() ? K::None : PrnStatusKind(StatusCmd[0].unicode());
}

bool PrnDevOutcomeText(const Outcome &Result, QString &Text)
{
    // An outcome without a text leaves Text alone, so a message set earlier survives. The return
    // value does not depend on whether there was a text.
    if (!Result.detail.isEmpty())
        Text = Result.detail;
    return Result.isOk();
}

std::span<const TPrnDevSlot> PrnDevSlots()
{
    return kPrnDevSlots;
}

const TPrnDevSlot *PrnDevSlotOf(PrnConType Type)
{
    // Each code has at most one row, so the first hit is the only one. None, Unknown and WST have
    // no row and give nullptr; any other result points into the static table and must not be
    // freed.
    const auto found = std::ranges::find(kPrnDevSlots, Type, &TPrnDevSlot::Type);
    return found == std::end(kPrnDevSlots) ? nullptr : found;
}

TPrnDevTransportFactory PrnDevTransportFactory(PrnConType Type)
{
    const TPrnDevSlot *slot = PrnDevSlotOf(Type);
    // A null result means either no row or a row without a factory; PrnDevSlotOf tells the two
    // apart.
    return slot ? slot->Factory : nullptr;
}

bool PrnDevServesAt(PrnDevLevel Level, PrnConType Type)
{
    const TPrnDevSlot *slot = PrnDevSlotOf(Type);
    return slot && slot->Level == Level;
}

// The order of the tests sets the priority. At the Win32 level, kind 2 on COM goes to the
// transport, while kind 5 on COM passes because it belongs to LPT and UNI. Kind 8 on COM is not
// handled there, as only VCL rows list it.
PrnStatusRoute PrnDevStatusRoute(PrnDevLevel Level, PrnConType Type, PrnStatusKind Kind)
{
    const TPrnDevSlot *slot = PrnDevSlotOf(Type);
    const bool own = slot && slot->Level == Level;
    if (own && slotListsKind(*slot, Kind))
        return PrnStatusRoute::Transport;
    if (levelListsKind(Level, Kind))
        return PrnStatusRoute::Passes;
    // This must follow the level test: otherwise the DLL row would claim kinds of its neighbours.
    // Kind 5 on DLL therefore passes, while kind 42 goes to the plug-in.
    if (own && slot->FurtherStatusKinds)
        return PrnStatusRoute::Transport;
    return PrnStatusRoute::NotHere;
}

QString PrnDevNotAvailableText(const TPrnDevSet &Set)
{
    return u"Připojení "_s + Set.dvConType.toUpper() + u" není k dispozici ["_s + Set.dvName + u']';
}

std::unique_ptr<TPrnDevTransport> MakeNicDevTransport(TPrnDeviceBase &)
{
    return std::make_unique<NicDevTransport>();
}

std::unique_ptr<TPrnDevTransport> MakeRefusedDevTransport(TPrnDeviceBase &)
{
    return std::make_unique<RefusedDevTransport>();
}
