/*
 * Takes whole dictations through a real controller on a faked microphone, speech engine,
 * clipboard, desktop focus and clock, then checks what the user is left with: notice, clipboard,
 * history and saved settings. A typical test builds its own harness, starts listening, presses,
 * speaks, releases and waits until idle; "h->" reaches the controller, "h." the fakes and stores.
 * Faults are set between speaking and release, so that the delivery meets a desktop that differs
 * from the one at the press. Tests of the settle after a paste stop earlier, once the delivery is
 * busy, and act before that wait on the fake clock has run out.
 */
#include "cleanup/cloud_key_check.h"
#include "dictation/app_controller.h"
#include "dictation/dictation_delivery.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/pasteboard.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"
#include "support/controller_harness.h"

#include <QTest>

using namespace std::chrono_literals;

// QTest carries column values in QVariant, so the optional type has to be known to the meta-type
// system before a column can use it. The macro has to stand at global scope, which is why it is
// not in the namespace below.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Differs from every transcript used here, so a clipboard holding it at the end was either put
// back or left untouched.
const QString previousClipboard = QStringLiteral("what the user had copied");

} // namespace

// Each test, and each data row, builds a fresh harness, so nothing carries over from one to the
// next and they can run in any order.
class TestAppControllerDelivery : public QObject {
    Q_OBJECT

private slots:
    // The fault column is a key that notices() compares letter by letter: a row whose key matches
    // no branch there would run with no fault at all. "delivered" means the text was pasted or
    // left on the clipboard, so the same fault gives false with copying off and true with copying
    // on.
    void notices_data()
    {
        QTest::addColumn<bool>("autoPaste");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("clipboard");

        // The transcript goes through the clipboard even when copying is off; the user's earlier
        // text has to be back there at the end.
        QTest::newRow("pasted") << true << false << ""
                                << " — paste dispatched" << true << previousClipboard;
        // With copying on, the paste is followed by no restore: the clipboard ends with "hello
        // world", and the notice names both results.
        QTest::newRow("pasted and kept") << true << true << ""
                                         << " — paste dispatched · copied to clipboard" << true << "hello world";
        QTest::newRow("focus moved") << true << false << "focus moved"
                                     << " ready to copy — focus changed during dictation. Use Copy in Review results "
                                        "to paste manually."
                                     << false << previousClipboard;
        // No paste here, but the copy alone counts as delivery, so this row expects a history
        // entry where the one above expects none.
        QTest::newRow("focus moved, copied")
            << true << true << "focus moved"
            << " — copied to clipboard; focus changed. Paste manually." << true << "hello world";
        QTest::newRow("not a text field") << true << false << "not a text field"
                                          << " ready to copy — this editor could not be verified for automatic "
                                             "paste. Use Copy in Review results."
                                          << false << previousClipboard;
        QTest::newRow("not a text field, copied")
            << true << true << "not a text field"
            << " — copied to clipboard; this editor could not be verified. Paste manually." << true << "hello world";
        QTest::newRow("no accessibility") << true << false << "no accessibility"
                                          << " ready to copy — Vantelo needs Accessibility access. In Settings → "
                                             "Accessibility, turn on assistive technologies for Vantelo; if already "
                                             "on, turn it off and on. Use Copy before restarting: pending results "
                                             "disappear when you quit."
                                          << false << previousClipboard;
        QTest::newRow("no accessibility, copied")
            << true << true << "no accessibility"
            << " — copied to clipboard; automatic paste needs Accessibility. Paste manually with Ctrl+V." << true
            << "hello world";
        QTest::newRow("typing refused")
            << true << false << "typing refused"
            << " ready to copy — use Copy in Review results. Pasting is not allowed: you answered Cancel when the "
               "desktop asked whether Vantelo may type. To allow pasting again, quit Vantelo and start it again; at "
               "the first paste tick \"Allow remote interaction\", then press \"Share\"."
            << false << previousClipboard;
        QTest::newRow("typing refused, copied")
            << true << true << "typing refused"
            << " — copied to clipboard; paste manually with Ctrl+V. Pasting is not allowed: you answered Cancel when "
               "the desktop asked whether Vantelo may type. To allow pasting again, quit Vantelo and start it again; "
               "at the first paste tick \"Allow remote interaction\", then press \"Share\"."
            << true << "hello world";
        // Copying is on, yet nothing is delivered: text another program put on the clipboard
        // during the take outranks the transcript, which waits as a pending result instead.
        QTest::newRow("clipboard changed") << true << true << "clipboard changed"
                                           << " ready to copy" << false << "copied while speaking";
        QTest::newRow("paste off") << false << false << ""
                                   << " ready to copy" << false << previousClipboard;
        QTest::newRow("paste off, copied") << false << true << ""
                                           << " — copied to clipboard; paste manually" << true << "hello world";
    }

