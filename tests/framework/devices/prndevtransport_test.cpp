#include "framework/devices/prndevtransport.h"

#include "framework/base/errorobject.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/tcpdevice.h"
#include "framework/devices/udpdevice.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

using K = PrnStatusKind;
using L = PrnDevLevel;

QString kindsText(const std::set<K> &Kinds)
{
    QStringList parts;
    for (const K kind : Kinds)
        parts.append(QString::number(int(kind)));
    return parts.join(u',');
}

} // namespace

TEST(PrnDevSlots, EachCodeHasItsLevelStatusKindsAndFactory)
{
    struct Case
    {
        PrnConType type;
        L level;
        std::set<K> kinds;
        bool furtherKinds = false;
    };
    const Case cases[] = {
        {PrnConType::NIC, L::Base, {}},
        {PrnConType::LAN, L::Base, {}},
        {PrnConType::UDP, L::Base, {}},
        {PrnConType::EML, L::Base, {}},
        {PrnConType::FIL, L::Base, {}},
        {PrnConType::FTP, L::Base, {}},
        {PrnConType::INI, L::Base, {}},
        {PrnConType::DEV, L::Base, {}},
        {PrnConType::COM, L::Win32, {K::ComDsr, K::ComCts}},
        {PrnConType::LPT, L::Win32, {K::PrinterPort}},
        {PrnConType::UNI, L::Win32, {K::PrinterPort}},
        {PrnConType::USB, L::Win32, {K::UsbReady}},
        {PrnConType::OPOS, L::Win32, {K::OposReady}},
        {PrnConType::DLL, L::Win32, {}, true},
        {PrnConType::WIN, L::VCL, {K::PrinterQueue, K::PrinterExists}},
        {PrnConType::WDI, L::VCL, {K::PrinterQueue, K::PrinterExists}},
        {PrnConType::FRM, L::VCL, {}},
    };
    for (const Case &c : cases) {
        const QString code = PrnConTypeName(c.type).toString();
        SCOPED_TRACE(code.toStdString());
        const TPrnDevSlot *slot = PrnDevSlotOf(c.type);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Level, c.level);
        EXPECT_NE(slot->Factory, nullptr);
        std::set<K> kinds;
        for (const K kind : slot->StatusKinds) {
            if (kind != K::None)
                kinds.insert(kind);
        }
        EXPECT_EQ(kindsText(kinds), kindsText(c.kinds));
        EXPECT_EQ(slot->FurtherStatusKinds, c.furtherKinds);
        EXPECT_EQ(TPrnDeviceWin32::IsWin32ConType(c.type), c.level == L::Win32);
        EXPECT_EQ(TPrnDeviceVCL::IsVCLConType(c.type), c.level == L::VCL);
    }
    EXPECT_EQ(std::size(cases), PrnDevSlots().size());
    for (const PrnConType type : {PrnConType::None, PrnConType::WST, PrnConType::Unknown})
        EXPECT_EQ(PrnDevSlotOf(type), nullptr) << PrnConTypeName(type).toString().toStdString();
}

// Which level answers a status kind on a code, and whether it asks the code's transport: the
// levels' answering protocol for status commands.
TEST(PrnDevSlots, StatusKindGoesToTheLevelAndTransportThatServeIt)
{
    using R = PrnStatusRoute;
    struct Case
    {
        L level;
        PrnConType type;
        int kind;
        R route;
    };
    const Case cases[] = {
        {L::Win32, PrnConType::COM, 2, R::Transport},
        {L::Win32, PrnConType::COM, 6, R::Transport},
        {L::Win32, PrnConType::LPT, 5, R::Transport},
        {L::Win32, PrnConType::UNI, 5, R::Transport},
        {L::Win32, PrnConType::USB, 7, R::Transport},
        {L::Win32, PrnConType::OPOS, 10, R::Transport},
        // A level's kind on a code of another row passes without a query.
        {L::Win32, PrnConType::USB, 2, R::Passes},
        {L::Win32, PrnConType::LAN, 7, R::Passes},
        {L::Win32, PrnConType::WIN, 10, R::Passes},
        {L::Win32, PrnConType::DLL, 5, R::Passes},
        // The plug-in takes every further kind; other codes leave it to the next level.
        {L::Win32, PrnConType::DLL, 8, R::Transport},
        {L::Win32, PrnConType::DLL, 42, R::Transport},
        {L::Win32, PrnConType::COM, 8, R::NotHere},
        {L::Win32, PrnConType::WIN, 9, R::NotHere},
        {L::VCL, PrnConType::WIN, 8, R::Transport},
        {L::VCL, PrnConType::WDI, 9, R::Transport},
        {L::VCL, PrnConType::FRM, 8, R::Passes},
        {L::VCL, PrnConType::LAN, 9, R::Passes},
        {L::VCL, PrnConType::WIN, 11, R::NotHere},
        {L::VCL, PrnConType::COM, 2, R::NotHere},
        // The ESC/POS kinds are the base's own, on every code, not a row's.
        {L::Base, PrnConType::LAN, 1, R::NotHere},
        {L::Win32, PrnConType::COM, 4, R::NotHere},
        {L::VCL, PrnConType::WIN, 3, R::NotHere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((PrnConTypeName(c.type).toString() + u" kind "_s + QString::number(c.kind) +
                      u" level "_s + QString::number(int(c.level)))
                         .toStdString());
        EXPECT_EQ(PrnDevStatusRoute(c.level, c.type, K(c.kind)), c.route);
    }
}

TEST(PrnDevSlots, ModulePropertiesReadTheSlotsModules)
{
    TErr err;
    TPrnDeviceVCL layer(&err);
    TTCPModule *lan = layer.TCPMod();
    TUDPModule *udp = layer.UDPMod();
    ASSERT_NE(lan, nullptr);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(layer.TCPMod(), lan) << "made once, on first use";
    EXPECT_EQ(layer.UDPMod(), udp);
}
