/*
 * Tells whether the microphone, the accessibility bus and the push-to-talk key can be used, and
 * how the user can turn each on. Questions to the computer go through the functions in
 * Environment, so the decisions work the same on given answers. status() reads the present state,
 * request() does what the program can do itself, and settingsLink() picks the settings page or the
 * text; openSettings() starts the program that settingsLink() names. Only the microphone's result
 * is kept between calls, as testing it opens a recording stream.
 */
#include "platform/linux/linux_permission_probe.h"

#include "platform/dictation_command.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/evdev_key_source.h"
#include "platform/linux/pulse_record_stream.h"
#include "platform/linux/sound_server_connection.h"
#include "platform/linux/x11_connection.h"
#include "platform/push_to_talk_key_naming.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QObject>
#include <QProcess>
#include <QStandardPaths>

LinuxPermissionProbe::Environment LinuxPermissionProbe::Environment::live()
{
    Environment e;
    // Asked of the sound server through the recording's own connection; a server that is away
    // is asked at once, so the answer is the server's of now.
    e.inputDeviceIds = [] {
        QStringList ids;
        for (const SoundServerConnection::Source &source :
             SoundServerConnection::shared().microphonesNow(std::chrono::milliseconds(2000)))
            ids << QString::fromUtf8(source.name);
        return ids;
    };
    // Opens a real recording stream with callbacks that drop the samples and the errors, and
    // closes it at once. The answer is whether open() reported a format.
    e.defaultInputOpens = [] {
        PulseRecordStream stream(SoundServerConnection::shared());
        const bool opened = stream
                                .open(
                                    {}, [](const float *, qsizetype, AudioInput::Format) {}, [](const QString &) {})
                                .format.has_value();
        stream.close();
        return opened;
    };
    e.accessibilityEnabled = [] { return AtspiClient::isEnabled(); };
    e.enableAccessibility = [] { AtspiClient::setEnabled(true); };
    e.x11Session = [] { return isX11Session(); };
    e.inputDevicesReadable = [] { return EvdevKeySource::anyReadableDevice(); };
    e.currentDesktop = [] { return qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper(); };
    e.hasProgram = [](const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); };
    e.keyBindingHeard = [] { return PushToTalkKeyNaming::shared().stepsArrived(); };
    // The clipboard needs a QGuiApplication; with a plain QCoreApplication, or none, the cast
    // gives null and the text is dropped.
    e.copyText = [](const QString &text) {
        if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            gui->clipboard()->setText(text);
    };
    return e;
}

LinuxPermissionProbe::LinuxPermissionProbe(Environment environment)
    : m_environment(std::move(environment))
{
}

// The device list is read at each call, but the stream is opened only when the list differs from
// the one last tested or no result is kept. A denied result is kept just like a granted one, until
// the list changes or request() clears it. The order of the names counts: the same devices listed
// in another order are tested again.
PermissionStatus LinuxPermissionProbe::microphoneStatus() const
{
    const QStringList ids = m_environment.inputDeviceIds();
    if (ids.isEmpty())
        return PermissionStatus::denied;
    if (ids == m_testedDevices && m_microphone != PermissionStatus::undetermined)
        return m_microphone;
    m_testedDevices = ids;
    m_microphone = m_environment.defaultInputOpens() ? PermissionStatus::granted : PermissionStatus::denied;
    return m_microphone;
}

PermissionStatus LinuxPermissionProbe::status(Permission permission) const
{
    switch (permission) {
    case Permission::microphone:
        return microphoneStatus();
    case Permission::accessibility:
        return m_environment.accessibilityEnabled() ? PermissionStatus::granted : PermissionStatus::denied;
    case Permission::inputMonitoring:
        // X11 is asked first, so the devices are not tried when it already gives the answer.
        // keyBindingHeard may be left unset in an Environment, and calling an empty std::function
        // throws, hence the test before its call.
        if (m_environment.x11Session() || m_environment.inputDevicesReadable())
            return PermissionStatus::granted;
        // The desktop's own key binding ran Vantelo's command: that key works.
        if (m_environment.keyBindingHeard && m_environment.keyBindingHeard())
            return PermissionStatus::granted;
        return PermissionStatus::denied;
    }
    return PermissionStatus::undetermined;
}

