/*
 * Exercises the progress requests such as qzShowPB, qzPBText and qzPBReset, which act on one
 * display shared by the whole process. A display takes that place through ShowPBAssignEventsqzPB,
 * or by activating the progress form or the console progress, and must do so before a request can
 * reach it. Requests then change its position, maximum, text and stop button, and their bool
 * answer tells the worker whether to go on. Because the attachment outlives a single call, tests
 * give it up again by detaching or by destroying the display.
 */
#include "framework/base/progress.h"
#include "support/scopedsetting.h"
#include "support/widgettests.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Progress, WithoutDisplayRequestsAnswerDefaults)
{
    // An earlier test may have left a display attached, so the detached state is set up here. With
    // none, only the two queries answer false; the requests answer true, so a worker goes on as if
    // nobody had stopped it.
    qzPBDetach();
    EXPECT_FALSE(qzPBStopped());
    EXPECT_FALSE(qzPBVisible());
    EXPECT_TRUE(qzPBText(u"x"_s));
    EXPECT_TRUE(qzPBBusy(u"x"_s, paEnabled));
    EXPECT_TRUE(qzPBReset());
    EXPECT_TRUE(qzShowPB(5, 10, u"@"_s, paNoChange));
}

TEST(Progress, PositionRequestsChangeOnlyWhatTheyName)
{
    auto progress = std::make_unique<TProgressBase>();
    progress->ShowPBAssignEventsqzPB();
    EXPECT_TRUE(qzShowPB(1, 10, u"Kopíruji"_s, paNoChange));
    EXPECT_TRUE(qzPBVisible());
    // The text "@" means keep the present text: the position moves from 1 to 5 while "Kopíruji"
    // stays.
    EXPECT_TRUE(qzShowPB(5, 10, u"@"_s, paNoChange));
    EXPECT_EQ(progress->Pos(), 5);
    EXPECT_EQ(progress->ProgressText(), u"Kopíruji"_s);
    // Maximum 0 hides, the text is still set.
    EXPECT_TRUE(qzShowPB(0, 0, u"Nový"_s, paEnabled));
    EXPECT_FALSE(qzPBVisible());
    EXPECT_EQ(progress->ProgressText(), u"Nový"_s);
    // The running indicator: maximum 10, the tick cycles 0..10.
    qzPBBusy(u"běží"_s, paNoChange);
    EXPECT_EQ(progress->Max(), 10);
    // The maximum -2 keeps the present one, 10, so the position now stands at the top. The next
    // tick wraps to 0 instead of going to 11, and the one after gives 1.
    qzShowPB(10, -2, u"@"_s, paNoChange);
    progress->TimerTick();
    EXPECT_EQ(progress->Pos(), 0);
    progress->TimerTick();
    EXPECT_EQ(progress->Pos(), 1);
    // %LASTTEXT% repeats the last plain text and keeps it as the reference.
    qzPBText(u"Soubor"_s);
    qzPBText(u"%LASTTEXT% 1"_s);
    EXPECT_EQ(progress->ProgressText(), u"Soubor 1"_s);
    // The result is "Soubor 2", not "Soubor 1 2", since a text built with the marker does not
    // become the last text itself. The marker is found in either letter case.
    qzPBText(u"%lasttext% 2"_s);
    EXPECT_EQ(progress->ProgressText(), u"Soubor 2"_s);
    // A freed display detaches itself.
    progress.reset();
    EXPECT_EQ(qzPBCurrent(), nullptr);
    // Answers true as with no display at all; a pointer kept to the freed object would be followed
    // here.
    EXPECT_TRUE(qzShowPB(1, 2, u"x"_s, paNoChange));
}

TEST(Progress, StepAndKeepAliveChangeOnlyWhatTheyName)
{
    TProgressBase progress;
    progress.ShowPBAssignEventsqzPB();
    qzShowPB(3, 10, u"a"_s, paEnabled);
    // A step adds one to the position, 3 to 4, and leaves the maximum alone. paDisabled takes away
    // the stop button that paEnabled brought up.
    EXPECT_TRUE(qzPBStep(u"b"_s, paDisabled));
    EXPECT_EQ(progress.Pos(), 4);
    EXPECT_EQ(progress.Max(), 10);
    EXPECT_EQ(progress.ProgressText(), u"b"_s);
    EXPECT_FALSE(progress.StopVisible());
    EXPECT_TRUE(qzPBKeepAlive());
    EXPECT_EQ(progress.Pos(), 4);
    EXPECT_EQ(progress.Max(), 10);
    EXPECT_EQ(progress.ProgressText(), u"b"_s);
    // Setting the flag directly does the work of a click on the stop button. From here both the
    // step and the keep-alive answer false.
    progress.Stopped = true;
    EXPECT_FALSE(qzPBKeepAlive());
    EXPECT_FALSE(qzPBStep(u"c"_s, paNoChange));
    qzPBDetach();
}