    // Runs one dictation per row and checks its outcome in each place that reports it, so that the
    // pending result, the HUD, the clipboard and the history cannot disagree.
    void notices()
    {
        QFETCH(bool, autoPaste);
        QFETCH(bool, copy);
        QFETCH(QString, fault);
        QFETCH(QString, suffix);
        QFETCH(bool, delivered);
        QFETCH(QString, clipboard);
        Settings settings = ControllerHarness::defaultSettings();
        settings.autoPaste = autoPaste;
        settings.copyToClipboard = copy;
        ControllerHarness h(settings);
        // Written before the press, so it belongs to the state the take starts from. The same call
        // made after the press is what the "clipboard changed" fault consists of.
        h.pasteboard->writeTextFromElsewhere(previousClipboard);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        // The key is still held here. Each fault changes one thing only: another field in the same
        // window, another role for the same field, the access right, the answer to the typing
        // question, or the clipboard.
        if (fault == QLatin1String("focus moved"))
            h.desktop.focus = FakeDestinationProbes::textField(QStringLiteral("/window"), QStringLiteral("/other"));
        else if (fault == QLatin1String("not a text field"))
            h.desktop.focus->role = QStringLiteral("push button");
        else if (fault == QLatin1String("no accessibility"))
            h.desktop.trusted = false;
        else if (fault == QLatin1String("typing refused"))
            h.typingRefused = true;
        else if (fault == QLatin1String("clipboard changed"))
            h.pasteboard->writeTextFromElsewhere(QStringLiteral("copied while speaking"));
        // The release ends the take and starts transcription and delivery; the wait covers the
        // settle as well, without which the clipboard could still hold the pasted text.
        h.release();
        h.waitUntilIdle();

        // The suffix brings its own leading space or dash: "Raw transcript" and " ready to copy"
        // give "Raw transcript ready to copy".
        const QString notice = QStringLiteral("Raw transcript") + suffix;
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QCOMPARE(h->lifecycle().pending[0].notice, notice);
        QCOMPARE(h->lifecycle().pending[0].completed, delivered);
        QCOMPARE(h.pasteboard->text(), clipboard);
        QCOMPARE(h->hud().model().state(), HUDControllerState::result(notice));
        // With the shorter forms for a pill too narrow for the notice; the last one names the reason.
        const QStringList shorter = h->hud().model().state().shorterTexts;
        // Checked before first() and last() are used, since neither may be called on an empty
        // list; a failed QCOMPARE leaves the function.
        QCOMPARE(shorter.size(), 2);
        QVERIFY2(shorter.first().startsWith(QStringLiteral("Raw transcript")), qPrintable(shorter.first()));
        if (fault == QLatin1String("no accessibility"))
            QVERIFY2(shorter.last().contains(QStringLiteral("Accessibility")), qPrintable(shorter.last()));
        if (fault == QLatin1String("typing refused"))
            QVERIFY2(shorter.last().contains(QStringLiteral("pasting not allowed")), qPrintable(shorter.last()));
        if (fault == QLatin1String("focus moved") || fault == QLatin1String("not a text field"))
            QVERIFY2(shorter.last().contains(fault == QLatin1String("focus moved") ? QStringLiteral("focus changed")
                                                                                   : QStringLiteral("not verified")),
                     qPrintable(shorter.last()));
        // History and last transcript are written on delivery, not on transcription. A result
        // still waiting for the user's Copy appears in neither.
        QCOMPARE(h.historyStore().entries().size(), delivered ? 1 : 0);
        QCOMPARE(h->lastTranscript().has_value(), delivered);
        // Only this direction is checked, because the rows that merely copy are delivered without
        // a paste being dispatched.
        if (!delivered)
            QCOMPARE(h.pasteboard->keystrokes().size(), 0);

        // A waiting result is shown for 2.0 s, a delivered one for 0.8 s.
        h.clock.advance(delivered ? 799ms : 1999ms);
        // Stops one millisecond short of the limit and then steps over it: 799 + 1 = 800 ms for a
        // delivered result, 1999 + 1 = 2000 ms for a waiting one. A timer off by a single
        // millisecond either way would fail one of the two checks.
        QCOMPARE(h->hud().model().state().kind, HUDControllerState::Kind::result);
        h.clock.advance(1ms);
        QCOMPARE(h->hud().model().state().kind, HUDControllerState::Kind::hidden);
    }

