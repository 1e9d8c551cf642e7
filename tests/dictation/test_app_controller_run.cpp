/*
 * Follows a dictated take from the release of the key through transcription and cleanup to the
 * paste, or to the list of transcripts waiting to be copied. Answers for the speech engine and the
 * cleanup provider are queued on a ControllerHarness before the stage that uses them; dictate()
 * then runs a whole take, while press, speak and release with a held answer stop it halfway for a
 * cancel, a newer take or a change of settings. Results are read back from the controller's
 * pending list, settings, HUD state and last error. Deadlines run on a clock the tests move by
 * hand, and waitFor and settle let worker threads and queued events catch up.
 */
#include "cleanup/cloud_key_check.h"
#include "cleanup/http_transport.h"
#include "cleanup/output_guard.h"
#include "cleanup/rewrite_recovery_issue.h"
#include "dictation/app_controller.h"
#include "dictation/dictation_delivery.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/pasteboard.h"
#include "settings/dictionary_store.h"
#include "settings/snippet_store.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_selection.h"
#include "support/controller_harness.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <stdexcept>

using namespace std::chrono_literals;
using Kind = HUDControllerState::Kind;

namespace {

// Notice of a transcript that was kept but not pasted, whether a newer take, a cancel or a change
// of provider ended its take.
const QString cancelledNotice = QStringLiteral("Cancelled — raw transcript ready to copy");

// Starts from the harness defaults and changes the backend alone, so a difference in behaviour
// comes from the backend. Local backends can be passed too, as the test of the local providers
// does.
Settings cloudSettings(Backend backend = Backend::openai)
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(backend);
    return settings;
}

