// The progress form and a message box on a real X server (Xvfb): their screenshots have the
// forms' sizes, and the texts found through the accessibility names are the expected ones.
#include "framework/base/dialogs.h"
#include "framework/base/progress.h"
#include "support/widgettests.h"
#include "support/xvfb.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

bool gOnXvfb = false;

// The text of the child whose accessible name is Name, as the accessibility interface gives it.
QString accessibleText(QWidget *form, const QString &Name)
{
    for (QWidget *child : form->findChildren<QWidget *>()) {
        if (child->accessibleName() != Name)
            continue;
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(child)) {
            const QString value = a->text(QAccessible::Value);
            if (auto *label = qobject_cast<QLabel *>(child))
                return label->text();
            if (auto *button = qobject_cast<QPushButton *>(child))
                return button->text();
            return value;
        }
    }
    return {};
}

QImage screenshot(QWidget *form)
{
    return form->screen()->grabWindow(form->winId()).toImage();
}

} // namespace

TEST(FormsScreenshot, ProgressFormAndMessageBox)
{
    if (!gOnXvfb)
        GTEST_SKIP() << "Xvfb is not installed: no screenshot on a real X server";
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);

    TPFF *form = ActivateProgressForm();
    ASSERT_NE(form, nullptr);
    qzShowPB(40, 100, u"Kopíruji soubory"_s, paEnabled);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // The X server has taken every request of this program before X is asked for the picture.
    QGuiApplication::sync();
    const QImage progressShot = screenshot(form);
    EXPECT_EQ(progressShot.size(), QSize(456, 137));
    EXPECT_EQ(accessibleText(form, u"Label1"_s), u"Kopíruji soubory"_s);
    EXPECT_EQ(accessibleText(form, u"Button1"_s), u"Zrušit"_s);
    EXPECT_EQ(form->PB->value(), 40);
    qzPBReset();
    qzPBDetach();

    QSize boxSize;
    QSize shotSize;
    QString message, yes, no;
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        QGuiApplication::sync();
        boxSize = box->size();
        shotSize = screenshot(box).size();
        message = accessibleText(box, u"Message"_s);
        yes = accessibleText(box, u"Yes"_s);
        no = accessibleText(box, u"No"_s);
        box->findChild<QPushButton *>(u"Yes"_s)->click();
    });
    EXPECT_EQ(ShowMsgForm(u"Uložit změny?"_s, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                          mbYes, {}, 0, 0, clDefault, {}, nullptr),
              mrYes);
    EXPECT_EQ(shotSize, boxSize);
    EXPECT_GT(boxSize.width(), 0);
    EXPECT_EQ(message, u"Uložit změny?"_s);
    EXPECT_EQ(yes, u"&Ano"_s);
    EXPECT_EQ(no, u"&Ne"_s);
}

int main(int argc, char **argv)
{
    XvfbDisplay xvfb;
    gOnXvfb = !listingTestsOnly(argc, argv) && xvfb.startAndUse();
    return runWidgetTests(argc, argv);
}
