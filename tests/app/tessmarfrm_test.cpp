// The main window under Qt's offscreen platform, and one screenshot on a real X server.
#include "app/tessmarfrm.h"

#include "support/peerwait.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"
#include "support/xvfb.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Hands the command straight to the form with no sender. Both flags start false here, so what the
// caller gets back in Handled is the form's own answer, whatever the caller's variable held
// before. The abort flag is dropped.
void command(TTessmarFrm &Form, const QString &Cmd, const QString &Value, bool *Handled = nullptr)
{
    bool handled = false;
    bool abort = false;
    Form.ProcessorCommand(nullptr, Cmd, Value, cctStandard, handled, abort);
    if (Handled)
        *Handled = handled;
}

// Takes what follows the last newline of the memo; a memo of one line comes back whole.
QString lastLine(const TTessmarFrm &Form)
{
    return Form.Memo1->toPlainText().section(u'\n', -1);
}

} // namespace

TEST(TessmarFrm, VisibleShowsAndHidesTheWindow)
{
    TTessmarFrm form(false);
    bool handled = false;
    command(form, u"visible"_s, u"1"_s, &handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(form.isVisible());
    // The command name is matched in either case: lower case above, upper case here. "ne" is a
    // word for false.
    command(form, u"VISIBLE"_s, u"ne"_s);
    EXPECT_FALSE(form.isVisible());
    // Anything that is no true/false word counts as true.
    command(form, u"VISIBLE"_s, u"maybe"_s);
    EXPECT_TRUE(form.isVisible());
}

TEST(TessmarFrm, AbortShowsTheStopButtonAndLeavesTheCommandToTheProcessor)
{
    TTessmarFrm form(false);
    form.show();
    bool handled = true;
    command(form, u"ABORT"_s, u"1"_s, &handled);
    EXPECT_TRUE(form.AbortBt->isVisible());
    // Unlike VISIBLE, an unknown word counts as false here and hides the button.
    command(form, u"ABORT"_s, u"xyz"_s, &handled);
    EXPECT_FALSE(form.AbortBt->isVisible());
    handled = false;
    command(form, u"ABORT"_s, u"ano"_s, &handled);
    EXPECT_FALSE(handled);
    // No processor: the button does nothing.
    QTest::mouseClick(form.AbortBt, Qt::LeftButton);
}

TEST(TessmarFrm, MemoLineFormats)
{
    TTessmarFrm form(false);
    form.aMemoLine(nullptr, u"first<br>second"_s);
    // The "<br>" becomes "| " instead of a line break, so both parts stay in the one line that
    // lastLine returns.
    EXPECT_TRUE(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d first\\| second$"_s)
                    .match(lastLine(form))
                    .hasMatch())
        << qPrintable(lastLine(form));
    // In a value, the text before "#" formats the time and the text after it is the prefix, where
    // "%s" takes that time: at 14 hours "hh#<%s> " gives "<14> text". "$3A" yields the colon.
    struct Case
    {
        QString value;
        QString pattern;
    } cases[] = {
        // One format changes only the time.
        {u"hh$3Ann"_s, u"^\\d\\d:\\d\\d text$"_s},
        // Two change both; a prefix without "%s" has no time.
        {u"hh#<%s> "_s, u"^<\\d\\d> text$"_s},
        {u"hh#no time: "_s, u"^no time: text$"_s},
        // A wrong format place gives the format text itself.
        {u"hh#%d%s "_s, u"^%d%s text$"_s},
    };
    // The form is shared, so a format lasts into the next case. The time-only case must run first,
    // while the default prefix still stands.
    for (const Case &c : cases) {
        bool handled = false;
        command(form, u"DISPLAYDATEFORMAT"_s, c.value, &handled);
        EXPECT_TRUE(handled);
        form.aMemoLine(nullptr, u"text"_s);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(lastLine(form)).hasMatch())
            << qPrintable(c.value) << " -> " << qPrintable(lastLine(form));
    }
}

TEST(TessmarFrm, ScreenshotOnARealDisplay)
{
    ScratchDir dir;
    XvfbDisplay x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb not available";
    // A child on the real display renders the window as a user sees it.
    const QString shot = dir.filePath(u"window.png"_s);
    // The test starts its own program again, because a Qt process keeps the platform it started
    // with.
    const QString self = QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, QString::fromLatin1(x.display()));
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"TESSMAR_SCREENSHOT"_s, shot);
    child.setProcessEnvironment(env);
    // The filter keeps the child from running this test too, which would start further children.
    child.start(self, {u"--gtest_filter=TessmarFrm.ScreenshotChild"_s});
    ASSERT_TRUE(waitForRunEnd(child));
    // A skipped child also exits with 0, so only the image below proves that a picture was made.
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().constData();
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 424);
    EXPECT_GE(image.height(), 200);
}

TEST(TessmarFrm, ScreenshotChild)
{
    // The variable is both the switch and the output path; without it, as in an ordinary run, the
    // test is skipped.
    const QString shot = qEnvironmentVariable("TESSMAR_SCREENSHOT");
    if (shot.isEmpty())
        GTEST_SKIP() << "run by ScreenshotOnARealDisplay";
    TTessmarFrm form(false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.aMemoLine(nullptr, u"@x=1"_s);
    form.aMemoLine(nullptr, u"OK"_s);
    form.StatLab->setText(u"STR_LENGTH=žluťoučký"_s);
    // The new texts laid out before the picture.
    QGuiApplication::sync();
    ASSERT_TRUE(form.grab().save(shot));
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
