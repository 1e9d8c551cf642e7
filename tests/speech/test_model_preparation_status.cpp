/*
 * Runs model selection and preparation against a scripted engine, a scripted model source and an
 * in-memory host, and checks the texts shown along the way. Calling begin() on the status starts
 * work through the selection, which updates the host and the transcriber, while progress flows
 * back into the status message. A generation number ties a report to the preparation it belongs
 * to, so that late reports change nothing. The work ends asynchronously, so the tests create their
 * signal spies before begin() and then wait on the event loop.
 */
#include "core/async/cancelled_error.h"
#include "speech/meeting_busy_error.h"
#include "speech/model_preparation_status.h"
#include "speech/sibilo_error.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_host.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"
#include "support/scripted_model_source.h"
#include "support/scripted_speech_engine.h"
#include "support/task_probe.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the host's settings in plain public fields, so a test can set a condition such as
// meetingBusy beforehand and read the effects afterwards. The counters tell "stored once" from
// "stored again with the same value", which the model name alone could not show.
class FakeHost : public SpeechModelHost {
public:
    QString whisperModel() const override { return model; }
    void storeWhisperModel(const QString &value) override
    {
        model = value;
        ++saves;
    }
    qint64 modelSelectionGeneration() const override { return generation; }
    void setModelSelectionGeneration(qint64 value) override { generation = value; }
    bool isMeetingBusy() const override { return meetingBusy; }
    void cancelTake() override { ++cancelledTakes; }
    void clearLastError() override { lastErrorCleared = true; }

    QString model = QStringLiteral("base.en");
    qint64 generation = 0;
    bool meetingBusy = false;
    int saves = 0;
    int cancelledTakes = 0;
    bool lastErrorCleared = false;
};

} // namespace

class TestModelPreparationStatus : public QObject {
    Q_OBJECT

private slots:
    // Builds a fresh set of objects for each test function and data row. The order follows the
    // constructors: the transcriber needs the host's model, the engine and the source, and the
    // selection needs the host, the transcriber and the status.
    void init()
    {
        engine = std::make_unique<ScriptedSpeechEngine>();
        source = std::make_unique<ScriptedModelSource>();
        host = std::make_unique<FakeHost>();
        transcriber = std::make_unique<Transcriber>(host->model, *engine, *source);
        status = std::make_unique<ModelPreparationStatus>();
        selection = std::make_unique<SpeechModelSelection>(*host, *transcriber, *status);
        // The test object lives on between test functions, so texts recorded by the previous one
        // have to go before the new status is connected.
        messages.clear();
        connect(status.get(), &ModelPreparationStatus::messageChanged, this,
                [this] { messages.append(status->message()); });
    }
    // Each object is destroyed before the ones that were handed to its constructor, so the
    // selection goes first and the engine last. Keep this order when adding a member.
    void cleanup()
    {
        selection.reset();
        status.reset();
        transcriber.reset();
        source.reset();
        host.reset();
        engine.reset();
    }

    void progressTexts_data()
    {
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("message");
        // Percentages are cut down, not rounded: 1 of 3 gives 33, and 999 of 1000 is 99.9 but
        // reads 99. A negative count is shown as 0%.
        QTest::newRow("a third") << qint64(1) << qint64(3) << QStringLiteral("Downloading 33%");
        QTest::newRow("nothing yet") << qint64(0) << qint64(10) << QStringLiteral("Downloading 0%");
        QTest::newRow("almost") << qint64(999) << qint64(1000) << QStringLiteral("Downloading 99%");
        QTest::newRow("negative") << qint64(-5) << qint64(10) << QStringLiteral("Downloading 0%");
        // Once the count reaches or passes the total, the text changes to the preparing one, so
        // "Downloading 100%" is not shown.
        QTest::newRow("complete") << qint64(10) << qint64(10) << QStringLiteral("Preparing model…");
        QTest::newRow("beyond") << qint64(11) << qint64(10) << QStringLiteral("Preparing model…");
        // A total of zero or less allows no percentage. The null QString stands for "no message",
        // which is why the test compares hasMessage() with isNull().
        QTest::newRow("no total") << qint64(5) << qint64(0) << QString();
        QTest::newRow("unknown total") << qint64(5) << qint64(-1) << QString();
    }
    void progressTexts()
    {
        QFETCH(qint64, completed);
        QFETCH(qint64, total);
        QFETCH(QString, message);
        status->reportProgress(status->generation(), completed, total);
        QCOMPARE(status->message(), message);
        QCOMPARE(status->hasMessage(), !message.isNull());

        // A report of another generation is ignored.
        status->reportProgress(status->generation() + 1, 1, 2);
        QCOMPARE(status->message(), message);
    }

