/*
 * Runs message boxes, a timed form and the input box, and checks what they return, show, copy and
 * log. The dialog calls block until the dialog closes, so each test sets up its actions with
 * whenShown or repeatUntil beforehand. Those run while the dialog is open and leave what they saw
 * in local variables, which the test checks after the call returns.
 */
#include "framework/base/dialogs.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "support/widgettests.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Dialogs, TimedBoxCountsDownOnTheDefaultButtonAndPressesIt)
{
    QString shownCaption;
    // The first caption the countdown gives the default button (or the last one, should the
    // box go without one).
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *form) {
        QPushButton *no = form->findChild<QPushButton *>(u"No"_s);
        repeatUntil(form, [&shownCaption, no] {
            shownCaption = no->text();
            return shownCaption.contains(u'[') || !no->isVisible();
        });
    });
    // Nothing here clicks a button: after 800 ms the box presses its default by itself, which
    // gives mrNo. With less than a second to run, the caption shows 0 and one decimal.
    const int result = ShowMsgForm(u"Dotaz"_s, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                                   mbNo, {}, 800, 0, clDefault, {}, nullptr);
    EXPECT_EQ(result, mrNo);
    EXPECT_TRUE(QRegularExpression(u"^&Ne \\[0[.,]\\d\\]$"_s).match(shownCaption).hasMatch())
        << shownCaption.toStdString();
}

TEST(Dialogs, TimedFormWithoutNamedButtonsCountsDownInItsCaption)
{
    TFormTimeout form;
    form.setWindowTitle(u"Čekej"_s);
    QString caption;
    repeatUntil(&form, [&] {
        caption = form.windowTitle();
        return caption.contains(u'[');
    });
    // Running out of time ends the form as cancelled, and the countdown is taken off the title
    // again, so the last check finds the title as it was set.
    EXPECT_EQ(form.ShowModalTimeout(500), mrCancel);
    EXPECT_TRUE(caption.startsWith(u"Čekej ["_s)) << caption.toStdString();
    EXPECT_EQ(form.windowTitle(), u"Čekej"_s);
}

TEST(Dialogs, DefaultButtonFallsBackToOneOfTheBox)
{
    QString defaultName;
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *form) {
        for (QPushButton *b : form->findChildren<QPushButton *>())
            if (b->isDefault())
                defaultName = b->objectName();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    // mbYes is asked for as default, but the box has only OK, so OK becomes the default. Escape
    // also answers with that one button.
    EXPECT_EQ(ShowMsgForm(u"x"_s, mtInformation, MsgDlgBtn(mbOK), mbYes, {}, 0, 0, clDefault, {},
                          nullptr),
              mrOk);
    EXPECT_EQ(defaultName, u"OK"_s);
}

TEST(Dialogs, CtrlCCopiesTheBoxAsText)
{
    whenShown<TMessageFormQZ>([](TMessageFormQZ *form) {
        QTest::keyClick(form, Qt::Key_C, Qt::ControlModifier);
        form->findChild<QPushButton *>(u"OK"_s)->click();
    });
    ShowMsgForm(u"Soubor chybí"_s, mtError, MsgDlgBtn(mbOK), mbOK, {}, 0, 0, clDefault, {},
                nullptr);
    // The copied text has the title, the message and the button captions, each between lines of 27
    // dashes. Line ends are CR LF, and three spaces follow the button's caption.
    const QString line = QString(27, u'-') + u"\r\n"_s;
    EXPECT_EQ(QApplication::clipboard()->text(),
              line + u"Chyba\r\n"_s + line + u"Soubor chybí\r\n"_s + line + u"OK   \r\n"_s + line);
}

TEST(Dialogs, FontColourSizeAndBackgroundReachTheBox)
{
    // A box in a large font after one in the default font: its buttons fit their captions.
    whenShown<TMessageFormQZ>(
        [](TMessageFormQZ *form) { form->findChild<QPushButton *>(u"Cancel"_s)->click(); });
    ShowMsgForm(u"malé"_s, mtConfirmation, MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel), mbOK, {}, 0, 0,
                clDefault, {}, nullptr);
    QColor text, back;
    int pointSize = 0;
    // Starts as false so that the test fails if the action never runs.
    bool captionsFit = false;
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *form) {
        text = form->Message->palette().color(QPalette::WindowText);
        back = form->palette().color(QPalette::Window);
        pointSize = form->Message->font().pointSize();
        captionsFit = true;
        for (QPushButton *b : form->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            // The "&" only marks the shortcut key and takes no width of its own, so it is removed
            // before measuring. Hidden buttons are left out.
            if (b->isVisible())
                captionsFit &= b->width() >=
                               b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&'));
        }
        form->findChild<QPushButton *>(u"Cancel"_s)->click();
    });
    // Colours are given as 0xBBGGRR, with red in the lowest byte: 0x00FFFF is the yellow
    // background, 0x0000FF the red text. The 40 is the font size in points.
    EXPECT_EQ(ShowMsgFormFont(u"velké"_s, mtError, MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel), mbOK, {},
                              0, 0, 0x00FFFF, {}, {}, 40, 0, 0x0000FF),
              mrCancel);
    EXPECT_EQ(text, QColor(255, 0, 0));
    EXPECT_EQ(back, QColor(255, 255, 0));
    EXPECT_EQ(pointSize, 40);
    EXPECT_TRUE(captionsFit);
}

TEST(Dialogs, MaskedInputIsHiddenAndLoggedMasked)
{
    QStringList lines;
    // The hook refers to the local list, so it has to be cleared before the test ends.
    GlobalLog().OnRawLog = [&](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                               const QString &What) {
        if (What.startsWith(u"InputQueryEx:"))
            lines.append(What);
    };
    // Option "1" hides the typed text on screen and puts *** in its place in the log; the caller
    // gets the real text either way. The "1-" in the log stands there for both options, so it does
    // not come from them.
    for (const QString &options : {u"1"_s, u""_s}) {
        bool masked = false;
        whenShown<TFormFocus>([&](TFormFocus *form) {
            auto *edit = form->findChild<QLineEdit *>(u"Edit"_s);
            // The echo mode has to be read here, while the form and its edit still exist.
            masked = edit->echoMode() == QLineEdit::Password;
            edit->setText(u"tajne"_s);
            form->findChild<QPushButton *>(u"OK"_s)->click();
        });
        QString value;
        EXPECT_TRUE(InputQueryEx(u"Heslo"_s, u"Zadej heslo"_s, value, options));
        EXPECT_EQ(value, u"tajne"_s);
        EXPECT_EQ(masked, options == u"1"_s);
    }
    GlobalLog().OnRawLog = nullptr;
    EXPECT_EQ(lines, (QStringList{u"InputQueryEx:Zadej heslo"_s, u"InputQueryEx:1-***"_s,
                                  u"InputQueryEx:Zadej heslo"_s, u"InputQueryEx:1-tajne"_s}));
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
