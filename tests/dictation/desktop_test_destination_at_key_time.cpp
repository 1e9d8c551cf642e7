// The destination of a take is the application in front when the key went down, however late
// the main thread reads the key: here the main thread is stalled while the key goes down and
// the focus moves to a second editor, and the take must not be pasted there (nor anywhere); it
// waits in Review results. With nothing moving, the same stall still pastes where the key went
// down.
#include "dictation/app_controller.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_frontmost_application.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Whether the active window is this one, read on the calling thread's own connection.
bool isActive(unsigned long window)
{
    return x11ActiveWindow() == window;
}

// Blocks the calling (main) thread until `done` or 20 s passed: the stall of a busy program.
void stallUntil(const std::atomic<bool> &done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done.load() && elapsed.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

class DesktopTestDestinationAtKeyTime : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr;

    void makeController()
    {
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        m_speech->setSegments({QStringLiteral(" Words for the first editor.")});
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        m_assembly = std::make_unique<AppAssembly>(settings, std::move(services));
        m_controller = &m_assembly->controller();
    }

    QString describe(const TestTextField &first, const TestTextField &second) const
    {
        QStringList notices;
        for (const auto &result : m_controller->lifecycle().pending)
            notices << result.notice + (result.completed ? QStringLiteral(" (delivered)") : QString());
        return QStringLiteral("first '%1', second '%2'; results: %3")
            .arg(first.text(), second.text(), notices.join(QStringLiteral("; ")));
    }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
    }

    void cleanup()
    {
        m_controller = nullptr;
        m_assembly.reset();
        m_home.clear();
    }

    void theKeyGoesWhereItWentDownThoughReadLate_data()
    {
        QTest::addColumn<bool>("focusMoves");
        QTest::newRow("focus moved to a second editor during the stall") << true;
        QTest::newRow("focus stayed") << false;
    }

    void theKeyGoesWhereItWentDownThoughReadLate()
    {
        QFETCH(bool, focusMoves);
        TestTextField second;
        QVERIFY(second.show());
        TestTextField first;
        QVERIFY(first.show());
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isFrontmost(first.processId()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!X11Windows::ofProcess(second.processId()).isEmpty(), 5000);
        const unsigned long secondWindow = X11Windows::ofProcess(second.processId()).first();

        makeController();
        QVERIFY(m_controller->startListening());
        // Let the start settle, so that only the stall below delays the key.
        QTest::qWait(300);

        // The main thread stalls; meanwhile the key goes down and, 300 ms later, the focus moves.
        const int key = hotkeyKeyCode(Hotkey::rightControl) + 8;
        std::atomic<bool> done{false};
        std::atomic<bool> moved{!focusMoves};
        std::thread desktop([&] {
            X11TestKeyboard::press(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (focusMoves) {
                X11Windows::activate(secondWindow);
                QElapsedTimer waited;
                waited.start();
                while (!isActive(secondWindow) && waited.elapsed() < 10000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                moved = isActive(secondWindow);
            }
            done = true;
        });
        stallUntil(done);
        desktop.join();
        QVERIFY2(moved.load(), "the window manager did not bring the second editor to the front");
        QVERIFY(!m_controller->isRecording()); // nothing was read during the stall

        // Now the program reads the key, late; the take records with the key still down.
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isRecording(), 5000);
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.0)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(500);
        QVERIFY(X11TestKeyboard::release(key));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRecording(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isWorking(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->lifecycle().pending.size(), 1, 5000);

        const auto result = m_controller->lifecycle().pending[0];
        if (focusMoves) {
            // Neither editor got the words: the one in front at the key has lost the focus, and
            // the one in front now is not where the key went down.
            QVERIFY2(!result.completed, qPrintable(describe(first, second)));
            QVERIFY2(result.notice.contains(QStringLiteral("focus changed")), qPrintable(describe(first, second)));
            QTest::qWait(500); // a paste, were there one, would have landed by now
            QCOMPARE(second.text(), QString());
            QCOMPARE(first.text(), QString());
            QCOMPARE(m_assembly->historyStore().entries().size(), 0);
        } else {
            QVERIFY2(first.waitForText(QStringLiteral("Words for the first editor."), 10000),
                     qPrintable(describe(first, second)));
            QVERIFY2(result.completed, qPrintable(describe(first, second)));
            QCOMPARE(second.text(), QString());
        }
    }
};

QTEST_MAIN(DesktopTestDestinationAtKeyTime)
#include "desktop_test_destination_at_key_time.moc"
