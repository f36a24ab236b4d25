// The WIN_ commands on another program's window (xev) on a private X server, checked with
// xdotool and xwininfo; the application command against a listening socket.
#include "framework/commands/cmdgroupwin.h"

#include "support/cmdinterpreter.h"
#include "support/peerwait.h"
#include "support/scopedsetting.h"
#include "support/widgettests.h"
#include "support/xevwindow.h"
#include "support/xvfb.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The base class supplies the xev process, its window and its program name; this class adds the
// commands and views of the window that do not go through them.
class WinCommands : public XevWindow
{
protected:
    WinCommands() { InstallWinCmdGroup(); }
    ~WinCommands() override { SetQZCmdGroupHandler(u"WIN", {}); }
    // Puts the program's name in place of %1, for the rows that look a window up by its program
    // instead of its title.
    QString run(const QString &line) { return in.runText(line.arg(m_name)); }
    // xdotool's X, Y, WIDTH and HEIGHT of the window.
    QByteArray geometry() const
    {
        QByteArray values;
        const QByteArray out = processOutput(
            u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, QString::number(m_window)});
        // The other lines of xdotool's output, such as the window number, differ from run to run
        // and would spoil a comparison with a fixed text.
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("X=") || line.startsWith("Y=") || line.startsWith("WIDTH=") ||
                line.startsWith("HEIGHT="))
                values += line + ' ';
        }
        return values.trimmed();
    }
    bool mapped() const
    {
        // IsViewable means that the window and all its ancestors are mapped.
        return processOutput(u"xwininfo"_s, {u"-id"_s, QString::number(m_window)})
            .contains("IsViewable");
    }

    CmdInterpreter in;
};

// Sizes are outer sizes: xdotool shows the window inside xev's 2-pixel border.
TEST_F(WinCommands, PositionSizeLayerAndVisibility)
{
    // The 300 by 200 asked for includes the border on both sides: 300 - 2 * 2 = 296 and 200 - 2 *
    // 2 = 196.
    EXPECT_EQ(run(u"WIN_SHOWPOS(,Event Tester,TOPMOST,'10,20,300,200')"_s), u"True"_s);
    EXPECT_EQ(geometry(), "X=10 Y=20 WIDTH=296 HEIGHT=196");
    // With both flags neither place nor size may change, although no numbers are given.
    EXPECT_EQ(run(u"WIN_SHOWPOS(,Event Tester,'NOSIZE,NOMOVE,BOTTOM')"_s), u"True"_s);
    EXPECT_EQ(geometry(), "X=10 Y=20 WIDTH=296 HEIGHT=196");
    // NOSIZE needs only two numbers. The move to 5,6 is checked further down, once the window is
    // shown again.
    EXPECT_EQ(run(u"WIN_SHOWPOS(,Event Tester,'NOSIZE,HIDE','5,6')"_s), u"True"_s);
    EXPECT_FALSE(mapped());
    // SHOW acts and still answers False.
    EXPECT_EQ(run(u"WIN_SHOW(,event tester,MAX)"_s), u"False"_s);
    EXPECT_TRUE(mapped());
    EXPECT_EQ(geometry(), "X=5 Y=6 WIDTH=296 HEIGHT=196");
    EXPECT_EQ(in.err.ErrCounter(), 0) << in.err.EStr().toStdString();
}