    // The copy setting counts as it stands when the settle ends, not as it was at the paste. The
    // take starts with copying on, the user turns it off during the settle, and the old clipboard
    // comes back with a notice that no longer mentions a copy.
    void copyChoiceDroppedDuringTheSettleRestoresTheClipboard()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.copyToClipboard = true;
        ControllerHarness h(settings);
        h.pasteboard->writeTextFromElsewhere(previousClipboard);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h.release();
        // Catches the delivery between its paste and the end of the settle. Waiting for idle here
        // instead would finish the settle before the setting could change.
        QVERIFY(ControllerHarness::waitFor([&] { return h->delivery().isBusy(); }));
        Settings off = h->settings();
        off.copyToClipboard = false;
        // This change must not cancel the delivery under way; the notice below still reports the
        // paste.
        h->setSettings(off);
        h.waitUntilIdle();
        QCOMPARE(h.pasteboard->text(), previousClipboard);
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Raw transcript — paste dispatched"));
    }

    // Putting the old clipboard back must give way to a newer write, or it would destroy what
    // another program has just copied. The paste itself stays reported as dispatched.
    void aWriterDuringTheSettleKeepsItsClipboard()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h->delivery().isBusy(); }));
        // From here on the clipboard no longer holds what the delivery put there, so the delivery
        // has nothing of its own left to replace.
        h.pasteboard->writeTextFromElsewhere(QStringLiteral("someone else"));
        h.waitUntilIdle();
        QCOMPARE(h.pasteboard->text(), QStringLiteral("someone else"));
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Raw transcript — paste dispatched"));
    }

    // The settle after a paste outlives a cancelled run on purpose, but not its controller: the
    // controller's end finishes it at once, puts the user's clipboard back and leaves no wait
    // behind (before, the run stayed parked on the clock for good and no later paste could start).
    void aControllerGoneDuringTheSettleFinishesIt()
    {
        ControllerHarness h;
        h.pasteboard->writeTextFromElsewhere(previousClipboard);
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h->delivery().isBusy(); }));
        // The keystroke has already gone out, so restoring the clipboard is the only work the
        // controller's end can still cut off.
        QCOMPARE(h.pasteboard->keystrokes().size(), 1);
        // Ends the controller but leaves the fakes alive, so the clock and the pasteboard can
        // still be read below. Nothing may go through "h->" after this.
        h.destroyController();
        // The busy flag went with the controller's delivery; the settle that clears it is the
        // one that puts the clipboard back.
        QCOMPARE(h.clock.pendingSleeps(), 0);
        QCOMPARE(h.pasteboard->text(), previousClipboard);
    }

    // A take pasted right behind a word gets one space ahead of it; history and the result keep
    // the transcript as it was. Where the field tells nothing, the text goes in as it is.
    void aTakeAfterAWordIsPastedWithALeadingSpace_data()
    {
        // The optional keeps two cases apart: an empty string is a caret at the very start of a
        // field, while no value is a field that tells nothing. Neither of them gets a space.
        QTest::addColumn<std::optional<QString>>("beforeCaret");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("copied");
        QTest::newRow("after a letter") << std::optional<QString>(QStringLiteral("i")) << QStringLiteral(" Rition.")
                                        << QString();
        QTest::newRow("after a sentence")
            << std::optional<QString>(QStringLiteral(".")) << QStringLiteral(" Rition.") << QString();
        QTest::newRow("after a space") << std::optional<QString>(QStringLiteral(" ")) << QStringLiteral("Rition.")
                                       << QString();
        QTest::newRow("at the start") << std::optional<QString>(QString()) << QStringLiteral("Rition.") << QString();
        QTest::newRow("nothing told") << std::optional<QString>() << QStringLiteral("Rition.") << QString();
        // The space belongs to the paste alone: the keystroke sees " Rition." while the clipboard
        // is left with "Rition.".
        QTest::newRow("kept on the clipboard: the transcript")
            << std::optional<QString>(QStringLiteral("i")) << QStringLiteral(" Rition.") << QStringLiteral("Rition.");
    }
    void aTakeAfterAWordIsPastedWithALeadingSpace()
    {
        QFETCH(std::optional<QString>, beforeCaret);
        QFETCH(QString, pasted);
        QFETCH(QString, copied);
        Settings settings = ControllerHarness::defaultSettings();
        // An empty "copied" column turns copying off, so the row needs no flag of its own;
        // "Rition." turns it on and is also the text expected at the end.
        settings.copyToClipboard = !copied.isEmpty();
        ControllerHarness h(settings);
        h.speech->setDefaultText(QStringLiteral("Rition."));
        h.desktop.beforeCaret = beforeCaret;
        QString atKeystroke;
        // The text is read at the moment of the keystroke, because that is what the field
        // receives. Once the take is over the clipboard has been restored or replaced, and the
        // added space could no longer be seen.
        h.pasteboard->onKeystroke([&] { atKeystroke = h.pasteboard->text(); });
        QVERIFY(h->startListening());
        h.dictate(1.0);

        QCOMPARE(h.pasteboard->keystrokes().size(), 1);
        QCOMPARE(atKeystroke, pasted);
        // Compares the whole list, so the caret has to be asked about exactly once and for the
        // focused field; a second question would fail as well.
        QCOMPARE(h.desktop.caretAsks, (QList<AccessibleElement>{FakeDestinationProbes::textField().field}));
        QCOMPARE(h.historyStore().entries().size(), 1);
        QCOMPARE(h.historyStore().entries()[0].text, QStringLiteral("Rition."));
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("Rition.")));
        QCOMPARE(h->lifecycle().pending[0].text, QStringLiteral("Rition."));
        if (!copied.isEmpty())
            QCOMPARE(h.pasteboard->text(), copied);
    }

    // The first dictation stamps the settings and saves them; later ones must leave the learned
    // time as it is.
    void firstUseIsRecordedOnce()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        QVERIFY(!h->settings().firstUseDate);
        h.dictate(1.0);
        QVERIFY(h->settings().firstUseDate.has_value());
        QCOMPARE(h->settings().hotkeyLearnedAt, std::optional<QDateTime>(h.clock.now()));
        // Read afresh from the data folder, which shows that the stamp was saved and not merely
        // held in memory.
        const Settings saved = Settings::load(h.dataFolder());
        QCOMPARE(saved.hotkeyLearnedAt, h->settings().hotkeyLearnedAt);
        const auto learned = h->settings().hotkeyLearnedAt;
        // The hour makes a second stamp visible: were it written again, it could not equal the
        // first.
        h.clock.advance(1h);
        h.dictate(1.0);
        QCOMPARE(h->settings().hotkeyLearnedAt, learned);
        QCOMPARE(h.historyStore().entries().size(), 2);
    }

    // With pasting off, the result waits uncommitted until the user copies it. The first copy
    // enters it in the history and the usage counts; further copies only write the clipboard
    // again.
    void copyingAPendingResultCommitsOnce()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.autoPaste = false;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        h.dictate(1.0);
        QCOMPARE(h->lifecycle().pending.size(), 1);
        const QUuid id = h->lifecycle().pending[0].id;
        QVERIFY(!h->lifecycle().pending[0].completed);
        QCOMPARE(h.historyStore().entries().size(), 0);

        // Called twice on purpose: the history and the counter below must both stand at 1, not 2.
        h->copyPendingResult(id);
        h->copyPendingResult(id);
        QCOMPARE(h.pasteboard->text(), QStringLiteral("hello world"));
        QCOMPARE(h.historyStore().entries().size(), 1);
        QCOMPARE(h.usageCounters().counts().value(QStringLiteral("action.dictation_completed")), 1);
        QVERIFY(h->lifecycle().pending[0].completed);
        QCOMPARE(h->lifecycle().pending[0].notice, QStringLiteral("Copied — paste manually"));
        QCOMPARE(h->hud().model().state(), HUDControllerState::result(QStringLiteral("Copied — paste manually")));
        QCOMPARE(h->lastTranscript(), std::optional<QString>(QStringLiteral("hello world")));

        h->copyPendingResult(QUuid::createUuid()); // unknown: nothing happens
        // The result is already committed when this write fails, so the HUD reports the failure
        // and the history stays at one entry.
        h.pasteboard->failWrites(true);
        h->copyPendingResult(id);
        QCOMPARE(h->hud().model().state(),
                 HUDControllerState::result(QStringLiteral("Copy unavailable — result retained")));
        QCOMPARE(h.historyStore().entries().size(), 1);

        // Copying keeps the entry in the pending list, whether the write works or fails;
        // dismissing is what takes it out.
        h->dismissPendingResult(id);
        QVERIFY(h->lifecycle().pending.isEmpty());
    }

    // Sorts settings changes into those a running take survives and those that cancel it. What
    // counts is whether the effective backend or its model changes, not whether a setting was
    // touched.
    void cancellingKeepsTheRawResultAndSettingsChangesCancel()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);

        // Style, mode and per-app modes do not touch the take.
        Settings settings = h->settings();
        settings.style = Settings::Style::formal;
        settings.rewriteMode = RewriteMode::aiPrompt;
        settings.appRewriteModes.insert(QStringLiteral("firefox"), RewriteMode::humanProse);
        h->setSettings(settings);
        QVERIFY(h->isRecording());

        // On-device on top of a cloud backend leaves the effective backend alone.
        settings.storedBackend = Backend::openai;
        h->setSettings(settings);
        QVERIFY(!h->isRecording()); // none → openai is a change
        // The cancelled take left the key down; it has to come up before another press can start a
        // new take.
        h.release();
        h.press();
        h.speak(1.0);
        settings = h->settings();
        settings.onDeviceRewrite = true;
        h->setSettings(settings);
        QVERIFY(h->isRecording());

        // The backend stays the same here, so this shows that changing the model is enough to
        // cancel.
        settings.cleanupModelOverride = QStringLiteral("gpt-4o-mini");
        // Read right before the change, so that the cancel has to raise it by exactly one.
        const qint64 generation = h->dictationGeneration();
        h->setSettings(settings);
        QVERIFY(!h->isRecording());
        QVERIFY(!h->take());
        QVERIFY(!h->lastTake());
        QVERIFY(!h->lifecycle().current);
        QCOMPARE(h->dictationGeneration(), generation + 1);
        QCOMPARE(h->hud().model().state().kind, HUDControllerState::Kind::hidden);
    }

    // A null, an empty and the program's own app id are ignored and must leave the map empty. A
    // valid id is stored and saved at once.
    void setAppRewriteMode()
    {
        ControllerHarness h;
        CloudKeyCheck &cleanup = h->cloudKeys();
        cleanup.setAppRewriteMode(RewriteMode::aiPrompt, QString());
        cleanup.setAppRewriteMode(RewriteMode::aiPrompt, QStringLiteral(""));
        cleanup.setAppRewriteMode(RewriteMode::aiPrompt, QStringLiteral("app.vantelo"));
        QVERIFY(h->settings().appRewriteModes.isEmpty());
        cleanup.setAppRewriteMode(RewriteMode::aiPrompt, QStringLiteral("firefox"));
        // Replaces the mode set one line earlier, so firefox goes from aiPrompt to automatic, both
        // in memory and in the saved file.
        cleanup.setAppRewriteMode(RewriteMode::automatic, QStringLiteral("firefox"));
        QCOMPARE(h->settings().appRewriteModes.value(QStringLiteral("firefox")), RewriteMode::automatic);
        QCOMPARE(Settings::load(h.dataFolder()).appRewriteModes.value(QStringLiteral("firefox")),
                 RewriteMode::automatic);
    }

    // An error left by a failed start outranks the listening state, even while a later take is
    // recording.
    void statusIconPrefersTheError()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        // The baseline: with no error around, recording shows as listening.
        QCOMPARE(h->activity().statusIconState(), StatusIconState::listening);
        h.release();
        // The next press fails to open the microphone and leaves the error behind. The empty text
        // below ends the failing, so the press after it records normally without clearing that
        // error.
        h.microphone->failStarts(QStringLiteral("gone"));
        h.press();
        h.microphone->failStarts(QString());
        h.release();
        h.press();
        QVERIFY(h->isRecording());
        QCOMPARE(h->activity().statusIconState(), StatusIconState::error);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppControllerDelivery)
#include "test_app_controller_delivery.moc"
