#include "prndevtransport.h"

#include "framework/devices/prnlineformat.h"

using namespace Qt::StringLiterals;

namespace {

struct PrnDevTransportSlot
{
    PrnConType type;
    TPrnDevTransportFactory factory;
};

// One slot per code served by a transport module; nullptr: not built in yet.
constexpr PrnDevTransportSlot kPrnDevTransportSlots[] = {
    {PrnConType::EML, MakeEMLTransport},           // mail target
    {PrnConType::FIL, MakeFILTransport},           // daily file target
    {PrnConType::FTP, MakeFTPTransport},           // FTP target
    {PrnConType::UDP, MakeUDPTransport},           // UDP module
    {PrnConType::COM, MakeComDevTransport},        // serial port modules
    {PrnConType::LPT, MakeLptDevTransport},        // parallel port module
    {PrnConType::UNI, MakeUniDevTransport},        // device-file module
    {PrnConType::USB, MakeUsbDevTransport},        // USB module
    {PrnConType::OPOS, MakeOposDevTransport},      // OPOS module
    {PrnConType::DLL, MakeDllDevTransport},        // plug-in library module
    {PrnConType::WIN, MakeWinTiskTransport},       // printer through the page printer
    {PrnConType::WDI, MakePrnSpoolerTransport},    // raw spooler job
    {PrnConType::FRM, MakePrnScreenFormTransport}, // on-screen print window
};

} // namespace

TPrnDevTransportFactory PrnDevTransportFactory(PrnConType Type)
{
    for (const PrnDevTransportSlot &slot : kPrnDevTransportSlots) {
        if (slot.type == Type)
            return slot.factory;
    }
    return nullptr;
}

QString PrnDevNotAvailableText(const TPrnDevSet &Set)
{
    return u"Připojení "_s + Set.dvConType.toUpper() + u" není k dispozici ["_s + Set.dvName + u']';
}

TPrnDevTextPass PrnDevTextPass()
{
    return PrnDevPrepareText;
}