TEST_F(WinCommands, MessagesAndKeys)
{
    EXPECT_EQ(run(u"win_postmessage(,Event Tester,1234,5,6)"_s), u"True"_s);
    EXPECT_EQ(run(u"WIN_SENDMESSAGE(,Event Tester,1235)"_s), u"0"_s);
    EXPECT_EQ(run(u"WIN_POSTMESSAGEEXE(%1,1236,0,0,FIRST)"_s), u"True"_s);
    // One event for each of the three lines above, whether the window was found by title or by
    // program.
    EXPECT_EQ(xevOutput("_QZ_WINDOW_MESSAGE", 3).count("ClientMessage"), 3);
    EXPECT_EQ(run(u"WIN_SENDKEYSWIN(,Event Tester,ab,1)"_s), u"True"_s);
    EXPECT_EQ(run(u"WIN_SENDKEYSEXE(%1,{tab},1,VIS)"_s), u"True"_s);
    // 0xff09 is the Tab keysym, sent last. Once it shows up in the output, the letters sent before
    // it have to be there too.
    const QByteArray out = xevOutput("keysym 0xff09");
    EXPECT_TRUE(out.contains("(keysym 0x61, a)"));
    EXPECT_TRUE(out.contains("(keysym 0x62, b)"));
    EXPECT_EQ(run(u"WIN_ACTIVATEWINDOWEXE(%1)"_s), u"True"_s);
}

// Message 16 closes a window as on the original platform.
TEST_F(WinCommands, CloseRequests)
{
    const QString lines[] = {u"WIN_CLOSE(,Event Tester)"_s, u"WIN_CLOSEEXE(%1)"_s,
                             u"WIN_POSTMESSAGE(,Event Tester,16)"_s, u"WIN_KILL(,Event Tester)"_s};
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        // Each line ends xev, so every pass after the first needs a new one. The first pass uses
        // the window that the test framework's own SetUp call opened.
        if (m_xev.state() == QProcess::NotRunning) {
            // Forgets the window of the ended process before SetUp looks for the new one.
            m_window = 0;
            SetUp();
        }
        EXPECT_EQ(run(line), u"True"_s);
        EXPECT_TRUE(xevEnded());
    }
}

TEST_F(WinCommands, NoWindowFound)
{
    // Finding nothing is an answer, not an error: the lines give False and the error counter stays
    // at 0.
    const QString lines[] = {u"WIN_CLOSE(NoSuchClass,Nothing)"_s,
                             u"WIN_SHOWPOS(,Nothing,TOPMOST)"_s, u"WIN_CLOSEEXE(tsm-none-such)"_s,
                             u"WIN_KILL(,Nothing)"_s};
    for (const QString &line : lines)
        EXPECT_EQ(run(line), u"False"_s) << line.toStdString();
    EXPECT_EQ(in.err.ErrCounter(), 0);
    EXPECT_FALSE(in.run(u"WIN_NOSUCH"_s));
}

// Another framework program's system-event object listens on a socket named after its program
// and process id; xev stands in for that program here.
TEST_F(WinCommands, AppCmdReachesTheSystemEventSocket)
{
    // Sends the search for the socket to the test's directory, where the server below listens.
    const ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path())};
    QLocalServer server;
    // The name carries xev's process id, but "Other" as the program: the socket has to be found by
    // the id.
    ASSERT_TRUE(server.listen(m_dir.filePath(u"qzmsg-Other-%1.sock"_s.arg(m_xev.processId()))));
    EXPECT_EQ(run(u"WIN_APPCMD(%1,5,7,POST)"_s), u"True"_s);
    ASSERT_TRUE(server.waitForNewConnection(kPeerStartLimitMs));
    QLocalSocket *peer = server.nextPendingConnection();
    // Bytes that have already arrived announce themselves no more, so the wait can run out
    // although the message is there; the second condition accepts that.
    ASSERT_TRUE(peer->waitForReadyRead(kPeerStartLimitMs) || peer->bytesAvailable() > 0);
    EXPECT_EQ(peer->readAll(), "5,7\n");
    // Without such a program the result is empty, not False as with the window commands.
    EXPECT_EQ(run(u"WIN_APPCMD(tsm-none-such,1,2)"_s), u""_s);
}

} // namespace

int main(int argc, char **argv)
{
    // Declared in main so that the X server outlives all tests.
    XvfbDisplay xvfb;
    // When the program is only asked to list its tests, no X server is started.
    XevWindow::onXvfb = !listingTestsOnly(argc, argv) && xvfb.startAndUse();
    return runWidgetTests(argc, argv);
}
