/*
 * Places forms from a position text and moves them through an ini, then compares the geometry that
 * results. The text tests feed FormPosFromText directly; the ini test saves one form and loads
 * another of the same object name. The switches that govern saving and loading come from the ini
 * itself and from the command line, which is shared by the process and is put back afterwards.
 */
#include "framework/base/cmdtokens.h"
#include "framework/base/formpositions.h"
#include "framework/base/inifiles.h"
#include "support/scopedsetting.h"
#include "support/widgettests.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FormPositions, FormposPlacesInPixelsAndPercentOfTheMonitor)
{
    const QRect mon = QGuiApplication::screens().value(0)->geometry();
    QWidget form;
    struct Case
    {
        QString text;
        QRect expected;
    };
    // In the third text the seventh item, 1, turns plain sizes into percent: 50 is half of the
    // monitor's width and 25 a quarter of its height.
    const Case cases[] = {
        {u"10,20,300,200"_s, QRect(10, 20, 300, 200)},
        {u"0,0,50%,50%"_s, QRect(0, 0, mon.width() / 2, mon.height() / 2)},
        {u"10%,0,50,25,,,1"_s, QRect(mon.width() / 10, 0, mon.width() / 2, mon.height() / 4)},
        // Only a width: the height keeps the reference's aspect (400 x 200).
        {u"5,6,300"_s, QRect(5, 6, 300, 150)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The last argument is the reference for a missing height: 300 * 200 / 400 gives 150.
        FormPosFromText(c.text, &form, 0, QRect(0, 0, 400, 200));
        EXPECT_EQ(form.geometry(), c.expected);
    }
}

TEST(FormPositions, BorderStyleItemKeepsAShownFormShown)
{
    QWidget form;
    form.show();
    // The fifth item is the border style. Qt hides a widget when its window flags change, so a
    // shown form has to be shown again after the style is set.
    FormPosFromText(u"10,20,300,200,5"_s, &form, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowType(), Qt::Tool);
    FormPosFromText(u"10,20,300,200,0"_s, &form, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowType(), Qt::Window);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

TEST(FormPositions, SavedRectangleComesBackAndSwitchesAreObeyed)
{
    TMemIniFile ini;
    QWidget form;
    form.setObjectName(u"MainForm"_s);
    form.setGeometry(40, 50, 320, 240);
    SaveFormPosToIni(&form, {}, &ini);
    EXPECT_EQ(ini.ReadInteger(u"Forms\\MainForm", u"Width", 0), 320);
    // The default of -1 tells a stored 0 from a key that was not written.
    EXPECT_EQ(ini.ReadInteger(u"Forms\\MainForm", u"WindowState", -1), 0);

    QWidget other;
    // The object name selects the section Forms\MainForm, so this form finds what the first one
    // saved.
    other.setObjectName(u"MainForm"_s);
    other.setGeometry(0, 0, 100, 100);
    LoadFormPosFromIni(&other, {}, &ini, 0);
    EXPECT_EQ(other.geometry(), QRect(40, 50, 320, 240));

    // ReadRect off: never read, still written.
    ini.WriteBool(u"Forms", u"ReadRect", false);
    other.setGeometry(0, 0, 100, 100);
    LoadFormPosFromIni(&other, {}, &ini, 0);
    EXPECT_EQ(other.size(), QSize(100, 100));

    // A rectangle on no monitor moves the form to 0, 0.
    ini.WriteBool(u"Forms", u"ReadRect", true);
    // Just Left is changed and Top stays 50, yet both coordinates end as 0.
    ini.WriteInteger(u"Forms\\MainForm", u"Left", 50000);
    LoadFormPosFromIni(&other, {}, &ini, 0);
    EXPECT_EQ(other.pos(), QPoint(0, 0));

    const ScopedRestore keepArgs([] { SetCmdLineArgs({u"tessmar"_s}); });
    SetCmdLineArgs({u"tessmar"_s, u"-nosaveform"_s});
    // The new width of 30 must not reach the ini: the 320 saved earlier is still there.
    form.setGeometry(1, 2, 30, 40);
    SaveFormPosToIni(&form, {}, &ini);
    EXPECT_EQ(ini.ReadInteger(u"Forms\\MainForm", u"Width", 0), 320);
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
