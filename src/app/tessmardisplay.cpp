#include "app/tessmardisplay.h"

#include "framework/base/appconsole.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

void RunDisplayCommand(TessmarDisplay &Display, const QString &Cmd, const QString &Value,
                       TTessmarCmdType aCmdType, bool &aHandled)
{
    if (aCmdType == cctMemoLine) {
        Display.showLine(Value);
        return;
    }
    if (SameText(Cmd, u"VISIBLE")) {
        Display.setShown(TextToBoolDef(Value, true));
        aHandled = true;
    } else if (SameText(Cmd, u"ABORT")) {
        Display.setStopButtonShown(TextToBoolDef(Value, false));
    } else if (SameText(Cmd, u"DISPLAYDATEFORMAT")) {
        const QString date = DecodeDollarText(PieceGet(Value, u"#", 1));
        std::optional<QString> main;
        if (Value.contains(u'#'))
            main = DecodeDollarText(PieceGet(Value, u"#", 2));
        Display.setLineFormats(date, main);
        aHandled = true;
    }
}

void ConsoleDisplay::showLine(const QString &Text)
{
    if (m_onTerminal)
        ConsoleWriteLn(Text);
}
