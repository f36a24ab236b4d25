#include "app/tessmarmain.h"

#include "app/appstartup.h"
#include "framework/base/apputils.h"
#include "framework/base/errorobject.h"
#include "framework/base/instanceguard.h"
#include "kelvo/server/sessioninteraction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

int TessmarMain(int argc, char *argv[])
{
    InitInstanceGuard();
    // Without a display no widget platform starts: a core application is enough.
    std::unique_ptr<QCoreApplication> app;
    if (SessionIsHeadless())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    AppStartup();
    QCoreApplication::setApplicationName(u"Tessmar"_s);

    if (HandleStartupSwitches(GlobalErr(), true)) {
        QTextStream out(stdout);
        out << u"Tessmar "_s << QStringLiteral(TESSMAR_VERSION) << Qt::endl;
        out << u"The command processor is not built yet: this program runs no command file so far."_s
            << Qt::endl;
    }
    AppShutdown();
    CloseInstanceHandles();
    return 0;
}
