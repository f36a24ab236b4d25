/*
 * Exercises the message requests in three situations: without hooks, where they answer by
 * themselves, with a hook set by the test, and with the real message boxes. RequestLog collects
 * the log lines and counts the sounds, while a ScopedRestore puts the process-wide hook table back
 * after a test that changes it. Boxes block their caller, so a test registers its whenShown
 * callback first and lets that callback read the form and click a button. MessageRequestDepth has
 * to be back at 0 once a request is over.
 */
#include "framework/base/appkeys.h"
#include "framework/base/basehooks.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "support/scopedsetting.h"
#include "support/widgettests.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The request log lines written while it lives, as "code|text".
class RequestLog
{
public:
    RequestLog()
    {
        // Both callbacks hold this object's address, so the destructor must take them out before
        // the members go, and the object must not be moved.
        SetMsgLogAndSound(
            [this](ObjectRef, int32_t code, const QString &text) {
                lines.append(QString::number(code) + u'|' + text);
            },
            [this] { ++sounds; });
    }
    ~RequestLog() { SetMsgLogAndSound(nullptr, nullptr); }
    QStringList lines;
    int sounds = 0;
};

} // namespace

TEST(MessageRequests, AutomaticAnswersAreTheDefaultsAndLogged)
{
    // The hooks are copied into the capture before they are cleared, and they come back even if
    // the test is left early.
    const ScopedRestore keepHooks([saved = MessageHooks()] { SetMessageHooks(saved); });
    ClearMessageHooks();
    struct Case
    {
        const char *kind;
        std::function<bool()> request;
        bool expected;
        QString line;
    };
    // A line is built from the code, the kind of request, the text and, for questions, the answer
    // as 1 or 0. Line breaks in the text become "|", with "\r\n" counting as one: "a\r\nb\nc" is
    // logged as a|b|c.
    const Case cases[] = {
        {"YN", [] { return qzMsgBoxYN(u"Smazat?"_s, true); }, true,
         u"0|[MB:YN:auto:auto:auto]Smazat?:1"_s},
        {"YN no", [] { return qzMsgBoxYN(u"Smazat?"_s, false); }, false,
         u"0|[MB:YN:auto:auto:auto]Smazat?:0"_s},
        {"OC", [] { return qzMsgBoxOC(u"Pokračovat?"_s, true); }, true,
         u"0|[MB:OC:auto:auto]Pokračovat?:1"_s},
        {"YNErr", [] { return qzMsgBoxYNErr(u"a\r\nb\nc"_s, false); }, false,
         u"0|[MB:YNErr:auto:auto:auto]a|b|c:0"_s},
        {"OCErr", [] { return qzMsgBoxOCErr(u"x"_s, true); }, true,
         u"0|[MB:OCErr:auto:auto:auto]x:1"_s},
        {"info",
         [] {
             qzMsgInfo(u"Hotovo"_s);
             return true;
         },
         true, u"0|[MB:OK:auto:auto]Hotovo"_s},
        {"error",
         [] {
             qzMsgError(107, u"Chyba zápisu"_s);
             return true;
         },
         true, u"107|[MB:ERR:auto:auto]Chyba zápisu"_s},
        {"input",
         [] {
             // An unanswered input query returns false and must leave the value untouched; the
             // lambda folds both checks into one true.
             QString value = u"keep"_s;
             const bool ok = qzInputQueryEx(u"Heslo"_s, u"Zadej"_s, value, u"1"_s);
             return !ok && value == u"keep"_s;
         },
         true, u"0|[MB:IB:auto:auto:auto]Heslo/Zadej:0"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new log for each case, so that its lines hold this request alone.
        RequestLog log;
        EXPECT_EQ(c.request(), c.expected);
        EXPECT_EQ(log.lines, QStringList{c.line});
        EXPECT_EQ(log.sounds, 0);
        EXPECT_EQ(MessageRequestDepth(), 0);
    }
}

TEST(MessageRequests, ErrorFormFallsBackToThePlainHookWithSound)
{
    const ScopedRestore keepHooks([saved = MessageHooks()] { SetMessageHooks(saved); });
    TMessageHooks hooks;
    // -1 tells a hook that was never called from one called at depth 0.
    int depthInside = -1;
    // Only YN is set, so the error form of the question has to fall back to it and make the sound
    // itself.
    hooks.YN = [&](ObjectRef, const QString &, bool, const QString &, const QString &,
                   const QString &) {
        depthInside = MessageRequestDepth();
        qzMsgInfo(u"nested"_s);
        return true;
    };
    SetMessageHooks(hooks);
    RequestLog log;
    // The default passed is false, so true can only come from the hook.
    EXPECT_TRUE(qzMsgBoxYNErr(u"?"_s, false));
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(log.sounds, 1);
    EXPECT_EQ(MessageRequestDepth(), 0);
    // A hook other than the boxes logs nothing of its own; the nested request has no hook.
    EXPECT_EQ(log.lines, QStringList{u"0|[MB:OK:auto:auto]nested"_s});
}

TEST(MessageRequests, BoxAnswerIsLoggedWithOneAutoAndDisplayOptionsApply)
{
    const ScopedRestore keepHooks([saved = MessageHooks()] { SetMessageHooks(saved); });
    InstallWinMessageHooks();
    ASSERT_TRUE(MessageHooksInstalled());
    RequestLog log;
    int pointSize = 0;
    QString defaultName;
    QString countdown;
    // Registered before the request, because qzMsgBoxYN does not return until the box is answered.
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *form) {
        pointSize = form->font().pointSize();
        for (QPushButton *b : form->findChildren<QPushButton *>()) {
            if (b->isDefault())
                defaultName = b->objectName();
        }
        // Answered once the countdown runs on the default button.
        QPushButton *no = form->findChild<QPushButton *>(u"No"_s);
        // The label has no "[" until the countdown has started, so the form is polled; returning
        // true ends the polling. Clicking Yes while No is the default proves that the answer came
        // from the click and not from the countdown.
        repeatUntil(form, [&countdown, form, no] {
            countdown = no->text();
            if (!countdown.contains(u'['))
                return false;
            form->findChild<QPushButton *>(u"Yes"_s)->click();
            return true;
        });
    });
    // The 14 in the option text comes back as the point size. The default argument is true, yet No
    // is the default button, so the options win over the argument.
    EXPECT_TRUE(qzMsgBoxYN(u"První<br>druhá"_s, true, {}, {}, u"#14#5000#1"_s));
    EXPECT_EQ(pointSize, 14);
    EXPECT_EQ(defaultName, u"No"_s);
    EXPECT_TRUE(countdown.startsWith(u"&Ne ["_s)) << countdown.toStdString();
    // A box that was really shown logs a single "auto", and the <br> is logged as "|".
    EXPECT_EQ(log.lines, QStringList{u"0|[MB:YN:auto]První|druhá:1"_s});
}

