// Frames typed as keys into the focused window (xev on a private X server), checked with
// xdotool and xev's own report of each key.
#include "framework/devices/serialmodule.h"

#include "platform/x11windows.h"
#include "support/widgettests.h"
#include "support/xevwindow.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SerialKeys : public XevWindow
{
protected:
    void focusXev()
    {
        processOutput(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, QString::number(m_window)});
        ASSERT_EQ(processOutput(u"xdotool"_s, {u"getwindowfocus"_s}).trimmed(),
                  QByteArray::number(qulonglong(m_window)));
    }
    // The key symbols xev saw pressed and released, in order, once Until was seen Times times.
    QStringList keys(const QByteArray &Until, const char *Event, qsizetype Times = 1)
    {
        QStringList found;
        const QByteArray out = xevOutput(Until, Times);
        qsizetype at = 0;
        while ((at = out.indexOf(Event, at)) >= 0) {
            const qsizetype sym = out.indexOf("(keysym ", at);
            const qsizetype close = out.indexOf(')', sym);
            if (sym < 0 || close < 0)
                break;
            const QByteArray inside = out.mid(sym + 8, close - sym - 8); // "0x61, a"
            found.append(QString::fromLatin1(inside.mid(inside.indexOf(", ") + 2)));
            at = close;
        }
        return found;
    }
};

} // namespace

TEST_F(SerialKeys, FrameIsTypedWithDownAndUpAndEnter)
{
    focusXev();
    TComModule module;
    module.ComPortPars().HandleType = dhtKeyboardEvent;
    module.ProcessReadData("Ab1");
    const QStringList pressed = keys("Return", "KeyPress event");
    EXPECT_EQ(pressed, (QStringList{u"Shift_L"_s, u"A"_s, u"b"_s, u"1"_s, u"Return"_s}));
    // The release of Return follows its press.
    EXPECT_EQ(keys("Return", "KeyRelease event", 2),
              (QStringList{u"A"_s, u"Shift_L"_s, u"b"_s, u"1"_s, u"Return"_s}));
}

TEST_F(SerialKeys, NumericFrameTypesOnlyDigitsOnTheKeypad)
{
    focusXev();
    TComModule module;
    module.ComPortPars().HandleType = dhtKeyboardEventNumeric;
    module.ProcessReadDataOne(u"12a3"_s);
    const QStringList pressed = keys("Return", "KeyPress event");
    EXPECT_EQ(pressed.filter(u"KP_"_s), (QStringList{u"KP_1"_s, u"KP_2"_s, u"KP_3"_s}));
    EXPECT_FALSE(pressed.contains(u"a"_s));
    EXPECT_EQ(pressed.last(), u"Return"_s);
    EXPECT_EQ(keys("Return", "KeyRelease event", 2).size(), pressed.size());
}

int main(int argc, char **argv)
{
    XvfbDisplay xvfb;
    XevWindow::onXvfb = !listingTestsOnly(argc, argv) && xvfb.startAndUse();
    return runWidgetTests(argc, argv);
}
