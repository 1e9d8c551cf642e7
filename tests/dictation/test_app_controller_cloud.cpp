/*
 * Drives the controller's cloud key handling through a harness that stands in for key storage, key
 * checks, speech and paste, and looks at what each request leaves in the settings, the status
 * message and the raised issues. A request is made with checkCloudKey, saveCloudKey or
 * handleIncompleteCloudKey, and its reply comes later, so tests wait for the checking flag to drop
 * before they compare. Where the time between request and reply matters, holdChecks keeps the
 * probe unanswered until releaseChecks lets it go. Replies, stored keys and failures have to be
 * set on the harness before the request that meets them.
 */
#include "cleanup/cloud_key_check.h"
#include "cleanup/rewrite_recovery_issue.h"
#include "dictation/app_controller.h"
#include "support/controller_harness.h"

#include <QTest>

namespace {

// Builds the expected text from the issue's own title, so a reworded title does not break the
// comparison. The provider is fixed to openai while the test that calls this runs with anthropic,
// so the match holds only as long as the title is the same for both.
QString pausedStatus(RewriteFailure reason)
{
    return RewriteRecoveryIssue{{}, Backend::openai, reason, true}.title()
        + QStringLiteral(". AI cleanup is off; raw dictation still works.");
}

// Waits until no key operation is pending any more.
bool settled(ControllerHarness &h)
{
    // On a timeout the && stops here and the result is false. Otherwise settle(5) runs once
    // checking has ended, and the comma drops whatever it returns, so the result is true.
    return ControllerHarness::waitFor([&] { return !h->cloudKeys().cloudChecking(); })
        && (ControllerHarness::settle(5), true);
}

} // namespace

