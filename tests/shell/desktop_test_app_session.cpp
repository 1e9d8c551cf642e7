// The application as a user meets it on an X11 desktop with a tray: the delegate launched on a
// fresh data folder with onboarding done, the tray icon embedded in a real tray host, its menu
// opened and used with the pointer, and a take that shows the pill and lands in a text field of
// another process. Only speech recognition is scripted; updates and model downloads point at a
// local server so nothing leaves the machine.
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "onboarding/ui/callout_bubble.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "platform/linux/secret_service_store.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "shell/ui/app_delegate.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/tray_menu.h"
#include "support/controller_harness.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/desktop/x11_test_pointer.h"
#include "support/desktop/x11_windows.h"
#include "support/gated_speech_engine.h"
#include "support/local_app_endpoints.h"
#include "support/local_http_server.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"
#include "support/ui/menu_entries.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

namespace {

HUDPanelWindow *hudWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<HUDPanelWindow *>(widget))
            return panel;
    }
    return nullptr;
}

bool hudShows(HUDControllerState::Kind kind, const AppController &controller)
{
    const HUDPanelWindow *panel = hudWindow();
    return panel && panel->isVisible() && X11Windows::isViewable(panel->winId())
        && controller.hud().model().state().kind == kind;
}

} // namespace

class DesktopTestAppSession : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    LocalHttpServer *m_web = nullptr;
    QProcess m_trayHost;
    std::unique_ptr<PortalDesktopAppearance> m_appearance;
    std::shared_ptr<ScriptedSpeechEngine> m_speech = std::make_shared<ScriptedSpeechEngine>();
    std::unique_ptr<AppDelegate> m_app;

    AppController &controller() { return m_app->controller(); }
    TrayMenu &tray() { return *m_app->tray(); }

    // Opens the tray menu with a right click on the embedded icon. The tray host resizes and
    // moves its strip as icons arrive, so the icon's place is read again for each attempt.
    bool openMenuWithPointer()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QRect> icon = statusItemAnchorFrame(tray().trayIcon());
            if (icon && X11TestPointer::click(icon->center(), 3)
                && QTest::qWaitFor([&] { return tray().menu()->isVisible(); }, 2000))
                return true;
        }
        return false;
    }

    bool clickEntry(const QString &text)
    {
        QMenu *menu = tray().menu();
        QAction *action = menuEntry(menu, text);
        if (!action || !action->isEnabled())
            return false;
        return X11TestPointer::click(menu->mapToGlobal(menu->actionGeometry(action).center()));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("no tray host (trayer) installed");
        QVERIFY(m_home.isValid());

        m_web = new LocalHttpServer(this);
        QVERIFY(LocalAppEndpoints::serveFrom(*m_web));

        // A tray host at the top right, before the icon looks for one.
        m_trayHost.start(QStringLiteral("trayer"),
                         {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                          QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                          QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
        QVERIFY(m_trayHost.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        Settings settings = ControllerHarness::defaultSettings();
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        settings.hotkey = Hotkey::rightControl;
        settings.save();

        installLinuxPlatformServices();
        m_appearance = std::make_unique<PortalDesktopAppearance>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<SecretServiceStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        m_app = std::make_unique<AppDelegate>(m_appearance.get(), std::move(services));
        m_app->launch();
        QVERIFY(controller().isListening());
    }

    void cleanup()
    {
        if (m_app)
            tray().menu()->hide();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        if (m_trayHost.state() != QProcess::NotRunning) {
            m_trayHost.terminate();
            if (!m_trayHost.waitForFinished(3000))
                m_trayHost.kill();
        }
    }

    void theIconSitsInTheTrayAndItsMenuWorksWithThePointer()
    {
        // Embedded in the tray host's strip at the top right of the screen: the frame the
        // first-run callout points at.
        // The host embeds the icon first and then moves its strip to the edge it was given, so a
        // frame at the top left is one it has not placed yet: wait for the place, then for the
        // host to have finished fitting its strip around the icon.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const auto atTheTopRight = [&](const std::optional<QRect> &icon) {
            return icon && icon->top() < 40 && icon->right() > screen.right() - 100;
        };
        const auto where = [](const std::optional<QRect> &icon) {
            return icon ? QStringLiteral("%1,%2").arg(icon->x()).arg(icon->y()) : QStringLiteral("nowhere");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(atTheTopRight(statusItemAnchorFrame(tray().trayIcon())),
                                  qPrintable(where(statusItemAnchorFrame(tray().trayIcon()))), 10000);
        std::optional<QRect> settled;
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(settled, statusItemAnchorFrame(tray().trayIcon())) == settled, 5000);
        QVERIFY2(atTheTopRight(settled), qPrintable(where(settled)));
        // Onboarding is done, so no first-run window and no dashboard: the tray is the way in.
        // (The embedded icon belongs to the tray host, not to the window manager.)
        for (unsigned long window : X11Windows::managed())
            QVERIFY2(X11Windows::processId(window) != QCoreApplication::applicationPid(),
                     qPrintable(X11Windows::title(window)));

        QVERIFY(openMenuWithPointer());
        const QStringList shown = menuEntryTexts(tray().menu());
        QCOMPARE(shown.value(0), QStringLiteral("Ready"));
        QCOMPARE(shown.value(2), QStringLiteral("Pause for 1 hour"));
        QVERIFY(shown.contains(QStringLiteral("Open Dashboard\u2026")));
        QCOMPARE(shown.last(), QStringLiteral("Quit Vantelo"));

        QVERIFY(clickEntry(QStringLiteral("Pause for 1 hour")));
        QTRY_VERIFY(controller().pausedUntil().has_value());
        QVERIFY(!controller().isListening());
        QTRY_VERIFY(!tray().menu()->isVisible());
        QCOMPARE(controller().activity().statusIconState(), StatusIconState::paused);

        QVERIFY(openMenuWithPointer());
        QVERIFY(menuEntryTexts(tray().menu()).value(0).startsWith(QStringLiteral("Paused until ")));
        QVERIFY(clickEntry(QStringLiteral("Resume")));
        QTRY_VERIFY(controller().isListening());
        QVERIFY(!controller().pausedUntil());
        QCOMPARE(controller().activity().statusIconState(), StatusIconState::idle);
    }

    void aHeldKeyShowsThePillAndTheTakeLandsInTheField()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        m_speech->setSegments({QStringLiteral(" Typed by the tray app.")});

        const int key = hotkeyKeyCode(Hotkey::rightControl) + 8;
        QVERIFY(X11TestKeyboard::press(key));
        QTRY_VERIFY_WITH_TIMEOUT(hudShows(HUDControllerState::Kind::recording, controller()), 5000);
        QCOMPARE(controller().activity().statusIconState(), StatusIconState::listening);
        // The pill never takes the focus from the field the words are for.
        QVERIFY(X11Windows::isFrontmost(field.processId()));
        QVERIFY(hudWindow()->isClickThrough());

        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.0)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(1500);
        QVERIFY(X11TestKeyboard::release(key));

        QVERIFY2(field.waitForText(QStringLiteral("Typed by the tray app."), 10000), qPrintable(field.text()));
        QTRY_VERIFY(!controller().isWorking());
        QCOMPARE(m_app->assembly().historyStore().entries().size(), 1);
        // The pill tells the result, then goes.
        QCOMPARE(controller().hud().model().state().kind, HUDControllerState::Kind::result);
        QTRY_VERIFY_WITH_TIMEOUT(!hudWindow()->isVisible(), 5000);

        // The menu now offers the result.
        QVERIFY(openMenuWithPointer());
        QVERIFY(menuEntryTexts(tray().menu()).contains(QStringLiteral("Review results / Copy\u2026")));
        tray().menu()->hide();

        // Nothing went beyond this machine: the launch's update check came here.
        QVERIFY(!m_web->requests().isEmpty());
        for (const HttpRequest &request : m_web->requests())
            QVERIFY2(request.path().startsWith(QStringLiteral("/updates/"))
                         || request.path().startsWith(QStringLiteral("/models/")),
                     qPrintable(request.path()));
    }

    // "Review results / Copy…" is the user's own request: the window takes the focus, and it
    // opens in the same place each time.
    void reviewResultsOpensInOnePlaceWithTheFocus()
    {
        QList<QPoint> places;
        for (int opening = 0; opening < 2; ++opening) {
            m_app->openWindow(QStringLiteral("dictation-results"));
            QPointer<QWidget> results;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->objectName() == QLatin1String("dictation-results") && window->isVisible())
                    results = window;
            QVERIFY(results);
            QVERIFY(QTest::qWaitForWindowExposed(results));
            QTRY_VERIFY_WITH_TIMEOUT(results->isActiveWindow(), 5000);
            // The window manager frames the window and our placement follows it: the place is read
            // once the frame is on and it has stood still for a few readings.
            QPoint last = results->frameGeometry().topLeft();
            int still = 0;
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         const QPoint now = results->frameGeometry().topLeft();
                                         const bool framed = results->frameGeometry() != results->geometry();
                                         still = (framed && now == last) ? still + 1 : 0;
                                         last = now;
                                         return still >= 4;
                                     }()),
                                     10000);
            places << last;
            results->close();
            QTRY_VERIFY(!results || !results->isVisible());
        }
        QCOMPARE(places.value(1), places.value(0));
    }
};

QTEST_MAIN(DesktopTestAppSession)
#include "desktop_test_app_session.moc"
