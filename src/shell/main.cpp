#include "core/logging.h"
#include "core/startup_gate.h"
#include "core/timeline.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/app_icon.h"
#include "dictation/app_controller.h"
#include "dictation_step/dictation_step_client.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "platform/linux/secret_service_store.h"
#include "shell/instance_lock.h"
#include "shell/orderly_quit.h"
#include "shell/ui/app_delegate.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// After the first turn of the event loop, the time the desktop takes to draw what was shown.
constexpr int startupSettleMs = 250;

// From a request to quit (the tray's Quit, a logout's SIGTERM) to the end: well inside what a
// session manager waits before it kills.
constexpr std::chrono::seconds quitLimit(5);

// How long a second launch waits for a first one that is still starting to answer: starts race
// at login and when a launcher is clicked twice, and a loaded machine can take a while.
constexpr std::chrono::seconds handOverPatience(30);

// The exit status of a launch that does not run, with why told where a launch from the desktop
// can see it; none when this launch is the instance.
std::optional<int> refusedAsSecondInstance(InstanceLock &lock)
{
    switch (lock.claim(&AppDelegate::handOverToRunningInstance, handOverPatience)) {
    case InstanceLock::Claim::acquired:
        return std::nullopt;
    case InstanceLock::Claim::handedOver:
        return 0;
    case InstanceLock::Claim::noAnswer:
        QMessageBox::critical(nullptr, QStringLiteral("Vantelo"),
                              QStringLiteral("Vantelo is already running but does not answer. Quit it from its "
                                             "menu (or end it), then start Vantelo again."));
        return 1;
    case InstanceLock::Claim::noFolder:
        QMessageBox::critical(nullptr, QStringLiteral("Vantelo"),
                              QStringLiteral("Vantelo cannot start: it found no private runtime folder of yours. "
                                             "XDG_RUNTIME_DIR is not set to a folder only you can open, "
                                             "vantelo-%1 in the temporary folder is not yours to use, and no "
                                             "folder of its own could be made there and noted in your cache "
                                             "folder. Make the temporary folder and ~/.cache writable, or log in "
                                             "again.")
                                  .arg(::getuid()));
        return 1;
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Timeline::mark("main");
    // Answered before any desktop connection, so scripts and package checks can ask.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vantelo %s\n", VANTELO_VERSION);
            return 0;
        }
    }
    // A compositor's key binding: no Qt at all, just the step handed to the running instance
    // (vantelo-dictation-step does the same without loading this program's libraries).
    if (argc > 1 && std::strcmp(argv[1], "--dictation") == 0)
        return runDictationStep(argc, argv, 2, "vantelo --dictation");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantelo"));
    QApplication::setApplicationVersion(QStringLiteral(VANTELO_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("app.vantelo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.vantelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon::icon());
    Logging::installMessagePattern();
    AccessibleControls::install();
    Timeline::mark("application");

    // Before any file of the data folder is read: two instances on one folder would overwrite
    // each other's stores.
    InstanceLock instanceLock;
    if (const auto status = refusedAsSecondInstance(instanceLock))
        return *status;
    Timeline::mark("single-instance");

    // Logout, shutdown and `kill` end the program as the tray's Quit does, from here on; and
    // nothing after the quit began, to the process's very end, outlasts the limit.
    OrderlyQuit quit(quitLimit);
    quit.coverProcessExit();

    // What the first take does not need waits until the tray icon (or the window) is on the screen.
    StartupGate::hold();
    installLinuxPlatformServices();
    Timeline::mark("platform");
    PortalDesktopAppearance appearance;
    auto delegate = std::make_unique<AppDelegate>(&appearance, std::make_shared<SecretServiceStore>());
    delegate->launch();
    QTimer::singleShot(0, [] {
        QTimer::singleShot(startupSettleMs, [] {
            StartupGate::release();
            Timeline::mark("deferred-work");
        });
    });
    // A take being transcribed or cleaned up lands first, where it can in time. Then the delegate
    // takes the controller and its stores with it: the recorder stops and writes its length, the
    // meetings window keeps its drafts, the writers flush.
    return quit.run([] { return QApplication::exec(); },
                    [&delegate](std::chrono::steady_clock::time_point until) {
                        delegate->controller().finishTakeBeforeQuit(until);
                    },
                    [&delegate] {
                        delegate.reset();
                        releaseLinuxPlatformServices();
                    });
}
