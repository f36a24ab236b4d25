// USB printers under umockdev: the devices of tests/data/usb behind libusb, so enumeration and
// transfers run through the real library. The program re-executes itself under
// umockdev-wrapper.
#include "framework/devices/usbmodule.h"

#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/usbtransfer.h"
#include "support/peerwait.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/usbprinterbed.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set by main to its local bed, which lives until all tests are done; null before that, which
// SetUp checks.
UsbPrinterBed *gUsbBed = nullptr;

// Two printers of the same description, so that the index or the location has to decide. The bed
// names them by device node, the module as usb:001:003:0 and usb:001:005:0.
const QString kTp80 = u"/dev/bus/usb/001/003"_s;
const QString kTp80Second = u"/dev/bus/usb/001/005"_s;

QString usbTestData(const QString &Name)
{
    // The environment variable wins over the path built in, so the test data is found when the
    // sources lie elsewhere at run time.
    return qEnvironmentVariable("TESSMAR_SOURCE_DIR", QStringLiteral(TESSMAR_SOURCE_DIR)) +
           u"/tests/data/usb/"_s + Name;
}

// The log lines written while it lives.
struct UsbLogLines
{
    // The hook keeps a pointer to this object, so it must stay where it was created. There is one
    // hook for the whole log: a second collector would take over from the first.
    UsbLogLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { lines.append(What); };
    }
    // Without this the log would go on calling a destroyed object. It clears the hook and does not
    // bring back an earlier one.
    ~UsbLogLines() { GlobalLog().OnRawLog = nullptr; }
    // Keeps the order of writing, which lets a test take element 1 as the closing line of an
    // exchange.
    QStringList starting(QStringView Prefix) const
    {
        QStringList found;
        for (const QString &line : lines) {
            if (line.startsWith(Prefix))
                found << line;
        }
        return found;
    }
    QStringList lines;
};

// Shares the one bed of main among the tests and resets it before each of them, so that scripts
// and recorded transfers of one test do not reach the next. Tests that need no USB device use
// plain TEST instead.
class UsbPrinters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing bed is reported
        // and not used.
        ASSERT_TRUE(gUsbBed && gUsbBed->isValid());
        gUsbBed->reset();
        ensureCoreApplication();
    }
    UsbPrinterBed &bed() { return *gUsbBed; }
};

} // namespace

TEST_F(UsbPrinters, ChoosesByDescriptionLocationAndIndex)
{
    struct Case
    {
        QString description;
        int32_t port, hub, index;
        QString path; // empty: nothing found
    };
    // An index of -1 takes the first match and 1 the second TP-80, while 3 is past the end and
    // finds nothing. When port and hub are both given, neither description nor index counts, hence
    // index 5 still finds 004. A port without a hub goes together with the description.
    const Case cases[] = {
        {u"Kelvo TP-80"_s, -1, -1, -1, u"usb:001:003:0"_s},
        {u"kelvo tp-80"_s, -1, -1, 1, u"usb:001:005:0"_s},
        // No iProduct: the model of the IEEE-1284 device ID that usblp keeps.
        {u"Kelvo TP-58"_s, -1, -1, -1, u"usb:001:004:0"_s},
        // Port and hub alone choose, whatever the description.
        {u"Other"_s, 4, 2, -1, u"usb:001:005:0"_s},
        {{}, 3, 2, 5, u"usb:001:004:0"_s},
        {u"Kelvo TP-80"_s, 2, 3, -1, {}},
        {u"Kelvo TP-80"_s, 2, -1, -1, u"usb:001:003:0"_s},
        {u"Kelvo TP-80"_s, -1, -1, 3, {}},
        // No iProduct and a broken device ID: no description, never listed.
        {{}, 2, 1, -1, {}},
    };
    for (const Case &c : cases) {
        QString path;
        const bool found = UsbFindPrinterPath(c.description, path, c.port, c.hub, c.index);
        EXPECT_EQ(found, !c.path.isEmpty()) << c.description.toStdString() << c.port << c.hub;
        if (found) {
            EXPECT_EQ(path.toStdString(), c.path.toStdString()) << c.description.toStdString();
        }
    }
}

