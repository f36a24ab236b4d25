/*
 * Runs COM print jobs through TPrnDeviceVCL and checks the bytes that leave, the result texts and
 * the number of ports left open. The first test works over a pseudo-terminal pair, with one end
 * mapped to COM3 and the other read as the printer's side. Its opener wraps each system device in
 * a counter, so an open port shows up as a number. The second test replaces the devices with a
 * fake whose state is changed between jobs, which makes line states and failures repeatable.
 * Opener, port paths and compatibility codes are process-wide, so guard objects put them back at
 * the end of a test.
 */
#include "framework/devices/comtransport.h"

#include "framework/base/errorobject.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/text/compatcodes.h"
#include "support/fakeserialdevice.h"
#include "support/ptypair.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The system's devices, counted while they are open.
struct CountedSerialOpener
{
    // The installed opener captures this, so the object has to stay where it is until its
    // destructor puts an empty opener in place.
    CountedSerialOpener()
    {
        setSerialDeviceOpener([this](const QString &Path, QString &Error) {
            std::unique_ptr<SerialDevice> device = openSystemSerialDevice(Path, Error);
            // A failed open goes back as null without a wrapper, so neither counter moves and the
            // caller sees the system's own error text.
            if (!device)
                return device;
            ++opens;
            return std::unique_ptr<SerialDevice>(new Counted(std::move(device), open));
        });
    }
    ~CountedSerialOpener() { setSerialDeviceOpener({}); }

    // Passes each call on to the real device and ties the counter to its own lifetime: one up when
    // built, one down when destroyed. It keeps a reference to the opener's counter, so a device
    // must be gone before the opener is.
    struct Counted : SerialDevice
    {
        Counted(std::unique_ptr<SerialDevice> Device, int &Open) : d(std::move(Device)), open(Open)
        {
            ++open;
        }
        ~Counted() override { --open; }
        bool check() override { return d->check(); }
        bool readConfig(SerialConfig &c) override { return d->readConfig(c); }
        bool writeConfig(const SerialConfig &c, QString &e) override
        {
            return d->writeConfig(c, e);
        }
        qint64 queued() override { return d->queued(); }
        qint64 read(char *b, qint64 m) override { return d->read(b, m); }
        qint64 write(const char *b, qint64 s, int w) override { return d->write(b, s, w); }
        bool waitReadable(int ms) override { return d->waitReadable(ms); }
        bool lines(int &s) override { return d->lines(s); }
        bool setLine(SerialLine l, bool on) override { return d->setLine(l, on); }
        std::unique_ptr<SerialDevice> d;
        int &open;
    };

    int opens = 0;
    int open = 0;
};

} // namespace

TEST(ComTransport, JobsOverAPortAndConnectOnDemand)
{
    // The guards below end in reverse order: codes are cleared, then the opener is reset, the peer
    // closes, and the path mapping goes last.
    ensureCoreApplication();
    PtyPair pair;
    if (!pair.start())
        GTEST_SKIP() << "socat is not installed";
    setSerialDevicePath(3, pair.endA());
    const ScopedRestore paths([] { clearSerialDevicePaths(); });
    QString error;
    // The printer's side is opened directly, not through the replaceable opener, so it does not
    // show in the counts below.
    std::unique_ptr<SerialDevice> peer = openSystemSerialDevice(pair.endB(), error);
    ASSERT_TRUE(peer) << error.toStdString();
    CountedSerialOpener counted;
    const ScopedRestore codes([] { ClearCompatibilityCodes(); });

    // Without a code the port closes after each job. With zm1 or zm2 it stays open, unless the
    // seventh field of the parameters is 1: "COM3,19200,n,8,1,,1" leaves 0 ports open,
    // "COM3,19200" leaves 1.
    struct Case
    {
        QString compat;
        QString pars;
        int openAfterJob; // ports left open between jobs
    } cases[] = {
        {u""_s, u"COM3,19200,e,7,1"_s, 0},
        {u"zm2"_s, u"COM3,19200"_s, 1},
        {u"zm2"_s, u"COM3,19200,n,8,1,,1"_s, 0},
        // The older module: one deactivation timer for all ports.
        {u"zm1"_s, u"COM3,19200"_s, 1},
        {u"zm1"_s, u"COM3,19200,n,8,1,,1"_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compat.toStdString() + " " + c.pars.toStdString());
        SetCompatibilityCodes(c.compat, 0);
        TErr err;
        // The layer lives for one row only. Its end closes a port that was kept open, so the next
        // row starts from 0 again.
        TPrnDeviceVCL layer(&err);
        EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"COM"_s, c.pars, u"Tisk č.1"_s), u"OK"_s);
        // Eight characters arrive as eight bytes, because the letter č is the single byte E8 in
        // Windows-1250.
        EXPECT_EQ(readSerialPeer(*peer, 8), QByteArray("Tisk \xE8.1"));
        EXPECT_EQ(counted.open, c.openAfterJob);
        // A second job on the same layer must reuse the kept port or open it anew; a count of 2
        // would mean that the first one was left behind.
        EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"COM"_s, c.pars, u"2"_s), u"OK"_s);
        EXPECT_EQ(readSerialPeer(*peer, 1), QByteArray("2"));
        EXPECT_EQ(counted.open, c.openAfterJob);
    }
    EXPECT_EQ(counted.open, 0) << "the layer's end closes every port";
}

