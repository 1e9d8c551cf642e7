#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantelo"));
    QApplication::setOrganizationDomain(QStringLiteral("vantelo.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
