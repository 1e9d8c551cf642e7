// How dictation reaches each kind of desktop: the choice of mechanism from what the session
// offers, the report for the user, the compositor-binding key, the command line of
// `vantelo-dictation-step`, the single-instance channel, and the portal's answers (a double of the
// portal on a private bus).
#include "platform/compositor_binding_key_source.h"
#include "platform/desktop_capabilities.h"
#include "platform/desktop_portal.h"
#include "platform/dictation_command.h"
#include "shell/instance_channel.h"
#include "support/private_bus.h"

#include <QDBusAbstractAdaptor>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QTemporaryDir>
#include <QtTest>

using M = DictationMechanisms;
using Session = DesktopCapabilities::Session;

// Needed for the columns of the choice test, which pass whole capability sets and whole choices.
Q_DECLARE_METATYPE(DesktopCapabilities)
Q_DECLARE_METATYPE(DictationMechanisms)

namespace {

// A wlroots session without any portal. Tests take a copy and change single fields, so what
// differs from this set is what a row is about.
DesktopCapabilities sway()
{
    DesktopCapabilities c;
    c.session = Session::wayland;
    c.desktop = QStringLiteral("sway");
    c.virtualKeyboard = true;
    c.wlrDataControl = true;
    c.layerShell = true;
    c.accessibilityBus = true;
    return c;
}

// The counterpart of the set above: portals, but no virtual keyboard, clipboard protocol or layer
// shell.
DesktopCapabilities gnome()
{
    DesktopCapabilities c;
    c.session = Session::wayland;
    c.desktop = QStringLiteral("GNOME");
    c.globalShortcutsPortal = true;
    c.remoteDesktopPortal = true;
    // Version 1 leads to the report that asks after every start; a test raises it to 2 to get the
    // one that remembers.
    c.remoteDesktopPortalVersion = 1;
    c.accessibilityBus = true;
    return c;
}

// Takes all five mechanisms so that a row cannot leave one open. Whether to ask at the first paste
// is not set here, and the choice test does not compare it; the report test checks it instead.
M mechanisms(M::Key key, M::Destination destination, M::Paste paste, M::Clipboard clipboard, M::HUD hud)
{
    M m;
    m.key = key;
    m.destination = destination;
    m.paste = paste;
    m.clipboard = clipboard;
    m.hud = hud;
    return m;
}

// Portal interfaces of the double, each with its version property.
class GlobalShortcutsDouble : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    // Qt D-Bus exports an adaptor through its parent, which is the object registered on the bus
    // and also deletes the adaptor.
    explicit GlobalShortcutsDouble(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    // The number itself is not checked: the test asks just whether the interface gives a version
    // at all.
    uint version() const { return 1; }
};

// The device types come from the test row, so the same double can stand for a portal with or
// without a keyboard.
class RemoteDesktopDouble : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)

public:
    RemoteDesktopDouble(QObject *parent, uint types)
        : QDBusAbstractAdaptor(parent)
        , m_types(types)
    {
    }
    uint version() const { return 2; }
    uint availableDeviceTypes() const { return m_types; }

private:
    uint m_types;
};

} // namespace