// Every test function builds its own ControllerHarness, so keys, settings and counters start
// afresh and no test relies on the order in which they run.
class TestAppControllerCloud : public QObject {
    Q_OBJECT

private slots:
    void choosingAProviderWithoutAKeyAsksForOne()
    {
        ControllerHarness h;
        QList<RewriteRecoveryIssue> raised;
        // Set before the check, so that an issue raised during the call itself is counted too.
        h->cloudKeys().onRecoveryIssue = [&](const RewriteRecoveryIssue &issue) { raised.append(issue); };
        h->cloudKeys().checkCloudKey(Backend::openai);
        QVERIFY(settled(h));
        // With no key stored there is nothing to probe: the count of checks stays 0 and the
        // refusal comes from the missing key alone.
        QCOMPARE(h.checks, 0);
        QCOMPARE(h->settings().backend(), Backend::none);
        // Cleanup is off, but the chosen provider is remembered as paused together with the
        // reason.
        QCOMPARE(h->settings().pausedCloudBackend, std::optional<Backend>(Backend::openai));
        QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("missingKey")));
        QCOMPARE(
            h->cloudKeys().cloudStatusMessage(),
            std::optional<QString>(QStringLiteral("Enter an API key to enable AI cleanup. Raw dictation remains on.")));
        QCOMPARE(raised.size(), 1);
        QVERIFY(raised[0].paused);
        QCOMPARE(raised[0].reason, RewriteFailure::missingKey);
    }

    void anAcceptedProbeTurnsCleanupOn()
    {
        ControllerHarness h;
        h.keys.insert(Backend::groq, QStringLiteral("gsk-1"));
        int resolved = 0;
        h->cloudKeys().onRecoveryResolved = [&] { ++resolved; };
        // Holding the probe makes the state in between visible: checking is on and the backend is
        // still none. It changes to groq only after the reply.
        h.holdChecks = true;
        h->cloudKeys().checkCloudKey(Backend::groq);
        QVERIFY(ControllerHarness::waitFor([&] { return h.checks == 1; }));
        QVERIFY(h->cloudKeys().cloudChecking());
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral("Checking API key and selected model…")));
        QCOMPARE(h->settings().backend(), Backend::none);
        h.releaseChecks();
        QVERIFY(settled(h));
        QCOMPARE(h->settings().backend(), Backend::groq);
        QVERIFY(!h->settings().pausedCloudBackend);
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral("Key and model accepted — AI cleanup on.")));
        // At least one call is required; the exact number is left open.
        QVERIFY(resolved >= 1);
    }

    void aRejectedNewKeyKeepsTheOldOne()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend::anthropic);
        ControllerHarness h(settings);
        h.keys.insert(Backend::anthropic, QStringLiteral("old-key"));
        // One rejection is queued for the probe of the new key. Afterwards the old key must still
        // be the stored one, although cleanup is paused.
        h.checkReplies = {RewriteFailure::invalidKey};
        h->cloudKeys().saveCloudKey(QStringLiteral("new-key"), Backend::anthropic);
        QVERIFY(settled(h));
        QCOMPARE(h.keys.value(Backend::anthropic), QStringLiteral("old-key"));
        QCOMPARE(h->settings().backend(), Backend::none);
        QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("invalidKey")));
        QCOMPARE(h->cloudKeys().cloudStatusMessage(), std::optional<QString>(pausedStatus(RewriteFailure::invalidKey)));
    }

    void anAcceptedNewKeyIsStored()
    {
        ControllerHarness h;
        // No reply is queued, and the harness then accepts the key. Saving alone both stores it
        // and turns cleanup on, with no separate checkCloudKey call.
        h->cloudKeys().saveCloudKey(QStringLiteral("sk-fresh"), Backend::openai);
        QVERIFY(settled(h));
        QCOMPARE(h.keys.value(Backend::openai), QStringLiteral("sk-fresh"));
        QCOMPARE(h->settings().backend(), Backend::openai);
    }

    void aKeyThatCannotBeStoredIsAStorageFailure()
    {
        ControllerHarness h;
        // The failure lies in writing the key, not in the key itself, so the reason kept is
        // storageUnavailable and cleanup stays off.
        h.keyWritesFail = true;
        h->cloudKeys().saveCloudKey(QStringLiteral("sk-fresh"), Backend::openai);
        QVERIFY(settled(h));
        QCOMPARE(h->settings().backend(), Backend::none);
        QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("storageUnavailable")));
    }

    void recheckingTheKeyInUse_data()
    {
        // The failure travels as an int and is cast back to RewriteFailure when the reply is
        // queued.
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("staysOn");
        // Being rate limited does not show that the key is bad, so cleanup stays on; an invalid
        // key turns it off.
        QTest::newRow("rate limited") << int(RewriteFailure::rateLimited) << true;
        QTest::newRow("invalid key") << int(RewriteFailure::invalidKey) << false;
    }

    void recheckingTheKeyInUse()
    {
        QFETCH(int, reply);
        QFETCH(bool, staysOn);
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend::openai);
        ControllerHarness h(settings);
        h.keys.insert(Backend::openai, QStringLiteral("sk-1"));
        h.checkReplies = {RewriteFailure(reply)};
        h->cloudKeys().checkCloudKey(Backend::openai);
        QVERIFY(settled(h));
        QCOMPARE(h->settings().backend(), staysOn ? Backend::openai : Backend::none);
        QVERIFY(h->cloudKeys().rewriteIssue().has_value());
        // An issue exists in both rows, and only its paused flag differs: rate limited gives
        // openai with paused false, invalid key gives none with paused true.
        QCOMPARE(h->cloudKeys().rewriteIssue()->paused, !staysOn);
        if (staysOn) {
            QVERIFY(h->cloudKeys().cloudStatusMessage()->endsWith(
                QStringLiteral(". The previous key stays on; this check can be retried later.")));
        } else {
            QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("invalidKey")));
        }
    }

    void aNewerChoiceMakesTheOlderProbeHarmless()
    {
        ControllerHarness h;
        h.keys.insert(Backend::openai, QStringLiteral("sk-1"));
        h.holdChecks = true;
        h.checkReplies = {RewriteFailure::invalidKey};
        h->cloudKeys().checkCloudKey(Backend::openai);
        QVERIFY(ControllerHarness::waitFor([&] { return h.checks == 1; }));
        // The second choice is made while the openai probe is still held. Ollama is in force as
        // soon as the call returns, which the next line checks without waiting.
        h->cloudKeys().checkCloudKey(Backend::ollama);
        QCOMPARE(h->settings().backend(), Backend::ollama);
        h.releaseChecks();
        // A fixed settle is used because there is no change to wait for: the late invalidKey reply
        // must leave the backend, the pause, the issue and the checking flag untouched.
        ControllerHarness::settle(10);
        QCOMPARE(h->settings().backend(), Backend::ollama);
        QVERIFY(!h->settings().pausedCloudBackend);
        QVERIFY(!h->cloudKeys().rewriteIssue());
        QVERIFY(!h->cloudKeys().cloudChecking());
    }

    void aFailedProbeIsNeverReportedAsAccepted()
    {
        // The probe fails while cleanup was switched on by another path in the meantime.
        ControllerHarness h;
        h.keys.insert(Backend::openai, QStringLiteral("sk-1"));
        h.holdChecks = true;
        h.checkReplies = {RewriteFailure::invalidKey};
        h->cloudKeys().checkCloudKey(Backend::openai);
        QVERIFY(ControllerHarness::waitFor([&] { return h.checks == 1; }));
        // The settings are copied, changed and set as a whole while the probe is held, so the
        // backend is already openai when the rejection arrives. The message therefore has to
        // follow the reply and not the fact that cleanup is on.
        Settings elsewhere = h->settings();
        elsewhere.setBackend(Backend::openai); // e.g. a settings file written by hand and reloaded
        h->setSettings(elsewhere);
        h.releaseChecks();
        QVERIFY(settled(h));
        QVERIFY(h->cloudKeys().cloudStatusMessage().has_value());
        QVERIFY(*h->cloudKeys().cloudStatusMessage() != QStringLiteral("Key and model accepted — AI cleanup on."));
        // The title is built with paused false, since cleanup is on by the time the probe fails.
        QVERIFY(h->cloudKeys().cloudStatusMessage()->startsWith(
            RewriteRecoveryIssue{{}, Backend::openai, RewriteFailure::invalidKey, false}.title()));
    }

    void typingAKey()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend::openai);
        ControllerHarness h(settings);
        // The epoch shows whether a call disturbed the gate. An incomplete key for the provider in
        // use leaves it as it was; one for another provider raises it by exactly 1 and turns
        // cleanup off.
        const qint64 epoch = h->cloudKeys().cloudGate().epoch;
        h->cloudKeys().handleIncompleteCloudKey(Backend::openai);
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral("Your saved key stays active until the new key is checked.")));
        QCOMPARE(h->settings().backend(), Backend::openai);
        QCOMPARE(h->cloudKeys().cloudGate().epoch, epoch);

        h->cloudKeys().handleIncompleteCloudKey(Backend::groq);
        QCOMPARE(h->cloudKeys().cloudGate().epoch, epoch + 1);
        QCOMPARE(h->settings().backend(), Backend::none);
        QCOMPARE(h->settings().pausedCloudBackend, std::optional<Backend>(Backend::groq));
        // A half-typed key pauses the provider but is no failure, so no issue is set.
        QVERIFY(!h->cloudKeys().rewriteIssue());
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(
                     QStringLiteral("Enter the complete API key to check it. Raw dictation remains on.")));
    }

    void aBlankKeyRemovesTheStoredOne()
    {
        ControllerHarness h;
        h.keys.insert(Backend::openai, QStringLiteral("sk-1"));
        // Three spaces count as blank: the stored key is removed, and the provider is paused as
        // missingKey.
        h->cloudKeys().saveCloudKey(QStringLiteral("   "), Backend::openai);
        QVERIFY(settled(h));
        QVERIFY(!h.keys.contains(Backend::openai));
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral(
                     "API key removed. Enter a new key to enable AI cleanup; raw dictation remains on.")));
        QCOMPARE(h->settings().pausedCloudReason, std::optional<QString>(QStringLiteral("missingKey")));
    }

    void checkingDuringATakeIsRefused()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend::openai);
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        // The key is pressed and not released, so the take is still being recorded during both
        // requests below.
        h.press();
        const qint64 epoch = h->cloudKeys().cloudGate().epoch;
        h->cloudKeys().checkCloudKey(Backend::openai);
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral(
                     "Finish this dictation, then check the key and model again. AI cleanup stays on.")));
        h->cloudKeys().saveCloudKey(QStringLiteral("k"), Backend::openai);
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(
                     QStringLiteral("Finish this dictation, then check the key again. Your saved key stays active.")));
        // Neither refused request moved the epoch, and the recording goes on.
        QCOMPARE(h->cloudKeys().cloudGate().epoch, epoch);
        QVERIFY(h->isRecording());
    }

    // A key for another provider accepted while a take is recorded or transcribed turns cleanup on
    // for the takes that follow; the take under way goes on with the set-up it started with.
    void aKeyAcceptedDuringATakeLeavesTheTakeAlone_data()
    {
        QTest::addColumn<bool>("transcribing");
        QTest::newRow("recording") << false;
        QTest::newRow("transcribing") << true;
    }

    void aKeyAcceptedDuringATakeLeavesTheTakeAlone()
    {
        QFETCH(bool, transcribing);
        ControllerHarness h;
        h.keys.insert(Backend::openai, QStringLiteral("sk-1"));
        QVERIFY(h->startListening());
        // Queued before the press, with the text held back until open(). The recording row queues
        // nothing and still expects "hello world" at the end, which is what the harness's engine
        // gives by default.
        if (transcribing)
            h.speech->queueText(QStringLiteral("hello world"), true);
        h.press();
        h.speak(1.0);
        if (transcribing) {
            h.release();
            // One held transcription means the take has left recording and is waiting for its
            // text, so the key check below really falls into that phase.
            QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        }
        QVERIFY(h->take());
        // The id and the generation are noted before the check; finding both unchanged afterwards
        // shows that the same take is still running and was not restarted.
        const QUuid take = h->take()->id;
        const qint64 generation = h->dictationGeneration();

        h->cloudKeys().checkCloudKey(Backend::openai);
        QVERIFY(ControllerHarness::waitFor([&] { return h->settings().backend() == Backend::openai; }));
        QVERIFY(settled(h));
        QCOMPARE(h->cloudKeys().cloudStatusMessage(),
                 std::optional<QString>(QStringLiteral("Key and model accepted — AI cleanup on.")));
        QVERIFY(h->take());
        QCOMPARE(h->take()->id, take);
        QCOMPARE(h->dictationGeneration(), generation);
        QVERIFY(transcribing ? h->isWorking() : h->isRecording());

        // Each row is finished from where it stands: the held transcription is let through, or the
        // key still down is released.
        if (transcribing)
            h.speech->open();
        else
            h.release();
        QVERIFY(h.waitUntilIdle());
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));
        QCOMPARE(h.pasteboard->keystrokes().size(), 1);
        // No rewrite call is made although the backend is openai by now: the take began with
        // cleanup off and its raw text is pasted, once.
        QCOMPARE(h.provider->calls().size(), 0);
    }

    void onDeviceIsRefusedHere()
    {
        ControllerHarness h;
        const Settings before = h->settings();
        h->cloudKeys().checkCloudKey(Backend::onDevice);
        QVERIFY(h->lastError().has_value());
        QVERIFY(h->lastError()->startsWith(QStringLiteral("On-device rewrite unavailable.")));
        // The whole settings are compared, so a refusal may not leave even a paused provider
        // behind.
        QCOMPARE(h->settings(), before);
    }

    void applyRecoveryIssue_data()
    {
        QTest::addColumn<int>("paused"); // -1: none
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("raised");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing paused") << -1 << QString() << false << 0;
        // Ollama raises nothing even with a paused reason stored, unlike the openrouter row with
        // the same "timeout".
        QTest::newRow("ollama") << int(Backend::ollama) << QStringLiteral("timeout") << false << 0;
        QTest::newRow("timeout") << int(Backend::openrouter) << QStringLiteral("timeout") << true
                                 << int(RewriteFailure::timeout);
        // A reason that cannot be read back falls to missingKey, so the issue is still raised. In
        // the rows that raise nothing, the expected value 0 is not looked at.
        QTest::newRow("unreadable reason")
            << int(Backend::openai) << QStringLiteral("nonsense") << true << int(RewriteFailure::missingKey);
    }

    void applyRecoveryIssue()
    {
        QFETCH(int, paused);
        QFETCH(QString, reason);
        QFETCH(bool, raised);
        QFETCH(int, expected);
        Settings settings = ControllerHarness::defaultSettings();
        // Values below 0 and an empty reason leave the fields unset, which differs from storing a
        // value there.
        if (paused >= 0)
            settings.pausedCloudBackend = Backend(paused);
        if (!reason.isEmpty())
            settings.pausedCloudReason = reason;
        ControllerHarness h(settings);
        int calls = 0;
        // Attached after the harness is built, so the count covers the explicit
        // applyRecoveryIssue() call and not anything raised during construction.
        h->cloudKeys().onRecoveryIssue = [&](const RewriteRecoveryIssue &) { ++calls; };
        h->cloudKeys().applyRecoveryIssue();
        QCOMPARE(calls, raised ? 1 : 0);
        if (raised) {
            QCOMPARE(h->cloudKeys().rewriteIssue()->reason, RewriteFailure(expected));
            QVERIFY(h->cloudKeys().rewriteIssue()->paused);
        }
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestAppControllerCloud)
#include "test_app_controller_cloud.moc"
