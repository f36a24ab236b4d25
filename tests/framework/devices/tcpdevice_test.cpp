/*
 * Drives TTCPModule through a whole connection: settings, connect, send, read and disconnect, with
 * a peer or a refusing port on the local machine. Each test creates the core application, builds a
 * module, feeds it an XML fragment through tcpModuleSettings and then compares the results.
 * Messages are compared as whole Czech texts, so a reworded message or a lost device name fails
 * here. The order of calls matters: the settings go in before ConnectToIP, and the last sends are
 * made after Disconnect on purpose.
 */
#include "framework/devices/tcpdevice.h"

#include "framework/formats/xmlnodeaccess.h"
#include "framework/net/tcpclient.h"
#include "support/loopbackpeer.h"
#include "support/refusingport.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A module with the settings of the given "tcp_" keys.
void tcpModuleSettings(TTCPModule &Module, const QString &Keys)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    // A failed ASSERT in a helper leaves just the helper: the test is marked as failed but goes on
    // with a module that has no settings.
    ASSERT_TRUE(XMLDocLoadText(doc.get(), u"<printconfig>"_s + Keys + u"</printconfig>"_s));
    Module.SettingsFromNode(doc->DocumentElement());
}

} // namespace

TEST(TCPModule, AddressTextsAndDefaultPort)
{
    ensureCoreApplication();
    TTCPModule module;
    // Nothing needs to listen on the addresses below, so one try without a pause keeps the loop
    // short.
    tcpModuleSettings(module, u"<tcp_connect_trycnt>1</tcp_connect_trycnt><tcp_connect_trypause>0"
                              "</tcp_connect_trypause>"_s);
    struct Case
    {
        QString address;
        QString ipAndPort; // empty: no client address set
        QString errPrefix;
    };
    // Port 99999 is beyond 65535 and already fails as text. Port 0 gets as far as the client,
    // hence "nebo" in its message and an address to compare. A missing port, with or without the
    // colon, becomes 9100, and "000" is read as 0.
    const Case cases[] = {
        {u"bad"_s, {}, u"Chybná IP addresa a port [bad]"_s},
        {u"127.0.0.1:99999"_s, {}, u"Chybná IP addresa a port [127.0.0.1:99999]"_s},
        {u"127.0.0.1:0"_s, u"127.0.0.1:0"_s, u"Chybná IP addresa nebo port [127.0.0.1:0]"_s},
        {u"127.0.0.1"_s, u"127.0.0.1:9100"_s, {}},
        {u"127.0.0.1:"_s, u"127.0.0.1:9100"_s, {}},
        {u"127.000.0.1:9101"_s, u"127.0.0.1:9101"_s, {}},
    };
    for (const Case &c : cases) {
        QString err;
        const bool connected = module.ConnectToIP(c.address, err, u"D1"_s);
        // For a valid address the result of connecting is left open, since it depends on whether
        // the machine listens on that port.
        if (!c.errPrefix.isEmpty()) {
            EXPECT_FALSE(connected) << c.address.toStdString();
            EXPECT_EQ(err, c.errPrefix) << c.address.toStdString();
        }
        if (!c.ipAndPort.isEmpty()) {
            EXPECT_EQ(module.TCPClient()->IPAndPort(), c.ipAndPort) << c.address.toStdString();
        }
        if (connected)
            module.DisconnectRaw();
    }
}

TEST(TCPModule, ConnectFailureNamesAddressAndDevice)
{
    ensureCoreApplication();
    const RefusingPort closed;
    TTCPModule module;
    tcpModuleSettings(module, u"<tcp_connect_trycnt>1</tcp_connect_trycnt>"_s);
    QString err;
    const QString address = closed.address();
    EXPECT_FALSE(module.ConnectToIP(address, err, u"Kuchyně"_s));
    EXPECT_EQ(err, u"Nelze se připojit na IP:["_s + address + u"]<br>Zařízení TCP [Kuchyně]"_s);
}

TEST(TCPModule, SendsBytesAndReadsExactAnswer)
{
    ensureCoreApplication();
    LoopbackPeer peer;
    // The answer is two bytes whatever was sent, so asking for 3 further down must run into the
    // time-out.
    peer.setResponder([](const QByteArray &) { return QByteArray("ab"); });
    TTCPModule module;
    tcpModuleSettings(module, u"<tcp_response_timeout>300</tcp_response_timeout>"_s);
    QString err;
    ASSERT_TRUE(module.ConnectToIP(peer.address(), err, u"D1"_s)) << err.toStdString();

    QByteArray answer;
    QString text;
    // The explicit length keeps the closing zero byte, which the plain C string constructor would
    // drop; the message then reports 7.
    const QByteArray data("\x1B@tisk\x00", 7);
    // The answer comes from the peer's thread: waited for up to the suite's limit.
    EXPECT_TRUE(module.SendAndReadData(data, 2, answer, text, kPeerStartLimitMs));
    EXPECT_EQ(answer, QByteArray("ab"));
    EXPECT_EQ(text, u"Odesláno OK délka=7"_s);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received() == data; }));

    // Fewer bytes than asked for: the data went out, the read failed. The two that come arrive
    // well within the time-out.
    EXPECT_FALSE(module.SendAndReadData("x", 3, answer, text, 1000));
    EXPECT_EQ(answer, QByteArray("ab"));
    EXPECT_EQ(text, u"Chyba čtení dat z [D1]"_s);

    EXPECT_TRUE(module.Disconnect());
    // After Disconnect the brackets of the message are empty instead of holding D1.
    EXPECT_FALSE(module.SendAndReadData("x", 0, answer, text, 0));
    EXPECT_EQ(text, u"Chyba odesílání dat na []"_s);
}

TEST(TCPModule, DestroyingModeFreesClientAtDisconnect)
{
    ensureCoreApplication();
    LoopbackPeer peer;
    TTCPModule module;
    // With this option Disconnect also drops the client, so the later send reports a disconnected
    // device and not a send error as in the test before.
    tcpModuleSettings(module, u"<tcp_options>2</tcp_options>"_s);
    QString err;
    ASSERT_TRUE(module.ConnectToIP(peer.address(), err, u"D1"_s));
    EXPECT_TRUE(module.Disconnect());
    EXPECT_EQ(module.TCPClient(), nullptr);
    QByteArray answer;
    QString text;
    EXPECT_FALSE(module.SendAndReadData("x", 0, answer, text, 0));
    EXPECT_EQ(text, u"Zařízení se odpojilo []"_s);
}
