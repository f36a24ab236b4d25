// A private X server (Xvfb) for tests that need a real display: it picks a free display number
// itself, and the object stops it when it goes.
#pragma once

#include <QByteArray>
#include <QProcess>

#include <memory>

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

// True when the argument list only asks for the test names (no server is needed then).
bool listingTestsOnly(int argc, char **argv);