TEST(Progress, KeepBracketDefersTheReset)
{
    TProgressBase progress;
    progress.ShowPBAssignEventsqzPB();
    qzPBKeepBegin();
    qzShowPB(1, 10, u"a"_s, paNoChange);
    // Inside the bracket the reset is accepted but only remembered, so the display stays visible
    // until qzPBKeepEnd carries it out.
    EXPECT_TRUE(qzPBReset());
    EXPECT_TRUE(qzPBVisible());
    qzPBKeepEnd();
    EXPECT_FALSE(qzPBVisible());
    qzPBDetach();
}

TEST(Progress, StopButtonOfTheFormStopsUntilRestart)
{
    TPFF *form = ActivateProgressForm();
    ASSERT_NE(form, nullptr);
    // The stop button stays hidden until a request passes paEnabled; paNoChange in the first
    // request shows the form without it.
    EXPECT_FALSE(form->Button1->isVisible());
    EXPECT_TRUE(qzShowPB(0, 100, u"Průběh operace"_s, paNoChange));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Button1->isVisible());
    EXPECT_TRUE(qzShowPB(1, 100, u"@"_s, paEnabled));
    ASSERT_TRUE(form->Button1->isVisible());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(qzPBStopped());
    // The click itself interrupts nothing. The worker learns of it from the false answer to its
    // next request.
    EXPECT_FALSE(qzShowPB(2, 100, u"@"_s, paNoChange));
    // Position -3 is the restart: it lifts the stop, so the request after it answers true again.
    EXPECT_TRUE(qzShowPB(-3, -2, u"@"_s, paNoChange));
    EXPECT_TRUE(qzShowPB(3, 100, u"@"_s, paNoChange));
    // Stopped again, then hidden and shown: the new display starts without the stop.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    qzPBReset();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(qzShowPB(0, 5, u"znovu"_s, paNoChange));
    EXPECT_EQ(form->Label1->text(), u"znovu"_s);
    // Closing the form with the stop button shown hides it and tells the owner; no stop.
    bool closed = false;
    // The lambda holds the local closed by reference, so it must not be run after this test has
    // returned.
    ActivateProgressForm([&](QObject *) { closed = true; });
    qzShowPB(1, 5, u"@"_s, paEnabled);
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(qzPBStopped());
    ActivateProgressForm();
    qzPBReset();
    qzPBDetach();
}

TEST(Progress, ConsoleProgressWritesNothingWithoutATerminal)
{
    // Standard output goes to a file for the length of the requests.
    const QString path = QDir::temp().filePath(u"tessmar-progress-%1.out"_s.arg(getpid()));
    // Text still buffered from earlier output would otherwise be written into the file and spoil
    // the check that it is empty.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    const int file =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    dup2(file, fileno(stdout));
    ::close(file);
    {
        // Runs at the end of the inner block, before the file is read. The flush comes first,
        // while the descriptor still leads to the file, so that stray buffered output is caught by
        // the check instead of reaching the real output.
        const ScopedRestore back([saved] {
            std::fflush(stdout);
            dup2(saved, fileno(stdout));
            ::close(saved);
            qzPBDetach();
        });
        TProgressBase *progress = UseConsoleProgress(0)->ProgressBase();
        EXPECT_TRUE(progress->ProgressWriteToConsole());
        EXPECT_TRUE(qzShowPB(0, 10, u"Kopíruji"_s, paNoChange));
        EXPECT_TRUE(qzShowPB(5, 10, u"@"_s, paNoChange));
        EXPECT_TRUE(qzPBVisible());
        qzPBReset();
    }
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray());
    out.remove();
}

