/*
 * Finds out what this desktop offers, chooses the means for the key, paste, clipboard and overlay,
 * and fills the live PlatformServices to match. probeCapabilities() feeds the choice; then either
 * the X11 or the Wayland installer runs. The Wayland one may lower the choice when an object
 * cannot be made, so the choice is stored and reported only afterwards. Many services are lambdas
 * that look up their backend when called, but the paste function can own a keyboard object through
 * its capture, so releasing the services means clearing such functions as well as shared pointers.
 */
#include "platform/linux/linux_platform.h"

#include "core/startup_gate.h"
#include "platform/linux/linux_meetings_services.h"

#include "core/logging.h"
#include "platform/desktop_notifier.h"
#include "platform/desktop_portal.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "platform/linux/desktop_entry_index.h"
#include "platform/linux/evdev_key_source.h"
#include "platform/linux/linux_key_event_source.h"
#include "platform/linux/linux_permission_probe.h"
#include "platform/linux/logind_system_wake.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/linux/portal_remote_desktop_keyboard.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/sound_server_connection.h"
#include "platform/linux/system_dictation_pasteboard.h"
#include "platform/linux/wayland_active_toplevel.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_data_control_clipboard.h"
#include "platform/linux/wayland_key_event_source.h"
#include "platform/linux/wayland_layer_surface.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "platform/linux/x11_compositor.h"
#include "platform/linux/x11_frontmost_application.h"
#include "platform/linux/x11_selection_clipboard.h"
#include "platform/linux/x11_tray_colors.h"
#include "platform/linux/x11_window_frame.h"
#include "platform/linux/x11_workspace_activation.h"
#include "platform/linux/xtest_paste_keystroke.h"
#include "platform/memory_clipboard.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"
#include "settings/defaults_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

VNT_LOGGING_CATEGORY(lcDesktop, "desktop")