TEST_F(UsbPrinters, ListsEntriesWithLocationAndLogsThem)
{
    UsbLogLines log;
    QString list;
    // Port 2 is the one filter by location here, which leaves a single entry. Its fields are
    // joined by the first separator, and entries by the second.
    ASSERT_TRUE(
        UsbEnumDevices(cUsbPrinterClassGuid, list, {}, 0, false, {}, 2, -1, -1, u"|", u";"));
    EXPECT_EQ(list, u"Kelvo TP-80|usb:001:003:0|2|2|0"_s);
    EXPECT_EQ(log.starting(u"USB Kelvo"),
              QStringList{u"USB Kelvo TP-80 at usb:001:003:0 Port 2, Hub 2"_s});
    list.clear();
    // With the location open, three entries remain: 003, 004 and 005. The device without any
    // description is left out.
    ASSERT_TRUE(UsbEnumDevices({}, list, {}, 0, false, u"printer", -1, -1, -1, u"|", u";"));
    EXPECT_EQ(list.split(u';').size(), 3);
    EXPECT_FALSE(UsbEnumDevices(u"{00000000-0000-0000-0000-000000000000}", list, {}, 0, false, {},
                                -1, -1, -1, u"|", u";"));
}

TEST_F(UsbPrinters, ExchangeWritesReadsAndGivesTheDriverBack)
{
    // The script hands the byte 0x12 to the next read.
    bed().script(kTp80, u"in 12"_s);
    uint8_t status = 0;
    QByteArray answer;
    EXPECT_EQ(UsbWriteRead(u"usb:001:003:0"_s, "\x1b@Hello", status, kPeerStartLimitMs,
                           uctOverlappedIO, answer, 1),
              cTransferOK);
    // The status gathers one flag for each stage that was reached. All four and no time-out flag
    // mean a complete exchange.
    EXPECT_EQ(status, cUsbStOpened | cUsbStWritten | cUsbStRead | cUsbStEnded);
    EXPECT_EQ(answer, QByteArray("\x12"));
    EXPECT_EQ(bed().written(kTp80), QByteArray("\x1b@Hello"));
    // The kernel's driver has to let go of the device for the exchange and get it back afterwards,
    // or the system could no longer print through it.
    EXPECT_TRUE(bed().detached(kTp80));
    EXPECT_TRUE(bed().reattached(kTp80));
}

TEST_F(UsbPrinters, ExchangeFailuresSetFlagsAndCodes)
{
    struct Case
    {
        QString script;
        int32_t toRead;
        int32_t result;
        uint8_t status;
        QString codes;
    };
    // A stall accepts nothing, so only Opened is set. A short write of 3 of the 8 bytes sets
    // Written although the result is a failure. A time-out adds the flag of its own direction, and
    // none of the cases reaches Ended.
    const Case cases[] = {
        {u"out stall"_s, 0, cTransferWriteFailed, cUsbStOpened, u"(EWR)"_s},
        {u"out short 3"_s, 0, cTransferWriteFailed, cUsbStOpened | cUsbStWritten, u"(EWR)"_s},
        {u"out timeout"_s, 0, cTransferTimeout, cUsbStOpened | cUsbStWriteTimeout, u"(EWR,TMO)"_s},
        {u"in timeout"_s, 2, cTransferTimeout, cUsbStOpened | cUsbStWritten | cUsbStReadTimeout,
         u"(ERD,TMO)"_s},
    };
    for (const Case &c : cases) {
        // Clears what the case before left in the script, which would otherwise answer this one.
        bed().reset();
        bed().script(kTp80, c.script);
        UsbLogLines log;
        uint8_t status = 0;
        QByteArray answer;
        // A time-out case waits its time-out out, after a write that must not meet it; the others
        // must not meet theirs on a busy machine.
        const uint32_t timeout = c.result == cTransferTimeout ? 1000 : kPeerStartLimitMs;
        EXPECT_EQ(UsbWriteRead(u"usb:001:003:0"_s, "ABCDEFGH", status, timeout, uctOverlappedIO,
                               answer, c.toRead),
                  c.result)
            << c.script.toStdString();
        EXPECT_EQ(status, c.status) << c.script.toStdString();
        // The answer has the length asked for even after a failure, 2 in the case of the read
        // time-out, so its size does not tell how much arrived. The result and the flags have to
        // be asked.
        EXPECT_EQ(answer.size(), c.toRead) << c.script.toStdString();
        const QStringList closing = log.starting(u"USB WRRD ASYNC");
        // One line opens the exchange and one closes it; the codes are looked for in the second,
        // so the count must be certain first.
        ASSERT_EQ(closing.size(), 2) << c.script.toStdString();
        EXPECT_TRUE(closing[1].contains(c.codes)) << closing[1].toStdString();
    }
}

