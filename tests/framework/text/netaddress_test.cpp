/*
 * Checks the reading of IPv4 addresses and ports: good input is brought to a plain form, and bad
 * input gives the caller's default together with a false flag. Address and port are judged apart,
 * so one can fall back to its default while the other is kept. One test runs the same addresses
 * through Python's ipaddress module to compare the results.
 */
#include "framework/text/netaddress.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(NetAddress, NormalisesDottedAddressesAndDefaultsOthers)
{
    // Leading zeros are dropped and the parts stay decimal, so 010 means 10 and not octal 8. A
    // port after the address is cut off, but a leading space makes the text invalid.
    struct Case
    {
        QString text;
        QString expected; // "def" when the default comes back
        bool ok;
    } cases[] = {
        {u"192.168.001.010:80"_s, u"192.168.1.10"_s, true},
        {u"0.0.0.0"_s, u"0.0.0.0"_s, true},
        {u"255.255.255.255"_s, u"255.255.255.255"_s, true},
        {u"1.2.3"_s, u"def"_s, false},
        {u"1.2.3.256"_s, u"def"_s, false},
        // A fifth part is refused rather than dropped.
        {u"10.0.0.1.99"_s, u"def"_s, false},
        {u"1..2.3"_s, u"def"_s, false},
        {u"1.2.3.x"_s, u"def"_s, false},
        {u"1.2.3.-4"_s, u"def"_s, false},
        {u" 1.2.3.4"_s, u"def"_s, false},
        {u""_s, u"def"_s, false},
    };
    for (const Case &c : cases) {
        // Starting from the wrong value shows that the call really sets the flag.
        bool ok = !c.ok;
        EXPECT_EQ(NormIPv4Address(c.text, u"def", ok), c.expected) << c.text.toStdString();
        EXPECT_EQ(ok, c.ok) << c.text.toStdString();
        EXPECT_EQ(NormIPv4AddressDef(c.text, u"def"), c.expected);
    }
}

// Where both accept only canonical forms, Python's ipaddress is the reference.
TEST(NetAddress, AgreesWithPythonIpaddress)
{
    const QStringList inputs = {u"127.0.0.1"_s, u"10.20.30.40"_s, u"1.2.3.256"_s,
                                u"300.1.1.1"_s, u"1.2.3"_s,       u"1.2.3.4.5"_s,
                                u"a.b.c.d"_s,   u"1.2..4"_s,      u"255.255.255.255"_s};
    // Python's address error is a kind of ValueError, so a refused address prints a dash, the same
    // text that is passed as the default below.
    const QString script = u"import ipaddress, sys\n"
                           u"for t in sys.argv[1:]:\n"
                           u"    try:\n"
                           u"        print(str(ipaddress.IPv4Address(t)))\n"
                           u"    except ValueError:\n"
                           u"        print('-')\n"_s;
    // Trimming removes the last line end, which would otherwise add an empty line to the split and
    // upset the size check.
    const QList<QByteArray> lines = pythonOutput(script, inputs).trimmed().split('\n');
    ASSERT_EQ(lines.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        bool ok = false;
        const QString ours = NormIPv4Address(inputs[i], u"-", ok);
        EXPECT_EQ(ours, QString::fromLatin1(lines[i])) << inputs[i].toStdString();
    }
}

TEST(NetAddress, PortsAndHostPortPairs)
{
    bool ok = true;
    EXPECT_EQ(StrToPortDef(u"65535", 1, ok), 65535);
    EXPECT_TRUE(ok);
    // 65535 is the highest port; one more falls back to the default and clears the flag.
    EXPECT_EQ(StrToPortDef(u"65536", 1, ok), 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToPortDef(u"-1", 1, ok), 1);
    EXPECT_FALSE(ok);

    EXPECT_EQ(GetPortFromHostText(u"1.2.3.4:8080", 21), 8080);
    EXPECT_EQ(GetPortFromHostText(u"1.2.3.4", 21), 21);
    EXPECT_EQ(GetPortFromHostText(u"1.2.3.4:http", 21), 21);

    QString host;
    int32_t port = 0;
    EXPECT_TRUE(ParseHostPort(u"010.0.0.1:0099", u"127.0.0.1", 80, host, port, false));
    EXPECT_EQ(host, u"10.0.0.1"_s);
    EXPECT_EQ(port, 99);
    EXPECT_TRUE(ParseHostPort(u"10.0.0.1:", u"127.0.0.1", 80, host, port, true));
    EXPECT_EQ(port, 80);
    EXPECT_FALSE(ParseHostPort(u"10.0.0.1:", u"127.0.0.1", 80, host, port, false));
    // A host name is not an address, so the result is false and the host becomes the default, yet
    // port 21 is still read.
    EXPECT_FALSE(ParseHostPort(u"server:21", u"127.0.0.1", 80, host, port, true));
    EXPECT_EQ(host, u"127.0.0.1"_s);
    EXPECT_EQ(port, 21);

    // Port 70000 is out of range and becomes 80, which clears ok, although the address part is
    // still normalised.
    EXPECT_EQ(NormHostPort(u"1.2.3.04:70000", u"127.0.0.1", 80, ok, true), u"1.2.3.4:80"_s);
    EXPECT_FALSE(ok);
    EXPECT_EQ(NormHostPort(u"1.2.3.04", u"127.0.0.1", 80, ok, true), u"1.2.3.4:80"_s);
    EXPECT_TRUE(ok);
}

TEST(NetAddress, ValidHostAddress)
{
    // The port may be left out altogether, but a colon must be followed by a valid one.
    struct Case
    {
        QString text;
        bool valid;
    } cases[] = {
        {u"10.0.0.1"_s, true},       {u"10.0.0.1:"_s, false}, {u"10.0.0.1:70000"_s, false},
        {u"10.0.0.1:8080"_s, true},  {u"10.0.0"_s, false},    {u"host:80"_s, false},
        {u"10.0.0.1.5:80"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidHostAddress(c.text), c.valid) << c.text.toStdString();
}
