/*
 * Follows a take from the key press to the release, with what surrounds it: listening and pausing,
 * the model's warm-up, presses that are refused, failing microphones, length limits, live text and
 * retry. Most tests drive the harness's fake keyboard, microphone and clock and then compare the
 * controller's take, last error and HUD state; some call beginRecording, captureConfiguration or
 * hotkeyChanged directly to reach one rule. Probes on the fake desktop run test code in the middle
 * of a press or a release, which is how the order of steps is checked. Sound reaches a take
 * through speak(), while advancing the clock alone lets time pass in silence.
 */
#include "core/notification_hub.h"
#include "core/startup_gate.h"
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "speech/speech_engine_error.h"
#include "speech/transcriber.h"
#include "support/controller_harness.h"
#include "support/fake_sound_server.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using Kind = HUDControllerState::Kind;

// The harness is new in every test, but the start-up gate, the notification hub and the live sound
// server status are reached through static functions and outlast it. A test that changes one of
// them has to put it back for those that follow.
class TestAppControllerTake : public QObject {
    Q_OBJECT

private slots:
    // Before onboarding is done, building the controller neither watches the key nor loads the
    // model. The meeting store does get its recording limit at this point, 7,200 s or two hours.
    void startUpNeitherListensNorLoads()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.didOnboard = false;
        ControllerHarness h(settings);
        ControllerHarness::settle();
        QVERIFY(!h->isListening());
        QCOMPARE(h.speech->loads(), 0);
        QCOMPARE(h->modeSummary(), QStringLiteral("Raw transcript — rewriting off"));
        QCOMPARE(h->activity().statusIconState(), StatusIconState::idle);
        QCOMPARE(h.meetingStore().recordingLimit(), std::chrono::seconds(7200));
    }

    // An error on show survives a failed attempt to listen and is cleared by a successful one. The
    // refused microphone exists just to put an error there.
    void startListeningWarmsTheModelAndKeepsOrClearsTheError()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.microphone->failStarts(QStringLiteral("device busy"));
        h.press();
        h.release();
        h.microphone->failStarts(QString());
        h->stopListening();
        h.keyboard->refuseStarts(QStringLiteral("no keyboard"));
        // The keyboard's refusal is reported by the return value; the last error still names the
        // microphone.
        QVERIFY(!h->startListening());
        QVERIFY(!h->isListening());
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("Microphone unavailable")));
        h.keyboard->refuseStarts(QString());
        QVERIFY(h->startListening());
        QVERIFY(h->isListening());
        QCOMPARE(h->lastError(), std::nullopt);
        // The load runs in the background after startListening has returned, hence the wait.
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->loads() >= 1; }));
    }

    // While start-up holds the warm-up back, no model is loaded; a take that comes first loads
    // it itself and waits for it.
    void aTakeBeforeTheHeldWarmUpLoadsTheModel()
    {
        // Held before the controller exists, so that no warm-up can slip through. The hold applies
        // to the whole process and is lifted again below.
        StartupGate::hold();
        ControllerHarness h;
        QVERIFY(h->startListening());
        ControllerHarness::settle();
        QCOMPARE(h.speech->loads(), 0);
        h.dictate(1.0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        // The take's own load is the only one. Letting the warm-up go afterwards does not add a
        // second, as the model is already there.
        QCOMPARE(h.speech->loads(), 1);
        StartupGate::release();
        ControllerHarness::settle();
        QCOMPARE(h.speech->loads(), 1);
    }

    // The plain path with rewriting off: one paste keystroke, and one entry in the pending list
    // that is marked completed and names the application it went to. The pill shows the same
    // notice as the entry.
    void aPlainTakeIsPastedAndCommitted()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.dictate(1.0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h.pasteboard->keystrokes().size(), 1);
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QVERIFY(h->lifecycle().pending[0].completed);
        QCOMPARE(h->lifecycle().pending[0].appName, QStringLiteral("Text Editor"));
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Raw transcript — paste dispatched"));
        QCOMPARE(h->hud().model().state(),
                 HUDControllerState::result(QStringLiteral("Raw transcript — paste dispatched")));
        QCOMPARE(h->lastSpeechSeconds(), 1.0);
        QVERIFY(!h->isWorking());
        QVERIFY(!h->producedRaw());
    }

    void theEngineWorksWhileTheReleaseChecksTheDestination()
    {
        // The release hands the audio to the engine first; the pill and the focus check (a
        // round trip to another application) happen while it transcribes, not before.
        ControllerHarness h;
        QVERIFY(h->startListening());
        // With the model still loading, the engine could not start at the release and the probe
        // below would run into its time limit.
        QVERIFY(ControllerHarness::waitFor([&] { return h->transcriber().hasLoadedPipeline(); }));
        h.press();
        h.speak(1.0);
        std::optional<bool> engineBusyDuringCheck;
        // The probe blocks the controller's thread without running events. The engine can begin
        // during that time only if it was handed the audio before the check and works on another
        // thread. Were the check made first, the 5 s would run out and false would be recorded.
        h.desktop.onFocusProbe = [&] {
            // The focus may be looked up again before the paste; the first answer is the one that
            // counts.
            if (engineBusyDuringCheck)
                return;
            QDeadlineTimer deadline(5000);
            while (h.speech->transcriptions() == 0 && !deadline.hasExpired())
                QThread::msleep(1);
            engineBusyDuringCheck = h.speech->transcriptions() > 0;
        };
        h.release();
        QCOMPARE(engineBusyDuringCheck, std::optional<bool>(true));
        h.waitUntilIdle();
        // The early hand-over is the take's real transcription, not an extra one.
        QCOMPARE(h.speech->transcriptions(), 1);
        QCOMPARE(h.pasteboard->keystrokes().size(), 1);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
    }

    // A refused press starts nothing; one refused for a meeting says why on the pill, as the
    // user has no other way to know.
    void refusedPressesLeaveNoTrace_data()
    {
        // An empty reason means that the pill must stay exactly as it was. The meeting rows name
        // the text it shows instead.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("reason");
        const QString busy = QStringLiteral("Dictation waits for the meeting to finish");
        for (const char *row :
             {"not listening", "paused", "other backend", "other cleanup model", "other speech model"})
            QTest::newRow(row) << QString::fromLatin1(row) << QString();
        QTest::newRow("meeting operation") << QStringLiteral("meeting operation") << busy;
        QTest::newRow("meeting recording")
            << QStringLiteral("meeting recording") << QStringLiteral("Dictation is off while a meeting records");
        QTest::newRow("meeting transcribing") << QStringLiteral("meeting transcribing") << busy;
        QTest::newRow("meeting finalizing") << QStringLiteral("meeting finalizing") << busy;
    }

    void refusedPressesLeaveNoTrace()
    {
        QFETCH(QString, condition);
        QFETCH(QString, reason);
        ControllerHarness h;
        QVERIFY(h->startListening());
        // Taken while everything still matches. The first conditions then change the controller or
        // the meeting state, and the last three change this copy, so that it no longer agrees with
        // the current settings.
        std::optional<DictationCapture> capture = h->captureConfiguration(DictationDestination());
        if (condition == QLatin1String("not listening"))
            h->stopListening();
        else if (condition == QLatin1String("paused"))
            h->pause(60);
        else if (condition == QLatin1String("meeting operation"))
            h->meetingOperations().setMeetingOperation(true);
        else if (condition == QLatin1String("meeting recording"))
            h.meetingStore().setRecording(true);
        else if (condition == QLatin1String("meeting transcribing"))
            h.meetingStore().setTranscribing(true);
        else if (condition == QLatin1String("meeting finalizing"))
            h.meetingStore().setFinalizing(true);
        else if (condition == QLatin1String("other backend"))
            capture->settings.setBackend(Backend::ollama);
        else if (condition == QLatin1String("other cleanup model"))
            capture->settings.cleanupModelOverride = QStringLiteral("gpt-x");
        else if (condition == QLatin1String("other speech model"))
            capture->settings.whisperModel = QStringLiteral("small.en");

        const qint64 generation = h->dictationGeneration();
        const HUDControllerState hudBefore = h->hud().model().state();
        // Called directly with the prepared capture, since a key press would make a fresh one that
        // matches the settings. This also skips the key event that opens the microphone, which is
        // why its start count stays at zero.
        h->beginRecording(DictationDestination(), capture);
        QVERIFY(!h->isRecording());
        QVERIFY(!h->take());
        // The generation moves on when a take begins, so an unchanged number shows that the press
        // was turned away before it could overtake anything.
        QCOMPARE(h->dictationGeneration(), generation);
        QCOMPARE(h->hud().model().state(), reason.isEmpty() ? hudBefore : HUDControllerState::result(reason));
        // The release belonging to a refused press arrives all the same and must find nothing to
        // finish.
        h->finishRecording();
        QVERIFY(!h->isWorking());
        QCOMPARE(h.microphone->startCount(), 0);
    }

    // The microphone opens inside the key event, before the application in front is looked up
    // (on Wayland, calls to other processes that a busy machine makes slow); a press that is
    // refused after all by the time it is handled leaves no microphone open.
    void theMicrophoneOpensBeforeTheDestinationIsAsked_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("records");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("the key watch stops") << QStringLiteral("stop listening") << false;
        QTest::newRow("a meeting starts recording") << QStringLiteral("meeting") << false;
    }

    void theMicrophoneOpensBeforeTheDestinationIsAsked()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, records);
        ControllerHarness h;
        QVERIFY(h->startListening());
        std::optional<bool> openWhenAsked;
        // Runs at the moment the controller asks which application is in front. It records whether
        // the microphone is open by then, and can stop the key watch or start a meeting before the
        // press has been handled.
        h.desktop.onFrontmostProbe = [&] {
            // Later look-ups must neither overwrite the first answer nor repeat the interference.
            if (openWhenAsked)
                return;
            openWhenAsked = h.microphone->isRunning();
            if (meanwhile == QLatin1String("stop listening"))
                h->stopListening();
            else if (meanwhile == QLatin1String("meeting"))
                h.meetingStore().setRecording(true);
        };
        h.press();
        QCOMPARE(openWhenAsked, std::optional<bool>(true));
        // The microphone was started once even in the refused rows; what matters there is that it
        // is closed again and that no take is left.
        QCOMPARE(h.microphone->startCount(), 1);
        QCOMPARE(h->isRecording(), records);
        QCOMPARE(h.microphone->isRunning(), records);
        QCOMPARE(h->take().has_value(), records);
        if (!records)
            return;
        h.speak(1.0);
        h.release();
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
    }

    // A second press keeps both the id and the generation, so the recording under way is not
    // replaced or counted as overtaken.
    void aPressWhileRecordingIsIgnored()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        const QUuid first = h->take()->id;
        const qint64 generation = h->dictationGeneration();
        h->beginRecording(DictationDestination(), std::nullopt);
        QCOMPARE(h->take()->id, first);
        QCOMPARE(h->dictationGeneration(), generation);
    }

    // However the device fails, the take ends with the microphone's failure and types nothing:
    // as the take starts; a moment later while it opens (the take counted as recording from
    // the press); while it records (the sound server went away), told at once or found by the
    // release; while it opens after the key already went up; and while it opens before the press
    // that opened it in its key event is handled.
    void microphoneFailureShowsTheError_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("at the start") << QStringLiteral("start");
        QTest::newRow("while opening") << QStringLiteral("opening");
        QTest::newRow("while recording") << QStringLiteral("recording");
        QTest::newRow("found at the release") << QStringLiteral("release");
        QTest::newRow("opening after the release") << QStringLiteral("late");
        QTest::newRow("opening, before the press is handled") << QStringLiteral("key event");
    }

    // The branches bring about the failure at different moments, and the checks after them are
    // shared: the outcome has to be the same whichever way the device failed.
    void microphoneFailureShowsTheError()
    {
        QFETCH(QString, when);
        ControllerHarness h;
        QVERIFY(h->startListening());
        if (when == QLatin1String("start")) {
            h.microphone->failStarts(QStringLiteral("device busy"));
            h.press();
        } else if (when == QLatin1String("key event")) {
            // The microphone opens in the key event; its failure may come before the press is handled.
            h.microphone->holdOpens(true);
            // The look-up of the application in front falls between the opening of the microphone
            // and the handling of the press. The test for isOpening makes the probe act only on an
            // opening still under way.
            h.desktop.onFrontmostProbe = [&] {
                if (h.microphone->isOpening())
                    h.microphone->failOpening(QStringLiteral("device busy"));
            };
            h.press();
            // Removed so that the good take at the end, which asks for the application too, is not
            // disturbed.
            h.desktop.onFrontmostProbe = nullptr;
        } else if (when == QLatin1String("opening") || when == QLatin1String("late")) {
            h.microphone->holdOpens(true);
            h.press();
            QVERIFY(h->isRecording());
            QVERIFY(h.microphone->isOpening());
            if (when == QLatin1String("late")) {
                // A second has to pass, or the release would end the take as too short instead of
                // as one without sound.
                h.clock.advance(1s);
                h.release();
                // Nothing came yet: said as such, until the device's failure tells why.
                QCOMPARE(h->hud().model().state().text, AppController::noSoundText());
            }
            h.microphone->failOpening(QStringLiteral("device busy"));
            ControllerHarness::settle();
        } else {
            h.press();
            h.speak(1.0);
            // With true the loss is reported at once. With false the microphone says nothing, and
            // the take goes on recording until the release finds out.
            h.microphone->loseDevice(QStringLiteral("the sound server went away"), when == QLatin1String("recording"));
            ControllerHarness::settle();
            if (when == QLatin1String("release")) {
                QVERIFY(h->isRecording());
                h.release();
            }
        }
        QVERIFY(!h->isRecording());
        // Unlike a refused press, a take that failed still exists; it has merely stopped
        // recording.
        QVERIFY(h->take().has_value());
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("Microphone unavailable")));
        QCOMPARE(h->hud().model().state(), HUDControllerState::failure(HUDControllerState::HUDError::microphone));
        QCOMPARE(h->activity().statusIconState(), StatusIconState::error);
        // The key may still be down when the device fails. Its release must not start a
        // transcription of what had been recorded.
        h.release();
        QVERIFY(!h->isWorking());
        QCOMPARE(h.speech->transcriptions(), 0);

        // Both faults are lifted, whichever the row used, to show that the next take works without
        // a restart of the controller.
        h.microphone->holdOpens(false);
        h.microphone->failStarts(QString());
        h.dictate(1.0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
    }

    // With no sound server answering, the take says that rather than blaming the microphone,
    // until the server answers again; then the next take records.
    void noSoundServerIsSaidUntilItIsBack_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::newRow("at the start") << false;
        QTest::newRow("while recording") << true;
    }

    // The two rows reach the same message by different ways, a start that fails and a device lost
    // during the take. The status of the sound server decides the wording, not the microphone's
    // error text.
    void noSoundServerIsSaidUntilItIsBack()
    {
        QFETCH(bool, whileRecording);
        const auto soundServer = std::make_shared<FakeSoundServer>();
        SoundServerStatus::live() = soundServer;
        // A failing check returns from the test early, so the status is reset by a destructor. It
        // is declared before the harness and therefore destroyed after it, which keeps the fake
        // server in place while the controller is taken down.
        struct Forget {
            ~Forget() { SoundServerStatus::live().reset(); }
        } forget;
        ControllerHarness h;
        QVERIFY(h->startListening());
        soundServer->setRunning(false);
        if (whileRecording) {
            h.press();
            h.speak(1.0);
            h.microphone->loseDevice(QStringLiteral("the sound server went away"), true);
            ControllerHarness::settle();
        } else {
            h.microphone->failStarts(QStringLiteral("The sound server is not running."));
            h.press();
        }
        QVERIFY(!h->isRecording());
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("Sound server not running")));
        QCOMPARE(h->hud().model().state(),
                 HUDControllerState::failure(HUDControllerState::HUDError::microphone,
                                             QStringLiteral("Sound server not running \u2014 dictation stopped.")));
        h.release();
        QCOMPARE(h.speech->transcriptions(), 0);

        h.microphone->failStarts(QString());
        soundServer->setRunning(true);
        // The server's return clears the error by itself; no press is needed first.
        QCOMPARE(h->lastError(), std::nullopt);
        h.dictate(1.0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
    }

    // A device that fails to open once the next take has begun, or once the take it belonged
    // to was retried, is old news: the pill keeps what it shows.
    void aLateFailureOfAnOlderTakeIsNotShown()
    {
        // The first take gives the retry some audio to work on. The second opens a device that has
        // not answered by its release, and the retry then starts a newer take, so the failure that
        // follows belongs to one already replaced.
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.dictate(1.0);
        QCOMPARE(h.speech->transcriptions(), 1);
        h.microphone->holdOpens(true);
        h.press();
        h.clock.advance(1s);
        h.release();
        h->retryLastTake();
        QVERIFY(h->isWorking());
        h.microphone->failOpening(QStringLiteral("device busy"));
        ControllerHarness::settle();
        QCOMPARE(h->lastError(), std::nullopt);
        QVERIFY(h->hud().model().state() != HUDControllerState::failure(HUDControllerState::HUDError::microphone));
    }

    // A microphone that delivers nothing: the take ends with that said and where to look, not
    // in silence; a tap too short for the first buffer is only too short.
    void aTakeWithoutSoundIsTold_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("kind");
        QTest::newRow("a take") << 2.0 << int(Kind::error);
        QTest::newRow("a tap") << 0.2 << int(Kind::tooShort);
    }

    // Only the clock moves while the key is held, so no samples arrive. At 2,000 ms the silence is
    // reported as the microphone's fault, at 200 ms the press passes as a tap.
    void aTakeWithoutSoundIsTold()
    {
        QFETCH(double, seconds);
        QFETCH(int, kind);
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        QVERIFY(h->isRecording());
        h.clock.advance(std::chrono::milliseconds(qRound(seconds * 1000)));
        h.release();
        ControllerHarness::settle(4);
        QVERIFY(!h->isRecording());
        QVERIFY(!h->isWorking());
        const HUDControllerState shown = h->hud().model().state();
        QCOMPARE(int(shown.kind), kind);
        if (shown.kind == Kind::error) {
            QCOMPARE(shown.error, HUDControllerState::HUDError::microphone);
            QCOMPARE(shown.text, AppController::noSoundText());
            QVERIFY(shown.text.startsWith(QStringLiteral("No sound from the microphone")));
            QVERIFY(shown.text.contains(QStringLiteral("Sound settings")));
            // The full text is long, so shorter forms must be there for a pill with less room.
            QVERIFY(!shown.shorterTexts.isEmpty());
        }
        QCOMPARE(h.speech->transcriptions(), 0);
        QCOMPARE(h.pasteboard->keystrokes().size(), 0);
    }

    // The press records at once; what the device captures once it has opened is the take.
    void aTakeRecordsWhileTheDeviceOpens()
    {
        // The pill shows recording before the device is open, so the user can tell that the press
        // was taken.
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.microphone->holdOpens(true);
        h.press();
        QVERIFY(h->isRecording());
        QCOMPARE(h->hud().model().state().kind, Kind::recording);
        h.microphone->finishOpening();
        h.speak(1.0);
        h.release();
        h.waitUntilIdle();
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h->lastError(), std::nullopt);
    }

    // One controller goes through a silent take, a good one and one that is too short, because the
    // last has to leave the audio of the second in place.
    void releaseRules()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());

        // Nothing recorded: the pill says so, nothing is transcribed.
        h.press();
        h.clock.advance(1s);
        h.release();
        QCOMPARE(h->hud().model().state().kind, Kind::error);
        QCOMPARE(h->hud().model().state().text, AppController::noSoundText());
        QVERIFY(!h->isWorking());

        // A good take, kept for a retry.
        h.dictate(0.5);
        QCOMPARE(h.speech->transcriptions(), 1);
        const QUuid kept = h->lastTake()->id;
        // Half a second at 16,000 samples a second makes 8,000 samples.
        QCOMPARE(h->lastSamples().size(), 8000);

        // Too short: the previous take stays the base of a retry.
        h.press();
        // 0.4 s falls below the least length and 0.5 s above was accepted. Had the short take
        // replaced the kept audio, the id and the 8,000 samples would differ.
        h.speak(0.4);
        h.release();
        QCOMPARE(h->hud().model().state().kind, Kind::tooShort);
        QCOMPARE(h->lastTake()->id, kept);
        QCOMPARE(h->lastSamples().size(), 8000);
        QCOMPARE(h.speech->transcriptions(), 1);
    }

    // The limit ends the take with the key still down. Speaking moves the clock by 1 s, and 298 s
    // more make 299, still recording; one further second reaches the 300 s set here.
    void maximumDurationEndsTheTake()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.maxRecordingSeconds = 300;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h.clock.advance(298s);
        ControllerHarness::settle();
        QVERIFY(h->isRecording());
        h.clock.advance(1s);
        ControllerHarness::settle();
        QVERIFY(!h->isRecording());
        QVERIFY(h->isWorking());
        // The length is measured by the clock, as just one second of sound was delivered.
        QCOMPARE(h->lastSpeechSeconds(), 300.0);
        h.waitUntilIdle();
        const int transcriptions = h.speech->transcriptions();
        h.release(); // the late release changes nothing
        QVERIFY(!h->isWorking());
        QCOMPARE(h.speech->transcriptions(), transcriptions);
    }

    // Values that cannot serve as a limit. 1e16 s would be 1e19 ms, more than the 9.2e18 or so
    // that a signed 64-bit count can hold, and a comparison with a value that is not a number is
    // false, so a plain range check can miss it.
    void anUnusableLengthFallsBackToTheDefault_data()
    {
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
        QTest::newRow("beyond a 64-bit millisecond count") << 1e16;
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    // The default is 300 s, shown in the same way as in the test of the maximum duration: still
    // recording at 299 s and ended at 300 s.
    void anUnusableLengthFallsBackToTheDefault()
    {
        QFETCH(double, stored);
        Settings settings = ControllerHarness::defaultSettings();
        settings.maxRecordingSeconds = stored;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        ControllerHarness::settle();
        QVERIFY(h->isRecording()); // the take does not end at its start
        h.clock.advance(298s); // speaking moved the clock by 1 s
        ControllerHarness::settle();
        QVERIFY(h->isRecording());
        h.clock.advance(1s);
        ControllerHarness::settle();
        QVERIFY(!h->isRecording());
        QCOMPARE(h->lastSpeechSeconds(), 300.0);
        h.waitUntilIdle();
    }

    void aMissedReleaseStillEndsTheTake()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        QVERIFY(h->isRecording());
        // Changes the state of the key without an event. The controller has to notice by looking
        // at the keyboard while it records, here within 500 ms on the fake clock, or the take
        // would run on to its maximum length.
        h.keyboard->setHeldSilently(h.hotkeyCode(), false); // the release event never arrives
        h.clock.advance(500ms);
        ControllerHarness::settle();
        QVERIFY(!h->isRecording());
        h.waitUntilIdle();
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
    }

    void partialTextWhileTheKeyIsHeld()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.liveTranscript = true;
        settings.echoInsertedText = true;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        // Live text needs a loaded model, so the test waits for it before the press.
        QVERIFY(ControllerHarness::waitFor([&] { return h->transcriber().hasLoadedPipeline(); }));
        h.speech->setDefaultText(QStringLiteral("partial words"));
        h.press();
        // The pass begins somewhere after 6,400 samples; with the 0.3 s that follow there are
        // 11,200, and the first partial text appears.
        h.speak(0.4); // 6,400 samples: no pass yet
        QCOMPARE(h.speech->transcriptions(), 0);
        h.speak(0.3);
        QVERIFY(ControllerHarness::waitFor([&] { return h->partialTranscript().has_value(); }));
        QCOMPARE(*h->partialTranscript(), QStringLiteral("partial words"));
        QCOMPARE(h->hud().model().liveTail(), QStringLiteral("partial words"));
        // A different answer for the final pass shows that the delivered text comes from the whole
        // take and not from the last partial one.
        h.speech->setDefaultText(QStringLiteral("final words"));
        h.release();
        h.waitUntilIdle();
        // The partial text belongs to the held key and is gone once the take is done.
        QCOMPARE(h->partialTranscript(), std::nullopt);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("final words")));
    }

    // With live text off, two seconds of speech, well past the length that brings a partial text
    // elsewhere, cause no transcription before the release.
    void noPartialTextWhenLiveTextIsOff()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        QVERIFY(ControllerHarness::waitFor([&] { return h->transcriber().hasLoadedPipeline(); }));
        h.press();
        h.speak(2.0);
        ControllerHarness::settle();
        QCOMPARE(h.speech->transcriptions(), 0);
        // Switched on during a take, but checked on the next one, where a second of speech has to
        // bring a partial text.
        h->streamPartials = true;
        h.release();
        h.waitUntilIdle();
        h.press();
        h.speak(1.0);
        QVERIFY(ControllerHarness::waitFor([&] { return h->partialTranscript().has_value(); }));
    }

    void retryTranscribesTheKeptAudioAgain()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        // Without kept audio a retry has nothing to do and must not leave the controller busy.
        h->retryLastTake(); // nothing kept yet
        QVERIFY(!h->isWorking());

        // One error is queued, so the first transcription fails and the retry gets the engine's
        // default text.
        h.speech->queueError(std::make_exception_ptr(
            SpeechEngineError(SpeechEngineError::Kind::transcription, QStringLiteral("engine failed"))));
        h.dictate(1.0);
        QCOMPARE(h->lastError(),
                 std::optional<QString>(QStringLiteral("Dictation failed — audio available for Retry")));
        // The timeout state stands for a failure whose audio is kept, and is used here although
        // the engine failed outright.
        QCOMPARE(h->hud().model().state(), HUDControllerState::failure(HUDControllerState::HUDError::timeout));
        const QUuid failed = h->lastTake()->id;

        // The request goes through the notification hub instead of a direct call, so the
        // controller's subscription is tested along with the retry.
        NotificationHub::instance().post(QString::fromLatin1(NotificationHub::retryTranscriptionName));
        ControllerHarness::settle();
        QVERIFY(h->isWorking());
        // The retry runs as a new take with its own id, while lastTake() keeps the failed one as
        // the source of the audio.
        QVERIFY(h->take()->id != failed);
        QCOMPARE(h->lastTake()->id, failed);
        h.waitUntilIdle();
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h->lastError(), std::nullopt);
    }

    // A retry would start a new take and so cut off the one being recorded. An unchanged
    // generation shows that the request was dropped.
    void retryWhileRecordingDoesNothing()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.dictate(1.0);
        h.press();
        const qint64 generation = h->dictationGeneration();
        NotificationHub::instance().postRetryTranscription();
        ControllerHarness::settle();
        QCOMPARE(h->dictationGeneration(), generation);
        QVERIFY(h->isRecording());
    }

    void takeContextAndSnippetBlock()
    {
        ControllerHarness h;
        // Without snippets there is no block at all, not even its heading, so the context does not
        // promise triggers that do not exist.
        QCOMPARE(h->snippetTriggersPrompt(), QString());
        h.snippetStore().add(QStringLiteral("hi"), QStringLiteral("Hello there"));
        h.snippetStore().add(QStringLiteral("sig"), QStringLiteral("Best, Ann"));
        const QString block = h->snippetTriggersPrompt();
        const QString header
            = QStringLiteral("\n\nVoice snippets — if the user says EXACTLY one of these triggers (and "
                             "nothing else meaningful), output the trigger unchanged:\n");
        // The size is counted in UTF-8, where the dash takes three bytes: 127 characters make 129
        // bytes. The size matters because the cleanup's budget is counted in bytes too.
        QCOMPARE(header.toUtf8().size(), 129);
        // The triggers alone are listed, not the texts they stand for, and the last one has no
        // line break after it.
        QCOMPARE(block, header + QStringLiteral("  - \"hi\"\n  - \"sig\""));
        QVERIFY(h->startListening());
        h.press();
        // The block closes the context, so whatever else the context holds comes before it.
        QVERIFY(h->take()->context.endsWith(block));
    }

    // -1 stands for a key that was not learned yet. The chip is still shown six days after the key
    // was learned and is gone after eight, so the change lies between the two.
    void hotkeyChip_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("shown");
        QTest::newRow("never learned") << -1 << true;
        QTest::newRow("six days") << 6 << true;
        QTest::newRow("eight days") << 8 << false;
    }

    void hotkeyChip()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, shown);
        ControllerHarness h;
        Settings settings = h->settings();
        // Counted back from the harness's clock, since the real date has no bearing on the
        // controller's.
        if (daysAgo >= 0)
            settings.hotkeyLearnedAt = h.clock.now().addDays(-daysAgo);
        h->setSettings(settings);
        QCOMPARE(h->shouldShowHotkeyChip(), shown);
    }

    // With no backend the summary says that rewriting is off; with one it is the name of the mode,
    // the same for both local providers listed.
    void modeSummaryFollowsTheTakesBackend_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << int(Backend::none) << "Raw transcript — rewriting off";
        QTest::newRow("on device") << int(Backend::onDevice) << "Human";
        QTest::newRow("ollama") << int(Backend::ollama) << "Human";
    }

    void modeSummaryFollowsTheTakesBackend()
    {
        QFETCH(int, backend);
        QFETCH(QString, summary);
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend(backend));
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        // The press creates a take, and the label on the pill has to agree with the controller's
        // own summary for it.
        h.press();
        QCOMPARE(h->modeSummary(), summary);
        QCOMPARE(h->hud().model().modeLabel(), summary);
    }

    // A stored style that is not known must not be used or rejected loudly: it gives way to the
    // general style from the settings. For "shouty" that is casual, while "formal" overrides it.
    void pressTimeStyleOfTheApplication_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("formal") << "formal" << int(Settings::Style::formal);
        QTest::newRow("not a style") << "shouty" << int(Settings::Style::casual);
    }

    void pressTimeStyleOfTheApplication()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        ControllerHarness h;
        Settings settings = h->settings();
        // Set to casual so that the formal row can only get its result from the style stored for
        // the application.
        settings.style = Settings::Style::casual;
        h->setSettings(settings);
        h.styleStore().setMap({{QStringLiteral("Text Editor"), stored}});
        DictationDestination destination;
        destination.appName = QStringLiteral("Text Editor");
        QCOMPARE(int(h->captureConfiguration(destination).style), expected);
    }

    // A pause in the middle of a take ends the recording as well as the listening, and the end of
    // the pause is counted from the harness's clock.
    void pauseAndResume()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h->pause(3600);
        QVERIFY(!h->isListening());
        QVERIFY(!h->isRecording());
        QCOMPARE(h->pausedUntil(), std::optional<QDateTime>(h.clock.now().addSecs(3600)));
        QCOMPARE(h->activity().statusIconState(), StatusIconState::paused);

        // The second pause is counted from now, not added to the first. After 3,600 s the first
        // would have ended, and the controller must still be paused; after 7,200 s it listens
        // again by itself.
        h->pause(7200); // replaces the end and the resume task
        ControllerHarness::settle();
        h.clock.advance(3600s);
        ControllerHarness::settle();
        QVERIFY(h->pausedUntil().has_value());
        h.clock.advance(3600s);
        ControllerHarness::settle();
        QVERIFY(!h->pausedUntil());
        QVERIFY(h->isListening());

        h->resume(); // not paused: still listens
        QVERIFY(h->isListening());
        QVERIFY(!h->pausedUntil());
    }

    void changingTheKey()
    {
        ControllerHarness h;
        const QString settingsFile = h.dataFolder() + QStringLiteral("/settings.json");
        h->hotkeyChanged(Hotkey::rightControl);
        // Choosing this key on a fresh controller changes nothing worth saving, so no settings
        // file is written.
        QVERIFY(!QFile::exists(settingsFile));

        Settings settings = h->settings();
        settings.hotkeyLearnedAt = h.clock.now();
        h->setSettings(settings);
        h->hotkeyChanged(Hotkey::f8);
        QCOMPARE(h->settings().hotkey, Hotkey::f8);
        // A new key has to be learned again, so the date goes and the chip would be shown once
        // more.
        QVERIFY(!h->settings().hotkeyLearnedAt);
        // Changing the key does not start the listening when it was off.
        QVERIFY(!h->isListening());

        QVERIFY(h->startListening());
        // While listening, the watch has to be started again with the new key, or the old one
        // would go on starting takes. The last key the fake keyboard was started with shows that
        // this happened.
        h->hotkeyChanged(Hotkey::f9);
        QVERIFY(h->isListening());
        QCOMPARE(h.keyboard->lastStartedKey(), Hotkey::f9);
    }
};

// No display is needed here either, as the HUD is checked through its model and not through a
// window.
QTEST_GUILESS_MAIN(TestAppControllerTake)
#include "test_app_controller_take.moc"
