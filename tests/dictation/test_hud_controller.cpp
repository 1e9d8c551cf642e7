/*
 * Checks when the HUD controller shows, hides and resizes its pill, and how its model smooths
 * levels, morphs glyph shapes and times a recording. A fake clock drives the hide delays, so the
 * tests step to the exact millisecond without waiting. Where the window matters, a recording panel
 * comes from a factory and keeps the fade completion for the test to run by hand; elsewhere the
 * controller works without a panel. The model tests at the end use HUDModel directly, with no
 * controller.
 */
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using State = HUDController::State;

namespace {

// Records what the controller asks of its window.
class RecordingPanel final : public HUDPanel {
public:
    void place(const HUDControllerState &, int width) override { widths.push_back(width); }
    void setClickThrough(bool clickThrough) override { ignoresMouse = clickThrough; }
    void raiseWithoutActivating() override { visible = true; }
    void animateIn(const HUDControllerState &) override {}
    bool reduceMotion() const override { return reduced; }
    // Stored instead of run, so that a test can finish a fade late, after another state has been
    // shown.
    void fadeOut(std::function<void()> completion) override { pendingFade = std::move(completion); }
    void withdraw() override
    {
        visible = false;
        ++withdrawals;
    }
    void tell(const QString &notice) override { told.append(notice); }

    // One entry for each place() call; back() is the width of the latest state.
    std::vector<int> widths;
    bool ignoresMouse = true;
    bool visible = false;
    bool reduced = false;
    int withdrawals = 0;
    std::function<void()> pendingFade;
    QStringList told;
};

} // namespace

