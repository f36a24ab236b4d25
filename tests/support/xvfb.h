// A private X server (Xvfb) for tests that need a real display: it picks a free display number
// itself, and the object stops it when it goes.
#pragma once

#include "support/scopedsetting.h"

#include <QByteArray>
#include <QProcess>

#include <memory>
#include <optional>

class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts Xvfb; false when it is not installed or does not come up.
    bool start();
    // ":N" once started.
    QByteArray display() const { return m_display; }
    // Starts it and points DISPLAY and QT_QPA_PLATFORM (xcb) at it; false (nothing changed)
    // when it cannot start. Call before the application object is made.
    bool startAndUse();

private:
    std::unique_ptr<QProcess> m_server;
    QByteArray m_display;
};

// An Xvfb display for the programs that a test starts: DISPLAY and QT_QPA_PLATFORM (xcb) point
// at it while the object lives, and are put back before the server stops.
class ChildrenOnXvfb
{
public:
    // False (nothing changed) when Xvfb cannot start.
    bool start();

private:
    XvfbDisplay m_display;
    std::optional<ScopedEnv> m_displayEnv;
    std::optional<ScopedEnv> m_platformEnv;
};

// True when the argument list only asks for the test names (no server is needed then).
bool listingTestsOnly(int argc, char **argv);
