#include "core/async/cancelled_error.h"
#include "speech/download_progress_receiver.h"
#include "speech/sibilo_engine.h"
#include "speech/sibilo_error.h"
#include "speech/speech_engine_error.h"
#include "speech/transcriber.h"
#include "support/gated_speech_engine.h"
#include "support/local_http_server.h"
#include "support/scripted_model_source.h"
#include "support/scripted_speech_engine.h"
#include "support/task_probe.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

std::vector<float> someSamples()
{
    // The length matters, not the content: languageAndDecodingOptions expects the engine to
    // receive exactly 16000 samples, so change both places together.
    return std::vector<float>(16000, 0.0f);
}

std::exception_ptr loadFailure(const char *text = "bad tensor")
{
    // Builds the exception without throwing it, ready to be queued in the scripted engine. The
    // kind decides the recovery: load leads to a purge before the retry, while
    // networkFailureRetriesWithoutPurging covers the kind that must not purge.
    return std::make_exception_ptr(SpeechEngineError(SpeechEngineError::Kind::load, QString::fromLatin1(text)));
}

// Keeps every report as a triple of download generation, completed and total, in order of arrival.
// A finished step for generation 7 is thus stored as {7, 1, 1}.
class RecordingStep : public DownloadProgressReceiver {
public:
    void applyDownloadProgress(qint64 downloadGeneration, qint64 completed, qint64 total) override
    {
        reports.append({downloadGeneration, completed, total});
    }
    QList<std::array<qint64, 3>> reports;
};

} // namespace

