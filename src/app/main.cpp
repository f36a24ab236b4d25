#include "framework/base/apputils.h"
#include "framework/base/errorobject.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/instanceguard.h"
#include "framework/formats/qzxmlsettings.h"
#include "kelvo/server/interactioninstall.h"
#include "kelvo/server/sessioninteraction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    InitInstanceGuard();
    // Without a display no widget platform starts: a core application is enough.
    std::unique_ptr<QCoreApplication> app;
    if (SessionIsHeadless())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    StartFramework(false);
    LoadQZXMLSettings();
    InstallInteractionRoutines();

    if (HandleStartupSwitches(GlobalErr(), true)) {
        QTextStream out(stdout);
        out << u"Tessmar "_s << QStringLiteral(TESSMAR_VERSION) << Qt::endl;
        out << u"The command processor is not built yet: this program runs no command file so far."_s
            << Qt::endl;
    }
    StopFramework();
    CloseInstanceHandles();
    return 0;
}
