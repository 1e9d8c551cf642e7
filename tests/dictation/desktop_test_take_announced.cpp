// A take on a real desktop as a screen reader user meets it: a listener on the real AT-SPI bus
// (in a process of its own, as a screen reader is) hears the start, the outcome and a failure as
// notifications that appear, which screen readers speak wherever the focus is, while the focus
// stays in the text field of the other process the words go to. The failure's action is done
// through AT-SPI, as the pill never takes the focus.
#include "core/notification_hub.h"
#include "core/ui/accessible_announcement.h"
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/ui/hud_view.h"
#include "platform/linux/linux_platform.h"
#include "shell/app_assembly.h"
#include "shell/ui/hud_panel_window.h"
#include "speech/speech_engine_error.h"
#include "support/controller_harness.h"
#include "support/desktop/atspi_event_log.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_model_source.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QApplication>
#include <QtTest>

#include <atomic>
#include <thread>
#include <unistd.h>

class DesktopTestTakeAnnounced : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr;
    std::unique_ptr<AtspiEventLog> m_log;
    QList<HUDControllerState> m_presented;

    void makeController(std::shared_ptr<SpeechModelSource> models = std::make_shared<InstantModelSource>())
    {
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::move(models);
        services.hudPanel = HUDPanelWindow::factory(nullptr, Clock::system());
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        m_assembly = std::make_unique<AppAssembly>(std::move(settings), std::move(services));
        m_controller = &m_assembly->controller();
        connect(&m_controller->hud(), &HUDController::presented, this,
                [this](const HUDControllerState &state) { m_presented.append(state); });
    }

    // The spoken form of the text of the last state of this kind the pill presented.
    QString presentedText(HUDControllerState::Kind kind) const
    {
        for (auto it = m_presented.crbegin(); it != m_presented.crend(); ++it) {
            if (it->kind == kind)
                return AccessibleAnnouncement::spokenForm(HUDPresentation::accessibilityAnnouncement(*it));
        }
        return {};
    }

    QString heard() const { return m_log->announcements().join(QLatin1String(" | ")); }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
        // One listener for the whole program, as a screen reader stays running: a new one per
        // test would register with the bus and be learnt by the bridge again each time, one more
        // step that lags on a busy machine.
        m_log = std::make_unique<AtspiEventLog>();
        QVERIFY(m_log->start(getpid(), {QStringLiteral("object:state-changed:showing")}));
    }

    void cleanupTestCase() { m_log.reset(); }

    void init()
    {
        m_presented.clear();
        QVERIFY(m_log);
        // The bridge sends an event type only once it has learnt that someone listens: a window
        // that never takes the focus is poked until the listener hears it.
        QWidget probe(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        probe.setAttribute(Qt::WA_ShowWithoutActivating);
        probe.setGeometry(0, 0, 20, 20);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        QVERIFY2(
            m_log->waitFor(AtspiEventLog::isAnnouncement, 20000,
                           [&probe] {
                               AccessibleAnnouncement::announce(&probe, QStringLiteral("Ready."),
                                                                AccessibleAnnouncement::Urgency::Assertive);
                           }),
            qPrintable(QStringLiteral("no notification reached the bus; the listener heard: ") + m_log->describe()));
        probe.hide();
        QTest::qWait(900);
        m_log->clear();
    }

    void cleanup()
    {
        m_controller = nullptr;
        m_assembly.reset();
        m_home.clear();
    }

    void aTakesStartAndOutcomeAreSpokenWhileTheFieldKeepsTheFocus()
    {
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        makeController();
        m_speech->setSegments({QStringLiteral(" Hello from the desktop.")});
        QVERIFY(m_controller->startListening());

        HeldKeyTake::speakTone(*m_controller, 1.2);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from the desktop."), 10000), qPrintable(field.text()));
        QTRY_VERIFY_WITH_TIMEOUT(!presentedText(HUDControllerState::Kind::result).isEmpty(), 5000);
        const QString outcome = presentedText(HUDControllerState::Kind::result);
        QVERIFY2(m_log->waitForAnnouncement(outcome), qPrintable(outcome + QStringLiteral(" not among: ") + heard()));
        QVERIFY2(m_log->announcements().contains(QStringLiteral("Dictation on, listening.")), qPrintable(heard()));
        // Heard in the order they happened, the outcome last.
        QCOMPARE(m_log->announcements().constLast(), outcome);
        QVERIFY(X11Windows::isFrontmost(field.processId()));
    }

    void aTooShortTakeIsSpoken()
    {
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        makeController();
        QVERIFY(m_controller->startListening());

        HeldKeyTake::speak(*m_controller, TestMicrophone::tone(0.2), 0);
        QVERIFY2(m_log->waitForAnnouncement(QStringLiteral("Too short, hold a moment longer.")), qPrintable(heard()));
        QVERIFY(X11Windows::isFrontmost(field.processId()));
    }

    void aFailureIsSpokenAndItsActionDoneOverAtspi()
    {
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        // The model cannot be fetched for the warm-up nor the take (each tries twice).
        auto models = std::make_shared<ScriptedModelSource>();
        const auto unreachable = std::make_exception_ptr(
            SpeechEngineError(SpeechEngineError::Kind::network, QStringLiteral("Host not found")));
        for (int i = 0; i < 4; ++i)
            models->queueFailure(unreachable);
        makeController(models);
        m_speech->setSegments({QStringLiteral(" Hello again.")});
        QVERIFY(m_controller->startListening());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->lastError().has_value(), 10000); // the warm-up failed

        HeldKeyTake::speakTone(*m_controller, 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!presentedText(HUDControllerState::Kind::error).isEmpty(), 10000);
        const QString failure = presentedText(HUDControllerState::Kind::error);
        QVERIFY2(m_log->waitForAnnouncement(failure), qPrintable(failure + QStringLiteral(" not among: ") + heard()));
        QVERIFY(X11Windows::isFrontmost(field.processId()));

        // "Try again" is found by its name and pressed as a screen reader does.
        QSignalSpy retry(&NotificationHub::instance(), &NotificationHub::retryTranscription);
        const pid_t self = getpid();
        std::atomic<bool> done = false;
        bool pressed = false;
        std::thread reader([&] {
            pressed = AtspiTestReader::doAction(self, QStringLiteral("Try again"), QStringLiteral("push button"),
                                                QStringLiteral("Press"));
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        reader.join();
        QVERIFY(pressed);
        QTRY_COMPARE_WITH_TIMEOUT(retry.size(), 1, 5000);
        QVERIFY2(field.waitForText(QStringLiteral("Hello again."), 10000), qPrintable(field.text()));
    }
};

QTEST_MAIN(DesktopTestTakeAnnounced)
#include "desktop_test_take_announced.moc"
