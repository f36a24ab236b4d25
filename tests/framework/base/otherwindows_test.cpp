// Windows of another program (xev) on a private X server, checked with xprop and xdotool;
// the clipboard checked with xclip.
#include "framework/base/otherwindows.h"

#include "framework/base/clipboard.h"
#include "framework/base/processes.h"
#include "support/eventwait.h"
#include "support/peerwait.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"
#include "support/xevwindow.h"
#include "support/xvfb.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// An empty path from findExecutable means that the tool is not on the PATH.
bool haveTools(const QStringList &tools)
{
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    }
    return true;
}

// xdotool's "getwindowgeometry --shell" as X, Y, WIDTH, HEIGHT.
QList<int> geometry(HWND window)
{
    const QByteArray out = processOutput(
        u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, QString::number(window)});
    QList<int> values;
    // The outer loop runs over the keys, so the values come in this order whatever the order of
    // the output. A missing key shortens the list, which is why the caller checks for 4 values
    // before indexing.
    for (const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith(key))
                values.append(line.mid(qstrlen(key)).toInt());
        }
    }
    return values;
}

} // namespace

TEST_F(XevWindow, FoundByProcessClassAndText)
{
    EXPECT_EQ(FindProcessWindow(m_name, 0, 0), m_window);
    // xev's window has no class: a class filter rejects it.
    EXPECT_EQ(FindProcessWindow(m_name, 0, 0, u"Xev"_s), 0u);
    THWndList windows;
    ASSERT_TRUE(
        FindProcessWindows(u"*/"_s + m_name, windows, {}, 2, EnumWinOpt(ewoSearchOnlyVisible)));
    // xdotool prints one decimal id per line. Without trimmed() the last line break would add an
    // empty entry and the sizes would differ.
    const QList<QByteArray> searched =
        processOutput(u"xdotool"_s, {u"search"_s, u"--pid"_s, QString::number(m_xev.processId())})
            .trimmed()
            .split('\n');
    EXPECT_EQ(windows.size(), searched.size());
    for (HWND w : std::as_const(windows))
        EXPECT_TRUE(searched.contains(QByteArray::number(w)));
    // The 42 is there beforehand to show that FindAllProcessWindows adds to the list and does not
    // clear it.
    THWndList all{42};
    EXPECT_TRUE(FindAllProcessWindows(m_name, all, {}, 0, 0));
    EXPECT_EQ(all.first(), 42u);
    EXPECT_TRUE(all.contains(m_window));

    QString cls;
    WindowClassName(m_window, cls);
    // xprop says "not found" for a property that is not set, which confirms that the empty class
    // name is the true state and no failed query.
    const QByteArray wmClass =
        processOutput(u"xprop"_s, {u"-id"_s, QString::number(m_window), u"WM_CLASS"_s});
    EXPECT_TRUE(wmClass.contains("not found")) << wmClass.toStdString();
    EXPECT_TRUE(cls.isEmpty());
    // The window is titled "Event Tester"; with flag 2 the upper-case text still matches it.
    EXPECT_EQ(FindWindowByNames({}, u"EVENT TESTER"_s, 2), m_window);
    // Flag 1: the empty class name must match an empty class, which it does.
    EXPECT_EQ(FindWindowByNames({}, u"Event Tester"_s, 1), m_window);
    EXPECT_EQ(FindWindowByNames(u"Xev"_s, u"Event Tester"_s, 1), 0u);
    // "event test" is only the start of the title and in lower case, so tstPosTextNC accepts part
    // of a text and ignores case.
    EXPECT_EQ(FindChildWindow({}, tstPosTextNC, u"event test"_s, tstPosTextNC, 0, 0, 0, 0),
              m_window);
    // With the window itself as the last argument the same search finds nothing, so that window is
    // passed over.
    EXPECT_EQ(FindChildWindow({}, tstPosTextNC, u"event test"_s, tstPosTextNC, 0, 0, 0, m_window),
              0u);
}