    void alreadySelectedAndLoaded()
    {
        // Loads base.en first. The host already has that model selected, so the later begin() has
        // nothing to download or store, and generation and saves stay at 0.
        QVERIFY(TaskProbe<void>::watch(transcriber->ensureLoaded())->wait());
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("base.en"), *selection);
        QCOMPARE(status->message(), QStringLiteral("Preparing model…"));
        QVERIFY(ended.wait());
        // The list holds the whole sequence, so a stray download text between the two entries
        // would fail the test.
        QCOMPARE(messages, (QStringList{QStringLiteral("Preparing model…"), QStringLiteral("Ready to transcribe")}));
        QCOMPARE(host->generation, 0);
        QCOMPARE(host->saves, 0);
        QVERIFY(!status->canRetry());
        QVERIFY(!status->hasErrorDetail());
    }

    void newModelDownloadsAndLoads()
    {
        // The four reports become 0%, 33%, 99% and, at 300 of 300, the preparing text again. That
        // is why "Preparing model…" appears twice in the expected list, once before the download
        // and once after it.
        source->setProgress({{0, 300}, {100, 300}, {297, 300}, {300, 300}});
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("small"), *selection);
        QVERIFY(ended.wait());
        // Polls for the final text, so the test does not depend on whether the message or the
        // ended signal arrives first.
        QTRY_COMPARE(messages.last(), QStringLiteral("Ready to transcribe"));
        QCOMPARE(messages,
                 (QStringList{QStringLiteral("Preparing model…"), QStringLiteral("Downloading 0%"),
                              QStringLiteral("Downloading 33%"), QStringLiteral("Downloading 99%"),
                              QStringLiteral("Preparing model…"), QStringLiteral("Ready to transcribe")}));
        QCOMPARE(host->model, QStringLiteral("small"));
        // Changing the model raises the generation from 0 to 1, stores the name once, cancels the
        // current take and clears the last error. The transcriber has to carry the same generation
        // as the host.
        QCOMPARE(host->generation, 1);
        QCOMPARE(host->saves, 1);
        QCOMPARE(host->cancelledTakes, 1);
        QVERIFY(host->lastErrorCleared);
        QCOMPARE(transcriber->modelName(), QStringLiteral("small"));
        QCOMPARE(transcriber->controllerGeneration(), 1);
        QVERIFY(transcriber->hasLoadedPipeline());
    }

    void newerBeginWins()
    {
        // Holding keeps the tiny preparation waiting in the source, so it is certain to be still
        // running when medium begins.
        source->setHolding(true);
        source->setProgress({{1, 4}});
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("tiny"), *selection);
        QTRY_COMPARE(source->waiting(), 1);
        status->begin(QStringLiteral("medium"), *selection);
        QTRY_COMPARE(ended.size(), 1); // tiny's preparation ended silently
        QCOMPARE(status->message(), QStringLiteral("Preparing model…"));
        QTRY_COMPARE(source->requested(), (QStringList{QStringLiteral("tiny"), QStringLiteral("medium")}));
        // The progress script changes from 1 of 4 to 3 of 4 before the release. The two would read
        // 25% and 75%, so the texts show that nothing from the superseded preparation reached the
        // status.
        source->setProgress({{3, 4}});
        source->release();
        QTRY_COMPARE(ended.size(), 2);
        QTRY_COMPARE(status->message(), QStringLiteral("Ready to transcribe"));
        QVERIFY(!messages.contains(QStringLiteral("Downloading 25%")));
        QVERIFY(messages.contains(QStringLiteral("Downloading 75%")));
        // A preparation that is replaced must not look like a stopped download, since the status
        // already belongs to the newer one.
        QVERIFY(!messages.contains(QStringLiteral("Download stopped")));
        QCOMPARE(host->model, QStringLiteral("medium"));
        // The engine loaded a single file. The tiny model was given up before its load, although
        // the source had been asked for it.
        QCOMPARE(engine->loadedFiles(), QStringList{QStringLiteral("/models/medium")});
    }

    void refusedWhileMeetingRuns()
    {
        // The refusal has to come before any state changes: the model, both generations and the
        // source's request list are compared with their starting values below.
        host->meetingBusy = true;
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("small"), *selection);
        QVERIFY(ended.wait());
        QCOMPARE(status->message(), QStringLiteral("Download failed"));
        QCOMPARE(status->errorDetail(),
                 QStringLiteral("Finish the meeting transcription before changing speech models."));
        // Retry stays on offer because the cause passes when the meeting ends; compare
        // sibiloIsUnavailable(), where it does not.
        QVERIFY(status->canRetry());
        QCOMPARE(host->model, QStringLiteral("base.en"));
        QCOMPARE(host->generation, 0);
        QCOMPARE(transcriber->modelName(), QStringLiteral("base.en"));
        QCOMPARE(transcriber->selectionGeneration(), 0);
        QVERIFY(source->requested().isEmpty());

        // Calling the selection directly gives the typed error, while begin() turns the same
        // refusal into a message and a detail text.
        auto direct = TaskProbe<qint64>::watch(selection->selectSpeechModel(QStringLiteral("small")));
        QVERIFY(direct->wait());
        QVERIFY(direct->failedWith<MeetingBusyError>());
    }

    void sibiloIsUnavailable()
    {
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("sibilo"), *selection);
        QVERIFY(ended.wait());
        QCOMPARE(status->message(), QStringLiteral("Model unavailable"));
        QCOMPARE(status->errorDetail(), SibiloError::messageFor(SibiloError::Case::unsupportedArchitecture));
        // Trying again cannot change the processor architecture, so no retry is offered and the
        // heading differs from the one for a failed download.
        QVERIFY(!status->canRetry());
        QCOMPARE(host->model, QStringLiteral("base.en"));
        QCOMPARE(host->generation, 0);
    }

    void loadFailureShowsTheEngineError()
    {
        // Two failures are queued because a failed load is tried twice: the first purges the model
        // and retries, the second is final. The different endings x and y show which error reaches
        // the user.
        engine->queueLoadFailure(std::make_exception_ptr(SpeechEngineError(
            SpeechEngineError::Kind::load, QStringLiteral("The speech model could not be loaded: x"))));
        engine->queueLoadFailure(std::make_exception_ptr(SpeechEngineError(
            SpeechEngineError::Kind::load, QStringLiteral("The speech model could not be loaded: y"))));
        // Has to be registered before the load starts. It also works as a check, because Qt Test
        // fails the function if the expected message never arrives.
        QTest::ignoreMessage(QtCriticalMsg,
                             "model small load failed, purging and retrying: "
                             "The speech model could not be loaded: x");
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("small"), *selection);
        QVERIFY(ended.wait());
        QCOMPARE(status->message(), QStringLiteral("Download failed"));
        QCOMPARE(status->errorDetail(), QStringLiteral("The speech model could not be loaded: y"));
        QVERIFY(status->canRetry());
        QCOMPARE(source->purged(), QStringList{QStringLiteral("small")});
    }

    void selectionElsewhereStopsThePreparation()
    {
        // Another caller (onboarding) selects a third model: the running preparation of "small"
        // is reset by the selection and shows nothing.
        source->setHolding(true);
        QSignalSpy ended(status.get(), &ModelPreparationStatus::preparationEnded);
        status->begin(QStringLiteral("small"), *selection);
        QTRY_COMPARE(source->waiting(), 1);
        auto other = TaskProbe<qint64>::watch(selection->selectSpeechModel(QStringLiteral("tiny")));
        QVERIFY(other->wait());
        // Starting "small" took generation 1 and the direct selection of "tiny" took 2, which is
        // how the first preparation finds itself out of date.
        QCOMPARE(*other->value(), 2);
        QVERIFY(ended.wait());
        QVERIFY(!status->hasMessage());
        QVERIFY(!status->canRetry());
    }

    void resetKeepsThePreparationOfTheSameModel()
    {
        source->setHolding(true);
        status->begin(QStringLiteral("small"), *selection);
        QTRY_COMPARE(source->waiting(), 1);
        // Resetting for the model that is being prepared is a no-op, so the generation must not
        // move. Resetting for another model raises it by one, which makes later reports of the old
        // preparation count as foreign.
        const qint64 generation = status->generation();
        status->reset(QStringLiteral("small"));
        QCOMPARE(status->generation(), generation);
        QVERIFY(status->isRunning());
        QCOMPARE(status->message(), QStringLiteral("Preparing model…"));

        status->reset(QStringLiteral("tiny"));
        QCOMPARE(status->generation(), generation + 1);
        QVERIFY(!status->isRunning());
        QVERIFY(!status->hasMessage());
        QVERIFY(!status->target().has_value());
    }

    void readinessWithAnOutdatedGenerationIsFalse()
    {
        auto selected = TaskProbe<qint64>::watch(selection->selectSpeechModel(QStringLiteral("small")));
        QVERIFY(selected->wait());
        const qint64 s = *selected->value();
        // The generation returned by the selection has to be passed on to the later calls. It ties
        // them to this selection, and the empty last argument means no cancellation token.
        QVERIFY(TaskProbe<void>::watch(selection->prepareSelectedModel(QStringLiteral("small"), s, {}))->wait());
        auto ready = TaskProbe<bool>::watch(selection->isSpeechModelReady(QStringLiteral("small"), s));
        QVERIFY(ready->wait());
        QVERIFY(*ready->value());

        // An outdated generation is answered with false rather than an error, and asking must not
        // unload the pipeline of the current selection.
        auto outdated = TaskProbe<bool>::watch(selection->isSpeechModelReady(QStringLiteral("small"), s - 1));
        QVERIFY(outdated->wait());
        QVERIFY(!*outdated->value());
        QVERIFY(transcriber->hasLoadedPipeline());

        // Unlike the readiness question, preparing with an outdated generation ends as cancelled,
        // the same way as work that a newer selection replaced.
        auto stalePrepare = TaskProbe<void>::watch(selection->prepareSelectedModel(QStringLiteral("small"), s - 1, {}));
        QVERIFY(stalePrepare->wait());
        QVERIFY(stalePrepare->failedWith<CancelledError>());

        // Selecting the model that is already selected changes nothing.
        auto again = TaskProbe<qint64>::watch(selection->selectSpeechModel(QStringLiteral("small")));
        QVERIFY(again->wait());
        QCOMPARE(*again->value(), s);
        // One save in total: the second selection of "small" returned the generation it already
        // had and stored nothing.
        QCOMPARE(host->saves, 1);
    }

private:
    std::unique_ptr<ScriptedSpeechEngine> engine;
    std::unique_ptr<ScriptedModelSource> source;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<Transcriber> transcriber;
    std::unique_ptr<ModelPreparationStatus> status;
    std::unique_ptr<SpeechModelSelection> selection;
    QStringList messages;
};

// Runs without a GUI application, so no display is needed, while there is still an event loop for
// the tasks and signals.
QTEST_GUILESS_MAIN(TestModelPreparationStatus)
#include "test_model_preparation_status.moc"
