// A first start on a real desktop: the welcome window walked through with the pointer, the
// desktop's own permission answers, the speech model fetched by the real downloader from a
// local server, a take spoken into the session's virtual microphone with the push-to-talk key
// held through XTest, and the finish that opens the dashboard. Only recognition is scripted.
// A listener on the real AT-SPI bus hears what a screen reader would on the way.
#include "core/notification_hub.h"
#include "core/ui/accessible_announcement.h"
#include "dictation/app_controller.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_steps.h"
#include "onboarding/ui/onboarding_window.h"
#include "platform/linux/linux_platform.h"
#include "platform/push_to_talk_key_naming.h"
#include "shell/app_assembly.h"
#include "speech/speech_model_downloader.h"
#include "support/desktop/atspi_event_log.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/fake_secret_store.h"
#include "support/local_http_server.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class DesktopTestOnboardingFirstStart : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

    static void shoot(QWidget *window, const QString &name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/onboarding");
        QDir().mkpath(folder);
        QCoreApplication::processEvents();
        window->grab().save(folder + QStringLiteral("/desktop-") + name + QStringLiteral(".png"));
        // And the whole screen as the user sees it, window frame and placement included.
        if (QScreen *screen = window->screen())
            screen->grabWindow(0).save(folder + QStringLiteral("/desktop-screen-") + name + QStringLiteral(".png"));
    }

    // How many renames, description and value changes the bus carried since `from`.
    static int changesSince(const AtspiEventLog &log, int from)
    {
        const QList<AtspiEventLog::Event> events = log.events();
        int changes = 0;
        for (int i = from; i < events.size(); ++i) {
            if (events.at(i).type.startsWith(QLatin1String("object:property-change:accessible-")))
                ++changes;
        }
        return changes;
    }

    static void click(QAbstractButton *button)
    {
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
    }

    void fromTheWelcomeToTheFirstDictatedSentence()
    {
        QByteArray model(3 * 1000 * 1000, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(model.data()), model.size() / 4);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([&model](const HttpRequest &request) {
            if (request.path() != QLatin1String("/models/ggml-tiny.bin"))
                return HttpResponse::text("not here", 404);
            HttpResponse response;
            response.body = model;
            response.chunkSize = 256 * 1000;
            response.chunkInterval = std::chrono::milliseconds(30);
            return response;
        });
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex());
        QTemporaryDir models;
        auto downloader = std::make_shared<SpeechModelDownloader>(
            models.path(),
            SpeechModelCatalog({{QStringLiteral("tiny"), QStringLiteral("ggml-tiny.bin"), model.size(), digest}}),
            server.url(QStringLiteral("/models/")));
        auto speech = std::make_shared<ScriptedSpeechEngine>();
        speech->setSegments({QStringLiteral(" This is much faster than typing.")});

        Settings settings;
        settings.didOnboard = false;
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        settings.shareAnalytics = false;
        settings.hotkey = Hotkey::rightControl;
        settings.language = QStringLiteral("en");
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = speech;
        services.speechModels = downloader;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();

        QList<bool> loginItems;
        OnboardingWindow::Hooks hooks;
        hooks.applyLoginItem = [&](bool enabled) { loginItems << enabled; };
        OnboardingWindow window(assembly.onboardingAccess(), hooks);
        OnboardingFlow &flow = window.flow();
        flow.engineStep().setRecommended(QStringLiteral("tiny"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy dashboard(&NotificationHub::instance(), &NotificationHub::openDashboard);
        AtspiEventLog log;
        QVERIFY(log.start(getpid(),
                          {QStringLiteral("object:state-changed:showing"),
                           QStringLiteral("object:property-change:accessible-name"),
                           QStringLiteral("object:property-change:accessible-description"),
                           QStringLiteral("object:property-change:accessible-value")}));
        // The bridge sends an event type only once it has learnt that someone listens to it.
        QVERIFY(log.waitFor(AtspiEventLog::isAnnouncement, 20000,
                            [&window] { AccessibleAnnouncement::announce(&window, QStringLiteral("Ready.")); }));
        QTest::qWait(900);
        log.clear();

        click(window.primaryButton());
        QCOMPARE(flow.step(), 1);
        auto *permissions = static_cast<PermissionsPage *>(window.page(1));
        // This desktop's answers: the virtual microphone opens, the AT-SPI bus can be switched
        // on, and X11 reports keys. Each "Allow" that shows is clicked, in order.
        for (const Permission permission : allCases<Permission>()) {
            if (permissions->allowButton(permission)->isVisible())
                click(permissions->allowButton(permission));
            QTRY_VERIFY_WITH_TIMEOUT(flow.isGranted(permission), 5000);
        }
        shoot(&window, QStringLiteral("1-permissions"));
        QCOMPARE(window.primaryButton()->text(), QStringLiteral("Continue"));
        click(window.primaryButton());

        QCOMPARE(flow.step(), 2);
        // The step is presented as it comes up; the download is a progress bar with a value, its
        // figures told a couple of times a second at most, and its end said once.
        QVERIFY2(log.waitForAnnouncement(QStringLiteral("Pick your speech engine.")),
                 qPrintable(log.announcements().join(QLatin1String(" | "))));
        const int downloadStart = int(log.events().size());
        QElapsedTimer downloading;
        downloading.start();
        QTRY_VERIFY_WITH_TIMEOUT(flow.downloadDone(), 20000);
        QVERIFY2(log.waitForAnnouncement(QStringLiteral("Speech engine ready: Tiny.")),
                 qPrintable(log.announcements().join(QLatin1String(" | "))));
        const int downloadChanges = changesSince(log, downloadStart);
        QVERIFY2(downloadChanges <= int(downloading.elapsed() / 250) + 8,
                 qPrintable(QStringLiteral("%1 changes in %2 ms").arg(downloadChanges).arg(downloading.elapsed())));
        const QList<AtspiEventLog::Event> events = log.events();
        QVERIFY(std::any_of(events.cbegin(), events.cend(), [](const AtspiEventLog::Event &event) {
            return event.role == QLatin1String("progress bar") && event.type.endsWith(QLatin1String("accessible-value"))
                && event.value.toDouble() > 0;
        }));
        QVERIFY(downloader->isDownloaded(QStringLiteral("tiny")));
        QCOMPARE(controller.settings().whisperModel, QStringLiteral("tiny"));
        shoot(&window, QStringLiteral("2-engine-ready"));
        click(window.primaryButton());

        QCOMPARE(flow.step(), 3);
        // The step says which key to hold, named as Settings names it.
        QVERIFY2(log.waitForAnnouncement(
                     QStringLiteral("Say anything. Hold %1 and talk.").arg(pushToTalkKeyName(Hotkey::rightControl))),
                 qPrintable(log.announcements().join(QLatin1String(" | "))));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isListening(), 5000);
        const int key = hotkeyKeyCode(Hotkey::rightControl) + 8;
        QVERIFY(X11TestKeyboard::press(key));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        QVERIFY2(log.waitForAnnouncement(QStringLiteral("Listening, go on.")),
                 qPrintable(log.announcements().join(QLatin1String(" | "))));
        TestMicrophone microphone;
        QElapsedTimer held;
        held.start();
        QVERIFY(microphone.play(TestMicrophone::tone(1.5)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(std::max(0, 2000 - int(held.elapsed())));
        QVERIFY(X11TestKeyboard::release(key));
        QTRY_VERIFY_WITH_TIMEOUT(!flow.spokenText().isEmpty(), 15000);
        // The words then colour in one every 70 ms: no rename for each.
        const int fillStart = int(log.events().size());
        QTRY_VERIFY_WITH_TIMEOUT(flow.step() == 4, 15000);
        const int fillChanges = changesSince(log, fillStart);
        QVERIFY2(fillChanges <= 3, qPrintable(QString::number(fillChanges)));
        QVERIFY2(log.waitFor([](const AtspiEventLog::Event &event) {
            return AtspiEventLog::isAnnouncement(event)
                && event.name.startsWith(QLatin1String("Your first words: This is much faster than typing."));
        }),
                 qPrintable(log.announcements().join(QLatin1String(" | "))));
        auto *words = static_cast<FirstWordsPage *>(window.page(4));
        QCOMPARE(words->quotation()->text(), QStringLiteral("\u201cThis is much faster than typing.\u201d"));
        QTest::qWait(600);
        shoot(&window, QStringLiteral("4-first-words"));

        click(window.primaryButton());
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(dashboard.size(), 1);
        QCOMPARE(loginItems, QList<bool>{false});
        QVERIFY(Settings::load().didOnboard);
        QVERIFY(controller.isListening());
    }
};

QTEST_MAIN(DesktopTestOnboardingFirstStart)
#include "desktop_test_onboarding_first_start.moc"
