// A custom shortcut that runs "vantelo-dictation-step toggle" (GNOME and Plasma run a command only
// on the press): each toggle starts a take when none runs, also after a take that ended by itself.
#include "platform/compositor_binding_key_source.h"
#include "platform/dictation_command.h"
#include "support/controller_harness.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestToggleStep : public QObject {
    Q_OBJECT

private slots:
    void aToggleStartsATakeAfterOneEndedByItself_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the maximum length") << "maximum length";
        QTest::newRow("the microphone went away") << "microphone lost";
        QTest::newRow("the microphone did not open") << "microphone refused";
    }
    void aToggleStartsATakeAfterOneEndedByItself()
    {
        QFETCH(QString, ending);
        DictationCommandChannel steps;
        Settings settings = ControllerHarness::defaultSettings();
        settings.maxRecordingSeconds = 60;
        ControllerHarness h(settings, {}, {}, [&steps] { return std::make_unique<CompositorBindingKeySource>(steps); });
        QVERIFY(h->startListening());
        const auto toggle = [&steps] {
            steps.post(DictationCommand::toggle);
            ControllerHarness::settle();
        };

        if (ending == QLatin1String("microphone refused")) {
            h.microphone->failStarts(QStringLiteral("device busy"));
            toggle();
            QVERIFY(!h->isRecording());
            h.microphone->failStarts(QString());
        } else {
            toggle();
            h.speak(1.0);
            QVERIFY(h->isRecording());
            if (ending == QLatin1String("maximum length")) {
                h.clock.advance(60s);
                ControllerHarness::settle();
            } else {
                h.microphone->loseDevice(QStringLiteral("The sound server quit."));
                ControllerHarness::settle();
            }
            QVERIFY(!h->isRecording());
            h.waitUntilIdle();
        }

        // One toggle starts the next take, and one more ends it.
        toggle();
        QVERIFY(h->isRecording());
        h.speak(1.0);
        toggle();
        QVERIFY(!h->isRecording());
        h.waitUntilIdle();
        toggle();
        QVERIFY(h->isRecording());
    }

    void aTakeEndedByItselfLeavesAHeldKeyDown()
    {
        // A binding on both edges (press and release): the key is held for real, so a press
        // repeated by the binding while it is still held starts nothing new.
        DictationCommandChannel steps;
        Settings settings = ControllerHarness::defaultSettings();
        settings.maxRecordingSeconds = 60;
        ControllerHarness h(settings, {}, {}, [&steps] { return std::make_unique<CompositorBindingKeySource>(steps); });
        QVERIFY(h->startListening());
        steps.post(DictationCommand::press);
        ControllerHarness::settle();
        h.speak(1.0);
        QVERIFY(h->isRecording());
        h.clock.advance(60s);
        ControllerHarness::settle();
        QVERIFY(!h->isRecording());
        h.waitUntilIdle();
        steps.post(DictationCommand::press);
        ControllerHarness::settle();
        QVERIFY(!h->isRecording());
        steps.post(DictationCommand::release);
        ControllerHarness::settle();
        steps.post(DictationCommand::press);
        ControllerHarness::settle();
        QVERIFY(h->isRecording());
    }
};

QTEST_MAIN(TestToggleStep)
#include "test_toggle_step.moc"
