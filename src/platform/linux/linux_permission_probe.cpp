#include "platform/linux/linux_permission_probe.h"

#include "platform/linux/atspi_client.h"
#include "platform/linux/evdev_key_source.h"
#include "platform/linux/pulse_record_stream.h"
#include "platform/linux/sound_server_connection.h"
#include "platform/linux/x11_connection.h"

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
    e.defaultInputOpens = [] {
        PulseRecordStream stream(SoundServerConnection::shared());
        const bool opened = stream.open({}, [](const float *, qsizetype, AudioInput::Format) {}, [](const QString &) {})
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
    return e;
}

LinuxPermissionProbe::LinuxPermissionProbe(Environment environment)
    : m_environment(std::move(environment))
{
}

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
        if (m_environment.x11Session() || m_environment.inputDevicesReadable())
            return PermissionStatus::granted;
        return PermissionStatus::denied;
    }
    return PermissionStatus::undetermined;
}

void LinuxPermissionProbe::request(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        // Nothing to ask: test the device again on the next read.
        m_testedDevices.clear();
        break;
    case Permission::accessibility:
        m_environment.enableAccessibility();
        break;
    case Permission::inputMonitoring:
        // Group membership cannot be granted from here; the settings link explains it.
        break;
    }
}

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
        return {{}, {}, QObject::tr("Connect a microphone and choose it as the input device in your desktop's sound settings.")};
    case Permission::accessibility:
        return {{}, {}, QObject::tr("Vantelo turns on the desktop's accessibility support itself when you allow it. "
                                    "Applications that were already running may need a restart before Vantelo can "
                                    "check their text fields.")};
    case Permission::inputMonitoring:
        if (m_environment.x11Session())
            return {{}, {}, QObject::tr("Nothing to allow: in an X11 session Vantelo can watch the push-to-talk key.")};
        return {{}, {}, QObject::tr("To watch the push-to-talk key outside X11, Vantelo reads the keyboards in /dev/input. "
                                    "Add your user to the \"input\" group (sudo usermod -aG input $USER), then log out "
                                    "and in again.")};
    }
    return {};
}

bool LinuxPermissionProbe::openSettings(Permission permission)
{
    const PermissionSettingsLink link = settingsLink(permission);
    return !link.program.isEmpty() && QProcess::startDetached(link.program, link.arguments);
}