TEST(Progress, RequestsFromHandlersInsideTheEventPumpDoNotPumpAgain)
{
    TProgressBase progress;
    progress.ShowPBAssignEventsqzPB();
    // Each handler reports progress and queues the next; only the outermost request pumps,
    // so the handlers run one after another instead of inside each other.
    int depth = 0;
    int deepest = 0;
    int runs = 0;
    // The timers copy the function, but its captures refer to locals of this test, so every queued
    // run has to happen before the test returns. Runs 1 to 4 queue a successor and the fifth does
    // not. If the inner request pumped too, each handler would start inside the one before it and
    // deepest would reach 5.
    std::function<void()> handler = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (++runs < 5)
            QTimer::singleShot(0, qApp, handler);
        qzShowPB(runs, 10, u"@"_s, paNoChange);
        --depth;
    };
    QTimer::singleShot(0, qApp, handler);
    // One pump need not deliver the whole chain, so up to five outer requests are made, ending as
    // soon as all runs are done.
    for (int i = 0; i < 5 && runs < 5; ++i)
        qzShowPB(0, 10, u"venku"_s, paNoChange);
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(deepest, 1);
    qzPBDetach();
}

TEST(Progress, TextGoesToTheLabelOrToTheCaptionOrTextProperty)
{
    QLabel label;
    QLineEdit edit;
    QObject plain;
    for (QObject *control :
         {static_cast<QObject *>(&label), static_cast<QObject *>(&edit), &plain}) {
        SCOPED_TRACE(control->metaObject()->className());
        TProgressBase progress;
        progress.ShowPBAssignEventsqzPB(nullptr, nullptr, control, true, false);
        progress.ShowPBTextPrefix = u"> "_s;
        qzPBText(u"a\r\nb"_s);
        // Setting an undeclared property on a QObject would add a dynamic one, so an empty list
        // shows that an object with neither property is left untouched.
        if (control == &plain)
            EXPECT_TRUE(plain.dynamicPropertyNames().isEmpty());
        else
            EXPECT_EQ(control->property("text").toString(), u"> a\r\n> b"_s);
    }
}

// Without a label the texts are applied only when read: every run of texts ends as it does
// with a label, wherever the pending texts' room ran full.
TEST(Progress, TextsNobodyShowsEndAsTheShownOnes)
{
    struct Case
    {
        QStringList tail;
        QString expected;
    };
    // In the fourth case "%LASTTEXT%x" shows "Ax" while the last text is still "A". The plain "Ax"
    // equals what is shown and is dropped, so "%LASTTEXT%y" gives "Ay". In the sixth case "B"
    // comes between, becomes the last text and gives "By".
    const Case cases[] = {
        {{u"a"_s, u"b"_s}, u"b"_s},
        {{u"a"_s, u"%LASTTEXT% 1"_s}, u"a 1"_s},
        {{u"a"_s, u"a"_s, u"%lasttext%!"_s, u"%lasttext%!"_s}, u"a!"_s},
        // A text equal to the shown one changes nothing, not even the last text.
        {{u"A"_s, u"%LASTTEXT%x"_s, u"Ax"_s, u"%LASTTEXT%y"_s}, u"Ay"_s},
        {{u"A"_s, u"%LASTTEXT%x"_s, u"Ax"_s, u"Ax"_s, u"%LASTTEXT%y"_s}, u"Ay"_s},
        {{u"A"_s, u"%LASTTEXT%x"_s, u"Ax"_s, u"B"_s, u"%LASTTEXT%y"_s}, u"By"_s},
        {{u"A"_s, u"B"_s, u"B"_s}, u"B"_s},
        {{u"A"_s, u"B"_s, u"A"_s, u"%LASTTEXT%"_s}, u"A"_s},
    };
    for (const Case &c : cases) {
        // The 0 to 11 texts sent first shift the tail, so that the pending room can run full at
        // different points of it.
        for (int lead = 0; lead < 12; ++lead) {
            SCOPED_TRACE((c.tail.join(u'|') + u" after "_s + QString::number(lead)).toStdString());
            QLabel label;
            TProgressBase shown;
            shown.ShowPBAssignEventsqzPB(nullptr, nullptr, &label, true, false);
            TProgressBase pending;
            for (int i = 0; i < lead; ++i) {
                shown.SetProgressText(u"t%1"_s.arg(i));
                pending.SetProgressText(u"t%1"_s.arg(i));
            }
            for (const QString &text : c.tail) {
                shown.SetProgressText(text);
                pending.SetProgressText(text);
            }
            EXPECT_EQ(label.text(), c.expected);
            EXPECT_EQ(pending.ProgressText(), c.expected);
            // Two displays can show the same text and still differ in their last text. One more
            // marker text brings such a difference to light.
            shown.SetProgressText(u"%LASTTEXT%."_s);
            pending.SetProgressText(u"%LASTTEXT%."_s);
            EXPECT_EQ(pending.DisplayText(), shown.DisplayText());
        }
    }
    qzPBDetach();
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