// The tests that change PATH or the runtime directory put the old value back, since all tests here
// share one process and its environment.
class TestDesktopMechanisms : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<DesktopCapabilities>("capabilities");
        QTest::addColumn<DictationMechanisms>("expected");

        // The session kind alone is set. Every mechanism in this row follows from it, without any
        // of the other capabilities.
        DesktopCapabilities x11;
        x11.session = Session::x11;
        QTest::newRow("X11") << x11
                             << mechanisms(M::Key::xinput, M::Destination::x11ActiveWindow, M::Paste::xtest,
                                           M::Clipboard::x11Selection, M::HUD::toolWindow);
        QTest::newRow("sway") << sway()
                              << mechanisms(M::Key::compositorBinding, M::Destination::accessibilityBus,
                                            M::Paste::virtualKeyboard, M::Clipboard::wlrDataControl,
                                            M::HUD::layerShell);
        // Still has the wlr protocol from the base set, so the row shows that the ext one wins
        // when both are there. Readable input devices likewise take the key away from the
        // compositor binding.
        DesktopCapabilities newer = sway();
        newer.extDataControl = true;
        newer.inputDevicesReadable = true;
        QTest::newRow("wlroots with ext data control and readable input devices")
            << newer
            << mechanisms(M::Key::evdev, M::Destination::accessibilityBus, M::Paste::virtualKeyboard,
                          M::Clipboard::extDataControl, M::HUD::layerShell);
        QTest::newRow("GNOME with portals: the pill goes to notifications")
            << gnome()
            << mechanisms(M::Key::globalShortcutsPortal, M::Destination::accessibilityBus,
                          M::Paste::remoteDesktopPortal, M::Clipboard::qt, M::HUD::notification);
        DesktopCapabilities portalAndDevices = gnome();
        portalAndDevices.inputDevicesReadable = true;
        QTest::newRow("the portal comes before input devices")
            << portalAndDevices
            << mechanisms(M::Key::globalShortcutsPortal, M::Destination::accessibilityBus,
                          M::Paste::remoteDesktopPortal, M::Clipboard::qt, M::HUD::notification);
        // The remote-desktop portal stays available; just the paste changes, and key, clipboard
        // and pill remain as for plain GNOME.
        DesktopCapabilities bothPastes = gnome();
        bothPastes.virtualKeyboard = true;
        QTest::newRow("the virtual keyboard comes before the portal, which asks the user")
            << bothPastes
            << mechanisms(M::Key::globalShortcutsPortal, M::Destination::accessibilityBus, M::Paste::virtualKeyboard,
                          M::Clipboard::qt, M::HUD::notification);
        // The portal has not answered, so its two interfaces and its version are unknown. The key
        // falls back to the compositor binding, while the pending flag is enough to choose the
        // portal for paste.
        DesktopCapabilities late = gnome();
        late.globalShortcutsPortal = false;
        late.remoteDesktopPortal = false;
        late.remoteDesktopPortalVersion.reset();
        late.desktopPortalPending = true;
        QTest::newRow("a portal still starting at login is used for paste all the same")
            << late
            << mechanisms(M::Key::compositorBinding, M::Destination::accessibilityBus, M::Paste::remoteDesktopPortal,
                          M::Clipboard::qt, M::HUD::notification);
        // The X11 display changes the clipboard alone. The session is still Wayland, so the key,
        // the destination and the paste do not move to their X11 counterparts.
        DesktopCapabilities withXwayland = gnome();
        withXwayland.x11Display = true;
        QTest::newRow("GNOME with Xwayland: the clipboard goes through it")
            << withXwayland
            << mechanisms(M::Key::globalShortcutsPortal, M::Destination::accessibilityBus,
                          M::Paste::remoteDesktopPortal, M::Clipboard::xwaylandSelection, M::HUD::notification);
        DesktopCapabilities swayWithXwayland = sway();
        swayWithXwayland.x11Display = true;
        QTest::newRow("a clipboard-manager protocol comes before Xwayland")
            << swayWithXwayland
            << mechanisms(M::Key::compositorBinding, M::Destination::accessibilityBus, M::Paste::virtualKeyboard,
                          M::Clipboard::wlrDataControl, M::HUD::layerShell);
        // Differs from the GNOME set in the desktop's name alone, and that moves the pill from
        // notifications to a tool window.
        DesktopCapabilities kdeWithoutLayers = gnome();
        kdeWithoutLayers.desktop = QStringLiteral("KDE");
        QTest::newRow("a window manager that lets a window stay unfocused keeps the tool window")
            << kdeWithoutLayers
            << mechanisms(M::Key::globalShortcutsPortal, M::Destination::accessibilityBus,
                          M::Paste::remoteDesktopPortal, M::Clipboard::qt, M::HUD::toolWindow);
        // Shows the last resort for each mechanism: a binding for the key, Qt for the clipboard, a
        // tool window for the pill, and nothing for destination and paste.
        DesktopCapabilities bare;
        bare.session = Session::wayland;
        bare.desktop = QStringLiteral("KDE");
        QTest::newRow("Wayland without portals, protocols, devices or accessibility")
            << bare
            << mechanisms(M::Key::compositorBinding, M::Destination::none, M::Paste::none, M::Clipboard::qt,
                          M::HUD::toolWindow);
        // No session kind is set. Readable input devices still give a working key, so the key does
        // not depend on a display server.
        DesktopCapabilities headless;
        headless.inputDevicesReadable = true;
        QTest::newRow("no display server")
            << headless
            << mechanisms(M::Key::evdev, M::Destination::none, M::Paste::none, M::Clipboard::qt, M::HUD::toolWindow);
    }

    void choice()
    {
        QFETCH(DesktopCapabilities, capabilities);
        QFETCH(DictationMechanisms, expected);
        const M chosen = chooseDictationMechanisms(capabilities);
        // Compared one by one, so that a failure points at the mechanism, and as ints, so that it
        // can show both values.
        QCOMPARE(int(chosen.key), int(expected.key));
        QCOMPARE(int(chosen.destination), int(expected.destination));
        QCOMPARE(int(chosen.paste), int(expected.paste));
        QCOMPARE(int(chosen.clipboard), int(expected.clipboard));
        QCOMPARE(int(chosen.hud), int(expected.hud));
    }

    void reportNamesWhatIsMissingWithItsFix()
    {
        // sway: all there, but the key must be bound in the compositor's configuration.
        CapabilityReport swayReport = describeDictationMechanisms(sway(), chooseDictationMechanisms(sway()));
        // The exact size matters as much as the text: a second entry would mean that something
        // sway does offer is reported as missing.
        QCOMPARE(swayReport.missing.size(), 1);
        QVERIFY(swayReport.missing[0].contains(QLatin1String("vantelo-dictation-step press")));
        // With something missing the summary is that entry itself; the X11 case at the end shows
        // the sentence used when nothing is.
        QCOMPARE(swayReport.summary(), swayReport.missing[0]);
        // Once a bound key has sent a step, the binding needs no setting up.
        const CapabilityReport boundReport
            = describeDictationMechanisms(sway(), chooseDictationMechanisms(sway()), true);
        QVERIFY(boundReport.missing.isEmpty());
        // The flag removes the advice but must leave the list of what is in use as it was.
        QCOMPARE(boundReport.inUse, swayReport.inUse);

        // GNOME with its portals: nothing missing but the clipboard protocol.
        const CapabilityReport gnomeReport = describeDictationMechanisms(gnome(), chooseDictationMechanisms(gnome()));
        QVERIFY(gnomeReport.inUse.join(' ').contains(QLatin1String("global shortcut")));
        QVERIFY(gnomeReport.inUse.join(' ').contains(QLatin1String("remote-control portal")));
        QVERIFY(gnomeReport.inUse.join(' ').contains(QLatin1String("notifications")));
        QCOMPARE(gnomeReport.missing.size(), 1);
        QVERIFY(gnomeReport.missing[0].startsWith(QLatin1String("Clipboard")));
        // With Xwayland the clipboard is set without a focused window: nothing is missing.
        DesktopCapabilities withXwayland = gnome();
        withXwayland.x11Display = true;
        const CapabilityReport xwaylandReport
            = describeDictationMechanisms(withXwayland, chooseDictationMechanisms(withXwayland));
        QVERIFY(xwaylandReport.missing.isEmpty());
        QVERIFY(xwaylandReport.inUse.join(' ').contains(QLatin1String("Xwayland")));
        // GNOME 43's portal cannot keep an approval: the report says it asks after every start, and
        // never "once"; a later portal remembers; a portal still starting is asked at the first paste.
        const auto pasteLine = [](const DesktopCapabilities &c) {
            const QStringList lines
                = describeDictationMechanisms(c, chooseDictationMechanisms(c)).inUse.filter(QStringLiteral("Paste:"));
            return lines.value(0);
        };
        QVERIFY(pasteLine(gnome()).contains(QLatin1String("after every start")));
        QVERIFY(!pasteLine(gnome()).contains(QLatin1String("once")));
        QVERIFY(chooseDictationMechanisms(gnome()).askToTypeAtFirstPaste);
        // Plasma's portal opens its session at start, so the first take is pasted like the others.
        DesktopCapabilities plasma = gnome();
        plasma.desktop = QStringLiteral("KDE");
        // The portal version is still 1, so Plasma too asks after every start. What the desktop
        // changes is the moment: not at the first paste.
        QVERIFY(!chooseDictationMechanisms(plasma).askToTypeAtFirstPaste);
        QVERIFY(pasteLine(plasma).contains(QLatin1String("after every start")));
        QVERIFY(!pasteLine(plasma).contains(QLatin1String("first paste")));
        DesktopCapabilities newer = gnome();
        newer.remoteDesktopPortalVersion = 2;
        QVERIFY(pasteLine(newer).contains(QLatin1String("remembers")));
        // Filtered to the paste lines below, because other entries may well be missing here: the
        // key has no portal either and needs a binding.
        DesktopCapabilities late = gnome();
        late.remoteDesktopPortal = false;
        late.remoteDesktopPortalVersion.reset();
        late.desktopPortalPending = true;
        QVERIFY(pasteLine(late).contains(QLatin1String("not answered yet")));
        QVERIFY(describeDictationMechanisms(late, chooseDictationMechanisms(late))
                    .missing.filter(QStringLiteral("Paste:"))
                    .isEmpty());

        // A bare KDE session: a custom shortcut with toggle, no target, no paste.
        DesktopCapabilities bare;
        bare.session = Session::wayland;
        bare.desktop = QStringLiteral("KDE");
        const CapabilityReport bareReport = describeDictationMechanisms(bare, chooseDictationMechanisms(bare));
        const QString missing = bareReport.missing.join('\n');
        // Toggle, where sway's advice names press: the advice for the same kind of key depends on
        // the desktop.
        QVERIFY(missing.contains(QLatin1String("vantelo-dictation-step toggle")));
        QVERIFY(missing.contains(QLatin1String("accessibility bus")));
        QVERIFY(missing.contains(QLatin1String("Review results")));

        // X11 has nothing to report as missing.
        DesktopCapabilities x11;
        x11.session = Session::x11;
        const CapabilityReport x11Report = describeDictationMechanisms(x11, chooseDictationMechanisms(x11));
        QVERIFY(x11Report.missing.isEmpty());
        QCOMPARE(x11Report.summary(), QStringLiteral("Dictation works fully on this desktop."));
    }

    // The desktop's shortcuts run commands with a PATH of their own, where the program may not be:
    // every piece of advice that names the step command names it with its full path.
    void adviceNamesTheStepCommandInFull()
    {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // An empty file is enough, since the command is looked up and named but not run.
        QFile step(bin.filePath(QStringLiteral("vantelo-dictation-step")));
        QVERIFY(step.open(QIODevice::WriteOnly));
        step.close();
        // A search along PATH looks for executables, so the file needs the right to run as well as
        // the name.
        QVERIFY(step.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray previous = qgetenv("PATH");
        // The temporary directory becomes the whole PATH, so a copy installed on the machine
        // cannot be found in its place.
        qputenv("PATH", bin.path().toLocal8Bit());
        // The advice puts the command in double quotes. Searching for it with the quotes makes
        // sure that nothing is cut off or added at either end.
        const auto quoted = [](DictationCommand command) {
            return QLatin1Char('"') + dictationStepCommandLine(command) + QLatin1Char('"');
        };
        // These lines, like the reports below, have to be made while the changed PATH is in force,
        // or the two sides would name different commands.
        const QString press = quoted(DictationCommand::press);
        const QString release = quoted(DictationCommand::release);
        const QString toggle = quoted(DictationCommand::toggle);

        const CapabilityReport swayReport = describeDictationMechanisms(sway(), chooseDictationMechanisms(sway()));
        DesktopCapabilities bare;
        bare.session = Session::wayland;
        bare.desktop = QStringLiteral("KDE");
        const CapabilityReport plasma = describeDictationMechanisms(bare, chooseDictationMechanisms(bare));
        // Restored before the first check on the results: a failed check leaves the function at
        // once, and later tests would run with the temporary PATH.
        qputenv("PATH", previous);

        // The second form allows for a path that is itself wrapped in single quotes, as one with a
        // space would need to be for a shell.
        QVERIFY2(press.startsWith(QLatin1String("\"/")) || press.startsWith(QLatin1String("\"'/")), qPrintable(press));
        const QString swayMissing = swayReport.missing.join('\n');
        // The two lists name different steps: press and release must be in what is missing, press
        // and toggle in what is in use.
        QVERIFY2(swayMissing.contains(press) && swayMissing.contains(release), qPrintable(swayMissing));
        const QString swayInUse = swayReport.inUse.join('\n');
        QVERIFY2(swayInUse.contains(press) && swayInUse.contains(toggle), qPrintable(swayInUse));
        QVERIFY2(plasma.missing.join('\n').contains(toggle), qPrintable(plasma.missing.join('\n')));
    }

    // GNOME 43 offers a global shortcut portal whose session fails: once the key's watcher says
    // so, the report names the custom shortcut instead, with the exact command, where to add it
    // and that it toggles, in place of the watcher's own words; once the shortcut's first step
    // came, it says the shortcut works. Another desktop keeps the watcher's words first.
    void aFailedGlobalShortcutLeadsToTheCustomShortcutOnGnome()
    {
        const QString failure = QStringLiteral("The desktop's global shortcut service did not open a session.");
        const DesktopCapabilities c = gnome();
        const M chosen = chooseDictationMechanisms(c);
        // The choice is made from what the desktop offers and stays the portal throughout. It is
        // the report that turns to the custom shortcut, once it is given the failure.
        QCOMPARE(chosen.key, M::Key::globalShortcutsPortal);
        // Before the portal answered: its shortcut, as before.
        QVERIFY(describeDictationNow(c, chosen, QString(), false)
                    .inUse.join(' ')
                    .contains(QLatin1String("global shortcut")));

        // The last argument says whether a bound key has sent a step. With false the report has to
        // explain the setup; the same call with true, further down, has to drop it.
        const CapabilityReport failed = describeDictationNow(c, chosen, failure, false);
        const QString missing = failed.missing.join('\n');
        QVERIFY2(!failed.inUse.join(' ').contains(QLatin1String("global shortcut")),
                 qPrintable(failed.inUse.join('\n')));
        QVERIFY2(!missing.contains(failure), qPrintable(missing));
        QVERIFY(missing.contains(QLatin1String("does not work here")));
        QVERIFY(missing.contains(
            QStringLiteral("Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts")));
        QVERIFY(missing.contains(QLatin1String("toggles")));
        // PATH is left alone here, so a directory may or may not stand before the program's name.
        // The end is therefore checked on its own, and the report is searched for whatever the
        // full command turns out to be.
        const QString command = dictationStepCommandLine(DictationCommand::toggle);
        QVERIFY(command.endsWith(QLatin1String("vantelo-dictation-step toggle")));
        QVERIFY(missing.contains(QStringLiteral("the command \"%1\"").arg(command)));
        QVERIFY(failed.inUse.filter(QStringLiteral("Key bindings running")).isEmpty());

        // The failure is still passed in, so a step that has arrived outweighs the portal's error.
        const CapabilityReport working = describeDictationNow(c, chosen, failure, true);
        QVERIFY2(working.missing.filter(QStringLiteral("Push-to-talk")).isEmpty(),
                 qPrintable(working.missing.join('\n')));
        QVERIFY(working.inUse.join(' ').contains(QLatin1String("your custom shortcut works")));

        // GNOME without the portal: the same route from the start.
        DesktopCapabilities older = gnome();
        // Without the portal no failure text is needed: the report gives the same command although
        // the failure is empty.
        older.globalShortcutsPortal = false;
        const M olderChosen = chooseDictationMechanisms(older);
        QCOMPARE(olderChosen.key, M::Key::compositorBinding);
        QVERIFY(describeDictationNow(older, olderChosen, QString(), false).missing.join('\n').contains(command));

        // Plasma: the watcher's words first, as before.
        DesktopCapabilities plasma = gnome();
        plasma.desktop = QStringLiteral("KDE");
        const CapabilityReport plasmaReport
            = describeDictationNow(plasma, chooseDictationMechanisms(plasma), failure, false);
        // The failure has to be the first entry, not merely somewhere in the list. On an empty
        // list value(0) gives an empty string, so the check fails instead of reading past the end.
        QCOMPARE(plasmaReport.missing.value(0), failure);
    }

    void commandLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("command"); // -1: not a command
        QTest::newRow("press") << QByteArray("dictation press\n") << int(DictationCommand::press);
        QTest::newRow("release") << QByteArray("dictation release\n") << int(DictationCommand::release);
        // Covers two liberties at once: a capital letter in the step and a line ending with a
        // carriage return.
        QTest::newRow("toggle, any case") << QByteArray("dictation Toggle\r\n") << int(DictationCommand::toggle);
        // A valid message on the instance channel, but not a dictation step, so the parser has to
        // leave it alone.
        QTest::newRow("reopen") << QByteArray("reopen\n") << -1;
        QTest::newRow("unknown step") << QByteArray("dictation hold\n") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void commandLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, command);
        const auto parsed = dictationCommandFromLine(line);
        QCOMPARE(parsed ? int(*parsed) : -1, command);
        // Writes the parsed command out and reads it back. The sender and the receiver use these
        // two functions, so they must agree on the form of the line.
        if (parsed)
            QCOMPARE(dictationCommandFromLine(dictationCommandLine(*parsed)), parsed);
    }

    void compositorBindingFollowsPressReleaseAndToggle()
    {
        DictationCommandChannel channel;
        // Refers to the channel, so it is declared after it and destroyed before it.
        CompositorBindingKeySource source(channel);
        QSignalSpy events(&source, &KeyEventSource::keyEvent);
        const int key = hotkeyKeyCode(Hotkey::f9);

        // This post must also leave no trace: the key is still up right after the start below.
        channel.post(DictationCommand::press); // not started: nothing
        QCOMPARE(events.size(), 0);
        QVERIFY(source.start(Hotkey::f9));
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(false));
        // For a key that it does not watch the source answers "unknown", which is not the same as
        // "up".
        QCOMPARE(source.isKeyDown(key + 1), std::nullopt);

        channel.post(DictationCommand::press);
        channel.post(DictationCommand::press); // a repeating binding
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(true));
        channel.post(DictationCommand::release);
        channel.post(DictationCommand::release); // a second release says nothing
        // A toggle acts on the current state: the key is up after the releases, so the first
        // toggle presses it and the second lets it go.
        channel.post(DictationCommand::toggle);
        channel.post(DictationCommand::toggle);
        // Six posts since the start give five events, because the second release finds the key
        // already up.
        QCOMPARE(events.size(), 5);
        const QList<KeyEventSource::Action> expected{KeyEventSource::Action::press, KeyEventSource::Action::repeat,
                                                     KeyEventSource::Action::release, KeyEventSource::Action::press,
                                                     KeyEventSource::Action::release};
        for (int i = 0; i < events.size(); ++i) {
            // Every event must name the hotkey's code, though the posted commands carry no key at
            // all.
            QCOMPARE(events[i][0].toInt(), key);
            QCOMPARE(events[i][1].value<KeyEventSource::Action>(), expected[i]);
        }

        // A stop forgets a held key.
        channel.post(DictationCommand::press);
        // Without this reset, the first press after a restart would count as a repeat of one that
        // began before the stop.
        source.stop();
        QVERIFY(source.start(Hotkey::f9));
        QCOMPARE(source.isKeyDown(key), std::optional<bool>(false));
    }

    void instanceChannelCarriesStepsAndReopens()
    {
        QTemporaryDir runtime;
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        // The socket's place depends on this variable. A directory of its own keeps the test away
        // from an application that is already running for this user.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        {
            // The inner block ends the channel's life before the last check, which needs a socket
            // that nobody serves.
            DictationCommandChannel commands;
            InstanceChannel channel(commands);
            QVERIFY(channel.listen());
            QVERIFY(InstanceChannel::socketName().startsWith(runtime.path()));
            // Both spies are in place before anything is sent, since a spy does not see signals
            // from before it was made.
            QSignalSpy steps(&commands, &DictationCommandChannel::received);
            QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);

            // The client side blocks, so it runs on another thread while this one answers.
            auto sent = QtConcurrent::run([] {
                // The sends run in this order, and one that fails stops the rest and makes the
                // result false. The last one connects without saying anything.
                return InstanceChannel::send(dictationCommandLine(DictationCommand::press))
                    && InstanceChannel::send("reopen\n") && InstanceChannel::send(QByteArray());
            });
            // Waiting this way keeps the event loop of this thread running, so that the channel
            // can answer. Asking for the result straight away would block the thread that the
            // sender is waiting for.
            QTRY_VERIFY(sent.isFinished());
            QVERIFY(sent.result());
            // The sender being done does not mean that its messages have been handled here, so the
            // counts are waited for as well.
            QTRY_COMPARE(steps.size(), 1);
            QTRY_COMPARE(reopens.size(), 1);
            // A caller that says nothing shows nothing.
            QTest::qWait(200);
            QCOMPARE(reopens.size(), 1);
            QCOMPARE(steps[0][0].value<DictationCommand>(), DictationCommand::press);
        }
        // Nobody listens any more: the client says so.
        QVERIFY(!InstanceChannel::send(dictationCommandLine(DictationCommand::toggle)));
        qputenv("XDG_RUNTIME_DIR", previous);
    }

    void portalAnswersDecideWhatIsOffered_data()
    {
        QTest::addColumn<bool>("shortcuts");
        QTest::addColumn<int>("remoteTypes"); // -1: no remote-desktop interface
        QTest::addColumn<bool>("expectShortcuts");
        QTest::addColumn<bool>("expectKeyboard");
        // In the portal's bit mask 1 stands for the keyboard. 7 is 4 + 2 + 1 and contains it; the
        // 2 in the next row is the pointer alone.
        QTest::newRow("both, keyboard offered") << true << 7 << true << true;
        QTest::newRow("remote desktop without keyboard") << false << 2 << false << false;
        QTest::newRow("shortcuts only") << true << -1 << true << false;
        QTest::newRow("no portal at all") << false << -1 << false << false;
    }

    void portalAnswersDecideWhatIsOffered()
    {
        QFETCH(bool, shortcuts);
        QFETCH(int, remoteTypes);
        QFETCH(bool, expectShortcuts);
        QFETCH(bool, expectKeyboard);

        // A bus of the test's own, so that the desktop's real portal can neither answer nor be
        // disturbed.
        PrivateBus bus;
        QVERIFY(bus.isValid());
        QDBusConnection client = bus.connect(QStringLiteral("client"));
        QVERIFY(client.isConnected());
        // Owns the doubles created below, which are deleted with it at the end of the row.
        QObject portal;
        QDBusConnection service = bus.connect(QStringLiteral("portal"));
        if (shortcuts)
            new GlobalShortcutsDouble(&portal);
        if (remoteTypes >= 0)
            new RemoteDesktopDouble(&portal, uint(remoteTypes));
        // True for the remote desktop without a keyboard as well: both answers are then no, and
        // yet a portal is there.
        const bool anything = shortcuts || remoteTypes >= 0;
        if (anything) {
            // The object goes on the bus before the name, so whoever sees the name also finds the
            // interfaces behind it.
            QVERIFY(service.registerObject(DesktopPortal::path, &portal));
            QVERIFY(service.registerService(DesktopPortal::service));
        }
        // The client call blocks; the double answers from this thread's event loop, so ask from another.
        auto answers = QtConcurrent::run([client] {
            return std::make_pair(
                DesktopPortal::interfaceVersion(client, DesktopPortal::globalShortcutsInterface).has_value(),
                DesktopPortal::remoteDesktopOffersKeyboard(client));
        });
        // The wait runs the event loop in which the double answers, and the limit turns a call
        // that hangs into a failure.
        QTRY_VERIFY_WITH_TIMEOUT(answers.isFinished(), 5000);
        QCOMPARE(answers.result().first, expectShortcuts);
        QCOMPARE(answers.result().second, expectKeyboard);
        // Whether a portal is there at all is the bus's answer, even where the portal is slow.
        QCOMPARE(DesktopPortal::isInstalled(client), anything);
    }
};

QTEST_MAIN(TestDesktopMechanisms)
#include "test_desktop_mechanisms.moc"
