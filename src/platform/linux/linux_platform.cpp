#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_meetings_services.h"

#include "platform/linux/atspi_client.h"
#include "platform/linux/desktop_entry_index.h"
#include "platform/linux/linux_key_event_source.h"
#include "platform/linux/linux_permission_probe.h"
#include "platform/linux/logind_system_wake.h"
#include "platform/linux/qt_audio_input.h"
#include "platform/linux/system_dictation_pasteboard.h"
#include "platform/linux/x11_frontmost_application.h"
#include "platform/linux/x11_window_frame.h"
#include "platform/linux/x11_workspace_activation.h"
#include "platform/platform_services.h"

#include <QThread>
#include <QThreadPool>

namespace {

// Asks an application to build its accessibility tree. Chromium-based applications (Electron
// editors among them) build it once an assistive client walks their top levels while the
// accessibility bus is on.
bool requestAccessibilityTree(const DestinationApplication &application)
{
    if (!AtspiClient::isEnabled())
        return false;
    const auto front = x11FrontmostApplication();
    if (!front || !(*front == application))
        return false;
    return AtspiClient::shared().touchApplicationTree(application.processID);
}

} // namespace

void installLinuxPlatformServices()
{
    PlatformServices &services = PlatformServices::live();
    services.makeKeyEventSource = [] { return std::make_unique<LinuxKeyEventSource>(); };
    services.makeAudioInput = [] { return std::make_unique<QtAudioInput>(); };
    services.pasteboard = std::make_shared<SystemDictationPasteboard>();
    services.probes.frontmostApplication = [] { return x11FrontmostApplication(); };
    services.probes.probeFocus = [](qint32 processID) -> std::optional<DestinationFocus> {
        if (!AtspiClient::isEnabled())
            return std::nullopt;
        return AtspiClient::shared().focusOf(processID);
    };
    services.probes.isTrusted = [] { return AtspiClient::isEnabled(); };
    services.probes.wait = [](std::chrono::milliseconds duration) { QThread::msleep(duration.count()); };
    services.requestManualAccessibility = requestAccessibilityTree;
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    services.workspaceActivation = std::make_shared<X11WorkspaceActivation>();
    services.systemWake = std::make_shared<LogindSystemWake>();
    services.windowFrameOnScreen = [](quintptr window) { return x11WindowFrameOnScreen(window); };
    installLinuxMeetingsServices();
    AtspiClient::shared().followFocus();
    // Read the installed applications now, so that the first key press does not wait for it.
    QThreadPool::globalInstance()->start([] { DesktopEntryIndex::shared().byId(QString()); });
}