TEST(MessageRequests, StatusLineGoesToTheMessageParentCaptionUntilCleared)
{
    const ScopedRestore keepHooks([saved = MessageHooks()] { SetMessageHooks(saved); });
    QWidget window;
    window.setWindowTitle(u"Tessmar"_s);
    window.show();
    TBaseHooks hooks;
    hooks.ActiveWindow = [&window] { return HWND(window.winId()); };
    InstallBaseHooks(hooks);
    // Declared after the window, so it is destroyed first and the hook never outlives the window
    // it refers to.
    const ScopedRestore unhook([] { InstallBaseHooks({}); });
    InstallWinMessageHooks();
    // With true the text goes in front of the old caption; the next call, without it, replaces the
    // caption and is cut from 200 to 150 characters.
    qzMsgStatus(u"Načítám"_s, true);
    EXPECT_EQ(window.windowTitle(), u"Načítám|Tessmar"_s);
    qzMsgStatus(QString(200, u'x'));
    EXPECT_EQ(window.windowTitle(), QString(150, u'x'));
    ClearMessageHooks();
    // The status has no hook any more, so the caption must keep its last text.
    qzMsgStatus(u"nic"_s);
    EXPECT_EQ(window.windowTitle(), QString(150, u'x'));
}

TEST(MessageRequests, LongMessagesAreCutAndWrapped)
{
    QString shown;
    whenShown<TMessageFormQZ>([&](TMessageFormQZ *form) {
        shown = form->Message->text();
        form->findChild<QPushButton *>(u"OK"_s)->click();
    });
    QString words;
    // "slovo " has 6 characters, so the loop ends at exactly 3000, well above the 1000 characters
    // that are shown.
    while (words.size() < 3000)
        words += u"slovo "_s;
    EXPECT_EQ(ShowMsgBox(mtInformation, MsgDlgBtn(mbOK), false, words, false, u"T"_s, {}, {}),
              mrOk);
    const QStringList lines = shown.split(u"\r\n"_s);
    // 1000 characters in lines of at most 150 need 7 lines or more, as 6 lines hold only 900.
    EXPECT_GT(lines.size(), 6);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 150);
    // Only the blanks at the breaks are dropped.
    EXPECT_EQ(QString(shown).remove(u"\r\n"_s).remove(u' '),
              QString(words.left(1000)).remove(u' '));
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