// XDG_CURRENT_DESKTOP can name several desktops, such as ubuntu:GNOME. live() turns that into
// UBUNTU:GNOME, in which contains() finds GNOME where comparing the whole text would not. An
// Environment must therefore give the name in upper case.
bool LinuxPermissionProbe::customShortcutIsTheKey() const
{
    return m_environment.currentDesktop().contains(QLatin1String("GNOME")) && !m_environment.x11Session()
        && !m_environment.inputDevicesReadable();
}

void LinuxPermissionProbe::request(Permission permission)
{
    switch (permission) {
    // An empty list never equals a list with devices in it, so microphoneStatus() opens the device
    // again although m_microphone still holds the old result.
    case Permission::microphone:
        // Nothing to ask: test the device again on the next read.
        m_testedDevices.clear();
        break;
    case Permission::accessibility:
        m_environment.enableAccessibility();
        break;
    case Permission::inputMonitoring:
        // GNOME: the command goes on the clipboard, and its keyboard settings open where the
        // custom shortcut is added. Elsewhere group membership cannot be granted from here; the
        // settings link explains it.
        if (customShortcutIsTheKey()) {
            if (m_environment.copyText)
                m_environment.copyText(dictationStepCommandLine(DictationCommand::toggle));
            // The command is on the clipboard before the settings open, ready to be pasted there.
            // Without gnome-control-center nothing starts, and the explanation in settingsLink()
            // still shows the command.
            openSettings(permission);
        }
        break;
    }
}

// A program is named only when it is found on this computer. For the microphone the desktop's own
// settings come first, then pavucontrol, then a plain explanation: on KDE without systemsettings
// but with pavucontrol, the link starts pavucontrol.
PermissionSettingsLink LinuxPermissionProbe::settingsLink(Permission permission) const
{
    const QString current = m_environment.currentDesktop();
    const auto has = [this](const QString &program) { return m_environment.hasProgram(program); };
    switch (permission) {
    case Permission::microphone:
        if (current.contains(QLatin1String("GNOME")) && has(QStringLiteral("gnome-control-center")))
            return {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}, {}};
        if (current.contains(QLatin1String("KDE")) && has(QStringLiteral("systemsettings")))
            return {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}, {}};
        if (has(QStringLiteral("pavucontrol")))
            return {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}, {}};
        return {
            {},
            {},
            QObject::tr("Connect a microphone and choose it as the input device in your desktop's sound settings.")};
    case Permission::accessibility:
        return {{},
                {},
                QObject::tr("Vantelo turns on the desktop's accessibility support itself when you allow it. "
                            "Applications that were already running may need a restart before Vantelo can "
                            "check their text fields.")};
    case Permission::inputMonitoring:
        if (m_environment.x11Session())
            return {{}, {}, QObject::tr("Nothing to allow: in an X11 session Vantelo can watch the push-to-talk key.")};
        if (customShortcutIsTheKey()) {
            PermissionSettingsLink link;
            if (m_environment.hasProgram(QStringLiteral("gnome-control-center")))
                link = {QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}, {}};
            link.explanation
                = QObject::tr(
                      "On GNOME your key is a custom shortcut, added once: in Settings \u2192 Keyboard \u2192 View "
                      "and Customize Shortcuts \u2192 Custom Shortcuts, add one with any name, the command "
                      "\"%1\" (Allow copies it and opens Settings) and the key you want. It toggles: press it "
                      "once to start dictating and once to stop. Press it now: this switch turns on as soon "
                      "as Vantelo hears it.")
                      .arg(dictationStepCommandLine(DictationCommand::toggle));
            return link;
        }
        return {{},
                {},
                QObject::tr("To watch the push-to-talk key outside X11, Vantelo reads the keyboards in /dev/input. "
                            "Add your user to the \"input\" group (sudo usermod -aG input $USER), then log out "
                            "and in again.")};
    }
    return {};
}

// False when the link has only an explanation or the program could not be started. It runs
// detached and outlives this application; true says that it started, not that the user changed a
// setting.
bool LinuxPermissionProbe::openSettings(Permission permission)
{
    const PermissionSettingsLink link = settingsLink(permission);
    return !link.program.isEmpty() && QProcess::startDetached(link.program, link.arguments);
}