class TestHUDController : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs displayTimes() once for each row here. Each value must have exactly its column's
    // type, hence the casts of the enum to int and the literals such as 2.0.
    void displayTimes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("hideAfter"); // < 0: none given
        QTest::addColumn<int>("expectedMs"); // < 0: stays
        QTest::newRow("result") << int(State::Kind::result) << -1.0 << 800;
        QTest::newRow("result 2 s") << int(State::Kind::result) << 2.0 << 2000;
        QTest::newRow("error") << int(State::Kind::error) << -1.0 << 6000;
        QTest::newRow("too short") << int(State::Kind::tooShort) << -1.0 << 1200;
        QTest::newRow("transcribing") << int(State::Kind::transcribing) << -1.0 << -1;
        QTest::newRow("recording") << int(State::Kind::recording) << -1.0 << -1;
        // Cleaning is given a time here: an explicit time hides even a state that has work in
        // progress.
        QTest::newRow("cleaning with time") << int(State::Kind::cleaning) << 0.5 << 500;
    }

    void displayTimes()
    {
        QFETCH(int, kind);
        QFETCH(double, hideAfter);
        QFETCH(int, expectedMs);
        FakeClock clock;
        HUDController hud(clock);
        State state;
        state.kind = State::Kind(kind);
        // The negative marker becomes nullopt, which lets the controller choose the time by kind.
        hud.show(state, hideAfter < 0 ? std::nullopt : std::optional<double>(hideAfter));
        QCOMPARE(hud.model().state(), state);
        if (expectedMs < 0) {
            // Far longer than the longest time in the table, so a hide scheduled by mistake would
            // show.
            clock.advance(24h);
            QCOMPARE(hud.model().state(), state);
            return;
        }
        // Stops one millisecond short and then takes the last step, which pins the delay from both
        // sides: a result is still up at 799 ms and hidden at 800.
        clock.advance(std::chrono::milliseconds(expectedMs - 1));
        QCOMPARE(hud.model().state(), state);
        clock.advance(1ms);
        QCOMPARE(hud.model().state().kind, State::Kind::hidden);
    }

    void aNewStateCancelsThePendingHide()
    {
        FakeClock clock;
        HUDController hud(clock);
        hud.show(State::result(QStringLiteral("done")));
        clock.advance(500ms);
        hud.show(State::recording(Hotkey::rightControl));
        // The result was due to hide at 800 ms, 300 ms after the recording began; going well past
        // that shows that its timer is gone.
        clock.advance(10s);
        QCOMPARE(hud.model().state().kind, State::Kind::recording);
        QVERIFY(!hud.hasPendingHide());
    }

    void panelIsMadeOnceAndOnlyErrorsTakeClicks()
    {
        FakeClock clock;
        int made = 0;
        RecordingPanel *panel = nullptr;
        HUDController hud(clock, [&](HUDModel &) {
            ++made;
            auto created = std::make_unique<RecordingPanel>();
            // The controller takes ownership; the raw pointer is filled in on the first show() and
            // is null until then.
            panel = created.get();
            return created;
        });
        QCOMPARE(made, 0);
        hud.show(State::recording(Hotkey::f8));
        // The flag starts out true, so the change to false for the error and back to true for the
        // result is what shows the calls.
        QVERIFY(panel->ignoresMouse);
        QCOMPARE(panel->widths.back(), 340);
        hud.show(State::failure(HUDController::HUDError::timeout));
        QVERIFY(!panel->ignoresMouse);
        QCOMPARE(panel->widths.back(), 330);
        hud.show(State::result(QStringLiteral("x")));
        QVERIFY(panel->ignoresMouse);
        QCOMPARE(panel->widths.back(), 420);
        QCOMPARE(made, 1);
    }

    // A notice is said beside the state that is up, which stays; with none up it shows by
    // itself for a moment.
    void aNoticeIsToldBesideTheStateOrShownAlone()
    {
        FakeClock clock;
        RecordingPanel *panel = nullptr;
        HUDController hud(clock, [&](HUDModel &) {
            auto created = std::make_unique<RecordingPanel>();
            panel = created.get();
            return created;
        });
        QSignalSpy told(&hud, &HUDController::told);
        hud.show(State::recording(Hotkey::f8));
        hud.tell(QStringLiteral("Earlier take waiting"));
        // The panel is told the text while the model keeps its state, so a running recording is
        // not replaced by a notice.
        QCOMPARE(panel->told, QStringList{QStringLiteral("Earlier take waiting")});
        QCOMPARE(hud.model().state(), State::recording(Hotkey::f8));
        QCOMPARE(told.size(), 1);

        hud.hide();
        // The fade has not completed here, yet the state already counts as hidden, so the notice
        // takes the path for showing alone.
        hud.tell(QStringLiteral("Earlier take waiting"));
        QCOMPARE(panel->told.size(), 1);
        QCOMPARE(hud.model().state(), State::result(QStringLiteral("Earlier take waiting")));
        // toldDisplayTime is in seconds while the clock steps in milliseconds; rounding avoids
        // losing one to a floating point product.
        clock.advance(std::chrono::milliseconds(qRound(HUDController::toldDisplayTime * 1000) - 1));
        QCOMPARE(hud.model().state().kind, State::Kind::result);
        clock.advance(1ms);
        QCOMPARE(hud.model().state().kind, State::Kind::hidden);
        // The signal is sent on both paths, whereas the panel was told only once.
        QCOMPARE(told.size(), 2);
    }

    void fadeOutOfAnOlderPresentationLeavesThePillUp()
    {
        FakeClock clock;
        RecordingPanel *panel = nullptr;
        HUDController hud(clock, [&](HUDModel &) {
            auto created = std::make_unique<RecordingPanel>();
            panel = created.get();
            return created;
        });
        hud.show(State::transcribing());
        const qint64 before = hud.presentationGeneration();
        hud.hide();
        // hide() moves to a new generation, by which a fade completion can tell whether it is
        // still current.
        QCOMPARE(hud.presentationGeneration(), before + 1);
        QVERIFY(panel->pendingFade);
        // A copy, because the panel keeps only the latest completion and a later hide() replaces
        // it.
        auto staleFade = panel->pendingFade;
        hud.show(State::recording(Hotkey::rightControl));
        // The late completion must do nothing: withdrawing now would take away the recording pill
        // that was shown after the fade began.
        staleFade();
        QVERIFY(panel->visible);
        QCOMPARE(panel->withdrawals, 0);

        hud.hide();
        panel->pendingFade();
        QVERIFY(!panel->visible);
        QCOMPARE(panel->withdrawals, 1);

        panel->reduced = true;
        hud.show(State::cleaning());
        hud.hide();
        // With reduced motion hide() withdraws at once; no completion is run here, yet the count
        // goes from 1 to 2.
        QCOMPARE(panel->withdrawals, 2);
    }

    void recordingClearsTheLiveText()
    {
        FakeClock clock;
        HUDController hud(clock);
        hud.model().setLiveTail(QStringLiteral("old words"));
        hud.show(State::transcribing());
        // The words survive the step from recording to transcribing; only a new recording clears
        // them.
        QCOMPARE(hud.model().liveTail(), QStringLiteral("old words"));
        hud.show(State::recording(Hotkey::rightControl));
        QCOMPARE(hud.model().liveTail(), QString());
    }

    void statesCompareByPayload()
    {
        QCOMPARE(State::result(QStringLiteral("a")), State::result(QStringLiteral("a")));
        QVERIFY(!(State::result(QStringLiteral("a")) == State::result(QStringLiteral("b"))));
        QVERIFY(!(State::recording(Hotkey::f5) == State::recording(Hotkey::f6)));
        QCOMPARE(State::hidden().width(), 172);
        QCOMPARE(State::cleaning().width(), State::transcribing().width());
        QCOMPARE(State::tooShort().width(), 244);
    }

    void levelSmoothingAndHistory()
    {
        FakeClock clock;
        HUDModel model(clock);
        QSignalSpy changes(&model, &HUDModel::levelsChanged);
        const int n = 20;
        for (int i = 0; i < n; ++i)
            model.pushLevel(1.0);
        // From 0, each push of 1.0 closes the same share of the remaining gap, so after n pushes
        // (1 - factor)^n of it is left.
        const double expected = 1.0 - std::pow(1.0 - HUDModel::smoothingFactor, n);
        QVERIFY(std::abs(model.smoothed() - expected) < 1e-12);
        QCOMPARE(model.history().size(), HUDModel::historyLength);
        // New levels enter at the end, so after n pushes this is the newest slot still untouched.
        // n must stay below historyLength for the index to be valid.
        QCOMPARE(model.history()[HUDModel::historyLength - n - 1], 0.0);
        // The input is constant, so rising entries show that the history keeps smoothed levels,
        // not raw ones. The loop starts at the second pushed entry to compare pushed entries only.
        for (int i = HUDModel::historyLength - n + 1; i < HUDModel::historyLength; ++i)
            QVERIFY(model.history()[i] > model.history()[i - 1]);
        QCOMPARE(changes.count(), n);
    }

    void applyMorphsOnlyOnShapeChanges()
    {
        FakeClock clock;
        HUDModel model(clock);
        QSignalSpy morphs(&model, &HUDModel::shapeChanged);
        model.apply(State::cleaning()); // flat → flat
        QCOMPARE(morphs.count(), 0);
        model.apply(State::result(QStringLiteral("a")));
        model.apply(State::result(QStringLiteral("b")));
        // Only the first result morphs, flat to tick; the second is tick to tick and leaves
        // fromShape at flat.
        QCOMPARE(morphs.count(), 1);
        QCOMPARE(model.fromShape(), HUDShape::flat);
        QCOMPARE(model.toShape(), HUDShape::tick);
        model.apply(State::recording(Hotkey::rightControl));
        QCOMPARE(model.fromShape(), HUDShape::tick);
        QCOMPARE(model.toShape(), HUDShape::wave);
    }

    void elapsedTimerRunsOnlyWhileRecording()
    {
        FakeClock clock;
        HUDModel model(clock);
        model.apply(State::recording(Hotkey::rightControl));
        QVERIFY(model.isTimerRunning());
        clock.advance(1500ms);
        // Elapsed time is read from the fake clock, but the timer that refreshes it runs in real
        // time, so the event loop has to turn until it fires.
        QTRY_VERIFY_WITH_TIMEOUT(model.elapsed() >= 1.5, 2000);
        model.apply(State::transcribing());
        QVERIFY(!model.isTimerRunning());
        const double kept = model.elapsed();
        clock.advance(5s);
        // Real time in which a timer left running would fire and pick up the 5 s just added.
        QTest::qWait(300);
        QCOMPARE(model.elapsed(), kept);
        model.apply(State::recording(Hotkey::rightControl));
        // Each recording starts from zero rather than going on from the kept time.
        QCOMPARE(model.elapsed(), 0.0);
        QVERIFY(model.isTimerRunning());
    }
};

QTEST_GUILESS_MAIN(TestHUDController)
#include "test_hud_controller.moc"