TEST_F(UsbPrinters, ClosingLineOfAnExchangeWithAMissingDevice)
{
    UsbLogLines log;
    // Taken before the call, which raises the count. The number in the log is a single byte with
    // three digits, so after a count of 255 it starts again at 000.
    const QString tag = u"%1:"_s.arg(uint8_t(UsbExchangeCount() + 1), 3, 10, QChar(u'0'));
    // Starting with all bits set shows that the call clears the status itself, even when the
    // device cannot be opened.
    uint8_t status = 0xff;
    QByteArray answer;
    EXPECT_EQ(
        UsbWriteRead(u"usb:001:099:0"_s, "0123456789", status, 100, uctOverlappedIO, answer, 0),
        cTransferNotOpen);
    EXPECT_EQ(status, 0);
    // The 10 in both lines is the length of the data; the remaining counters stay at zero because
    // no transfer took place.
    EXPECT_EQ(log.starting(u"USB WRRD"),
              (QStringList{u"USB WRRD ASYNC "_s + tag + u" dl:10 tr:0"_s,
                           u"USB WRRD ASYNC "_s + tag + u" (ERH) sw,ss,rw,rr 10/0/0/0"_s}));
}

TEST_F(UsbPrinters, RetriesOnlyWhileNothingWasWritten)
{
    struct Case
    {
        QString script;
        int32_t result;
        int exchanges;
    };
    // With the default settings a stalled send is tried five times in all. Two stalls followed by
    // a success therefore end at the third exchange.
    const Case cases[] = {
        {u"out stall\nout stall\nout stall\nout stall\nout stall"_s, cTransferWriteFailed, 5},
        {u"out stall\nout stall\nout ok"_s, cTransferOK, 3},
        // Part of the receipt is printed: again would print it twice.
        {u"out short 3"_s, cTransferWriteFailed, 1},
        {u"out timeout"_s, cTransferTimeout, 1},
    };
    for (const Case &c : cases) {
        bed().reset();
        bed().script(kTp80, c.script);
        TUSBModule module;
        ASSERT_TRUE(module.OpenDeviceStr(udtUsbPrinter, u"Kelvo TP-80"));
        // Created after opening, so that the lines of the search for the device stay out of it.
        UsbLogLines log;
        QByteArray answer;
        EXPECT_EQ(module.SendAndReadData("receipt", 0, answer, 300), c.result)
            << c.script.toStdString();
        EXPECT_EQ(bed().outTransfers(kTp80), c.exchanges) << c.script.toStdString();
        // The first exchange logs no retry: five exchanges give four lines, one gives none.
        EXPECT_EQ(log.starting(u"USB Retry").size(), c.exchanges - 1) << c.script.toStdString();
    }
}

