#include "kelvo/server/interactioninstall.h"
#include "kelvo/server/sessioninteraction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Without a display no widget platform starts: a core application is enough.
    std::unique_ptr<QCoreApplication> app;
    if (SessionIsHeadless())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    InstallInteractionRoutines();

    QTextStream out(stdout);
    out << u"Tessmar "_s << QStringLiteral(TESSMAR_VERSION) << Qt::endl;
    out << u"The command processor is not built yet: this program runs no command file so far."_s
        << Qt::endl;
    return 0;
}
