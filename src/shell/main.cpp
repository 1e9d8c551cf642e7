#include "platform/linux/linux_platform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantelo"));
    QApplication::setOrganizationDomain(QStringLiteral("vantelo.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    installLinuxPlatformServices();
    return QApplication::exec();
}
