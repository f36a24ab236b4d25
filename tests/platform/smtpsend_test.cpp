/*
 * Sends a mail through smtpSend to a local peer and compares what the peer recorded with the
 * options given. A second send with a wrong password must fail and leave the peer's message count
 * unchanged.
 */
#include "platform/smtpsend.h"

#include "support/peerservers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SmtpSend, SendsTheMessageToTheEnvelopesAddresses)
{
    SmtpPeer peer(u"pos"_s, u"tajné"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    SmtpSendOptions o;
    o.host = u"127.0.0.1"_s;
    o.port = peer.port();
    // The spaces around the sender and the blank recipient below must not reach the envelope:
    // three recipients are given and two arrive.
    o.from = u" a@example.cz "_s;
    o.recipients = {u"b@example.cz"_s, u" "_s, u"c@example.cz"_s};
    o.message = "Subject: x\r\n\r\nbody\r\n";
    o.user = u"pos"_s;
    o.password = u"tajné"_s;
    QStringList lines;
    o.onServerLine = [&](QStringView line) { lines << line.toString(); };
    const SmtpSendResult sent = smtpSend(o);
    ASSERT_TRUE(sent.sent) << qPrintable(sent.error);
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_TRUE(peer.message(0).contains("body")) << peer.message(0).constData();
    const QJsonObject env = peer.envelope(0);
    EXPECT_EQ(env.value(u"from"_s).toString(), u"a@example.cz"_s);
    EXPECT_EQ(env.value(u"rcpt"_s).toArray(), (QJsonArray{u"b@example.cz"_s, u"c@example.cz"_s}));
    EXPECT_EQ(env.value(u"login"_s).toString(), u"pos"_s);
    EXPECT_FALSE(lines.isEmpty());
    // The search leaves out the accented last letter, so a password shown in another encoding is
    // still noticed.
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u"tajn"_s)) << qPrintable(line);

    o.password = u"wrong"_s;
    const SmtpSendResult refused = smtpSend(o);
    EXPECT_FALSE(refused.sent);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(peer.messageCount(), 1);
}
