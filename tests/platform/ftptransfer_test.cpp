/*
 * Runs FtpConnection against a local FtpPeer that serves a scratch folder, and checks the results,
 * the files on the server's disk and the commands it received. Each run takes a login and the
 * options of one request. The connection keeps its session from one run to the next and logs in
 * again only after losing it, so the order of the runs within a test matters.
 */
#include "platform/ftptransfer.h"

#include "support/peerservers.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FtpTransfer : public ::testing::Test
{
protected:
    // The folder has to exist before a test starts a peer on it; m_dir is already constructed when
    // this body runs.
    FtpTransfer() { QDir().mkpath(root()); }
    QString root() const { return m_dir.filePath(u"server"_s); }
    FtpLogin login(const FtpPeer &peer) const
    {
        return {u"127.0.0.1"_s, peer.port(), u"pos"_s, u"pw"_s, true};
    }

    ScratchDir m_dir;
};

TEST_F(FtpTransfer, RequestsShareOneSession)
{
    FtpPeer peer(root(), u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    FtpConnection ftp;
    QStringList sent;
    // Every request made here logs to the same list, so sent gathers the commands of the whole
    // session, without their line ends.
    const auto opts = [&](FtpRequest request) {
        FtpTransferOptions o;
        o.request = request;
        o.onCommand = [&](QStringView line) { sent << line.trimmed().toString(); };
        return o;
    };

    EXPECT_TRUE(ftp.run(login(peer), opts(FtpRequest::Login)).done);
    FtpTransferOptions mkd = opts(FtpRequest::Commands);
    // Makes the folder that the upload, the listing and the download below work in.
    mkd.commands = {u"MKD dír"_s};
    EXPECT_TRUE(ftp.run(login(peer), mkd).done);

    QByteArray data("a\r\nb\r\n");
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    FtpTransferOptions up = opts(FtpRequest::Upload);
    up.folder = u"/dír/"_s;
    // The space, the percent sign and the accented folder must all reach the server unchanged; the
    // file read back from its disk shows that they did.
    up.name = u"a b%.txt"_s;
    up.data = &source;
    up.commands = {u"SITE CHMOD 600 a b%.txt"_s};
    const FtpTransferResult stored = ftp.run(login(peer), up);
    EXPECT_TRUE(stored.done) << qPrintable(stored.error);
    EXPECT_EQ(readFile(root() + u"/dír/a b%.txt"_s), data);

    FtpTransferOptions list = opts(FtpRequest::ListNames);
    list.folder = u"dír"_s;
    list.name = u"a b%.txt"_s;
    EXPECT_EQ(ftp.run(login(peer), list).listing.trimmed(), QByteArray("a b%.txt"));

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    FtpTransferOptions down = opts(FtpRequest::Download);
    down.folder = u"dír"_s;
    down.name = u"a b%.txt"_s;
    down.data = &target;
    // DELE gives no folder, yet the data arrives whole and the file in dír is gone afterwards: the
    // command runs after the transfer, with dír as the working folder.
    down.commands = {u"DELE a b%.txt"_s};
    EXPECT_TRUE(ftp.run(login(peer), down).done);
    EXPECT_EQ(target.data(), data);
    EXPECT_FALSE(QFile::exists(root() + u"/dír/a b%.txt"_s));
    // Closing sends the QUIT counted below, so it has to come before the checks.
    ftp.close();

    // Five runs, from Login to Download, must show a single USER.
    EXPECT_EQ(peer.argsOf(u"USER"_s).size(), 1) << "one login for every request";
    EXPECT_TRUE(sent.contains(u"PASS pw"_s)) << qPrintable(sent.join(u'|'));
    EXPECT_TRUE(sent.contains(u"SITE CHMOD 600 a b%.txt"_s)) << qPrintable(sent.join(u'|'));
    EXPECT_EQ(peer.argsOf(u"QUIT"_s).size(), 1);
}

TEST_F(FtpTransfer, FailuresSayWhetherTheSessionIsGone)
{
    FtpPeer peer(root(), u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    FtpConnection ftp;
    FtpTransferOptions cwd;
    cwd.request = FtpRequest::Commands;
    cwd.commands = {u"CWD none"_s};
    const FtpTransferResult refused = ftp.run(login(peer), cwd);
    EXPECT_FALSE(refused.done);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_FALSE(refused.connectionLost) << "a refused command keeps the session";
    EXPECT_FALSE(refused.stopped);

    FtpTransferOptions stop;
    // Stopping from the progress callback costs the session, unlike the refused command above.
    stop.onProgress = [] { return false; };
    const FtpTransferResult stopped = ftp.run(login(peer), stop);
    EXPECT_FALSE(stopped.done);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.connectionLost);
    EXPECT_TRUE(ftp.run(login(peer), {}).done) << "the next request logs in again";

    FtpLogin nobody = login(peer);
    // Nothing normally listens on port 1, so the connection itself is refused and no session ever
    // starts.
    nobody.port = 1;
    FtpConnection none;
    const FtpTransferResult refusedConnect = none.run(nobody, {});
    EXPECT_FALSE(refusedConnect.done);
    EXPECT_TRUE(refusedConnect.connectionLost);
    EXPECT_FALSE(refusedConnect.error.isEmpty());
}

} // namespace