// Qt Test calls the private slots as tests, with init() before and cleanup() after every one, and
// again for every data row. Selections, loads and logs therefore never carry over from one test to
// the next.
class TestTranscriber : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The variable is set once, before init() builds the first transcriber, so that data paths
        // resolve inside the temporary directory. acceptedSelectionCancelsTheExperimentalDownload
        // checks the resulting path.
        QVERIFY(dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    }

    void init()
    {
        engine = std::make_unique<ScriptedSpeechEngine>();
        source = std::make_unique<ScriptedModelSource>();
        // The transcriber works on the same engine and source objects that the tests go on
        // scripting afterwards, so both must exist before it and outlive it.
        transcriber = std::make_unique<Transcriber>(QStringLiteral("base.en"), *engine, *source);
    }
    // Destroys in the reverse order of init(), because the transcriber still uses the source and
    // engine while it shuts down. A test that has already reset the transcriber is fine: resetting
    // an empty unique_ptr does nothing.
    void cleanup()
    {
        transcriber.reset();
        source.reset();
        engine.reset();
    }

    // Two counters are in play. The controller generation is the number handed to select(), here
    // 5, and a selection is accepted only if its number is higher than the stored one. The
    // selection generation is the transcriber's own and stands at 1 after that single accepted
    // call.
    void higherControllerGenerationWins()
    {
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("medium"), 5))->wait());
        source->setHolding(true);
        auto load = TaskProbe<void>::watch(transcriber->ensureLoaded());
        // Runs the event loop until the source holds the request, so the late selections below
        // really meet a load in flight.
        QTRY_COMPARE(source->waiting(), 1);

        // An older generation arriving late changes nothing and cancels nothing.
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("small"), 3))->wait());
        QCOMPARE(transcriber->modelName(), QStringLiteral("medium"));
        QCOMPARE(transcriber->selectionGeneration(), 1);
        QCOMPARE(transcriber->controllerGeneration(), 5);
        QVERIFY(transcriber->isLoading());

        // A repeated generation loses too.
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("tiny"), 5))->wait());
        QCOMPARE(transcriber->modelName(), QStringLiteral("medium"));

        source->release();
        QVERIFY(load->wait());
        QVERIFY(!load->failed());
        QVERIFY(transcriber->hasLoadedPipeline());
        QCOMPARE(engine->loadedFiles(), QStringList{QStringLiteral("/models/medium")});
    }

    void twoTranscriptionsShareOneLoad()
    {
        engine->setSegments({QStringLiteral(" Hello there.")});
        // Holding the source keeps the first load open until both calls have been made. Without it
        // the first could finish early and the test would no longer show two callers sharing a
        // load.
        source->setHolding(true);
        auto first = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        auto second = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        QTRY_COMPARE(source->waiting(), 1);
        source->release();
        QVERIFY(first->wait());
        QVERIFY(second->wait());
        QCOMPARE(first->errorText(), QString());
        QCOMPARE(*first->value(), QStringLiteral("Hello there."));
        QCOMPARE(*second->value(), QStringLiteral("Hello there."));
        QCOMPARE(source->requested(), QStringList{QStringLiteral("base.en")});
        QCOMPARE(engine->loadCount(), 1);
        // Only the load is shared: one request and one load, but each caller's samples still go
        // through the engine separately.
        QCOMPARE(engine->transcriptions().size(), 2);
        QVERIFY(!transcriber->isLoading());
    }

    void selectionDuringLoadCancelsItsWaiters()
    {
        source->setHolding(true);
        auto creator = TaskProbe<void>::watch(transcriber->ensureLoaded());
        auto joiner = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        QTRY_COMPARE(source->waiting(), 1);

        // Generation 1 is enough to be accepted by a new transcriber. The creator of the load and
        // the transcription that joined it must both end with CancelledError, rather than receive
        // the old model or move over to the new one.
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("small"), 1))->wait());
        QVERIFY(creator->wait());
        QVERIFY(joiner->wait());
        QVERIFY(creator->failedWith<CancelledError>());
        QVERIFY(joiner->failedWith<CancelledError>());
        QVERIFY(!transcriber->isLoading());

        // The next call loads the new model; nothing was purged for the cancelled load.
        auto next = TaskProbe<void>::watch(transcriber->ensureLoaded());
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QTRY_COMPARE(source->requested(), (QStringList{QStringLiteral("base.en"), QStringLiteral("small")}));
        QVERIFY(transcriber->isLoading());
        source->release();
        QVERIFY(next->wait());
        QVERIFY(!next->failed());
        QVERIFY(transcriber->hasLoadedPipeline());
        QCOMPARE(engine->loadedFiles(), QStringList{QStringLiteral("/models/small")});
        QVERIFY(source->purged().isEmpty());
    }

    void lateOldLoadLeavesTheNewLoadAlone()
    {
        // The old load's transfer ignores cancellation and finishes late: its completion must
        // neither clear nor fill the new selection's load.
        source->setHolding(true);
        source->setIgnoringCancellation(true);
        auto old = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QTRY_COMPARE(source->waiting(), 1);
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("small"), 1))->wait());
        QVERIFY(old->wait());
        QVERIFY(old->failedWith<CancelledError>());
        auto fresh = TaskProbe<void>::watch(transcriber->ensureLoaded());
        // Two requests are held now: the one for base.en, which outlived its cancellation, and the
        // one for small. releaseOldest() therefore lets the stale one finish first.
        QTRY_COMPARE(source->waiting(), 2);

        QVERIFY(source->releaseOldest());
        // The checks that follow expect nothing to change, so there is no condition to poll for.
        // The pause gives the stale completion time to arrive and do its damage, if it can.
        QTest::qWait(50);
        QVERIFY(transcriber->isLoading());
        QVERIFY(!transcriber->hasLoadedPipeline());
        QVERIFY(!fresh->finished());
        // The stale files must not even reach the engine. The load of small is the first it sees.
        QCOMPARE(engine->loadCount(), 0);

        QVERIFY(source->releaseOldest());
        QVERIFY(fresh->wait());
        QCOMPARE(fresh->errorText(), QString());
        QVERIFY(transcriber->hasLoadedPipeline());
        QCOMPARE(engine->loadedFiles(), QStringList{QStringLiteral("/models/small")});
    }

    void failedLoadPurgesAndRetriesOnce()
    {
        engine->queueLoadFailure(loadFailure());
        // Must be registered before the load starts. It also acts as a check, since Qt Test fails
        // the test if the announced message never appears.
        QTest::ignoreMessage(QtCriticalMsg, "model base.en load failed, purging and retrying: bad tensor");
        auto probe = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        QCOMPARE(source->purged(), QStringList{QStringLiteral("base.en")});
        // One request for the first attempt and one after the purge, since the purged files have
        // to be fetched again.
        QCOMPARE(source->requested().size(), 2);
        QVERIFY(transcriber->hasLoadedPipeline());
    }

    // Both queued failures are used up by a single call: the first is logged and retried, the
    // second ends the call. The caller must see "second", the error of the last attempt.
    void secondFailureReachesTheCallerAndLeavesUnloaded()
    {
        engine->queueLoadFailure(loadFailure("first"));
        engine->queueLoadFailure(loadFailure("second"));
        QTest::ignoreMessage(QtCriticalMsg, "model base.en load failed, purging and retrying: first");
        auto probe = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(probe->wait());
        QVERIFY(probe->failedWith<SpeechEngineError>());
        QCOMPARE(probe->errorText(), QStringLiteral("second"));
        QCOMPARE(engine->loadCount(), 2);
        QVERIFY(!transcriber->hasLoadedPipeline());
        QVERIFY(!transcriber->isLoading());

        // The next call starts a new load.
        auto again = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(again->wait());
        QVERIFY(!again->failed());
        // loadCount() includes failed attempts: two from the first call plus this successful one.
        // The queue of failures is empty by now, so the third load goes through.
        QCOMPARE(engine->loadCount(), 3);
    }

    void networkFailureRetriesWithoutPurging()
    {
        // This failure is queued in the source, so the first attempt ends before the engine gets
        // any files. The retry has to ask the source again, giving two requests, but the purge
        // list stays empty.
        source->queueFailure(std::make_exception_ptr(
            SpeechEngineError(SpeechEngineError::Kind::network, QStringLiteral("connection reset"))));
        QTest::ignoreMessage(QtCriticalMsg, "model base.en load failed, purging and retrying: connection reset");
        auto probe = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(probe->wait());
        QVERIFY(!probe->failed());
        QVERIFY(source->purged().isEmpty());
        QCOMPARE(source->requested().size(), 2);
    }

    // Supplies the rows for the test below. "auto" must reach the engine as an absent language,
    // whereas a concrete code such as "de" is passed on unchanged.
    void languageAndDecodingOptions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("passed");
        QTest::newRow("auto") << QStringLiteral("auto") << false;
        QTest::newRow("de") << QStringLiteral("de") << true;
        QTest::newRow("en") << QStringLiteral("en") << true;
    }
    void languageAndDecodingOptions()
    {
        QFETCH(QString, language);
        QFETCH(bool, passed);
        auto probe = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), language));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        const auto calls = engine->transcriptions();
        // Guards the index below: QCOMPARE leaves the test on a mismatch, so calls[0] is read only
        // when there is exactly one call.
        QCOMPARE(calls.size(), 1);
        const DecodingOptions &options = calls[0].options;
        QCOMPARE(options.language.has_value(), passed);
        if (passed)
            QCOMPARE(QString::fromStdString(*options.language), language);
        QCOMPARE(options.task, DecodingOptions::Task::transcribe);
        // The literals from here on pin the options the transcriber hands to the engine. A
        // deliberate change of one of them there needs the same change here.
        QCOMPARE(options.temperature, 0.0f);
        QCOMPARE(options.temperatureIncrementOnFallback, 0.2f);
        QCOMPARE(options.temperatureFallbackCount, 5);
        QCOMPARE(options.sampleLength, 224);
        QCOMPARE(options.topK, 5);
        QVERIFY(options.withoutTimestamps && !options.suppressBlank);
        QVERIFY(options.suppressTokens.empty() && !options.maxInitialTimestamp);
        QCOMPARE(*options.compressionRatioThreshold, 2.4f);
        QCOMPARE(*options.logProbThreshold, -1.0f);
        QCOMPARE(*options.firstTokenLogProbThreshold, -1.5f);
        QCOMPARE(*options.noSpeechThreshold, 0.6f);
        QCOMPARE(calls[0].sampleCount, std::size_t(16000));
    }

    // The rows describe how segments become one text: blank markers vanish, outer whitespace is
    // trimmed and the parts are joined by one space. For example " One.", " [BLANK_AUDIO]" and "
    // Two." give "One. Two.", with no double space where the marker stood.
    void joiningResults_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("text");
        QTest::newRow("marker second") << QStringList{QStringLiteral("Hello"), QStringLiteral("[BLANK_AUDIO]")}
                                       << QStringLiteral("Hello");
        QTest::newRow("marker alone") << QStringList{QStringLiteral(" [BLANK_AUDIO] ")} << QString();
        QTest::newRow("two segments") << QStringList{QStringLiteral(" Hello"), QStringLiteral("world.")}
                                      << QStringLiteral("Hello world.");
        QTest::newRow("line breaks") << QStringList{QStringLiteral("\n Hi there\n")} << QStringLiteral("Hi there");
        QTest::newRow("engine's leading spaces")
            << QStringList{QStringLiteral(" First window ends."), QStringLiteral(" Second one too."),
                           QStringLiteral(" Third.")}
            << QStringLiteral("First window ends. Second one too. Third.");
        QTest::newRow("marker between segments")
            << QStringList{QStringLiteral(" One."), QStringLiteral(" [BLANK_AUDIO]"), QStringLiteral(" Two.")}
            << QStringLiteral("One. Two.");
        QTest::newRow("nothing") << QStringList{} << QString();
    }
    void joiningResults()
    {
        QFETCH(QStringList, segments);
        QFETCH(QString, text);
        engine->setSegments(segments);
        auto probe = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        QVERIFY(probe->wait());
        QCOMPARE(*probe->value(), text);
    }

    // The three stages build on each other: the first prepare() loads the model, and the other two
    // rely on it still being loaded.
    void progressSinks()
    {
        source->setProgress({{10, 30}, {30, 30}});
        QList<QPair<qint64, qint64>> reports;
        auto sink = [&reports](qint64 completed, qint64 total) { reports.append({completed, total}); };

        // A fresh load passes the download's reports on and adds no completion report.
        QVERIFY(TaskProbe<void>::watch(transcriber->prepare(sink))->wait());
        QCOMPARE(reports, (QList<QPair<qint64, qint64>>{{10, 30}, {30, 30}}));

        // Already loaded: 1 of 1 at once.
        reports.clear();
        QVERIFY(TaskProbe<void>::watch(transcriber->prepare(sink))->wait());
        QCOMPARE(reports, (QList<QPair<qint64, qint64>>{{1, 1}}));

        // The onboarding step gets 1 of 1 with its download generation.
        RecordingStep step;
        QVERIFY(TaskProbe<void>::watch(transcriber->prepareForDownloadStep(7, &step))->wait());
        // Polls instead of comparing directly, which allows the step's report to arrive on a later
        // turn of the event loop than the end of the task.
        QTRY_COMPARE(step.reports.size(), 1);
        QCOMPARE(step.reports[0], (std::array<qint64, 3>{7, 1, 1}));
    }

    // The order of the two prepare() calls sets their roles. The first creates the load and gets
    // the download's own report, 5 of 10. The second joins it, sees none of that and gets a single
    // 1 of 1 when the load is done.
    void joinedLoadSendsCompletion()
    {
        source->setHolding(true);
        source->setProgress({{5, 10}});
        QList<QPair<qint64, qint64>> creatorReports, joinerReports;
        auto creator = TaskProbe<void>::watch(transcriber->prepare([&](qint64 c, qint64 t) {
            creatorReports.append({c, t});
        }));
        auto joiner = TaskProbe<void>::watch(transcriber->prepare([&](qint64 c, qint64 t) {
            joinerReports.append({c, t});
        }));
        QTRY_COMPARE(source->waiting(), 1);
        source->release();
        QVERIFY(creator->wait());
        QVERIFY(joiner->wait());
        QCOMPARE(creatorReports, (QList<QPair<qint64, qint64>>{{5, 10}}));
        QCOMPARE(joinerReports, (QList<QPair<qint64, qint64>>{{1, 1}}));
    }

    // A transcriber that goes (the program quits, its controller is destroyed) ends every call
    // still waiting on it right then, with no turn of the event loop: a quitting program has no
    // more turns, and a call left waiting would stay suspended for good.
    void destroyingEndsEveryWaitAtOnce()
    {
        source->setHolding(true);
        auto creator = TaskProbe<void>::watch(transcriber->ensureLoaded());
        auto joiner = TaskProbe<void>::watch(transcriber->ensureLoaded());
        auto transcription = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        QTRY_COMPARE(source->waiting(), 1);
        transcriber.reset();
        // finished() is read directly after the reset. A polling check would run the event loop
        // and hide an ending that came too late.
        for (const auto &probe : {creator, joiner})
            QVERIFY(probe->finished() && probe->failedWith<CancelledError>());
        QVERIFY(transcription->finished() && transcription->failedWith<CancelledError>());
    }

    void destroyingEndsATranscriptionOnItsWorkerAtOnce()
    {
        // A local engine and transcriber replace the fixture's, because this test has to stop the
        // work inside the engine rather than in the source. The engine is declared first and so
        // outlives the transcriber.
        GatedSpeechEngine gated;
        auto model = std::make_unique<ScriptedModelSource>();
        auto local = std::make_unique<Transcriber>(QStringLiteral("base.en"), gated, *model);
        gated.queueText(QStringLiteral("late words"), true);
        auto transcription = TaskProbe<QString>::watch(local->transcribe(someSamples(), QStringLiteral("en")));
        // Waits until the engine is holding the transcription, so the reset hits a call whose
        // model is already loaded and whose work has begun.
        QTRY_COMPARE(gated.held(), 1);
        local.reset();
        QVERIFY(transcription->finished() && transcription->failedWith<CancelledError>());
        // The work itself runs on to its end and owns what it touches.
        gated.open();
        // The worker must be done before the local engine goes out of scope. processEvents() then
        // delivers anything the worker posted, and the last check shows that "late words" did not
        // replace the cancellation.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QVERIFY(transcription->failedWith<CancelledError>());
    }

    // Selecting this model succeeds; the refusal comes when it is used. Transcribing, loading and
    // preparing each fail with an error of their own, and the empty request list shows that none
    // of them falls back to the ordinary model source.
    void sibiloIsRefused()
    {
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("sibilo"), 1))->wait());
        auto transcription = TaskProbe<QString>::watch(transcriber->transcribe(someSamples(), QStringLiteral("en")));
        QVERIFY(transcription->wait());
        QCOMPARE(transcription->errorText(),
                 QStringLiteral("This experimental Sibilo executable supports Apple Silicon Macs only. Use Whisper on "
                                "this computer."));
        auto warm = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(warm->wait());
        QCOMPARE(warm->errorText(),
                 QStringLiteral("Sibilo is not downloaded. Select it and download it explicitly in Settings."));
        auto prepared = TaskProbe<void>::watch(transcriber->prepareSelectedModel(QStringLiteral("sibilo"), {}));
        QVERIFY(prepared->wait());
        QVERIFY(prepared->failedWith<SibiloError>());
        QVERIFY(source->requested().isEmpty());
    }

    // The selected model is still base.en from init(), so preparing small does not match it. The
    // call ends as cancelled and fetches nothing.
    void prepareSelectedModelOfAnotherModelIsCancelled()
    {
        auto probe = TaskProbe<void>::watch(transcriber->prepareSelectedModel(QStringLiteral("small"), {}));
        QVERIFY(probe->wait());
        QVERIFY(probe->failedWith<CancelledError>());
        QVERIFY(source->requested().isEmpty());
    }

    void acceptedSelectionCancelsTheExperimentalDownload()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &) {
            // A server that never answers keeps the download pending, so only the selection below
            // can end it.
            HttpResponse never;
            never.neverAnswer = true;
            return never;
        });
        SibiloEngine &sibilo = transcriber->sibilo();
        QCOMPARE(sibilo.directory(), dataHome.path() + QStringLiteral("/Vantelo/Sibilo"));
        auto download = TaskProbe<void>::watch(sibilo.download(server.url(QStringLiteral("/x")), QStringLiteral("x"),
                                                               QString(64, QLatin1Char('0')), 0700, 1000, {}));
        // Waits for the request to reach the server, which proves the download is in flight before
        // any selection is tried.
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(sibilo.downloadTask().has_value());

        // A losing selection leaves it alone; an accepted one cancels it.
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("tiny"), 0))->wait());
        QVERIFY(sibilo.downloadTask().has_value());
        QVERIFY(TaskProbe<void>::watch(transcriber->select(QStringLiteral("tiny"), 1))->wait());
        // Checked as soon as select() has finished and before waiting for the download: the
        // accepted selection itself must clear the running task and record it as cancelled.
        QVERIFY(!sibilo.downloadTask().has_value());
        QVERIFY(sibilo.cancelledDownload().has_value());
        QVERIFY(download->wait());
        QVERIFY(download->failedWith<CancelledError>());
    }

    // An empty id names no model, so the call must stop in the transcriber and never reach the
    // source's purge.
    void purgeIgnoresEmptyId()
    {
        transcriber->purgeModelFolders(QString());
        QVERIFY(source->purged().isEmpty());
    }

private:
    // Shared by all tests, unlike the objects below, because the environment variable keeps
    // pointing at it. The directory is removed together with the test object.
    QTemporaryDir dataHome;
    // Members are destroyed in reverse order of declaration, so the transcriber goes before the
    // source and engine here too. Keep it last.
    std::unique_ptr<ScriptedSpeechEngine> engine;
    std::unique_ptr<ScriptedModelSource> source;
    std::unique_ptr<Transcriber> transcriber;
};

// Creates a QCoreApplication, which gives the tests an event loop without needing a display. The
// moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTranscriber)
#include "test_transcriber.moc"