TEST(ComTransport, FailuresAndModemLineStatus)
{
    ensureCoreApplication();
    // One layer serves all the jobs of this test, so each failure below also has to leave it fit
    // for the next job.
    FakeSerialOpener fake;
    TErr err;
    TPrnDeviceVCL layer(&err);
    TPrnDevSet set;
    set.dvName = u"Pokladní tiskárna"_s;
    set.dvConType = u"COM"_s;
    set.dvConPars = u"COM3,9600"_s;

    // Command 2 is satisfied by DSR and command 6 needs CTS. With command 2 and only CTS raised,
    // the job ends with the "not ready" text. When the lines cannot be read at all, the text says
    // that the state is unknown instead.
    struct Case
    {
        QString status; // status command before sending
        int lines;
        bool hasLines;
        QString result;
    } cases[] = {
        {u"\x02"_s, SerialDsr, true, u"OK"_s},
        {u"\x02"_s, SerialCts, true, u"1Pokladní tiskárna\r\nZařízení není připraveno (DTR)"_s},
        {u"\x06"_s, SerialDsr, true, u"1Pokladní tiskárna\r\nZařízení není připraveno (RTS)"_s},
        {u"\x06"_s, 0, false, u"1Pokladní tiskárna\r\nNelze zjistit stav portu (CTS)"_s},
        {u"\x02"_s, 0, false, u"1Pokladní tiskárna\r\nNelze zjistit stav portu (DSR)"_s},
        // Kind 7 belongs to USB: no query on a COM device.
        {u"\x07"_s, 0, false, u"OK"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        fake.state->lines = c.lines;
        fake.state->hasLines = c.hasLines;
        // The fake collects what is written, so it is emptied for each row; otherwise an earlier
        // "data" would hide that a refused job sent nothing.
        fake.state->written.clear();
        set.dvESCeopB = c.status;
        EXPECT_EQ(layer.ProcessDataExRaw(nullptr, set, u"data"_s), c.result);
        EXPECT_EQ(fake.state->written, c.result == u"OK" ? QByteArray("data") : QByteArray());
    }

    // Without a status command the job goes straight to sending, where the fake now accepts no
    // bytes.
    set.dvESCeopB.clear();
    fake.state->takesBytes = false;
    set.dvTimeouts = u"300#-1"_s;
    EXPECT_TRUE(layer.ProcessDataExRaw(nullptr, set, u"data"_s)
                    .contains(u"Zařízení [Pokladní tiskárna] neodpovídá"_s));
    // The fake still takes no bytes, but the open fails first, so the text is about the port and
    // not about a silent device.
    fake.state->exists = false;
    EXPECT_TRUE(layer.ProcessDataExRaw(nullptr, set, u"data"_s)
                    .contains(u"Nelze otevřít port [COM3]<br>Zařízení COM [Pokladní tiskárna]"_s));
}
