/*
 * Turns what was found about the desktop session into one mechanism per dictation step, and then
 * into text for the user about those choices. chooseDictationMechanisms works from the
 * capabilities alone; the describe functions take its result, the same capabilities and what has
 * happened since. describeDictationNow derives the failure flag, has describeDictationMechanisms
 * write the lines and may put the key problem in front. Both ask gnomeCustomShortcutIsTheRoute, so
 * they agree on when GNOME's custom shortcut replaces the chosen key. No state is kept between
 * calls.
 */
#include "platform/desktop_capabilities.h"

#include "platform/dictation_command.h"

#include <QCoreApplication>

namespace {

// The functions here belong to no QObject, so the translation context is given by hand.
// Translations are looked up under this exact name; where none is found, the English text comes
// back.
QString tr(const char *text)
{
    return QCoreApplication::translate("DesktopCapabilities", text);
}

bool isGnome(const QString &desktop)
{
    // XDG_CURRENT_DESKTOP can be a colon-separated list, so a substring is looked for:
    // "ubuntu:GNOME" matches, which a test for equality would miss.
    return desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

bool isGnomeOrKde(const QString &desktop)
{
    return desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive)
        || desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

} // namespace

DictationMechanisms chooseDictationMechanisms(const DesktopCapabilities &c)
{
    using M = DictationMechanisms;
    // Starts from the struct's defaults, so a branch sets only what differs. Without a session
    // only the key can change: target and paste stay none.
    M m;
    switch (c.session) {
    case DesktopCapabilities::Session::none:
        m.key = c.inputDevicesReadable ? M::Key::evdev : M::Key::none;
        return m;
    case DesktopCapabilities::Session::x11:
        // The X11 choices are fixed: the capability flags are not consulted, so a portal that
        // answers changes nothing here.
        m.key = M::Key::xinput;
        m.destination = M::Destination::x11ActiveWindow;
        m.paste = M::Paste::xtest;
        m.clipboard = M::Clipboard::x11Selection;
        m.hud = M::HUD::toolWindow;
        return m;
    case DesktopCapabilities::Session::wayland:
        break;
    }

    // On Wayland some key is always chosen. The portal wins over readable keyboards, and the
    // compositor binding is the fallback that needs neither.
    if (c.globalShortcutsPortal)
        m.key = M::Key::globalShortcutsPortal;
    else if (c.inputDevicesReadable)
        m.key = M::Key::evdev;
    else
        m.key = M::Key::compositorBinding;

    m.destination = c.accessibilityBus ? M::Destination::accessibilityBus : M::Destination::none;

    // The protocol types without asking anybody; the portal asks the user. A portal that is still
    // starting is asked when the first paste needs it.
    if (c.virtualKeyboard)
        m.paste = M::Paste::virtualKeyboard;
    else if (c.remoteDesktopPortal || c.desktopPortalPending)
        m.paste = M::Paste::remoteDesktopPortal;
    // Must follow the choice of paste. GNOME with a virtual keyboard gets false, as no portal
    // question arises; GNOME with only a pending portal gets true.
    m.askToTypeAtFirstPaste = m.paste == M::Paste::remoteDesktopPortal && isGnome(c.desktop);

    // The two data-control protocols come first because they work without a focused window of
    // ours; Qt's own clipboard is left for when not even an X display is named.
    if (c.extDataControl)
        m.clipboard = M::Clipboard::extDataControl;
    else if (c.wlrDataControl)
        m.clipboard = M::Clipboard::wlrDataControl;
    else if (c.x11Display)
        m.clipboard = M::Clipboard::xwaylandSelection;
    else
        m.clipboard = M::Clipboard::qt;

    // Mutter activates every new window, whatever it asks for, so on GNOME the pill's news go
    // through the shell's own notifications, which never take the focus.
    if (c.layerShell)
        m.hud = M::HUD::layerShell;
    else if (isGnome(c.desktop))
        m.hud = M::HUD::notification;
    else
        m.hud = M::HUD::toolWindow;
    return m;
}

QString CapabilityReport::summary() const
{
    // The order in which lines were added decides what the menu shows. Key lines are added before
    // target, paste and clipboard, so a missing key hides the others until it is solved.
    if (!missing.isEmpty())
        return missing.first();
    return tr("Dictation works fully on this desktop.");
}

bool gnomeCustomShortcutIsTheRoute(const DesktopCapabilities &c, const DictationMechanisms &m, bool keyWatcherFailed)
{
    using M = DictationMechanisms;
    // With evdev the answer is false even on GNOME and even when keyWatcherFailed is true. The
    // portal counts only once it has failed, while compositorBinding counts from the start,
    // because chooseDictationMechanisms takes it only when neither other watcher is available.
    return c.session == DesktopCapabilities::Session::wayland && isGnome(c.desktop)
        && (m.key == M::Key::compositorBinding || (m.key == M::Key::globalShortcutsPortal && keyWatcherFailed));
}

QString typingRefusedAdvice()
{
    return tr("Paste: you answered Cancel when the desktop asked whether Vantelo may type, so results wait in "
              "Review results. To allow pasting again, quit Vantelo and start it again; at the first paste tick "
              "\"Allow remote interaction\", then press \"Share\".");
}

QString gnomeCustomShortcutSetup()
{
    return tr("Push-to-talk: add a custom shortcut once. In Settings \u2192 Keyboard \u2192 View and Customize "
              "Shortcuts \u2192 Custom Shortcuts, add one with any name, the command \"%1\" and the key you want. "
              "It toggles: press it once to start dictating and once to stop. Vantelo says here when it has "
              "heard the shortcut.")
        .arg(dictationStepCommandLine(DictationCommand::toggle));
}

CapabilityReport describeDictationNow(const DesktopCapabilities &c, const DictationMechanisms &m,
                                      const QString &keyProblem, bool stepsArrived)
{
    using M = DictationMechanisms;
    // A custom shortcut's step tells as much as a failure: the key that works is that shortcut (the
    // watcher's own complaint may have been withdrawn once the steps came).
    const bool watcherSetAside = m.key == M::Key::globalShortcutsPortal && (!keyProblem.isEmpty() || stepsArrived);
    CapabilityReport report = describeDictationMechanisms(c, m, stepsArrived, watcherSetAside);
    // Prepended so that summary() returns it. With the portal on KDE and a problem reported,
    // watcherSetAside is true but the route is not GNOME's, so the problem leads the list. On
    // GNOME the same input yields the shortcut's setup text instead, or, once a step has arrived,
    // no missing line for the key at all.
    if (!keyProblem.isEmpty() && m.key != M::Key::xinput && !gnomeCustomShortcutIsTheRoute(c, m, watcherSetAside))
        report.missing.prepend(keyProblem);
    return report;
}

CapabilityReport describeDictationMechanisms(const DesktopCapabilities &c, const DictationMechanisms &m,
                                             bool stepsArrived, bool keyWatcherFailed)
{
    using M = DictationMechanisms;
    CapabilityReport report;
    const bool wayland = c.session == DesktopCapabilities::Session::wayland;

    // GNOME runs a custom shortcut's command on the press only: the shortcut toggles.
    if (gnomeCustomShortcutIsTheRoute(c, m, keyWatcherFailed)) {
        const QString command = dictationStepCommandLine(DictationCommand::toggle);
        if (stepsArrived) {
            report.inUse << tr("Push-to-talk: your custom shortcut works (it runs \"%1\"): press it once to start "
                               "dictating and once to stop.")
                                .arg(command);
        } else {
            // Goes in ahead of the setup text, so summary() names the failed service and the
            // instructions follow it.
            if (m.key == M::Key::globalShortcutsPortal)
                report.missing << tr("Push-to-talk: the desktop's global shortcut service does not work here.");
            report.missing << gnomeCustomShortcutSetup();
        }
    }

    switch (gnomeCustomShortcutIsTheRoute(c, m, keyWatcherFailed) ? M::Key::none : m.key) {
    case M::Key::xinput:
        report.inUse << tr("Push-to-talk: X11 key events.");
        break;
    case M::Key::globalShortcutsPortal:
        report.inUse << tr(
            "Push-to-talk: the desktop's global shortcut (set its key in the desktop's shortcut settings).");
        break;
    case M::Key::evdev:
        report.inUse << tr("Push-to-talk: the keyboards in /dev/input.");
        break;
    case M::Key::compositorBinding:
        // One arg call with three values fills the markers in a single pass; chained calls would
        // also replace a "%2" that happened to occur in an inserted path.
        report.inUse << tr("Push-to-talk: your compositor's key binding running \"%1\" and \"%2\" (or \"%3\").")
                            .arg(dictationStepCommandLine(DictationCommand::press),
                                 dictationStepCommandLine(DictationCommand::release),
                                 dictationStepCommandLine(DictationCommand::toggle));
        if (stepsArrived)
            break;
        // The commands are written out in full: the program need not be on the PATH the desktop's
        // shortcuts run with.
        if (isGnomeOrKde(c.desktop))
            report.missing << tr("No global shortcut is offered here: add a custom shortcut that runs \"%1\", or "
                                 "update the desktop portal.")
                                  .arg(dictationStepCommandLine(DictationCommand::toggle));
        else
            report.missing << tr("Bind your push-to-talk key in the compositor's configuration to \"%1\" and, on "
                                 "release, \"%2\".")
                                  .arg(dictationStepCommandLine(DictationCommand::press),
                                       dictationStepCommandLine(DictationCommand::release));
        break;
    case M::Key::none:
        if (!gnomeCustomShortcutIsTheRoute(c, m, keyWatcherFailed))
            report.missing << tr("Push-to-talk: no way to watch a key here; add your user to the \"input\" group.");
        break;
    }
    // The compositor binding and the GNOME route have already named their commands, so this hint
    // is for the other watchers.
    if (wayland && m.key != M::Key::compositorBinding && !gnomeCustomShortcutIsTheRoute(c, m, keyWatcherFailed))
        report.inUse << tr("Key bindings running \"vantelo-dictation-step press|release|toggle\" work too.");

    switch (m.destination) {
    case M::Destination::x11ActiveWindow:
        report.inUse << tr("Target: the active window and its focused field (AT-SPI).");
        break;
    case M::Destination::accessibilityBus:
        report.inUse << tr("Target: the focused application and field from the accessibility bus (AT-SPI).");
        break;
    case M::Destination::none:
        // Without a Wayland session an unknown target is passed over in silence.
        if (wayland)
            report.missing << tr("The target application cannot be known: switch on the accessibility bus "
                                 "(Vantelo asks for it), then results can be pasted.");
        break;
    }

    switch (m.paste) {
    case M::Paste::xtest:
        report.inUse << tr("Paste: a synthetic Ctrl+V (XTest).");
        break;
    case M::Paste::virtualKeyboard:
        report.inUse << tr("Paste: Ctrl+V typed by a virtual keyboard.");
        break;
    case M::Paste::remoteDesktopPortal:
        // The unanswered portal is tested first, since its version says nothing yet. After that a
        // missing version counts as 0 and is treated like version 1: approval is not remembered.
        // Version 2 or later gets the wording that it is. Below 2, askToTypeAtFirstPaste separates
        // a desktop that asks at the first paste from one that may ask after each start.
        if (!c.remoteDesktopPortal)
            report.inUse << tr("Paste: Ctrl+V through the desktop's remote-control portal, which has not answered "
                               "yet; the desktop asks for your approval at the first paste.");
        else if (c.remoteDesktopPortalVersion.value_or(0) >= 2)
            report.inUse << tr("Paste: Ctrl+V through the desktop's remote-control portal; the desktop asks for your "
                               "approval at the first paste and remembers it.");
        else
            report.inUse << (m.askToTypeAtFirstPaste
                                 ? tr(
                                     "Paste: Ctrl+V through the desktop's remote-control portal; this desktop asks for "
                                     "your approval at the first paste after every start of Vantelo, as it cannot "
                                     "remember it.")
                                 : tr("Paste: Ctrl+V through the desktop's remote-control portal; this desktop may ask "
                                      "for your approval after every start of Vantelo, as it cannot remember it."));
        break;
    case M::Paste::none:
        report.missing << tr("Paste: this desktop lets no application type for you; results wait in Review "
                             "results and on the clipboard. Install the desktop portal for your desktop "
                             "(xdg-desktop-portal-gnome or -kde) for automatic paste.");
        break;
    }

    switch (m.clipboard) {
    case M::Clipboard::x11Selection:
        report.inUse << tr("Clipboard: the X11 clipboard, restored after each paste.");
        break;
    case M::Clipboard::extDataControl:
    case M::Clipboard::wlrDataControl:
        report.inUse << tr("Clipboard: the compositor's clipboard manager protocol, restored after each paste.");
        break;
    case M::Clipboard::xwaylandSelection:
        report.inUse << tr("Clipboard: the X11 clipboard through Xwayland, which the desktop hands to the focused "
                           "application; restored after each paste.");
        break;
    case M::Clipboard::qt:
        // The focus limit is Wayland's, so outside it Qt's clipboard adds no line to either list.
        if (wayland)
            report.missing << tr("Clipboard: the compositor offers no clipboard-manager protocol, so Vantelo can set "
                                 "the clipboard only while one of its windows has the focus.");
        break;
    }

    // The indicator is described on Wayland only; an X11 report says nothing about its tool
    // window.
    if (wayland) {
        if (m.hud == M::HUD::layerShell)
            report.inUse << tr("Indicator: an overlay that never takes the focus.");
        else if (m.hud == M::HUD::notification)
            report.inUse << tr("Indicator: the desktop's notifications, which never take the focus.");
        else
            report.inUse << tr("Indicator: a tool window that asks not to take the focus.");
    }
    return report;
}
