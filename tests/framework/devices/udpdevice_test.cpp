/*
 * Sends jobs over UDP to a socket on the local machine, through the device layer with the type
 * "UDP" and through TUDPModule directly. The receiver lives in the test's own thread, and its
 * datagrams wait in the socket until datagrams() collects them, so the tests first send and then
 * read. Compared are the split into datagrams, the bytes, the message texts, and what is left of
 * the client after a failed connect or a disconnect.
 */
#include "framework/devices/udpdevice.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/formats/xmlnodeaccess.h"
#include "support/eventwait.h"
#include "support/simserver.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A UDP receiver on a free loopback port.
class UdpPeer
{
public:
    // Port 0 lets the system choose a free port; localPort() knows it after the bind, so address()
    // works from here on.
    UdpPeer() { m_socket.bind(QHostAddress::LocalHost, 0); }
    QString address() const { return u"127.0.0.1:"_s + QString::number(m_socket.localPort()); }
    // The datagrams that arrived, once Count have (or at the suite's limit); any more already
    // waiting come with them.
    QList<QByteArray> datagrams(qsizetype Count)
    {
        QList<QByteArray> out;
        // Each check first empties the socket into out and then counts, so datagrams that come one
        // by one add up until Count is reached.
        processEventsUntil([&] {
            while (m_socket.hasPendingDatagrams())
                out << m_socket.receiveDatagram().data();
            return out.size() >= Count;
        });
        // This second pass picks up surplus datagrams, so a job split into too many pieces fails
        // the comparison of sizes.
        while (m_socket.hasPendingDatagrams())
            out << m_socket.receiveDatagram().data();
        return out;
    }

private:
    QUdpSocket m_socket;
};

// Every byte value, repeated to the length.
QByteArray udpBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    // The values wrap at 256, so longer blocks contain zero bytes and bytes above 127, which a
    // text conversion could spoil.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

} // namespace

TEST(UDPModule, SendsTheBytesUnchangedInDatagramsOfAtMost1024)
{
    ensureCoreApplication();
    struct Case
    {
        qsizetype size;
        QList<qsizetype> datagrams;
    };
    // 2500 bytes make 1024 + 1024 + 452. Exactly 1024 must stay one datagram without an empty one
    // behind it, and 1025 leaves a single byte for the second.
    const Case cases[] = {
        {2500, {1024, 1024, 452}},
        {1024, {1024}},
        {1025, {1024, 1}},
        {1, {1}},
    };
    for (const Case &c : cases) {
        UdpPeer peer;
        TPrnDeviceVCL device(nullptr);
        // ProcessDataEasy takes text, so the bytes travel as DeviceTextFromBytes gives them and
        // must come out of the socket the same.
        const QByteArray bytes = udpBytes(c.size);
        EXPECT_EQ(
            device.ProcessDataEasy(nullptr, u"UDP"_s, peer.address(), DeviceTextFromBytes(bytes)),
            u"OK"_s)
            << c.size;
        const QList<QByteArray> got = peer.datagrams(c.datagrams.size());
        QList<qsizetype> sizes;
        for (const QByteArray &d : got)
            sizes << d.size();
        EXPECT_EQ(sizes, c.datagrams) << c.size;
        // The joined datagrams show that no byte is lost at the cuts.
        EXPECT_EQ(got.join(), bytes) << c.size;
    }
}

TEST(UDPModule, AFailedConnectLeavesNoClientForTheNextJob)
{
    ensureCoreApplication();
    UdpPeer peer;
    // One device serves all the rounds; with a new one for each job, a client left by the failed
    // connect could not be noticed.
    TPrnDeviceVCL device(nullptr);
    struct Case
    {
        QString address;
        QString result;
    };
    const Case bad[] = {
        {u"bad"_s, u"1Chybná IP addresa a port [bad]"_s},
        {u"127.0.0.1:0"_s, u"1Chybná IP addresa nebo port [127.0.0.1:0]"_s},
    };
    for (const Case &c : bad) {
        EXPECT_EQ(device.ProcessDataEasy(nullptr, u"UDP"_s, c.address, u"x"_s), c.result);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(device.ProcessDataEasy(nullptr, u"UDP"_s, peer.address(), u"ok"_s), u"OK"_s)
            << "after " << c.address.toStdString();
        // A client left behind would cost a wait of two seconds first.
        EXPECT_LT(timer.elapsed(), 2000) << "no wait for a client left behind";
        // Just "ok" may arrive, not the "x" of the failed job. Reading it here also empties the
        // socket for the next round.
        EXPECT_EQ(peer.datagrams(1), QList<QByteArray>{"ok"});
    }
}

TEST(UDPModule, ReadsNoAnswerAndTakesItsDelays)
{
    ensureCoreApplication();
    UdpPeer peer;
    TUDPModule module;
    // The defaults are read before any settings are loaded; below, both must give way to the
    // values of the XML, zero included.
    EXPECT_EQ(module.UDPDisconnectDelayBefore(), -1);
    EXPECT_EQ(module.UDPDisconnectDelay(), 100u);
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    ASSERT_TRUE(XMLDocLoadText(doc.get(), u"<c><udp_disconnect_delay>0</udp_disconnect_delay>"
                                          "<udp_disconnect_delay_before>5"
                                          "</udp_disconnect_delay_before></c>"_s));
    module.SettingsFromNode(doc->DocumentElement());
    EXPECT_EQ(module.UDPDisconnectDelayBefore(), 5);
    EXPECT_EQ(module.UDPDisconnectDelay(), 0u);

    QString err;
    ASSERT_TRUE(module.ConnectToIP(peer.address(), err, u"Displej"_s)) << qPrintable(err);
    // The filled answer shows that the call leaves it alone: 10 bytes are asked for, none are
    // read, and the result is still success.
    QByteArray answer("kept");
    QString text;
    EXPECT_TRUE(module.SendAndReadData("abc", 10, answer, text, 1000));
    EXPECT_EQ(answer, "kept");
    EXPECT_EQ(text, u"Odesláno OK délka=3"_s);
    EXPECT_TRUE(module.Disconnect());
    // No option was set for this, unlike the TCP module's test: the client is gone after a plain
    // Disconnect.
    EXPECT_EQ(module.UDPClient(), nullptr);
    EXPECT_FALSE(module.SendAndReadData("abc", 0, answer, text, 0));
    EXPECT_EQ(text, u"Zařízení se odpojilo []"_s);
    // One "abc" and no second one: the send after Disconnect put nothing on the network.
    EXPECT_EQ(peer.datagrams(1), QList<QByteArray>{"abc"});
}
