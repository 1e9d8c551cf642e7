// What a new user meets on the first run without surprises: no model download nobody picked,
// a practice take that enters the history without waiting for Copy, the fill after the take
// stepping word by word, a failed engine step that says what failed and tries again visibly,
// and a Know Me re-run that changes nothing the user did not type.
#include "dictation/app_controller.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/know_me_interview.h"
#include "onboarding/onboarding_flow.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"
#include "support/controller_harness.h"
#include "support/onboarding_rig.h"
#include "support/scripted_model_source.h"
#include "support/task_probe.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

Settings freshSettings()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.didOnboard = false;
    return settings;
}

// The welcome window as the desktop reports it: an application of this very process.
std::optional<DestinationApplication> welcomeWindow()
{
    return FakeDestinationProbes::application(QStringLiteral("app.vantelo"), qint32(QCoreApplication::applicationPid()),
                                              QStringLiteral("Vantelo"));
}

void walkToTryIt(OnboardingFlow &flow)
{
    flow.setDownloadDone(true);
    flow.forward();
    flow.forward();
    flow.forward();
    QCOMPARE(flow.step(), int(OnboardingFlow::tryIt));
}

} // namespace

class TestFirstRunOffline : public QObject {
    Q_OBJECT

private slots:
    // Turning dictation on (or any warm-up) before onboarding picked an engine fetches nothing;
    // the engine picked is fetched; once onboarding is done the configured model is fetched.
    void noModelIsDownloadedThatWasNotPicked_data()
    {
        QTest::addColumn<bool>("didOnboard");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("requested");
        QTest::newRow("onboarding, nothing picked") << false << QString() << QStringList{};
        QTest::newRow("onboarding, small picked")
            << false << QStringLiteral("small") << QStringList{QStringLiteral("small")};
        QTest::newRow("onboarded") << true << QString() << QStringList{QStringLiteral("base.en")};
    }

    void noModelIsDownloadedThatWasNotPicked()
    {
        QFETCH(bool, didOnboard);
        QFETCH(QString, picked);
        QFETCH(QStringList, requested);
        auto models = std::make_shared<ScriptedModelSource>();
        models->setMissing({QStringLiteral("base.en"), QStringLiteral("small")});
        Settings settings = ControllerHarness::defaultSettings();
        settings.didOnboard = didOnboard;
        settings.whisperModel = QStringLiteral("base.en");
        ControllerHarness harness(settings, models);
        harness->stopListening();
        if (!picked.isEmpty())
            TaskProbe<qint64>::result(harness->modelSelection().selectSpeechModel(picked));
        // The tray's "Turn On Dictation", a key change or a resume: all warm the model up.
        QVERIFY(harness->startListening());
        ControllerHarness::settle(10);
        QVERIFY(ControllerHarness::waitFor([&] { return !harness->transcriber().isLoading(); }));
        QCOMPARE(models->requested(), requested);
        if (requested.isEmpty()) {
            // What the tray says: not downloaded, and why.
            const QString line = harness->lastError().value_or(QString());
            QVERIFY2(line.contains(QStringLiteral("no speech engine was picked yet")), qPrintable(line));
            // ...and where to pick one.
            QVERIFY2(line.contains(QStringLiteral("Pick one under Setup & Permissions\u2026 or in the Model menu")),
                     qPrintable(line));
        }
    }

