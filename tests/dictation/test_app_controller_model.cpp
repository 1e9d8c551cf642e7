/*
 * Drives the speech model's status through a failed or slow "small" and back to "tiny", and checks
 * that it always ends on "Ready to transcribe" for tiny. One test body runs in three orders,
 * chosen by a data row. A fake model source sets the timing: it can fail queued attempts, or hold
 * a load until released. Status, transcriber, saved settings and last error must all agree at the
 * end.
 */
#include "dictation/app_controller.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_problem.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"
#include "support/controller_harness.h"
#include "support/task_probe.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The text turns up again in the log line that failSmall expects, so the two have to be changed
// together.
std::exception_ptr refused()
{
    return std::make_exception_ptr(
        SpeechEngineError(SpeechEngineError::Kind::network,
                          QStringLiteral("The speech model \"small\" could not be downloaded: Connection refused")));
}

// Starts with tiny chosen, so it can be loaded before small is tried and then be chosen a second
// time.
Settings tinySettings()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.whisperModel = QStringLiteral("tiny");
    return settings;
}

} // namespace

// What the Settings row and the tray say about the chosen speech model follows the model's real
// state, whatever the order in which a failed attempt and a new choice arrive.
class TestAppControllerModel : public QObject {
    Q_OBJECT

private slots:
    // The third key is not compared anywhere: whatever matches neither of the first two runs the
    // "take loads" branch.
    void theStatusFollowsTheChosenModel_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("small fails, then tiny is chosen again") << QStringLiteral("failed first");
        QTest::newRow("tiny is chosen again, then small fails") << QStringLiteral("chosen first");
        QTest::newRow("tiny is chosen again while a take loads it") << QStringLiteral("take loads");
    }
    void theStatusFollowsTheChosenModel()
    {
        QFETCH(QString, order);
        ControllerHarness harness(tinySettings());
        ModelPreparationStatus &status = harness->modelPreparation();
        QSignalSpy ended(&status, &ModelPreparationStatus::preparationEnded);
        // Loads tiny up front, so that small's attempt starts from a working model and not from an
        // empty transcriber.
        TaskProbe<void>::result(harness->transcriber().ensureLoaded());
        QVERIFY(harness->transcriber().hasLoadedPipeline());

        // A failed check inside the lambda returns from the lambda only. Callers therefore have to
        // ask currentTestFailed() and leave by themselves.
        auto failSmall = [&] {
            // The first attempt and the transcriber's retry both find no server.
            harness.models->queueFailure(refused());
            harness.models->queueFailure(refused());
            // Has to come before begin(). It also demands the message: the test fails if the
            // critical line is never logged, which proves that the purge and retry took place.
            QTest::ignoreMessage(QtCriticalMsg,
                                 "model small load failed, purging and retrying: The speech model "
                                 "\"small\" could not be downloaded: Connection refused");
            status.begin(QStringLiteral("small"), harness->modelSelection());
            QTRY_COMPARE(ended.size(), 1);
            QCOMPARE(status.message(), QStringLiteral("Download failed"));
            QVERIFY(status.canRetry());
        };
        if (order == QLatin1String("failed first")) {
            failSmall();
            if (QTest::currentTestFailed())
                return;
            status.begin(QStringLiteral("tiny"), harness->modelSelection());
        } else if (order == QLatin1String("chosen first")) {
            // Small's transfer is still under way when tiny is chosen; it ends after.
            harness.models->setHolding(true);
            status.begin(QStringLiteral("small"), harness->modelSelection());
            // Makes sure small is really parked in the fake before tiny is chosen; otherwise the
            // two might not overlap at all.
            QTRY_COMPARE(harness.models->waiting(), 1);
            // Switched off before tiny begins, so only small stays held. The release further down
            // then makes small the last to end.
            harness.models->setHolding(false);
            status.begin(QStringLiteral("tiny"), harness->modelSelection());
            ControllerHarness::settle(5);
            harness.models->release();
        } else {
            failSmall();
            if (QTest::currentTestFailed())
                return;
            // The user picks tiny in the tray, and a take starts loading it before the
            // preparation asks for it.
            harness.models->setHolding(true);
            // Changes the choice without starting a preparation, which leaves room for the take to
            // be the first to load tiny.
            TaskProbe<qint64>::result(harness->modelSelection().selectSpeechModel(QStringLiteral("tiny")));
            auto take = TaskProbe<void>::watch(harness->transcriber().ensureLoaded());
            QTRY_COMPARE(harness.models->waiting(), 1);
            // Begins while the take's load is still held, so the preparation meets a load that it
            // did not start itself.
            status.begin(QStringLiteral("tiny"), harness->modelSelection());
            ControllerHarness::settle(5);
            harness.models->setHolding(false);
            harness.models->release();
            QVERIFY(take->wait());
        }
        // Allows 20 seconds of real time in place of QTest's usual 5.
        QTRY_COMPARE_WITH_TIMEOUT(status.message(), QStringLiteral("Ready to transcribe"), 20000);
        QTRY_VERIFY(!status.isRunning());
        QVERIFY(harness->transcriber().hasLoadedPipeline());
        QCOMPARE(harness->transcriber().modelName(), QStringLiteral("tiny"));
        // Gives late results from small a chance to arrive; the message is then compared again,
        // because an overwrite could come after the first match.
        ControllerHarness::settle(10);
        QCOMPARE(status.message(), QStringLiteral("Ready to transcribe"));
        QVERIFY(!status.canRetry());
        QVERIFY(!status.hasErrorDetail());
        // Nothing of small's failure is left to say the model is missing.
        QVERIFY2(!SpeechModelProblem::isStatusLine(harness->lastError()),
                 qPrintable(harness->lastError().value_or(QString())));
        // The stored choice counts too: if it had stayed at small, the status would describe a
        // model other than the chosen one.
        QCOMPARE(harness->settings().whisperModel, QStringLiteral("tiny"));
    }
};

QTEST_GUILESS_MAIN(TestAppControllerModel)
#include "test_app_controller_model.moc"