// The application's end (a stop signal) stops a waiting read and the retries of a send.
TEST_F(UsbPrinters, ApplicationsEndStopsReadsAndRetries)
{
    TUSBModule module;
    ASSERT_TRUE(module.OpenDeviceStr(udtUsbPrinter, u"Kelvo TP-80"));
    // The event comes while the module waits, so the stop arrives in the middle of the read and
    // not before it.
    module.OnIdleAbortEventObj = [](ObjectRef, bool &) { RequestTerminate(); };
    QByteArray got;
    // Nothing is scripted to answer and the time-out is a minute, so the stop is what ends this
    // call.
    EXPECT_EQ(module.ReadDataTimeout(5, got, 60000, true), cTransferStopped);
    bed().script(kTp80, u"out stall\nout stall\nout stall"_s);
    QByteArray answer;
    // The first stall would normally lead to a retry. With the stop requested the send ends after
    // that one transfer, and the result names the stop and not the failed write.
    EXPECT_EQ(module.SendAndReadData("receipt", 0, answer, 300), cTransferStopped);
    // The stop applies to the whole process; left set, it would cut short the waits of the tests
    // that follow.
    ResetAppTerminateFlags();
    EXPECT_EQ(bed().outTransfers(kTp80), 1);
}

TEST_F(UsbPrinters, SelectorTextChoosesDeviceAndTransferMode)
{
    struct Case
    {
        QString pars;
        QString path;
        TUSBCommIOType mode;
    };
    // The text holds description, port, hub, index and transfer mode, and parts left out keep
    // their defaults. "Anything,4,2" is found by its location alone, and the closing 1 of the
    // third text chooses uctStaticIO. The last one matches no printer, so the path stays empty.
    const Case cases[] = {
        {u"\"Kelvo TP-80\""_s, u"usb:001:003:0"_s, uctOverlappedIO},
        {u"Anything,4,2"_s, u"usb:001:005:0"_s, uctOverlappedIO},
        {u"Kelvo TP-80,,,1,1"_s, u"usb:001:005:0"_s, uctStaticIO},
        {u"Kelvo$2c TP-80"_s, {}, uctOverlappedIO},
    };
    for (const Case &c : cases) {
        TUSBModule module;
        EXPECT_EQ(module.OpenDeviceStr(udtUsbPrinter, c.pars), !c.path.isEmpty())
            << c.pars.toStdString();
        EXPECT_EQ(module.OpenedDevice(), c.path) << c.pars.toStdString();
        EXPECT_EQ(module.USBCommIOType, c.mode) << c.pars.toStdString();
        // Holds for the failed case too, where the text ends after the prefix.
        EXPECT_EQ(module.GetConInfo(), u"USB: "_s + c.path);
    }
}

TEST_F(UsbPrinters, WaitForSequenceKeepsWhatCameBefore)
{
    // Each line answers one read with one byte: O, K, CR, LF and X. The wait has to recognise a
    // sequence that arrives in two pieces, and stop before the X.
    bed().script(kTp80, u"in 4f\nin 4b\nin 0d\nin 0a\nin 58"_s);
    TUSBModule module;
    ASSERT_TRUE(module.OpenDeviceStr(udtUsbPrinter, u"Kelvo TP-80"));
    QByteArray result;
    // wdoExcludeWaitEnd leaves the CR and LF out of the result, so two bytes remain.
    EXPECT_EQ(module.WaitForReadDataRes("\r\n", result, kPeerStartLimitMs, wdoExcludeWaitEnd),
              cTransferOK);
    EXPECT_EQ(result, QByteArray("OK"));
}

TEST_F(UsbPrinters, JobsThroughTheDeviceLayer)
{
    struct Case
    {
        QString script;
        QString pars;
        QString result;
    };
    // The first character of a failed result tells whether the job may be repeated: 1 when it may,
    // 0 when a part was already written. A failed open names the port as well as the device.
    const Case cases[] = {
        {{}, u"Kelvo TP-80"_s, u"OK"_s},
        {u"out stall\nout stall\nout stall\nout stall\nout stall"_s, u"Kelvo TP-80"_s,
         u"1Nelze odeslat na [EP]"_s},
        {u"out timeout"_s, u"Kelvo TP-80"_s, u"1Zařízení [EP] neodpovědělo včas"_s},
        // Part of the receipt is printed: the job must not simply be repeated.
        {u"out short 3"_s, u"Kelvo TP-80"_s, u"0Nelze odeslat na [EP]"_s},
        {{}, u"Missing"_s, u"1Nelze otevřít port [Missing]<br>Zařízení USB [EP]"_s},
    };
    for (const Case &c : cases) {
        bed().reset();
        bed().script(kTp80, c.script);
        TPrnDeviceVCL layer(nullptr);
        // The path leads to no file, so the job depends on the set filled in below and not on the
        // machine's configuration.
        layer.ClearAndInit(u"/nonexistent/printconfig.xml"_s, {});
        TPrnDevSet set;
        set.dvID = u"*"_s;
        set.dvName = u"EP"_s;
        set.dvConType = u"usb"_s;
        set.dvConPars = c.pars;
        set.dvTimeouts = u"300#0"_s;
        EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"Účet"_s), c.result)
            << c.script.toStdString();
    }
    EXPECT_EQ(bed().written(kTp80Second), QByteArray());
}

