// A first start on a real desktop: the welcome window walked through with the pointer, the
// desktop's own permission answers, the speech model fetched by the real downloader from a
// local server, a take spoken into the session's virtual microphone with the push-to-talk key
// held through XTest, and the finish that opens the dashboard. Only recognition is scripted.
#include "dictation/app_controller.h"
#include "dictation/notification_hub.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/speech_engine_step.h"
#include "onboarding/ui/ob_widgets.h"
#include "onboarding/ui/onboarding_steps.h"
#include "onboarding/ui/onboarding_window.h"
#include "platform/linux/linux_platform.h"
#include "speech/speech_model_downloader.h"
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class DesktopTestOnboardingFirstStart : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

    static void shoot(QWidget *window, const QString &name)
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/onboarding");
        QDir().mkpath(folder);
        QCoreApplication::processEvents();
        window->grab().save(folder + QStringLiteral("/desktop-") + name + QStringLiteral(".png"));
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
            models.path(), SpeechModelCatalog({{QStringLiteral("tiny"), QStringLiteral("ggml-tiny.bin"), model.size(), digest}}),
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
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = speech;
        services.speechModels = downloader;
        AppController controller(settings, std::move(services));

        QList<bool> loginItems;
        OnboardingWindow::Hooks hooks;
        hooks.applyLoginItem = [&](bool enabled) { loginItems << enabled; };
        OnboardingWindow window(controller, hooks);
        OnboardingFlow &flow = window.flow();
        flow.engineStep().setRecommended(QStringLiteral("tiny"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy dashboard(&NotificationHub::instance(), &NotificationHub::openDashboard);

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
        QTRY_VERIFY_WITH_TIMEOUT(flow.downloadDone(), 20000);
        QVERIFY(downloader->isDownloaded(QStringLiteral("tiny")));
        QCOMPARE(controller.settings().whisperModel, QStringLiteral("tiny"));
        shoot(&window, QStringLiteral("2-engine-ready"));
        click(window.primaryButton());

        QCOMPARE(flow.step(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(controller.isListening(), 5000);
        const int key = hotkeyKeyCode(Hotkey::rightControl) + 8;
        QVERIFY(X11TestKeyboard::press(key));
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
        TestMicrophone microphone;
        QElapsedTimer held;
        held.start();
        QVERIFY(microphone.play(TestMicrophone::tone(1.5)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(std::max(0, 2000 - int(held.elapsed())));
        QVERIFY(X11TestKeyboard::release(key));
        QTRY_VERIFY_WITH_TIMEOUT(flow.step() == 4, 15000);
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
