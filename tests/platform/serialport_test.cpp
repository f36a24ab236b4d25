/*
 * Drives the serial port layer over two joined pseudo-terminals, so no hardware is needed; where
 * the pair cannot start, those tests skip. One test reads settings back from the port, one passes
 * bytes from end to end, and the last covers the table of port paths and the refusal of names that
 * are no ports. That table outlives a single call, so the test that changes it also resets it.
 */
#include "platform/serialport.h"

#include "support/eventwait.h"
#include "support/peerwait.h"
#include "support/ptypair.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SerialPort, ConfigurationReadsBackFromThePort)
{
    // Declared before the port, so it is destroyed after it.
    PtyPair pair;
    if (!pair.start())
        GTEST_SKIP() << "socat is not installed";
    QString error;
    std::unique_ptr<SerialDevice> port = openSystemSerialDevice(pair.endA(), error);
    ASSERT_TRUE(port) << error.toStdString();
    // Pseudo-terminals keep 8 data bits without parity whatever is asked.
    const SerialConfig cases[] = {
        {9600, 8, 1, SerialParity::None, false, false},
        {19200, 8, 2, SerialParity::None, true, true},
        {56000, 8, 2, SerialParity::None, false, false},
        {115200, 8, 1, SerialParity::None, false, true},
        {1200, 8, 1, SerialParity::None, true, false},
    };
    for (const SerialConfig &c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_TRUE(port->writeConfig(c, error)) << error.toStdString();
        SerialConfig back;
        ASSERT_TRUE(port->readConfig(back));
        EXPECT_EQ(back, c);
    }
    // Pseudo-terminals have no modem lines.
    int lines = 0;
    EXPECT_FALSE(port->lines(lines));
}

TEST(SerialPort, BytesWithoutWaiting)
{
    PtyPair pair;
    if (!pair.start())
        GTEST_SKIP() << "socat is not installed";
    QString error;
    std::unique_ptr<SerialDevice> a = openSystemSerialDevice(pair.endA(), error);
    std::unique_ptr<SerialDevice> b = openSystemSerialDevice(pair.endB(), error);
    ASSERT_TRUE(a && b) << error.toStdString();
    ASSERT_TRUE(a->writeConfig({}, error) && b->writeConfig({}, error));
    char buf[16];
    // Nothing has been sent yet: an empty port reads as 0 bytes, not as an error.
    EXPECT_EQ(b->read(buf, sizeof buf), 0);
    EXPECT_FALSE(b->waitReadable(20));
    // The length is passed because the first byte is zero, which would end a C string at once.
    EXPECT_EQ(a->write("\x00\x11\xff", 3, 100), 3);
    ASSERT_TRUE(b->waitReadable(kPeerStartLimitMs));
    // Readable means only that something has come; the three bytes may arrive in pieces, so wait
    // for the full count before reading.
    processEventsUntil([&] { return b->queued() >= 3; });
    EXPECT_EQ(b->queued(), 3);
    ASSERT_EQ(b->read(buf, sizeof buf), 3);
    EXPECT_EQ(QByteArray(buf, 3), QByteArray("\x00\x11\xff", 3));
    EXPECT_TRUE(a->check());
}

TEST(SerialPort, PathsAndFilesThatAreNoPorts)
{
    EXPECT_EQ(serialDevicePath(3), u"/dev/ttyS2"_s);
    setSerialDevicePath(3, u"/dev/ttyUSB0"_s);
    EXPECT_EQ(serialDevicePath(3), u"/dev/ttyUSB0"_s);
    // An empty path drops the override, and port 3 falls back to its default, numbered one lower:
    // ttyS2.
    setSerialDevicePath(3, {});
    EXPECT_EQ(serialDevicePath(3), u"/dev/ttyS2"_s);
    setSerialDevicePath(4, u"/dev/ttyACM1"_s);
    clearSerialDevicePaths();
    EXPECT_EQ(serialDevicePath(4), u"/dev/ttyS3"_s);

    ScratchDir dir;
    const QString file = dir.filePath(u"plain.txt"_s);
    writeFile(file, "not a port");
    QString error;
    EXPECT_FALSE(openSystemSerialDevice(file, error));
    EXPECT_FALSE(error.isEmpty());
    // Emptied so that the next check can't pass on the message left by the first refusal.
    error.clear();
    EXPECT_FALSE(openSystemSerialDevice(dir.filePath(u"missing"_s), error));
    EXPECT_FALSE(error.isEmpty());
}