// Takes the expected wording from RewriteRecoveryIssue itself, so the notices are checked for
// carrying the right failure rather than for their spelling. The issue is built for openai, which
// suits the tests that call this, as they run with that backend.
QString title(RewriteFailure failure)
{
    return RewriteRecoveryIssue{{}, Backend::openai, failure, false}.title();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data first supplies the
// rows for the test of the same name. Every test builds its own harness, so queued answers and
// settings do not carry over from one to the next.
class TestAppControllerRun : public QObject {
    Q_OBJECT

private slots:
    // A model that cannot be fetched is no time-out: the status line gives the download's own
    // reason from the warm-up on, the HUD says the model is missing, and a later load clears it.
    void aMissingModelSaysSoAndWhy()
    {
        ControllerHarness h;
        const auto unreachable = std::make_exception_ptr(SpeechEngineError(
            SpeechEngineError::Kind::network,
            QStringLiteral("The speech model \"base.en\" could not be downloaded: Host huggingface.co not found")));
        // The warm-up and the take each try twice (a failed transfer is retried once).
        for (int i = 0; i < 4; ++i)
            h.models->queueFailure(unreachable);
        // The status line is not the engine's message as it stands: the model name and the reason
        // after the colon are kept, and the words around them are shortened.
        const QString line = QStringLiteral("Speech model \"base.en\" not downloaded: Host huggingface.co not found");
        QVERIFY(h->startListening());
        // The error must appear before any key is pressed, which shows that it comes from the
        // warm-up. It also means the warm-up has used its two queued failures before the take asks
        // for the model.
        QVERIFY(ControllerHarness::waitFor([&] { return h->lastError() == std::optional<QString>(line); }));

        h.dictate(1.0);
        // Two requests by the warm-up and two by the take use up the four queued failures, so the
        // retry further down meets a download that works.
        QCOMPARE(h.models->requested().size(), 4);
        QCOMPARE(h->lastError(), std::optional<QString>(line));
        const HUDControllerState failure = h->hud().model().state();
        QCOMPARE(failure.kind, HUDControllerState::Kind::error);
        QCOMPARE(failure.error, HUDControllerState::HUDError::timeout); // its button still retries the audio
        QCOMPARE(failure.text, QStringLiteral("Speech model not downloaded \u2014 audio kept."));
        QCOMPARE(failure.shorterTexts, QStringList{QStringLiteral("Model missing \u2014 audio kept.")}); // for the pill

        // The download works again: the retry transcribes and the line goes.
        h->retryLastTake();
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h->lastError(), std::nullopt);
        QCOMPARE(h->lastRecognizedText(), std::optional<QString>(QStringLiteral("hello world")));
    }

    // The provider is given the recognised words and its answer is trimmed: "  Hello, world.\n" is
    // delivered as "Hello, world.", while the recognised text stays "hello world" beside it.
    void aCleanRewriteIsDeliveredWithTheModeLabel()
    {
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        h.provider->queueText(QStringLiteral("  Hello, world.\n"));
        h.dictate(1.0);
        QCOMPARE(h.provider->calls().size(), 1);
        QCOMPARE(h.provider->calls()[0].text, QStringLiteral("hello world"));
        QCOMPARE(h.provider->calls()[0].mode, RewriteMode::humanProse);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("Hello, world.")));
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Human — paste dispatched"));
        QCOMPARE(h->lastRecognizedText(), std::optional<QString>(QStringLiteral("hello world")));
        // A single take has a single provider made for it.
        QCOMPARE(h.providerSettings.size(), 1);
    }

    // The first list holds the failures that switch the cloud backend off until something is put
    // right, the second those that cost this one take its rewrite and leave the backend on. A new
    // RewriteFailure value has to be added to one of the lists by hand to be tested.
    void cleanupFailures_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("pauses");
        for (auto failure : {RewriteFailure::missingKey, RewriteFailure::invalidKey, RewriteFailure::accessDenied,
                             RewriteFailure::insufficientCredits, RewriteFailure::invalidModel,
                             RewriteFailure::badRequest, RewriteFailure::storageUnavailable})
            QTest::newRow(toRaw(failure).toUtf8().constData()) << int(failure) << true;
        for (auto failure : {RewriteFailure::rateLimited, RewriteFailure::unavailable, RewriteFailure::contextOverflow,
                             RewriteFailure::timeout, RewriteFailure::providerError, RewriteFailure::malformedResponse,
                             RewriteFailure::suspiciousOutput})
            QTest::newRow(toRaw(failure).toUtf8().constData()) << int(failure) << false;
    }

    // Whatever the failure, the user still gets the raw words pasted, with the failure's title in
    // front of the notice. What differs is the state left behind in the settings and in
    // cloudKeys().
    void cleanupFailures()
    {
        QFETCH(int, failure);
        QFETCH(bool, pauses);
        const auto reason = RewriteFailure(failure);
        ControllerHarness h(cloudSettings());
        QList<RewriteRecoveryIssue> raised;
        // Set before the take, since the issue is raised while the take runs.
        h->cloudKeys().onRecoveryIssue = [&](const RewriteRecoveryIssue &issue) { raised.append(issue); };
        QVERIFY(h->startListening());
        h.provider->queueFailure(reason);
        h.dictate(1.0);

        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(reason) + QStringLiteral(" — raw transcript — paste dispatched"));
        // A pause moves the backend to none but remembers which one was in use and why, the reason
        // as its raw string. One issue is raised, and the same issue stays readable through
        // rewriteIssue().
        if (pauses) {
            QCOMPARE(h->settings().backend(), Backend::none);
            QCOMPARE(h->settings().pausedCloudBackend, std::optional<Backend>(Backend::openai));
            QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(toRaw(reason)));
            QCOMPARE(raised.size(), 1);
            QCOMPARE(raised[0].reason, reason);
            QVERIFY(raised[0].paused);
            QCOMPARE(h->cloudKeys().rewriteIssue(), std::optional<RewriteRecoveryIssue>(raised[0]));
        } else {
            QCOMPARE(h->settings().backend(), Backend::openai);
            QVERIFY(!h->settings().pausedCloudBackend);
            QVERIFY(raised.isEmpty());
            QVERIFY(!h->cloudKeys().rewriteIssue());
        }
    }

    // The other failure tests build their expected text with title(), which would follow a change
    // of wording unnoticed. This one spells a notice out in full, so such a change shows here.
    void theMissingKeyNoticeReadsAsWritten()
    {
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        h.provider->queueFailure(RewriteFailure::missingKey);
        h.dictate(1.0);
        QCOMPARE(h->lifecycle().pending[0].notice,
                 QStringLiteral("API key needed — raw transcript — paste dispatched"));
    }

    // The rows carry a number for the error, which the test turns into an exception. Only the
    // timed-out request is reported as a timeout; a refused connection and an exception of an
    // unrelated type both end as providerError.
    void errorsOfTheCleanupStageAreClassified_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("timed-out request") << 0 << int(RewriteFailure::timeout);
        QTest::newRow("other transport error") << 1 << int(RewriteFailure::providerError);
        QTest::newRow("anything else") << 2 << int(RewriteFailure::providerError);
    }

    void errorsOfTheCleanupStageAreClassified()
    {
        QFETCH(int, kind);
        QFETCH(int, expected);
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        std::exception_ptr error;
        if (kind == 0)
            error = std::make_exception_ptr(TransportError(QNetworkReply::TimeoutError, true, QStringLiteral("slow")));
        else if (kind == 1)
            error = std::make_exception_ptr(
                TransportError(QNetworkReply::ConnectionRefusedError, false, QStringLiteral("refused")));
        else
            error = std::make_exception_ptr(std::runtime_error("odd"));
        // The fields of a queued answer are its text, its error, the time it takes on the fake
        // clock, and whether it is held until release() is called.
        h.provider->queue({{}, error, {}, false});
        h.dictate(1.0);
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(RewriteFailure(expected)) + QStringLiteral(" — raw transcript — paste dispatched"));
        // Neither classification belongs to the failures that pause the cloud backend, so it stays
        // on.
        QCOMPARE(h->settings().backend(), Backend::openai);
    }

    // The cleanup may take 20 s and the provider here needs 25 s. At 19 s the take is still
    // working; one second later it gives up and delivers the raw words, and the backend is left
    // on.
    void theDeadlineEndsASlowProvider()
    {
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        h.provider->queue({QStringLiteral("too late"), nullptr, 25s, false});
        // The take is driven by hand because dictate() returns with the take finished, and this
        // test has to look at it during the cleanup.
        h.press();
        h.speak(1.0);
        h.release();
        // The clock must not move before the request has been made, or the 19 s would be counted
        // from an earlier point and the check would prove nothing.
        QVERIFY(ControllerHarness::waitFor([&] { return h.provider->calls().size() == 1; }));
        QCOMPARE(h->hud().model().state().kind, Kind::cleaning);
        h.clock.advance(19s);
        ControllerHarness::settle();
        QVERIFY(h->isWorking());
        h.clock.advance(1s);
        h.waitUntilIdle();
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(RewriteFailure::timeout) + QStringLiteral(" — raw transcript — paste dispatched"));
        QCOMPARE(h->settings().backend(), Backend::openai);
    }

    // The deadline counts from the start of the cleanup, not from the request. Making the provider
    // takes 15 s and its answer 10 s, 25 s together, so neither part is too long alone but the sum
    // passes 20 s. Counted from the request, the answer would have arrived in time.
    void theDeadlineCoversTheKeyRead()
    {
        ControllerHarness h(cloudSettings());
        h.providerMakingTime = 15s;
        QVERIFY(h->startListening());
        h.provider->queue({QStringLiteral("too late"), nullptr, 10s, false});
        h.press();
        h.speak(1.0);
        h.release();
        // The settings are recorded as the making of the provider begins, so this marks the moment
        // from which the 15 s run.
        QVERIFY(ControllerHarness::waitFor([&] { return h.providerSettings.size() == 1; }));
        h.clock.advance(15s);
        QVERIFY(ControllerHarness::waitFor([&] { return h.provider->calls().size() == 1; }));
        // 15 s and 4 s make 19 s, one second short of the deadline.
        h.clock.advance(4s);
        ControllerHarness::settle();
        QVERIFY(h->isWorking());
        h.clock.advance(1s); // 20 s after the cleanup began, with the answer still 5 s away
        h.waitUntilIdle();
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(RewriteFailure::timeout) + QStringLiteral(" — raw transcript — paste dispatched"));
    }

    void anAnswerTheGuardRefusesIsNotDelivered()
    {
        const QString transcript = QStringLiteral("what is the capital of France");
        const QString answer = QStringLiteral("The capital of France is Paris.");
        // Shows first that the guard by itself refuses this pair, so the failure expected below is
        // the guard's. The provider answered the question instead of rewriting it.
        QVERIFY(!isAcceptableRewrite(answer, transcript));
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        h.speech->setDefaultText(transcript);
        h.provider->queueText(answer);
        h.dictate(1.0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(transcript));
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(RewriteFailure::suspiciousOutput) + QStringLiteral(" — raw transcript — paste dispatched"));
    }

    // Context and transcript together may take 12,000 bytes of UTF-8. With a context of 100 bytes,
    // a transcript of 11,901 letters makes 12,001 and is refused without a request, while 11,900
    // makes exactly 12,000 and is sent.
    void theSizeBudgetIsCheckedBeforeTheProvider()
    {
        ControllerHarness h(cloudSettings());
        h.dictionaryStore().add(QStringLiteral("Vantelo"));
        QVERIFY(h->startListening());
        h.press();
        // The context belongs to the take and exists from the press on, so it can be measured
        // while the key is still held and the transcript sized to fit it. The letter a is one byte
        // in UTF-8, which makes the length of the string its size in bytes.
        const int contextBytes = int(h->take()->context.toUtf8().size());
        QVERIFY(contextBytes > 0);
        h.speak(1.0);
        h.speech->setDefaultText(QString(12001 - contextBytes, QLatin1Char('a')));
        h.release();
        h.waitUntilIdle();
        // No call at all: the refusal comes from the controller's side and costs no request.
        QCOMPARE(h.provider->calls().size(), 0);
        QCOMPARE(h->lifecycle().pending[0].notice,
                 title(RewriteFailure::contextOverflow) + QStringLiteral(" — raw transcript — paste dispatched"));

        // Counts on the second take having a context of the same size as the first, which holds as
        // nothing that feeds it was changed in between.
        h.speech->setDefaultText(QString(12000 - contextBytes, QLatin1Char('a')));
        h.dictate(1.0);
        QCOMPARE(h.provider->calls().size(), 1);
    }

    // A local provider is switched off when it is unavailable and for neither of the other
    // failures listed. An invalid model, which pauses a cloud backend, leaves ollama on.
    void localProvidersSwitchOffOnlyWhenUnavailable_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("ollama unavailable") << int(Backend::ollama) << int(RewriteFailure::unavailable) << true;
        QTest::newRow("on-device unavailable") << int(Backend::onDevice) << int(RewriteFailure::unavailable) << true;
        QTest::newRow("ollama rate limited") << int(Backend::ollama) << int(RewriteFailure::rateLimited) << false;
        QTest::newRow("ollama invalid model") << int(Backend::ollama) << int(RewriteFailure::invalidModel) << false;
    }

    void localProvidersSwitchOffOnlyWhenUnavailable()
    {
        QFETCH(int, backend);
        QFETCH(int, failure);
        QFETCH(bool, switchedOff);
        ControllerHarness h(cloudSettings(Backend(backend)));
        int raised = 0;
        // The count is raised before the checks, because a failing QVERIFY returns from this
        // lambda alone; the test itself goes on and still compares the number of issues.
        h->cloudKeys().onRecoveryIssue = [&](const RewriteRecoveryIssue &issue) {
            ++raised;
            QVERIFY(issue.paused);
            QCOMPARE(issue.backend, Backend(backend));
        };
        QVERIFY(h->startListening());
        h.provider->queueFailure(RewriteFailure(failure));
        h.dictate(1.0);
        QCOMPARE(h->settings().backend(), switchedOff ? Backend::none : Backend(backend));
        // The issue says paused, yet a local backend is not remembered as a paused cloud backend,
        // even when it was switched off.
        QVERIFY(!h->settings().pausedCloudBackend);
        QCOMPARE(raised, switchedOff ? 1 : 0);
    }

    // A transcript equal to a snippet's trigger is replaced by the snippet's text and delivered
    // without cleanup, although a cloud backend is chosen.
    void aSnippetSkipsTheProvider()
    {
        ControllerHarness h(cloudSettings());
        h.snippetStore().add(QStringLiteral("sig"), QStringLiteral("Best, Ann"));
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("sig"));
        // Bait: were the provider asked after all, this failure would pause the backend and the
        // last check would catch it.
        h.provider->queueFailure(RewriteFailure::invalidKey);
        h.dictate(1.0);
        QCOMPARE(h.provider->calls().size(), 0);
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("Best, Ann")));
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Snippet expansion — paste dispatched"));
        QCOMPARE(h->settings().backend(), Backend::openai);
    }

    // Only white space counts as no words, even after a full second of speech: the take ends as
    // too short, with nothing pasted and nothing kept.
    void anEmptyTranscriptIsTooShort()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral(" \n "));
        h.dictate(1.0);
        QCOMPARE(h->hud().model().state().kind, Kind::tooShort);
        QVERIFY(h->lifecycle().pending.isEmpty());
        QCOMPARE(h.pasteboard->keystrokes().size(), 0);
    }

    void aNewerTakeKeepsTheOlderTranscriptWaiting()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        // With true as the second argument the engine holds this answer until open(), which keeps
        // the take in its transcription for as long as the test needs.
        h.speech->queueText(QStringLiteral("first words"), true);
        h.press();
        h.speak(1.0);
        h.release();
        // The newer press has to come while the engine really has the first take, otherwise the
        // test would cover a different moment.
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        const QUuid first = h->take()->id;
        h.press(); // a newer take overtakes the first while it is transcribed
        QVERIFY(h->take()->id != first);
        h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return !h->lifecycle().pending.isEmpty(); }));
        QCOMPARE(h->lifecycle().pending[0].id, first);
        QCOMPARE(h->lifecycle().pending[0].text, QStringLiteral("first words"));
        QCOMPARE(h->lifecycle().pending[0].notice, cancelledNotice);
        // The words were not pasted, so the entry stays uncompleted and can still be copied. The
        // newer take's recording and its pill go on undisturbed.
        QVERIFY(!h->lifecycle().pending[0].completed);
        QCOMPARE(h.pasteboard->keystrokes().size(), 0);
        QVERIFY(h->isRecording());
        QCOMPARE(h->hud().model().state().kind, Kind::recording);
    }

    // An overtaken take's words go to wait unseen: that is told once, in a few words, while
    // the pill goes on with the newer take (or, with nothing else up, by itself).
    void anOvertakenTakeIsToldOnce_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("transcribing, a newer take") << "transcribing";
        QTest::newRow("cleaning up, a newer take") << "cleaning";
        QTest::newRow("cleaning up, a change of provider") << "settings";
    }

    // The three rows stop the first take in transcription or in cleanup, overtake it by a press or
    // by new settings, and expect the same short notice once and one entry waiting.
    void anOvertakenTakeIsToldOnce()
    {
        QFETCH(QString, when);
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        // Listens from before the take starts, so a notice that came too early would be counted as
        // well.
        QSignalSpy told(&h->hud(), &HUDController::told);
        if (when == QLatin1String("transcribing"))
            h.speech->queueText(QStringLiteral("first words"), true);
        else
            h.provider->queue({QStringLiteral("First words."), nullptr, {}, true});
        h.press();
        h.speak(1.0);
        h.release();
        if (when == QLatin1String("transcribing"))
            QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        else
            QVERIFY(ControllerHarness::waitFor([&] { return h.provider->calls().size() == 1; }));
        ControllerHarness::settle(4);
        QCOMPARE(told.size(), 0);
        if (when == QLatin1String("settings")) {
            Settings changed = h->settings();
            changed.setBackend(Backend::anthropic);
            h->setSettings(changed);
        } else {
            h.press();
        }
        // During transcription the words are not known until the engine answers, so it has to be
        // let go first. In the two cleanup rows the raw words exist already, and the notice comes
        // while the provider's answer is still held.
        if (when == QLatin1String("transcribing"))
            h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return told.size() == 1; }));
        QCOMPARE(told[0][0].toString(), AppController::overtakenText());
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QCOMPARE(h->lifecycle().pending[0].notice, cancelledNotice);
        if (when == QLatin1String("settings")) {
            // Nothing else up: the notice shows by itself.
            QCOMPARE(h->hud().model().state(), HUDControllerState::result(AppController::overtakenText()));
        } else {
            QVERIFY(h->isRecording());
            QCOMPARE(h->hud().model().state().kind, Kind::recording);
            h.speak(1.0);
            h.release();
        }
        // The overtaken request's answer arrives only now, after the take has been given up. It
        // must not bring a second notice, which the last count confirms.
        h.provider->release();
        ControllerHarness::settle(10);
        h.waitUntilIdle();
        QCOMPARE(told.size(), 1);
    }

    // A cancel frees the controller at once, though the engine is still at work: the pill hides
    // and isWorking() turns false. Words that come later are kept for copying and do not make the
    // controller busy again.
    void aCancelDuringTranscriptionKeepsOnlyWords()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.speech->queueText(QStringLiteral("kept words"), true);
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        h->cancelTake();
        QVERIFY(!h->isWorking());
        QCOMPARE(h->hud().model().state().kind, Kind::hidden);
        h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return !h->lifecycle().pending.isEmpty(); }));
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QCOMPARE(h->lifecycle().pending[0].notice, cancelledNotice);
        QVERIFY(!h->isWorking());

        // The same with nothing recognised leaves nothing.
        h.speech->queueText(QString(), true);
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        h->cancelTake();
        h.speech->open();
        // That nothing happens cannot be waited for, so the test waits until the engine has
        // answered and then lets the queued events run before it counts. The one entry is the
        // earlier one.
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 0; }));
        ControllerHarness::settle(10);
        QCOMPARE(h->lifecycle().pending.size(), 1);
    }

    void aControllerGoneDuringTranscriptionIsNeverTouched_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("words arrive late") << false;
        QTest::newRow("the engine fails late") << true;
    }
    // Passing means reaching the end without a crash. Both ways for a transcription to end are
    // covered, with words and with an error, as each passes its result back on its own path.
    void aControllerGoneDuringTranscriptionIsNeverTouched()
    {
        QFETCH(bool, fails);
        ControllerHarness h;
        QVERIFY(h->startListening());
        if (fails)
            h.speech->queueError(std::make_exception_ptr(std::runtime_error("engine failed")), true);
        else
            h.speech->queueText(QStringLiteral("late words"), true);
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        h.destroyController();
        // The engine answers after the controller is gone; the run must end without it (an
        // AddressSanitizer build reports any read of the freed controller here).
        h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 0; }));
        // The pool has to be empty before the last events are handled, as a worker still running
        // could report back after the test had ended.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        ControllerHarness::settle(10);
    }

    // Choosing another speech model makes the take's selection out of date, which is noticed
    // through the generation number. Unlike a cancelled take, the dropped one leaves no transcript
    // waiting.
    void aModelChangeDropsTheRunBeforeItStarts()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        // Releases the key on the fake keyboard directly so that the single settle below decides
        // how far the controller gets.
        h.keyboard->release(h.hotkeyCode());
        ControllerHarness::settle(1); // the release is delivered; the run has not started yet
        QVERIFY(h->isWorking());
        const qint64 before = h->modelSelectionGeneration();
        h->modelSelection().selectSpeechModel(QStringLiteral("small.en"));
        QCOMPARE(h->modelSelectionGeneration(), before + 1);
        h.waitUntilIdle();
        ControllerHarness::settle(10);
        // The engine may already have been handed the samples at the release; whatever it
        // answers, the dropped run types nothing and keeps nothing waiting.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        ControllerHarness::settle(10);
        QCOMPARE(h.pasteboard->keystrokes().size(), 0);
        QVERIFY(h->lifecycle().pending.isEmpty());
        QCOMPARE(h->settings().whisperModel, QStringLiteral("small.en"));
    }

    // An error is treated like words that come too late: the newer take owns the pill by then, so
    // neither the pill nor the last error may change.
    void aFailedTranscriptionOfAnOvertakenTakeShowsNothing()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.speech->queueError(
            std::make_exception_ptr(SpeechEngineError(SpeechEngineError::Kind::transcription, QStringLiteral("boom"))),
            true);
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        h.press();
        h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 0; }));
        ControllerHarness::settle(10);
        QVERIFY(!h->lastError());
        QCOMPARE(h->hud().model().state().kind, Kind::recording);
    }

    // A key failure may pause the cloud backend only while the set-up it answered is still
    // current. Here the key is checked anew between the failure and the end of the paste, so the
    // verdict on the old set-up is dropped.
    void aChangedCloudGateStopsAPauseOfAnOlderTake()
    {
        ControllerHarness h(cloudSettings());
        // With a key stored the check can succeed and leave openai on. Without one it would pause
        // the backend itself and hide what is tested.
        h.keys.insert(Backend::openai, QStringLiteral("sk-new"));
        QVERIFY(h->startListening());
        h.provider->queueFailure(RewriteFailure::invalidKey);
        h.press();
        h.speak(1.0);
        // By the time the delivery is busy, the cleanup has failed and the raw words are being
        // pasted, with the key failure not yet turned into a pause.
        h.release();
        // The paste settles on the fake clock: stop there.
        QVERIFY(ControllerHarness::waitFor([&] { return h->delivery().isBusy(); }));
        h->cancelTake();
        h.holdChecks = true;
        h->cloudKeys().checkCloudKey(Backend::openai); // the gate moves on; the stored key is checked
        ControllerHarness::settle();
        h.releaseChecks();
        QVERIFY(ControllerHarness::waitFor([&] { return !h->cloudKeys().cloudChecking(); }));
        QCOMPARE(h->settings().backend(), Backend::openai);

        // Lets the paste finish. This is the point at which the older take would still be able to
        // apply its pause.
        h.clock.advance(pasteSettleBound);
        ControllerHarness::settle(10);
        QVERIFY(!h->delivery().isBusy());
        // The older take's key failure answered the old set-up: nothing is paused.
        QCOMPARE(h->settings().backend(), Backend::openai);
        QVERIFY(!h->settings().pausedCloudBackend);
        QCOMPARE(h->lifecycle().pending.size(), 1);
        // The cancel came after the paste had been sent, so the entry counts as completed, unlike
        // those of takes cancelled earlier.
        QVERIFY(h->lifecycle().pending[0].completed);
    }

    void switchingProviderDuringCleanupCancelsAndPausesNothing()
    {
        ControllerHarness h(cloudSettings());
        QVERIFY(h->startListening());
        // Both an error and held: the key failure is already decided but reaches the controller
        // only after the provider has been switched.
        h.provider->queue({{}, std::make_exception_ptr(RewriteFailureError(RewriteFailure::invalidKey)), {}, true});
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.provider->calls().size() == 1; }));
        h->cloudKeys().checkCloudKey(Backend::anthropic); // no key stored: anthropic waits for one
        h.provider->release();
        ControllerHarness::settle(10);
        QVERIFY(!h->isWorking());
        // A pause is recorded, but it is anthropic's own for the missing key. Had the late failure
        // been applied, openai and invalidKey would stand here instead.
        QCOMPARE(h->settings().pausedCloudBackend, std::optional<Backend>(Backend::anthropic));
        QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("missingKey")));
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QCOMPARE(h->lifecycle().pending[0].notice, cancelledNotice);
        QCOMPARE(h.pasteboard->keystrokes().size(), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in a source file rather than in a header.
QTEST_GUILESS_MAIN(TestAppControllerRun)
#include "test_app_controller_run.moc"