namespace {

using Frontmost = std::optional<DestinationApplication> (*)();

// Asks an application to build its accessibility tree. Chromium-based applications (Electron
// editors among them) build it once an assistive client walks their top levels while the
// accessibility bus is on.
bool requestAccessibilityTree(Frontmost frontmost, const DestinationApplication &application)
{
    if (!AtspiClient::isEnabled())
        return false;
    // The application in front is asked for anew, since it can have changed since `application`
    // was noted. The tree is touched only while both are the same; no answer counts as a
    // difference.
    const auto front = frontmost();
    if (!front || !(*front == application))
        return false;
    return AtspiClient::shared().touchApplicationTree(application.processID);
}

// A platform that is neither xcb nor Wayland, such as offscreen, leaves the session at its
// default. Any session but Wayland returns early, with the portal and protocol fields at their
// defaults, so the portals are not asked there.
DesktopCapabilities probeCapabilities()
{
    DesktopCapabilities c;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        c.session = DesktopCapabilities::Session::x11;
    else if (platform.startsWith(QLatin1String("wayland")))
        c.session = DesktopCapabilities::Session::wayland;
    c.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    c.inputDevicesReadable = EvdevKeySource::anyReadableDevice();
    c.accessibilityBus = AtspiClient::isEnabled();
    if (c.session != DesktopCapabilities::Session::wayland)
        return c;
    const QDBusConnection session = QDBusConnection::sessionBus();
    c.globalShortcutsPortal
        = DesktopPortal::interfaceVersion(session, DesktopPortal::globalShortcutsInterface).has_value();
    c.remoteDesktopPortal = DesktopPortal::remoteDesktopOffersKeyboard(session);
    if (c.remoteDesktopPortal)
        c.remoteDesktopPortalVersion = DesktopPortal::interfaceVersion(session, DesktopPortal::remoteDesktopInterface);
    // Pending means that the portal is installed but offers neither a keyboard nor global
    // shortcuts at this moment. If it offers either one, isInstalled() is not even asked and the
    // value is false.
    c.desktopPortalPending = !c.remoteDesktopPortal && !c.globalShortcutsPortal && DesktopPortal::isInstalled(session);
    // Without a Wayland client the four protocol flags keep their defaults, and only the portals
    // and DISPLAY are left to choose from.
    if (WaylandClient *client = WaylandClient::shared()) {
        c.virtualKeyboard = client->hasGlobal("zwp_virtual_keyboard_manager_v1");
        c.extDataControl = client->hasGlobal("ext_data_control_manager_v1");
        c.wlrDataControl = client->hasGlobal("zwlr_data_control_manager_v1");
        c.layerShell = client->hasGlobal("zwlr_layer_shell_v1");
    }
    // A DISPLAY inside a Wayland session names an X server running beside it, normally Xwayland,
    // whose selection can serve as the clipboard.
    c.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    return c;
}

// Runs for every session that is not Wayland, so also for one that probeCapabilities() could not
// name.
void installX11Services(PlatformServices &services)
{
    services.makeKeyEventSource = [] { return std::make_unique<LinuxKeyEventSource>(); };
    services.pasteboard = std::make_shared<SystemDictationPasteboard>();
    services.pasteKeystroke = xtestPasteKeystroke;
    services.probes.frontmostApplication = [] { return x11FrontmostApplication(); };
    services.requestManualAccessibility = [](const DestinationApplication &application) {
        return requestAccessibilityTree(&x11FrontmostApplication, application);
    };
    auto activation = std::make_shared<X11WorkspaceActivation>();
    // The service owns the activation, while the probe below holds only a weak pointer and does
    // not keep it alive. Once the object is gone, a late call of the probe gets nullopt.
    services.workspaceActivation = activation;
    // A key read late (a busy main thread) still goes to what was in front when it went down.
    services.probes.frontmostAtTime = [weak = std::weak_ptr<X11WorkspaceActivation>(activation)](unsigned long time) {
        const auto live = weak.lock();
        return live ? live->frontmostAt(time) : std::nullopt;
    };
    services.windowFrameOnScreen = [](quintptr window) { return x11WindowFrameOnScreen(window); };
}

// Corrects `mechanisms` in place, so that the caller stores and reports what really runs. A chosen
// virtual keyboard that create() cannot make turns paste into none; a data-control clipboard that
// cannot be made turns the clipboard into qt.
void installWaylandServices(PlatformServices &services, DictationMechanisms &mechanisms)
{
    using M = DictationMechanisms;
    // May be null, so each use below tests it first. Without a client the virtual keyboard, the
    // data-control clipboard and the layer surface are passed over; the portals, the X11 selection
    // and Qt's clipboard do not depend on it.
    WaylandClient *client = WaylandClient::shared();
    // Names the application in front by its application id, as X11 does.
    if (client)
        WaylandActiveToplevel::follow(*client);

    std::shared_ptr<WaylandVirtualKeyboard> virtualKeyboard;
    if (mechanisms.paste == M::Paste::virtualKeyboard && client)
        virtualKeyboard = WaylandVirtualKeyboard::create(*client);
    if (mechanisms.paste == M::Paste::virtualKeyboard && !virtualKeyboard)
        mechanisms.paste = M::Paste::none;
    std::shared_ptr<PortalRemoteDesktopKeyboard> portalKeyboard;
    if (mechanisms.paste == M::Paste::remoteDesktopPortal) {
        // The restore token lets later runs skip the desktop's question; it is kept with the
        // user defaults, readable by this user only.
        PortalRemoteDesktopKeyboard::TokenStore tokens;
        tokens.load = [] {
            return QSettings(DefaultsFile().filePath(), QSettings::IniFormat)
                .value(QStringLiteral("remoteDesktopRestoreToken"))
                .toString();
        };
        tokens.save = [](const QString &token) {
            QSettings settings(DefaultsFile().filePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("remoteDesktopRestoreToken"), token);
            // Writes the settings out now, so that the file exists when its permissions are
            // narrowed to its owner.
            settings.sync();
            QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
        };
        portalKeyboard = std::make_shared<PortalRemoteDesktopKeyboard>(std::move(tokens));
        // Connected before start() is called, so that no answer is missed. The handler holds a raw
        // pointer, which is enough because the keyboard itself sends the signal; a shared pointer
        // kept in the keyboard's own connection would keep it alive for ever.
        QObject::connect(
            portalKeyboard.get(), &PortalRemoteDesktopKeyboard::started, [keyboard = portalKeyboard.get()](bool ok) {
                if (ok && keyboard->remembersApproval())
                    qCInfo(lcDesktop) << "Paste: the desktop allows Vantelo to type, and remembers it.";
                else if (ok)
                    qCInfo(lcDesktop)
                        << "Paste: the desktop allows Vantelo to type until Vantelo quits; it cannot remember this.";
                else if (keyboard->wasRefused())
                    qCWarning(lcDesktop)
                        << "Paste: typing was not allowed; results wait in Review results (copy them from"
                        << "there). To allow typing, quit Vantelo and start it again: the desktop asks at"
                        << "the first paste after the start.";
                else
                    qCWarning(lcDesktop)
                        << "Paste: the desktop's remote-control portal failed or did not answer in time; this"
                        << "result waits in Review results (copy it from there), and the next paste asks"
                        << "the portal again.";
            });
        // A kept approval is taken up at once, without a question. GNOME asks when the first
        // result is to be pasted, not while the user is busy elsewhere at start; other desktops
        // open the session now, so that the first take is pasted too.
        if (portalKeyboard->hasKeptApproval() || !mechanisms.askToTypeAtFirstPaste)
            portalKeyboard->start();
    }
    // The desktop's dialog names no application: Vantelo says first what is asked, and why.
    // It goes with the application, while the bus it closes its notification on is still there.
    QPointer<DesktopNotifier> notice;
    // Stays null when the desktop is not to ask at the first paste. The application owns the
    // notifier, and the QPointer turns null when it is destroyed, which the paste function checks
    // before showing anything.
    if (portalKeyboard && mechanisms.askToTypeAtFirstPaste)
        notice = new DesktopNotifier(QStringLiteral("Vantelo"), QStringLiteral("app.vantelo"),
                                     QDBusConnection::sessionBus(), QCoreApplication::instance());
    // False means that this text was not typed. The first paste on a portal that is not started
    // starts it and returns false, because the answer comes later through started(). Pastes made
    // while it is starting, or after a refusal, return false without asking again; after a failure
    // that was no refusal, the next paste starts it once more. The captured shared pointers keep
    // the keyboard alive for as long as this function is set.
    services.pasteKeystroke = [virtualKeyboard, portalKeyboard, notice](PasteShortcut shortcut) {
        if (virtualKeyboard)
            return virtualKeyboard->paste(shortcut);
        if (!portalKeyboard)
            return false;
        if (portalKeyboard->isStarted())
            return portalKeyboard->paste(shortcut);
        // First needed now: the desktop asks the user (or a portal that was late at start comes
        // up). This result waits in Review results; the following ones are pasted.
        if (!portalKeyboard->isStarting() && !portalKeyboard->wasRefused()) {
            qCInfo(lcDesktop) << "Paste: asking the desktop whether Vantelo may type.";
            if (notice)
                notice->show(QStringLiteral("Vantelo asks the desktop now whether it may type your dictation into "
                                            "the application in front (\"Remote desktop\"). Tick \"Allow remote "
                                            "interaction\", then press \"Share\". This text waits in Review results."));
            portalKeyboard->start();
        }
        return false;
    };

    if (portalKeyboard) {
        // Holds a weak pointer, so that this function does not keep the keyboard alive after
        // pasteKeystroke is cleared. With the keyboard gone the answer is false.
        services.typingRefused = [weak = std::weak_ptr<PortalRemoteDesktopKeyboard>(portalKeyboard)] {
            const auto keyboard = weak.lock();
            return keyboard && keyboard->wasRefused();
        };
    }

    std::shared_ptr<DictationPasteboard> pasteboard;
    // create() may give null here and for the X11 selection. Both cases end at the Qt clipboard
    // below, so services.pasteboard is set whatever was chosen.
    if (client
        && (mechanisms.clipboard == M::Clipboard::extDataControl
            || mechanisms.clipboard == M::Clipboard::wlrDataControl))
        pasteboard = WaylandDataControlClipboard::create(*client);
    if (mechanisms.clipboard == M::Clipboard::xwaylandSelection)
        pasteboard = X11SelectionClipboard::create();
    if (!pasteboard) {
        mechanisms.clipboard = M::Clipboard::qt;
        pasteboard = std::make_shared<SystemDictationPasteboard>();
    }
    services.pasteboard = pasteboard;

    // Copied into the factory, which is called after this function has returned. `mechanisms` is a
    // reference to a local variable of the caller and would be gone by then.
    const M::Key key = mechanisms.key;
    services.makeKeyEventSource = [key]() -> std::unique_ptr<KeyEventSource> {
        // Stays null for the other choices, such as a compositor binding, where no keyboard is
        // watched from here. The Wayland source is built around it all the same.
        std::unique_ptr<KeyEventSource> watcher;
        if (key == M::Key::evdev)
            watcher = std::make_unique<EvdevKeySource>();
        else if (key == M::Key::globalShortcutsPortal)
            watcher = std::make_unique<PortalGlobalShortcutsKeySource>();
        return std::make_unique<WaylandKeyEventSource>(std::move(watcher));
    };
    services.probes.frontmostApplication = [] { return atspiFrontmostApplication(); };
    services.requestManualAccessibility = [](const DestinationApplication &application) {
        return requestAccessibilityTree(&atspiFrontmostApplication, application);
    };
    if (mechanisms.hud == M::HUD::layerShell && client) {
        // Looks the client up again at each call and gives null without one, so a caller must be
        // ready to get no surface. Without layer shell this factory is not set here.
        services.makeOverlaySurface = []() -> std::unique_ptr<OverlaySurface> {
            WaylandClient *shared = WaylandClient::shared();
            return shared ? WaylandLayerSurface::create(*shared) : nullptr;
        };
    }
    // No display server names the active window or places ours on the screen.
    services.workspaceActivation.reset();
    services.windowFrameOnScreen = [](quintptr) { return std::optional<QRect>(); };
}

} // namespace