TEST(UsbDeviceFile, WritesThroughAFifo)
{
    ScratchDir scratch;
    const QString fifo = scratch.filePath(u"lp0"_s);
    // A FIFO passes for a device file: the path starts with a slash and not with "usb:", so the
    // data goes out through an ordinary write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The test reads what the printer would get; opening it must not wait for the writer.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // The reader must be open before the write: opening a FIFO for writing waits for a reader, or
    // fails without one.
    ASSERT_GE(reader, 0);
    uint8_t status = 0;
    QByteArray answer;
    EXPECT_EQ(
        UsbWriteRead(fifo, "\x1b@receipt\n", status, kPeerStartLimitMs, uctStaticIO, answer, 0),
        cTransferOK);
    // No byte was asked for, so the Read flag is missing although the exchange ended well.
    EXPECT_EQ(status, cUsbStOpened | cUsbStWritten | cUsbStEnded);
    char got[64];
    // The writer has closed by now, but the bytes stay in the FIFO as long as this reader is open.
    const ssize_t count = ::read(reader, got, sizeof got);
    ::close(reader);
    // A failed read returns -1, and QByteArray would take a negative length as a request to look
    // for a closing zero, which the buffer does not have. Zero gives an empty array and a plain
    // failure.
    EXPECT_EQ(QByteArray(got, int(qMax<ssize_t>(0, count))), QByteArray("\x1b@receipt\n"));
    EXPECT_EQ(UsbWriteRead(scratch.filePath(u"none"_s), "x", status, 100, uctStaticIO, answer, 0),
              cTransferNotOpen);
}

TEST(UsbModuleSettings, RetryBoundsAndScaledTimeout)
{
    TUSBModule module;
    // The count is held between 1 and 10: 0 and -3 become 1, and 20 becomes 10.
    const struct
    {
        int32_t set, stored;
    } retries[] = {{0, 1}, {-3, 1}, {7, 7}, {20, 10}};
    for (const auto &r : retries) {
        module.SetUSBRetryCount(r.set);
        EXPECT_EQ(module.USBRetryCount(), r.stored) << r.set;
    }
    module.SetUSBRetryPause(-5);
    EXPECT_EQ(module.USBRetryPause(), 0);
    // 10000 bytes at 250 bytes a second take 40 s, which is the 40000 below. The second argument
    // is the upper limit, so 30000 cuts that down.
    module.AutoAdjustTimeoutDataKoef = 250;
    EXPECT_EQ(module.ScaledTimeout(10000, 120000), 40000u);
    EXPECT_EQ(module.ScaledTimeout(10000, 30000), 30000u);
    // 100 bytes would give 400 ms; the result does not fall below 2000.
    EXPECT_EQ(module.ScaledTimeout(100, 120000), 2000u);
    // Zero switches the scaling off, and the given time-out comes back as it is.
    module.AutoAdjustTimeoutDataKoef = 0;
    EXPECT_EQ(module.ScaledTimeout(10000, 5000), 5000u);
}

int main(int argc, char **argv)
{
    // Comes first because it starts the program again: InitGoogleTest removes its own options from
    // argv, and they would be lost for the second run.
    UsbPrinterBed::runUnderUmockdev(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Declared here so that it outlives all the tests that reach it through gUsbBed.
    UsbPrinterBed bed(usbTestData(u"printers.umockdev"_s), usbTestData(u"printers.script"_s));
    gUsbBed = &bed;
    return RUN_ALL_TESTS();
}
