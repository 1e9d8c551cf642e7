// The three Linux permissions as the probe reports them, from doubles of what it asks the
// computer (capture devices, the accessibility bus, the session type, /dev/input, programs).
#include "platform/dictation_command.h"
#include "platform/linux/linux_permission_probe.h"

#include <QtTest>

namespace {

// The state behind the probe's questions, which a test changes while the probe lives. The defaults
// describe an X11 session with one microphone that opens and the accessibility bus off.
struct World {
    QStringList devices{QStringLiteral("mic-1")};
    bool opens = true;
    int opened = 0;
    bool accessibility = false;
    int enabled = 0;
    bool x11 = true;
    bool readable = false;
    QString desktop;
    QStringList programs;
    bool heard = false;
    QStringList copied;

    // The callbacks capture this and read the fields when called, so a change made after the probe
    // is built is seen by its next question. The World must therefore stay in place and outlive
    // the probe, which is why each test declares it first.
    LinuxPermissionProbe::Environment environment()
    {
        LinuxPermissionProbe::Environment e;
        e.inputDeviceIds = [this] { return devices; };
        e.defaultInputOpens = [this] {
            // Counts attempts, failed ones included, so a test can tell a remembered answer from a
            // fresh one.
            ++opened;
            return opens;
        };
        e.accessibilityEnabled = [this] { return accessibility; };
        e.enableAccessibility = [this] {
            ++enabled;
            // Switching on takes effect at once, so the status asked for after a request finds the
            // bus enabled.
            accessibility = true;
        };
        e.x11Session = [this] { return x11; };
        e.inputDevicesReadable = [this] { return readable; };
        e.currentDesktop = [this] { return desktop; };
        e.hasProgram = [this](const QString &program) { return programs.contains(program); };
        e.keyBindingHeard = [this] { return heard; };
        e.copyText = [this](const QString &text) { copied << text; };
        return e;
    }
};

} // namespace

class TestLinuxPermissionProbe : public QObject {
    Q_OBJECT

private slots:
    void microphoneIsACaptureDeviceThatOpens()
    {
        World world;
        LinuxPermissionProbe probe(world.environment());
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);
        QCOMPARE(world.opened, 1); // the same devices: not opened again

