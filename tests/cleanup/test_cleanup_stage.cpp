/*
 * These tests run the cleanup stage with a scripted provider and a fake clock, and check the text,
 * failure and label it delivers. A reply or failure is queued first, then the stage gets a maker
 * that returns that same provider, so the test can count its calls afterwards. Whenever a rewrite
 * is refused, fails, times out or is cancelled, the expected text is the unchanged transcript.
 * Time moves only when a test advances the clock, so the deadline case needs no real waiting.
 */
#include "cleanup/cleanup_stage.h"
#include "core/async/cancellation_source.h"
#include "support/fake_clock.h"
#include "support/scripted_cleanup_provider.h"
#include "support/task_probe.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The stage expects its provider from a task; this wraps one that already exists.
QCoro::Task<std::shared_ptr<CleanupProvider>> ready(std::shared_ptr<CleanupProvider> provider)
{
    co_return provider;
}

CleanupStage::ProviderMaker maker(const std::shared_ptr<ScriptedCleanupProvider> &provider)
{
    // Ignores the settings and hands out the captured provider, so calls made by the stage show up
    // on the test's own object.
    return [provider](Settings) { return ready(provider); };
}

CleanupRequest request(const QString &transcript)
{
    Settings settings;
    settings.setBackend(Backend::ollama);
    return {transcript, settings, RewriteMode::automatic, Settings::Style::default_, QString()};
}

} // namespace

class TestCleanupStage : public QObject {
    Q_OBJECT

private slots:
    // What the provider answered, and what the take then delivers under which label.
    void outcome_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("reply"); // empty: the provider fails with `providerFailure`
        // Failures travel as int so that -1 can mean none; outcome() casts the other values back.
        QTest::addColumn<int>("providerFailure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("failure"); // -1: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("calls");

        const QString words = QStringLiteral("so we meet at noon tomorrow");
        QTest::newRow("accepted, trimmed")
            << words << QStringLiteral("  So we meet at noon tomorrow.\n") << -1
            << QStringLiteral("So we meet at noon tomorrow.") << -1 << QStringLiteral("Automatic") << 1;
        // The reply is fluent but has lost the 3, so the guard rejects it and the transcript is
        // delivered instead.
        QTest::newRow("guard refuses a dropped number")
            << QStringLiteral("we need 3 tickets for friday") << QStringLiteral("We need tickets for Friday.") << -1
            << QStringLiteral("we need 3 tickets for friday") << int(RewriteFailure::suspiciousOutput)
            << QStringLiteral("AI cleanup skipped — raw transcript") << 1;
        QTest::newRow("provider failure")
            << words << QString() << int(RewriteFailure::invalidKey) << words << int(RewriteFailure::invalidKey)
            << QStringLiteral("API key rejected — raw transcript") << 1;
        // Each letter a is one byte in UTF-8, so this text is exactly one byte over the budget.
        const QString tooLong(CleanupStage::byteBudget + 1, QLatin1Char('a'));
        QTest::newRow("over the budget, never sent")
            << tooLong << QStringLiteral("unused") << -1 << tooLong << int(RewriteFailure::contextOverflow)
            << QStringLiteral("Dictation too long to rewrite — raw transcript") << 0;
    }

    void outcome()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, reply);
        QFETCH(int, providerFailure);
        QFETCH(QString, text);
        QFETCH(int, failure);
        QFETCH(QString, label);
        QFETCH(int, calls);

        FakeClock clock;
        auto provider = std::make_shared<ScriptedCleanupProvider>(clock);
        // Enum values start at or above zero here, so the sign alone decides between queueing a
        // failure and queueing a reply.
        if (providerFailure >= 0)
            provider->queueFailure(RewriteFailure(providerFailure));
        else
            provider->queueText(reply);
        const CleanupStage stage(maker(provider), clock);
        const CleanupOutcome outcome = TaskProbe<CleanupOutcome>::result(stage.run(request(transcript), {}));
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.failure,
                 failure < 0 ? std::optional<RewriteFailure>() : std::optional(RewriteFailure(failure)));
        QCOMPARE(outcome.label, label);
        // Separates a refused reply, which took one call, from an oversized transcript, which is
        // turned away before the provider is asked.
        QCOMPARE(provider->calls().size(), calls);
    }

    // The deadline ends a slow provider; giving up ends it as a cancel does, with the raw words.
    void slowProviderEndsInTheRawWords_data()
    {
        QTest::addColumn<bool>("giveUp");
        QTest::addColumn<int>("failure");
        QTest::newRow("deadline") << false << int(RewriteFailure::timeout);
        QTest::newRow("given up") << true << int(RewriteFailure::cancelled);
    }

    void slowProviderEndsInTheRawWords()
    {
        QFETCH(bool, giveUp);
        QFETCH(int, failure);
        FakeClock clock;
        auto provider = std::make_shared<ScriptedCleanupProvider>(clock);
        // The 60 s delay must be longer than the stage's deadline, or the reply would arrive first
        // and the deadline row would get no timeout.
        provider->queue({QStringLiteral("Too late."), nullptr, 60s, false});
        const CleanupStage stage(maker(provider), clock);
        CancellationSource quitting;
        const QString words = QStringLiteral("so we meet at noon tomorrow");
        auto probe = TaskProbe<CleanupOutcome>::watch(stage.run(request(words), {}, quitting.token()));
        // Waits until the provider has been called, so that the cancel or the clock step hits a
        // rewrite already under way.
        QTRY_COMPARE(provider->calls().size(), 1);
        // Both branches end the same pending call and differ in the failure reported. The deadline
        // is given in seconds and is converted to milliseconds for the clock.
        if (giveUp)
            quitting.cancel();
        else
            clock.advance(std::chrono::milliseconds(qint64(CleanupStage::deadlineSeconds * 1000)));
        QVERIFY(probe->wait());
        // "Too late." must not leak into the outcome.
        QCOMPARE(probe->value()->text, words);
        QCOMPARE(probe->value()->failure, std::optional(RewriteFailure(failure)));
    }
};

QTEST_GUILESS_MAIN(TestCleanupStage)
#include "test_cleanup_stage.moc"
