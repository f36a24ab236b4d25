/*
 * Turns the processor's commands into calls on whichever display the run has, window or console.
 * RunDisplayCommand passes a display line straight on and looks other names up in a small table; a
 * name not found there touches neither the display nor aHandled.
 */
#include "app/tessmardisplay.h"

#include "framework/base/appconsole.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

namespace {

enum class DisplayCommand { None, Visible, Abort, DateFormat };

struct DisplayCommandName
{
    QStringView name;
    DisplayCommand command;
};

// Every command line comes here: the names' lengths are known beforehand.
constexpr DisplayCommandName kDisplayCommands[] = {
    {u"VISIBLE", DisplayCommand::Visible},
    {u"ABORT", DisplayCommand::Abort},
    {u"DISPLAYDATEFORMAT", DisplayCommand::DateFormat},
};

DisplayCommand displayCommandOf(QStringView Cmd)
{
    for (const DisplayCommandName &entry : kDisplayCommands)
        if (Cmd.size() == entry.name.size() && SameText(Cmd, entry.name))
            return entry.command;
    return DisplayCommand::None;
}

} // namespace

void RunDisplayCommand(TessmarDisplay &Display, const QString &Cmd, const QString &Value,
                       TTessmarCmdType aCmdType, bool &aHandled)
{
    // The kind is tested before the name, so the Cmd of a display line is never looked up.
    if (aCmdType == cctMemoLine) {
        Display.showLine(Value);
        return;
    }
    switch (displayCommandOf(Cmd)) {
    case DisplayCommand::Visible:
        Display.setShown(TextToBoolDef(Value, true));
        aHandled = true;
        break;
    case DisplayCommand::Abort:
        // Text that is no boolean hides the button, while for VISIBLE it shows the display.
        Display.setStopButtonShown(TextToBoolDef(Value, false));
        break;
    case DisplayCommand::DateFormat: {
        // Split first, decoded after: "hh:mm#%s> " gives the date format "hh:mm" and the line
        // format "%s> ". Without "#" main stays unset and the window keeps its line format.
        const QString date = DecodeDollarText(PieceGet(Value, u"#", 1));
        std::optional<QString> main;
        if (Value.contains(u'#'))
            main = DecodeDollarText(PieceGet(Value, u"#", 2));
        Display.setLineFormats(date, main);
        aHandled = true;
        break;
    }
    case DisplayCommand::None:
        break;
    }
}

void ConsoleDisplay::showLine(const QString &Text)
{
    if (m_onTerminal)
        ConsoleWriteLn(Text);
}
