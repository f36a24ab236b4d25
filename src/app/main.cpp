#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << u"Tessmar "_s << QStringLiteral(TESSMAR_VERSION) << Qt::endl;
    out << u"The command processor is not built yet: this program runs no command file so far."_s
        << Qt::endl;
    return 0;
}