    // The take spoken on the try-it step is shown where it was spoken: nothing is pasted or
    // copied and nothing waits for Copy, but it is in the history like every recognised take.
    void thePracticeTakeEntersTheHistoryWithoutWaitingForCopy()
    {
        ControllerHarness harness(freshSettings());
        OnboardingFlow flow(harness.assembly().onboardingAccess(), nullptr);
        walkToTryIt(flow);
        flow.tryItAppear();
        harness.desktop.frontmost = welcomeWindow();
        harness.speech->setDefaultText(QStringLiteral("This is much faster"));
        const QString clipboardBefore = harness.pasteboard->text();
        harness.dictate(1.0);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.helloDone(); }));
        QVERIFY(harness.waitUntilIdle());
        QVERIFY(harness->lifecycle().pending.isEmpty());
        QVERIFY(harness.pasteboard->keystrokes().isEmpty());
        QCOMPARE(harness.pasteboard->text(), clipboardBefore);
        const QList<HistoryEntry> history = harness.historyStore().entries();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().text, QStringLiteral("This is much faster"));
        QCOMPARE(harness.usageCounters().counts().value(QStringLiteral("action.dictation_completed")), 1);

        // Off the step, takes are delivered as always.
        flow.tryItDisappear();
        QVERIFY(!harness->practiceTakes);
    }

    // The step on screen does not decide where a take goes: one spoken into another application
    // while the try-it step shows is pasted there, and the next one into the welcome window is
    // practice again.
    void aTakeIntoAnotherApplicationDuringTryItIsDelivered()
    {
        ControllerHarness harness(freshSettings());
        OnboardingFlow flow(harness.assembly().onboardingAccess(), nullptr);
        walkToTryIt(flow);
        flow.tryItAppear();
        harness->streamPartials = false;
        harness.speech->setDefaultText(QStringLiteral("Meeting notes for Tuesday"));
        harness.dictate(1.0);
        QVERIFY(harness.waitUntilIdle());
        // Pasted into the editor (the clipboard then gets its earlier contents back).
        QTRY_COMPARE(harness.pasteboard->keystrokes().size(), 1);
        const auto pendingBefore = harness->lifecycle().pending.size();

        harness.desktop.frontmost = welcomeWindow();
        const QString clipboardBefore = harness.pasteboard->text();
        harness.speech->setDefaultText(QStringLiteral("This is much faster"));
        harness.dictate(1.0);
        QVERIFY(harness.waitUntilIdle());
        ControllerHarness::settle(5);
        QCOMPARE(harness.pasteboard->keystrokes().size(), 1);
        QCOMPARE(harness.pasteboard->text(), clipboardBefore);
        QCOMPARE(harness->lifecycle().pending.size(), pendingBefore);
        QCOMPARE(harness.historyStore().entries().size(), 2);
    }

    // Without partial words during the take, all words arrive with the recognised text: they
    // turn to ink one every 0.07 s, not all at once when the partial text is cleared.
    void theFillAfterReleaseStepsWordByWord()
    {
        ControllerHarness harness(freshSettings());
        OnboardingFlow flow(harness.assembly().onboardingAccess(), nullptr);
        walkToTryIt(flow);
        flow.tryItAppear();
        harness->streamPartials = false;
        harness.desktop.frontmost = welcomeWindow();
        harness.speech->setDefaultText(QStringLiteral("This is much faster"));
        harness.dictate(1.0);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.helloDone(); }));
        QVERIFY(harness.waitUntilIdle());
        ControllerHarness::settle();
        QCOMPARE(flow.revealedWords(), 0);
        QList<int> seen;
        for (int i = 0; i < 4; ++i) {
            harness.clock.advance(70ms);
            ControllerHarness::settle();
            seen << flow.revealedWords();
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(flow.step(), int(OnboardingFlow::tryIt));
        harness.clock.advance(420ms);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.step() == OnboardingFlow::firstWords; }));
    }

    // A failure says in plain words what failed; "Try again" first shows the starting state.
    void aFailureIsPlainAndTryAgainShowsTheStart()
    {
        auto models = std::make_shared<ScriptedModelSource>();
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        OnboardingRig rig(settings, models);
        // A load that fails is tried once more: both attempts are refused.
        for (int i = 0; i < 2; ++i) {
            models->queueFailure(std::make_exception_ptr(SpeechEngineError(
                SpeechEngineError::Kind::network,
                QStringLiteral("The speech model \"small\" could not be downloaded: Connection refused"))));
        }
        OnboardingFlow flow(rig.access(), nullptr);
        KnowMeDownloadStep &step = flow.engineStep();
        step.choose(QStringLiteral("small"));
        ControllerHarness::settle();
        rig->fakeClock().advance(1500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return step.failed(); }));
        QCOMPARE(step.failureSummary(),
                 QStringLiteral(
                     "The Small engine could not be downloaded: this computer cannot reach the download server."));
        QVERIFY(step.failureDetail().value_or(QString()).contains(QStringLiteral("Connection refused")));

        step.retry();
        QVERIFY(!step.failed());
        QVERIFY(step.debouncing());
        ControllerHarness::settle();
        QVERIFY(!flow.downloadDone());
        rig->fakeClock().advance(std::chrono::milliseconds(KnowMeDownloadStep::retryDelayMs));
        QVERIFY(ControllerHarness::waitFor([&] { return flow.downloadDone(); }));
    }

    // A re-run starts from the stored answers, so "Skip" (or going through without typing)
    // changes nothing; what the user types still replaces what it answers.
    void aKnowMeRerunKeepsWhatWasNotTyped()
    {
        OnboardingRig rig;
        Profile stored;
        stored.name = QStringLiteral("Bram Okafor");
        stored.occupation = QStringLiteral("Editor");
        stored.workNames = {QStringLiteral("Ivo Marsh"), QStringLiteral("Dr. Lena Roos")};
        stored.communicationStyle = QStringLiteral("plain");
        rig.profiles.setProfile(stored);

        KnowMeInterview skipped(rig.profiles, rig.dictionary, rig.counters);
        QCOMPARE(skipped.textField(), QStringLiteral("Bram Okafor"));
        skipped.finish();
        QCOMPARE(rig.profiles.profile(), stored);

        KnowMeInterview walked(rig.profiles, rig.dictionary, rig.counters);
        walked.advance();
        QCOMPARE(walked.textField(), QStringLiteral("Editor"));
        walked.setTextField(QStringLiteral("Copy editor"));
        walked.advance();
        QCOMPARE(walked.textField(), QStringLiteral("Ivo Marsh, Dr. Lena Roos"));
        walked.finish();
        Profile expected = stored;
        expected.occupation = QStringLiteral("Copy editor");
        QCOMPARE(rig.profiles.profile(), expected);
    }
};

QTEST_MAIN(TestFirstRunOffline)
#include "test_first_run_offline.moc"
