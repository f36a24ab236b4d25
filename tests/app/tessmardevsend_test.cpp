// DEV_SEND through the real program: a job to a TCP device, one that is dropped, and one whose
// connection parameters hold a mail password.
#include "app/tessmarbinary.h"

#include "platform/codepage.h"
#include "support/eventwait.h"
#include "support/loopbackpeer.h"
#include "support/simserver.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TessmarDevSend = TessmarBinaryTest;

TEST_F(TessmarDevSend, SendsToTheDeviceAndKeepsPasswordsOutOfTheLogs)
{
    ensureCoreApplication();
    LoopbackPeer peer;
    ASSERT_NE(peer.port(), 0);
    writeTsc(ansiCodePage().encode(
        u"stoponerror=0\r\n"
        u"DEV_SEND(LAN,%1,Účet č. 1)\r\n"
        u"@^res.txt=@result\r\n"
        u"DEV_SEND(NIC,,zahozeno)\r\n"
        u"@^res.txt=@&|@result\r\n"
        u"DEV_SEND(EML,'a@example.cz,b@example.cz,127.0.0.1:1,Předmět,uzivatel,=Tajne123',x)\r\n"
        u"@^res.txt=@&|@result\r\n"_s.arg(peer.address())));
    const ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The program has ended: the peer's thread has the bytes or gets them at once.
    processEventsUntil([&] { return peer.received().size() >= 9; });
    EXPECT_EQ(peer.received(), "\xDA\xE8\x65t \xE8. 1") << peer.received().toHex().constData();

    // "OK" from the TCP device and from the dropping one; the mail target answers with the
    // layer's own text.
    const QList<QByteArray> results = readFile(path(u"res.txt"_s)).split('|');
    ASSERT_EQ(results.size(), 3) << readFile(path(u"res.txt"_s)).constData();
    EXPECT_EQ(results[0], "OK");
    EXPECT_EQ(results[1], "OK");
    EXPECT_TRUE(results[2].startsWith('1') || results[2].startsWith('0')) << results[2].constData();

    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 6) << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_TRUE(lines[0].startsWith("CMD;00000;DEV_SEND=LAN#127.0.0.1:")) << lines[0].constData();
    EXPECT_TRUE(lines[4].contains("uzivatel")) << lines[4].constData();

    // The password is in no file the run wrote.
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(u"Tessmar.tsc"_s))
            continue;
        EXPECT_FALSE(readFile(file).contains("Tajne123")) << file.toStdString();
    }
}

} // namespace
