// Another program's window on a private X server: a copy of xev under a name of its own (so
// tests running at the same time have their own), found by its title, with its process id
// set as window managers do. The test program's main() starts Xvfb and sets onXvfb.
#pragma once

#include "framework/base/otherwindows.h"
#include "support/eventwait.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

inline bool testToolsInstalled(const QStringList &tools)
{
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    }
    return true;
}

class XevWindow : public ::testing::Test
{
public:
    inline static bool onXvfb = false;

protected:
    void SetUp() override
    {
        if (!onXvfb)
            GTEST_SKIP() << "Xvfb is not installed: no X server for other programs' windows";
        if (!testToolsInstalled(
                {QStringLiteral("xev"), QStringLiteral("xprop"), QStringLiteral("xdotool")}))
            GTEST_SKIP() << "xev, xprop or xdotool is not installed";
        m_name = QStringLiteral("tsm-xev-%1").arg(QCoreApplication::applicationPid());
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("xev")), m_dir.filePath(m_name));
        m_xev.start(m_dir.filePath(m_name),
                    {QStringLiteral("-event"), QStringLiteral("keyboard"),
                     QStringLiteral("-geometry"), QStringLiteral("200x150+50+60")});
        ASSERT_TRUE(m_xev.waitForStarted(kPeerStartLimitMs));
        processEventsUntil([this] {
            m_window = FindWindowByNames({}, QStringLiteral("Event Tester"), 0);
            return m_window != 0;
        });
        ASSERT_NE(m_window, 0u);
        processOutput(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), QString::number(m_window), QStringLiteral("-f"),
                       QStringLiteral("_NET_WM_PID"), QStringLiteral("32c"), QStringLiteral("-set"),
                       QStringLiteral("_NET_WM_PID"), QString::number(m_xev.processId())});
    }
    void TearDown() override
    {
        if (m_xev.state() != QProcess::NotRunning) {
            m_xev.kill();
            m_xev.waitForFinished(kPeerStartLimitMs);
        }
    }
    // What xev printed once `until` shows `times` times, or at the suite's limit (events pumped
    // meanwhile).
    QByteArray xevOutput(const QByteArray &until, qsizetype times = 1)
    {
        processEventsUntil([&] {
            m_out += m_xev.readAllStandardOutput();
            return m_out.count(until) >= times;
        });
        return m_out;
    }
    // True once xev has ended and the X server has dropped its window (events pumped
    // meanwhile): a new xev's window is then the only one of its title.
    bool xevEnded()
    {
        return processEventsUntil([this] {
            return m_xev.state() == QProcess::NotRunning &&
                   FindWindowByNames({}, QStringLiteral("Event Tester"), 0) == 0;
        });
    }

    ScratchDir m_dir;
    QString m_name;
    QProcess m_xev;
    QByteArray m_out;
    HWND m_window = 0;
};
