// Widget tests: a QApplication on the platform the environment names (offscreen in CTest) and
// a way to act on a modal form once it is shown.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// The body of main() for a test binary whose tests need widgets.
inline int runWidgetTests(int argc, char **argv)
{
    // Test discovery runs without the test environment: no display is needed there either.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Calls step every 10 ms while the caller runs its modal display or wait, until step returns
// true or context goes. A step may run a modal display of its own.
inline void repeatUntil(QObject *context, std::function<bool()> step)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        timer->stop();
        if (step())
            timer->deleteLater();
        else
            timer->start();
    });
    timer->start();
}

// Calls act once with the first visible top-level dialog of class T while the caller runs its
// modal display.
template <typename T> void whenShown(std::function<void(T *)> act)
{
    repeatUntil(nullptr, [act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = dynamic_cast<T *>(w); form && form->isVisible()) {
                act(form);
                return true;
            }
        }
        return false;
    });
}