void installLinuxPlatformServices()
{
    PlatformServices &services = PlatformServices::live();
    const DesktopCapabilities capabilities = probeCapabilities();
    DictationMechanisms mechanisms = chooseDictationMechanisms(capabilities);

    services.makeAudioInput = [] { return std::make_unique<PulseAudioInput>(); };
    // The connection is never destroyed: nothing to release.
    SoundServerStatus::live()
        = std::shared_ptr<SoundServerStatus>(&SoundServerConnection::shared(), [](SoundServerStatus *) {});
    // The bus is checked at each call, because LinuxPermissionProbe can turn it on while the
    // application runs. While it is off the client is not asked, and nullopt says that the focus
    // is unknown.
    services.probes.probeFocus = [](qint32 processID) -> std::optional<DestinationFocus> {
        if (!AtspiClient::isEnabled())
            return std::nullopt;
        return AtspiClient::shared().focusOf(processID);
    };
    services.probes.isTrusted = [] { return AtspiClient::isEnabled(); };
    services.probes.isAccessible = [](qint32 processID) {
        // Without the bus nothing can be told: every application counts as accessible.
        return !AtspiClient::isEnabled() || AtspiClient::shared().isAccessible(processID);
    };
    services.probes.textBeforeCaret = [](const AccessibleElement &field) -> std::optional<QString> {
        if (!AtspiClient::isEnabled())
            return std::nullopt;
        return AtspiClient::shared().textBeforeCaret(field);
    };
    // Blocks the calling thread for the whole duration; its events wait until then.
    services.probes.wait = [](std::chrono::milliseconds duration) { QThread::msleep(duration.count()); };
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    services.systemWake = std::make_shared<LogindSystemWake>();
    if (capabilities.session == DesktopCapabilities::Session::wayland)
        installWaylandServices(services, mechanisms);
    else
        installX11Services(services);

    services.capabilities = capabilities;
    services.mechanisms = mechanisms;
    // Only these two choices set a source; with any other the naming keeps the source it has.
    if (mechanisms.key == DictationMechanisms::Key::compositorBinding)
        PushToTalkKeyNaming::shared().setSource(PushToTalkKeyNaming::Source::compositorBinding);
    else if (mechanisms.key == DictationMechanisms::Key::globalShortcutsPortal)
        PushToTalkKeyNaming::shared().setSource(PushToTalkKeyNaming::Source::portalShortcut);
    services.capabilityReport = describeDictationMechanisms(capabilities, mechanisms);
    // noquote() keeps the logger from putting quotation marks round the line and escaping
    // characters in it.
    for (const QString &line : services.capabilityReport.inUse)
        qCInfo(lcDesktop).noquote() << line;
    for (const QString &line : services.capabilityReport.missing)
        qCWarning(lcDesktop).noquote() << line;

    // Where a compositor and a tray colour can be asked (X11); Wayland always composites.
    if (capabilities.session != DesktopCapabilities::Session::wayland) {
        services.compositorRunning = compositorRunning;
        services.trayForeground = x11TrayForeground;
    }
    installLinuxMeetingsServices();
    AtspiClient::shared().followFocus();
    AtspiClient::shared().followEnabled();
    // Read the installed applications now, so that the first key press does not wait for it.
    StartupGate::whenOpen(QCoreApplication::instance(), [] {
        // The look-up is made only for its effect of bringing up the shared index on a pool
        // thread; its answer is dropped.
        QThreadPool::globalInstance()->start([] { DesktopEntryIndex::shared().byId(QString()); });
    });
}

// The clipboard is replaced by one in memory and the key factory by one that gives null, so both
// can still be called. Clearing pasteKeystroke drops the portal keyboard held in its capture.
// Functions that capture no object, such as the AT-SPI probes, are left as they are.
void releaseLinuxPlatformServices()
{
    PlatformServices &services = PlatformServices::live();
    services.pasteboard = std::make_shared<MemoryClipboard>();
    services.pasteKeystroke = nullptr;
    services.makeKeyEventSource = [] { return std::unique_ptr<KeyEventSource>(); };
    services.permissions.reset();
    services.systemWake.reset();
    services.workspaceActivation.reset();
    services.probes.frontmostAtTime = nullptr;
    services.typingRefused = nullptr;
}