TEST_F(XevWindow, TextGeometryAndFocus)
{
    EXPECT_TRUE(SetWindowTextChecked(m_window, u"Pokladna č. 1"_s, false, false, false));
    // _NET_WM_NAME holds the title as UTF-8, so the "č" can be compared as it is.
    const QByteArray name =
        processOutput(u"xprop"_s, {u"-id"_s, QString::number(m_window), u"_NET_WM_NAME"_s});
    EXPECT_TRUE(name.contains("\"Pokladna č. 1\"")) << name.toStdString();
    QString text;
    WindowTextTimeout(m_window, 1000, text);
    EXPECT_EQ(text, u"Pokladna č. 1"_s);
    // Left alone: it has a text.
    EXPECT_TRUE(SetWindowTextChecked(m_window, u"Jiný"_s, false, false, true));
    WindowTextTimeout(m_window, 1000, text);
    EXPECT_EQ(text, u"Pokladna č. 1"_s);

    // The position is whatever the server gave the window, so the later checks are relative to
    // these values.
    const QList<int> before = geometry(m_window);
    ASSERT_EQ(before.size(), 4);
    // The four numbers are changes to x, y, width and height, not new values.
    EXPECT_TRUE(MoveWindowBy(m_window, 0, true, 10, 20, 30, 40));
    EXPECT_EQ(geometry(m_window),
              QList<int>({before[0] + 10, before[1] + 20, before[2] + 30, before[3] + 40}));
    // Takes back the 30 of width alone; the other three must keep the values from the first move.
    EXPECT_TRUE(MoveWindowBy(m_window, 0, true, 0, 0, -30, 0));
    EXPECT_EQ(geometry(m_window),
              QList<int>({before[0] + 10, before[1] + 20, before[2], before[3] + 40}));
    // A move that changes nothing still counts as a success.
    EXPECT_TRUE(MoveWindowBy(m_window, 0, true, 0, 0, 0, 0));

    EXPECT_TRUE(BringWindowToFront(m_window, true));
    EXPECT_EQ(processOutput(u"xdotool"_s, {u"getwindowfocus"_s}).trimmed(),
              QByteArray::number(m_window));
}

TEST_F(XevWindow, KeysArriveWithModifiers)
{
    // "^" holds Ctrl and "+" holds Shift for the next key, braces enclose a named key, and the
    // capital C needs no "+" to arrive as a capital.
    ASSERT_TRUE(SendKeysToWindow(m_window, u"^a{F5}+bC{tab}"_s, true));
    // 0xff09 is the keysym of Tab, the last key sent. Keys arrive in order, so once it is in the
    // output the earlier ones are too.
    const QByteArray out = xevOutput("keysym 0xff09");
    // Ctrl+a: the key with the Control state, then Ctrl released.
    EXPECT_TRUE(out.contains("state 0x4, keycode")) << out.toStdString();
    EXPECT_TRUE(out.contains("(keysym 0x61, a)"));
    EXPECT_TRUE(out.contains("(keysym 0xffc2, F5)"));
    EXPECT_TRUE(out.contains("(keysym 0x42, B)"));
    EXPECT_TRUE(out.contains("XLookupString gives 1 bytes: (42) \"B\""));
    EXPECT_TRUE(out.contains("XLookupString gives 1 bytes: (43) \"C\""));
    // An unclosed brace and a modifier with no key after it are both refused.
    EXPECT_FALSE(SendKeysToWindow(m_window, u"{nope"_s, true));
    EXPECT_FALSE(SendKeysToWindow(m_window, u"ab^"_s, false));
}

TEST_F(XevWindow, ClosedByEndingItsProgram)
{
    // Read before closing, because QProcess answers 0 for the id once the program has ended.
    const int64_t pid = m_xev.processId();
    // False is the answer here although the close works: the checks below find the program ended.
    EXPECT_FALSE(CloseWindowAndWait(m_window, 5000, false));
    // The wait pumped events, so the process object may have seen the end already.
    EXPECT_TRUE(m_xev.state() == QProcess::NotRunning || m_xev.waitForFinished(kPeerStartLimitMs));
    EXPECT_FALSE(ProcessExists(pid));
}

TEST(Clipboard, TextReachesOtherPrograms)
{
    if (!XevWindow::onXvfb || !haveTools({u"xclip"_s}))
        GTEST_SKIP() << "Xvfb or xclip is not installed";
    ASSERT_TRUE(SetClipboardText(u"Účtenka 42"_s));
    // xclip asks this program for the text: its events are pumped meanwhile.
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
    // waitForFinished would block this thread and leave xclip without its answer. After start()
    // the state is Starting, so the loop does not end at once; if xclip cannot start, the loop
    // ends and the comparison fails.
    processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; });
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), u"Účtenka 42"_s);
}

int main(int argc, char **argv)
{
    // Lives in main so that the display outlasts the tests.
    XvfbDisplay xvfb;
    // The display has to be up before the application connects to it in runWidgetTests. When the
    // tests are only listed, no server is started.
    XevWindow::onXvfb = !listingTestsOnly(argc, argv) && xvfb.startAndUse();
    return runWidgetTests(argc, argv);
}
