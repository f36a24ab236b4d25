/*
 * Starts a private Xvfb server and learns its display number from the server's own output.
 * startAndUse points this process at it through the environment, so it must run before the
 * QApplication is made, while ChildrenOnXvfb keeps its own pair of settings.
 */
#include "support/xvfb.h"

#include "support/peerwait.h"

#include <QStandardPaths>
#include <QStringList>

#include <cstring>

using namespace Qt::StringLiterals;

XvfbDisplay::~XvfbDisplay()
{
    if (!m_server)
        return;
    m_server->terminate();
    m_server->waitForFinished(10000);
}

bool XvfbDisplay::start()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        return false;
    // Xvfb picks a free display number and reports it on the given descriptor.
    m_server = std::make_unique<QProcess>();
    m_server->start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                           u"-nolisten"_s, u"tcp"_s});
    QByteArray number;
    // The number may arrive in pieces and is complete only at the newline; a timeout or the
    // server's end also stops the loop.
    while (m_server->waitForReadyRead(kPeerStartLimitMs)) {
        number += m_server->readAllStandardOutput();
        if (number.contains('\n'))
            break;
    }
    if (number.trimmed().isEmpty())
        return false;
    // The output "99" and a newline becomes ":99".
    m_display = ":" + number.trimmed();
    return true;
}

bool XvfbDisplay::startAndUse()
{
    if (!start())
        return false;
    qputenv("DISPLAY", m_display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool ChildrenOnXvfb::start()
{
    if (!m_display.start())
        return false;
    m_displayEnv.emplace("DISPLAY", m_display.display());
    m_platformEnv.emplace("QT_QPA_PLATFORM", QByteArray("xcb"));
    return true;
}

bool listingTestsOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}
