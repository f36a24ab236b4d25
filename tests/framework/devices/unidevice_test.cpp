/*
 * Covers TUniModule, which writes to a device given by its path, and TLptModule, which does so by
 * an LPT name, together with the parser of the device's parameter text. A plain file in a scratch
 * folder takes the place of the printer, so its size tells what was written. The LPT name reaches
 * that file through a path set for the whole process, which has to be cleared again.
 */
#include "framework/devices/unidevice.h"

#include "framework/devices/lptdevice.h"
#include "platform/devicefile.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(UniDevice, ParameterText)
{
    // The text is port, time-out and flags, split by commas. A missing or unreadable time-out
    // gives 5000, and a "t" in either case among the flags sets Truncate, so "AT" does too.
    struct Case
    {
        QString text;
        QString port;
        int32_t timeout;
        bool truncate;
    } cases[] = {
        {u"/dev/usb/lp0"_s, u"/dev/usb/lp0"_s, 5000, false},
        {u"/tmp/out.prn,2000"_s, u"/tmp/out.prn"_s, 2000, false},
        {u"/tmp/out.prn,,t"_s, u"/tmp/out.prn"_s, 5000, true},
        {u"/tmp/out.prn,x,AT"_s, u"/tmp/out.prn"_s, 5000, true},
        {u""_s, u""_s, 5000, false},
    };
    for (const Case &c : cases) {
        const TUniDevPars pars = UniDevParsFromStr(c.text);
        EXPECT_EQ(pars.DevPort, c.port) << c.text.toStdString();
        EXPECT_EQ(pars.OpenTimeout, c.timeout) << c.text.toStdString();
        EXPECT_EQ(pars.Truncate, c.truncate) << c.text.toStdString();
    }
}

TEST(UniDevice, DeviceNamesAndTheSystemPrefix)
{
    ensureCoreApplication();
    TUniModule module;
    EXPECT_EQ(module.DevFileName(u" /tmp/x "), u"/tmp/x"_s);
    // The Windows device prefix is turned into /dev/ even while the system prefix is switched off.
    EXPECT_EQ(module.DevFileName(u"\\\\.\\lp0"), u"/dev/lp0"_s);
    EXPECT_EQ(module.DevFileName(u"lp0"), u"lp0"_s);
    module.SetIncludeSysPrefix(true);
    // Switched on, the prefix is added to a bare name but not doubled on a full path, and a blank
    // name stays empty instead of becoming "/dev/".
    EXPECT_EQ(module.DevFileName(u"lp0"), u"/dev/lp0"_s);
    EXPECT_EQ(module.DevFileName(u"/dev/lp0"), u"/dev/lp0"_s);
    EXPECT_EQ(module.DevFileName(u"  "), QString());
}

TEST(UniDevice, SendTimeoutsAreAtLeastASecond)
{
    ensureCoreApplication();
    TUniModule uni;
    TLptModule lpt;
    // 0 and 500 are raised to 1000, 1000 is the limit itself, and 2500 passes unchanged.
    for (const uint32_t value : {0u, 500u, 1000u, 2500u}) {
        uni.SetDevSendTimeout(value);
        lpt.SetLptSendTimeout(value);
        EXPECT_EQ(uni.DevSendTimeout(), std::max(value, 1000u));
        EXPECT_EQ(lpt.LptSendTimeout(), std::max(value, 1000u));
    }
}

TEST(UniDevice, ConnectingWritesNothingAndEmptyDataSucceeds)
{
    ensureCoreApplication();
    ScratchDir dir;
    const QString file = dir.filePath(u"out.prn"_s);
    {
        // The file has to exist beforehand: a path without a file is refused, as the last checks
        // show. The inner block closes it before the modules open it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    setLptDevicePath(1, file);
    // The path outlives the test, so the guard clears it even when an ASSERT leaves early.
    const ScopedRestore restore([] { clearLptDevicePaths(); });
    TUniModule uni;
    TLptModule lpt;
    EXPECT_TRUE(uni.SetParsQZ(file, 500));
    EXPECT_TRUE(lpt.QCSetPars(u"LPT1"_s, 500));
    EXPECT_TRUE(lpt.QCSetPars(u"lpt1:"_s, 500));
    EXPECT_EQ(QFile(file).size(), 0);
    EXPECT_TRUE(uni.SendStringQZ(file, {}));
    EXPECT_TRUE(lpt.QCSendString(u"LPT1"_s, {}));
    // In UTF-8 this letter would take two bytes, so the size of 1 below proves the conversion.
    EXPECT_TRUE(lpt.QCSendString(u"LPT1"_s, u"č"_s));
    EXPECT_EQ(QFile(file).size(), 1) << "one byte in the ANSI code page";
    EXPECT_FALSE(uni.SetParsQZ(dir.filePath(u"none"_s), 500));
    EXPECT_FALSE(lpt.QCSendString(u" "_s, u"x"_s));
    EXPECT_EQ(uni.GetDevStatusQZ(dir.filePath(u"none"_s)), 0);
}
