// Where a run shows itself: the main window, or the console when there is no display. The
// processor's display lines and the commands that a display answers (VISIBLE, ABORT,
// DISPLAYDATEFORMAT) reach either through RunDisplayCommand.
#pragma once

#include "app/tessmarproc.h"

#include <QString>

#include <optional>

class TessmarDisplay
{
public:
    virtual ~TessmarDisplay() = default;

    virtual void showLine(const QString &Text) = 0;
    virtual void setShown(bool Show) = 0;
    virtual void setStopButtonShown(bool Show) = 0;
    // The time format of the display lines and, when given, the line format around the time.
    virtual void setLineFormats(const QString &DateFormat,
                                const std::optional<QString> &MainFormat) = 0;
};

// The processor's OnCommand for a display. A display line is shown. VISIBLE and
// DISPLAYDATEFORMAT are handled here; ABORT shows or hides the stop button and is left
// unhandled, so that the processor takes it as well; other names are left alone.
void RunDisplayCommand(TessmarDisplay &Display, const QString &Cmd, const QString &Value,
                       TTessmarCmdType aCmdType, bool &aHandled);

// No display: the lines go to the console when it is a terminal; the rest has nothing to show.
class ConsoleDisplay : public TessmarDisplay
{
public:
    explicit ConsoleDisplay(bool OnTerminal) : m_onTerminal(OnTerminal) {}

    void showLine(const QString &Text) override;
    void setShown(bool) override {}
    void setStopButtonShown(bool) override {}
    void setLineFormats(const QString &, const std::optional<QString> &) override {}

private:
    bool m_onTerminal;
};