        // The longer device list is what makes the earlier answer stale; the second open then
        // fails, and the count goes from 1 to 2.
        world.devices << QStringLiteral("mic-2");
        world.opens = false;
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::denied); // a change tests again
        QCOMPARE(world.opened, 2);

        world.opens = true;
        // The device list is unchanged here, so without the request the remembered denial would
        // stand. The request leads to the third open.
        probe.request(Permission::microphone); // asking tests the device again
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::granted);

        world.devices.clear();
        QCOMPARE(probe.status(Permission::microphone), PermissionStatus::denied);
        // The three opens are the first status, the changed list and the request. The status with
        // an empty list adds none.
        QCOMPARE(world.opened, 3); // nothing to open without a device
    }

    void accessibilityIsTheBusAndAskingSwitchesItOn()
    {
        World world;
        LinuxPermissionProbe probe(world.environment());
        QCOMPARE(probe.status(Permission::accessibility), PermissionStatus::denied);
        probe.request(Permission::accessibility);
        // Asking for the status alone must not switch the bus on; the one call comes from the
        // request.
        QCOMPARE(world.enabled, 1);
        QCOMPARE(probe.status(Permission::accessibility), PermissionStatus::granted);
    }

    void keyMonitoring_data()
    {
        QTest::addColumn<bool>("x11");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<PermissionStatus>("status");
        // Under X11 the key can be watched without access to /dev/input, so the unreadable devices
        // don't matter in this row.
        QTest::newRow("X11 session") << true << false << PermissionStatus::granted;
        QTest::newRow("elsewhere, readable /dev/input") << false << true << PermissionStatus::granted;
        QTest::newRow("elsewhere, nothing readable") << false << false << PermissionStatus::denied;
    }
    void keyMonitoring()
    {
        QFETCH(bool, x11);
        QFETCH(bool, readable);
        QFETCH(PermissionStatus, status);
        World world;
        world.x11 = x11;
        world.readable = readable;
        LinuxPermissionProbe probe(world.environment());
        QCOMPARE(probe.status(Permission::inputMonitoring), status);
        // Group membership cannot be granted from here: the link explains, never a program.
        const PermissionSettingsLink link = probe.settingsLink(Permission::inputMonitoring);
        QVERIFY(link.program.isEmpty());
        // The group is explained in both rows outside X11, even where the devices are already
        // readable and the status is granted.
        QCOMPARE(link.explanation.contains(QStringLiteral("\"input\" group")), !x11);
    }

    // GNOME's Wayland session: the key is a custom shortcut, added once with the exact command,
    // and the switch turns on once its first step came. Allow copies the command.
    void keyMonitoringOnGnomeIsTheCustomShortcut()
    {
        // Neither X11 nor readable devices can grant the permission in this test, which leaves the
        // heard key binding to decide.
        World world;
        world.x11 = false;
        world.desktop = QStringLiteral("GNOME");
        LinuxPermissionProbe probe(world.environment());
        QCOMPARE(probe.status(Permission::inputMonitoring), PermissionStatus::denied);
        const QString command = dictationStepCommandLine(DictationCommand::toggle);
        const PermissionSettingsLink link = probe.settingsLink(Permission::inputMonitoring);
        // The explanation must quote the command exactly as dictationStepCommandLine gives it,
        // since the user enters that text in the desktop's settings.
        QVERIFY2(link.explanation.contains(QStringLiteral("the command \"%1\"").arg(command)),
                 qPrintable(link.explanation));
        QVERIFY(link.explanation.contains(QLatin1String("Custom Shortcuts")));
        QVERIFY(link.explanation.contains(QLatin1String("toggles")));
        QVERIFY(!link.explanation.contains(QLatin1String("\"input\" group")));
        QVERIFY(link.program.isEmpty()); // no GNOME Settings installed here
        probe.request(Permission::inputMonitoring);
        // Comparing the whole list shows that the request copied once and that building the
        // settings link before it copied nothing.
        QCOMPARE(world.copied, QStringList{command});
        // Copying the command grants nothing by itself; the status follows this flag, which stands
        // for a first step having arrived.
        world.heard = true;
        QCOMPARE(probe.status(Permission::inputMonitoring), PermissionStatus::granted);
        // With GNOME Settings, the link opens its keyboard panel, where the shortcut is added.
        world.programs = {QStringLiteral("gnome-control-center")};
        QCOMPARE(probe.settingsLink(Permission::inputMonitoring).program, QStringLiteral("gnome-control-center"));
        QCOMPARE(probe.settingsLink(Permission::inputMonitoring).arguments, QStringList{QStringLiteral("keyboard")});
    }

    void microphoneSettingsOpenTheDesktopsOwnProgram_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("program");
        // With all three installed, the desktop name alone decides which program is chosen.
        const QStringList all{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                              QStringLiteral("pavucontrol")};
        // The desktop name can be a colon-separated list, and GNOME has to be recognised when it
        // isn't the first entry.
        QTest::newRow("GNOME") << QStringLiteral("UBUNTU:GNOME") << all << QStringLiteral("gnome-control-center");
        QTest::newRow("KDE") << QStringLiteral("KDE") << all << QStringLiteral("systemsettings");
        // The desktop's own settings program is preferred, but only if installed; otherwise the
        // choice falls to pavucontrol.
        QTest::newRow("GNOME without its settings")
            << QStringLiteral("GNOME") << QStringList{QStringLiteral("pavucontrol")} << QStringLiteral("pavucontrol");
        QTest::newRow("another desktop") << QStringLiteral("XFCE") << all << QStringLiteral("pavucontrol");
        // With no program to open, the link's program is empty and its explanation has to carry
        // the help.
        QTest::newRow("nothing known") << QStringLiteral("XFCE") << QStringList{} << QString();
    }
    void microphoneSettingsOpenTheDesktopsOwnProgram()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, programs);
        QFETCH(QString, program);
        World world;
        world.desktop = desktop;
        world.programs = programs;
        LinuxPermissionProbe probe(world.environment());
        const PermissionSettingsLink link = probe.settingsLink(Permission::microphone);
        QCOMPARE(link.program, program);
        // Exactly one of the two is filled: a program to open comes without an explanation, and an
        // explanation appears only when there is no program.
        QCOMPARE(link.explanation.isEmpty(), !program.isEmpty());
    }
};

// The probe gets its answers from the doubles, so the test needs no display and runs with a core
// application only.
QTEST_GUILESS_MAIN(TestLinuxPermissionProbe)
#include "test_linux_permission_probe.moc"
