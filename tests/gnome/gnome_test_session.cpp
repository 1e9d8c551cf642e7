// Vantelo on a real GNOME Shell Wayland session (headless, with xdg-desktop-portal-gnome): what
// the program picks there, the status pill that must never take the focus from the editor
// (mutter activates every new window of ours, whatever it asks for), and the remote-control
// approval of GNOME's portal, asked when first needed and answered (or refused) in its real
// dialog over AT-SPI, as a user would.
#include "core/clock.h"
#include "dictation/hud/hud_model.h"
#include "platform/desktop_notifier.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_remote_desktop_keyboard.h"
#include "platform/platform_services.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/notification_hud_panel.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/gnome_portal_dialog.h"
#include "support/desktop/test_text_field.h"
#include "support/temporary_home.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

QList<pid_t> activeNow()
{
    return AtspiTestReader::activeWindowProcesses();
}

// Which processes had an active window at each sample, every 0.2 s for `duration`.
QList<QList<pid_t>> sampleActiveWindows(std::chrono::milliseconds duration)
{
    QList<QList<pid_t>> samples;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        samples.append(activeNow());
        QTest::qWait(200);
    }
    return samples;
}

} // namespace

class GnomeTestSession : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::unique_ptr<TestTextField> m_editor;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"),
                 "run inside scripts/gnome-session");
        installLinuxPlatformServices();
        m_editor = std::make_unique<TestTextField>();
        QVERIFY(m_editor->show({QStringLiteral("--title"), QStringLiteral("GNOME editor")}));
        QTRY_VERIFY_WITH_TIMEOUT(activeNow() == QList<pid_t>{pid_t(m_editor->processId())}, 15000);
    }

    void cleanupTestCase() { m_editor.reset(); }

    // What the program picks on GNOME 43: the pill in notifications, paste through the portal,
    // whose first version keeps no approval (and the report says so, not "once").
    void gnomeGetsTheRoutesThatWorkThere()
    {
        using M = DictationMechanisms;
        const PlatformServices &services = PlatformServices::live();
        QCOMPARE(services.mechanisms.hud, M::HUD::notification);
        QCOMPARE(services.mechanisms.paste, M::Paste::remoteDesktopPortal);
        // The clipboard through the shell's Xwayland, owned without a focused window.
        QCOMPARE(services.mechanisms.clipboard, M::Clipboard::xwaylandSelection);
        // The portal starts with the session's first client; when it was slower than the start-up
        // check, the report says so and the route is the same.
        const QString report = services.capabilityReport.inUse.join('\n');
        if (services.capabilities.desktopPortalPending) {
            QVERIFY2(report.contains(QLatin1String("not answered yet")), qPrintable(report));
        } else {
            QCOMPARE(services.capabilities.remoteDesktopPortalVersion, std::optional<uint>(1));
            QVERIFY2(report.contains(QLatin1String("after every start")), qPrintable(report));
        }
    }

    // The pill of this desktop leaves the editor active through a whole take's states; a tool
    // window, as shown elsewhere, is activated by mutter (the check can fail).
    void thePillNeverTakesTheFocus()
    {
        const pid_t editor = pid_t(m_editor->processId());
        HUDModel model(Clock::system());
        const HUDPanelFactory factory = WaylandHUDPanel::factory(nullptr, Clock::system());
        std::unique_ptr<HUDPanel> panel = factory(model);
        auto *notifications = dynamic_cast<NotificationHUDPanel *>(panel.get());
        QVERIFY(notifications);
        QSignalSpy shown(&notifications->notifier(), &DesktopNotifier::shown);

        const auto recording = HUDControllerState::recording(Hotkey::f9);
        panel->place(recording, recording.width());
        panel->raiseWithoutActivating();
        panel->animateIn(recording);
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY2(shown[0][0].toUInt() != 0, "the shell refused the notification");
        auto samples = sampleActiveWindows(std::chrono::milliseconds(1600));
        const auto result = HUDControllerState::result(QStringLiteral("Pasted into GNOME editor."));
        panel->place(result, result.width());
        samples += sampleActiveWindows(std::chrono::milliseconds(800));
        panel->withdraw();
        samples += sampleActiveWindows(std::chrono::milliseconds(400));
        QVERIFY2(
            AtspiTestReader::onlyActive(samples, editor),
            qPrintable(
                QStringLiteral("active other than editor %1: %2").arg(editor).arg(AtspiTestReader::describe(samples))));

        // The tool window the other desktops get is what mutter activates: the editor stops being
        // active (so the check above can fail).
        HUDPanelWindow window(model, nullptr, Clock::system());
        window.place(recording, recording.width());
        window.raiseWithoutActivating();
        QTRY_VERIFY_WITH_TIMEOUT(!activeNow().contains(editor), 5000);
        window.withdraw();
        QTRY_VERIFY_WITH_TIMEOUT(activeNow() == QList<pid_t>{editor}, 10000);
    }

    // GNOME 43's portal: nothing is asked at start; a refusal leaves the program running and
    // saying so; an approval (tick "Allow remote interaction", then "Share") gives a session
    // that types, with no token to keep.
    void theApprovalIsAskedWhenNeededAndRefusalIsSurvived()
    {
        const pid_t backend = GnomePortalDialog::backendProcess();
        QVERIFY2(backend == 0 || GnomePortalDialog::buttonName(backend, QStringLiteral("Share")).isEmpty(),
                 "a question was asked at start");
        QString stored;
        PortalRemoteDesktopKeyboard::TokenStore tokens{[&] { return stored; },
                                                       [&](const QString &token) { stored = token; }};
        {
            PortalRemoteDesktopKeyboard refused(tokens);
            QSignalSpy started(&refused, &PortalRemoteDesktopKeyboard::started);
            refused.start();
            QVERIFY(GnomePortalDialog::answer(false));
            QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
            QVERIFY(!started[0][0].toBool());
            QVERIFY(refused.wasRefused());
        }
        PortalRemoteDesktopKeyboard keyboard(tokens);
        QSignalSpy started(&keyboard, &PortalRemoteDesktopKeyboard::started);
        keyboard.start();
        QVERIFY(GnomePortalDialog::answer(true));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        QVERIFY(started[0][0].toBool());
        QVERIFY(!keyboard.remembersApproval());
        QVERIFY(stored.isEmpty());
        // The dialog is gone and the editor has the focus back.
        QTRY_VERIFY_WITH_TIMEOUT(activeNow() == QList<pid_t>{pid_t(m_editor->processId())}, 10000);
    }
};

QTEST_MAIN(GnomeTestSession)
#include "gnome_test_session.moc"
