// The commands that a display answers, for the window and the console alike.
#include "app/tessmardisplay.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Writes down what the display was asked to do.
class RecordingDisplay : public TessmarDisplay
{
public:
    void showLine(const QString &Text) override { calls << u"line:"_s + Text; }
    void setShown(bool Show) override { calls << u"shown:"_s + QString::number(Show); }
    void setStopButtonShown(bool Show) override { calls << u"stop:"_s + QString::number(Show); }
    void setLineFormats(const QString &DateFormat,
                        const std::optional<QString> &MainFormat) override
    {
        calls << u"formats:"_s + DateFormat + u'|' + MainFormat.value_or(u"<none>"_s);
    }

    QStringList calls;
};

} // namespace

TEST(TessmarDisplay, DisplayCommandsReachTheDisplay)
{
    struct Case
    {
        TTessmarCmdType type;
        QString cmd, value;
        bool handled;
        QString call;
    } const cases[] = {
        {cctMemoLine, u"VISIBLE"_s, u"text"_s, false, u"line:text"_s},
        {cctStandard, u"visible"_s, u""_s, true, u"shown:1"_s},
        {cctStandard, u"VISIBLE"_s, u"0"_s, true, u"shown:0"_s},
        // The processor takes ABORT as well; a value that is no word hides the button.
        {cctStandard, u"Abort"_s, u"ano"_s, false, u"stop:1"_s},
        {cctStandard, u"ABORT"_s, u"xyz"_s, false, u"stop:0"_s},
        {cctStandard, u"DISPLAYDATEFORMAT"_s, u"hh$3Amm"_s, true, u"formats:hh:mm|<none>"_s},
        {cctStandard, u"DISPLAYDATEFORMAT"_s, u"ss#$5B%s$5D"_s, true, u"formats:ss|[%s]"_s},
        {cctStandard, u"NOSUCH"_s, u"1"_s, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.cmd + u'=' + c.value));
        RecordingDisplay display;
        bool handled = false;
        RunDisplayCommand(display, c.cmd, c.value, c.type, handled);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(display.calls, c.call.isNull() ? QStringList() : QStringList{c.call});
    }
}
