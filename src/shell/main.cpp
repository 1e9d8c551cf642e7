#include "core/logging.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "platform/linux/secret_service_store.h"
#include "shell/ui/app_delegate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // A compositor's key binding: no windows, just the step handed to the running instance.
    if (argc > 1 && qstrcmp(argv[1], "--dictation") == 0)
        return AppDelegate::runDictationCommand(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantelo"));
    QApplication::setApplicationVersion(QStringLiteral(VANTELO_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("app.vantelo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.vantelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    Logging::installMessagePattern();

    if (AppDelegate::handOverToRunningInstance())
        return 0;

    installLinuxPlatformServices();
    PortalDesktopAppearance appearance;
    AppDelegate delegate(&appearance, std::make_shared<SecretServiceStore>());
    delegate.launch();
    return QApplication::exec();
}
