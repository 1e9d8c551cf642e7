/*
 * Drives a dictation HUD through its controller and checks the real window that results: its place
 * on the screen, its flags, click-through, motion and width. Each test that needs a window builds
 * its own fixture, calls show() or hide() on the controller and then reads the panel, so no state
 * passes between tests. Checks made straight after a call see the start of an animation; those
 * that need its end let the event loop run first. The placement rule is also tested alone as a
 * static function, and other tests use it for their expected frames.
 */
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/result_notice.h"
#include "dictation/ui/hud_view.h"
#include "shell/ui/hud_panel_window.h"
#include "speech/speech_model_problem.h"
#include "support/fake_clock.h"
#include "support/ui/fixed_appearance.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>
#include <QWindow>

// Lets a QTest data column carry the state by value, as QFETCH needs. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(HUDControllerState)

namespace {

using State = HUDControllerState;

// Member order matters: the controller and its window factory are given the clock and the
// appearance, so both must be built before the controller and destroyed after it.
struct Fixture {
    FakeClock clock;
    FixedAppearance appearance;
    HUDController controller{clock, HUDPanelWindow::factory(&appearance, clock)};

    // Null until the first show(). The cast is unchecked and holds because the factory passed
    // above makes this type of window.
    HUDPanelWindow *panel() const { return static_cast<HUDPanelWindow *>(controller.panel()); }
};

} // namespace

class TestHUDPanelWindow : public QObject {
    Q_OBJECT

private slots:
    void frameAtTheBottomRight_data()
    {
        // Column names and types must match the QFETCH calls in the test function.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("frame");
        // The pill is 38 high and keeps 20 from the right edge and 24 from the bottom: x = 1920 -
        // 340 - 20 = 1560, y = 1080 - 24 - 38 = 1018.
        QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << 340 << QRect(1920 - 340 - 20, 1080 - 24 - 38, 340, 38);
        // The available area starts at y 32 and ends at 32 + 1048 = 1080, so the bottom edge
        // counts and not the height alone.
        QTest::newRow("panel at the top")
            << QRect(0, 32, 1920, 1048) << 172 << QRect(1920 - 172 - 20, 1080 - 62, 172, 38);
        // The screen's own offset is kept: x = 1920 + 1280 - 420 - 20 = 2760.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << 420
                                       << QRect(1920 + 1280 - 440, 1024 - 62, 420, 38);
        // Right alignment would give x = 400 - 330 - 20 = 50, left of the area, so x stops at 100
        // and the pill runs over the right edge instead.
        QTest::newRow("too narrow") << QRect(100, 0, 300, 600) << 330 << QRect(100, 600 - 62, 330, 38);
        // The bottom margin would give y = 60 - 62 = -2, above the area, so y stops at its top,
        // 10.
        QTest::newRow("too low") << QRect(0, 10, 800, 50) << 172 << QRect(800 - 192, 10, 172, 38);
    }
    void frameAtTheBottomRight()
    {
        QFETCH(QRect, available);
        QFETCH(int, width);
        QFETCH(QRect, frame);
        QCOMPARE(HUDPanelWindow::frameFor(available, width), frame);
    }

    void aToolWindowThatNeverTakesFocus()
    {
        Fixture f;
        // The window is made by the first show(), not along with the controller.
        QVERIFY(!f.panel());
        f.controller.show(State::transcribing());
        HUDPanelWindow *panel = f.panel();
        QVERIFY(panel);
        const Qt::WindowFlags flags = panel->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        // Window types share bits, so the whole masked value is compared; testing for the bits of
        // Qt::Tool would also accept a splash screen.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isActiveWindow());

        const QRect expected = HUDPanelWindow::frameFor(QGuiApplication::primaryScreen()->availableGeometry(), 172);
        QCOMPARE(panel->geometry(), expected);
        QCOMPARE(panel->view()->geometry(), QRect(0, 0, 172, 38));
    }

    void clickThroughExceptErrors_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("ignores");
        QTest::newRow("recording") << State::recording(Hotkey::f5) << true;
        QTest::newRow("transcribing") << State::transcribing() << true;
        QTest::newRow("cleaning") << State::cleaning() << true;
        QTest::newRow("result") << State::result("Copied") << true;
        QTest::newRow("too short") << State::tooShort() << true;
        QTest::newRow("error") << State::failure(State::HUDError::microphone) << false;
    }
    void clickThroughExceptErrors()
    {
        QFETCH(State, state);
        QFETCH(bool, ignores);
        Fixture f;
        // Starting from an error, which takes clicks, makes the other rows prove a real switch to
        // click-through.
        f.controller.show(State::failure(State::HUDError::timeout));
        QVERIFY(!f.panel()->isClickThrough());
        f.controller.show(state);
        QCOMPARE(f.panel()->isClickThrough(), ignores);
        QVERIFY(f.panel()->isVisible()); // changing input transparency never hides the pill
        QCOMPARE(f.panel()->width(), state.width());
        f.controller.hide();
        // Read without waiting: hide() gives clicks back at once, even if the pill is still
        // fading.
        QVERIFY(f.panel()->isClickThrough());
    }

    void recordingSlidesInOtherStatesAppearAtOnce()
    {
        Fixture f;
        f.controller.show(State::recording(Hotkey::f5));
        HUDPanelWindow *panel = f.panel();
        QVERIFY(panel->isSliding());
        QVERIFY(panel->windowOpacity() < 1);
        // y grows downwards, so the slide starts 9 below the resting place and moves up.
        QCOMPARE(panel->y(), panel->restingFrame().y() + 9);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isSliding(), 2000);
        QCOMPARE(panel->geometry(), panel->restingFrame());
        QCOMPARE(panel->windowOpacity(), 1.0);

        // A visible pill only changes content and width.
        f.controller.show(State::transcribing());
        QVERIFY(!panel->isSliding());
        QCOMPARE(panel->windowOpacity(), 1.0);
        QCOMPARE(panel->geometry(), panel->restingFrame());
        QCOMPARE(panel->width(), 172);

        // A hidden pill shown in a later state appears at full opacity without a slide.
        f.appearance.reduce = true;
        // With reduced motion on, the window is gone when hide() returns, so there is no fade to
        // wait for.
        f.controller.hide();
        QVERIFY(!panel->isVisible());
        // Full motion is restored before the show, so the missing slide comes from the state and
        // not from the setting.
        f.appearance.reduce = false;
        f.controller.show(State::transcribing());
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isSliding());
        QCOMPARE(panel->windowOpacity(), 1.0);
    }

    void hidingFadesOutUnlessAShowArrives()
    {
        Fixture f;
        f.controller.show(State::result("Pasted"));
        HUDPanelWindow *panel = f.panel();
        f.controller.hide();
        QVERIFY(panel->isFading());
        QVERIFY(panel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 2000);
        QCOMPARE(panel->windowOpacity(), 1.0); // ready for the next appearance

        // A new take during the fade slides in again and the fade never orders the pill out.
        f.controller.show(State::result("Pasted"));
        f.controller.hide();
        QVERIFY(panel->isFading());
        f.controller.show(State::recording(Hotkey::f5));
        QVERIFY(panel->isSliding());
        QVERIFY(!panel->isFading());
        // Keeps the event loop running, so a fade end left over from hide() would have its chance
        // to hide the window. The slide must also reach full opacity within this time.
        QTest::qWait(400);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowOpacity(), 1.0);
    }

    void reducedMotion()
    {
        Fixture f;
        f.appearance.reduce = true;
        f.controller.show(State::recording(Hotkey::f5));
        HUDPanelWindow *panel = f.panel();
        QVERIFY(!panel->isSliding()); // fades in without moving
        QCOMPARE(panel->geometry(), panel->restingFrame());
        QVERIFY(panel->windowOpacity() < 1);
        QTRY_COMPARE_WITH_TIMEOUT(panel->windowOpacity(), 1.0, 2000);
        f.controller.hide();
        QVERIFY(!panel->isVisible()); // removed at once
        QCOMPARE(panel->windowOpacity(), 1.0);
    }

    // The window and the capsule drawn in it have one width in every state the app shows, the
    // long notices and the missing model included, also when one state follows another at once.
    void windowWidthIsTheDrawnWidth()
    {
        Fixture f;
        const QString label = QStringLiteral("Raw transcript");
        const auto refused = ResultNotice::Outcome::refused;
        // Order matters, as each state replaces the one before in the same visible window. The
        // missing-model notice stands between two transcribing states to test the way into it and
        // back.
        const QList<State> states{
            State::recording(Hotkey::rightControl),
            State::transcribing(),
            State::failure(State::HUDError::timeout, SpeechModelProblem::hudText(),
                           {SpeechModelProblem::shortHUDText()}),
            State::transcribing(),
            State::result(label + ResultNotice::suffix(refused, DestinationFailure::targetChanged, false),
                          ResultNotice::shorterForms(label, refused, DestinationFailure::targetChanged, false)),
            State::tooShort(),
            State::failure(State::HUDError::microphone),
            State::result(QStringLiteral("Copied \u2014 paste manually")),
        };
        for (const State &state : states) {
            f.controller.show(state);
            HUDPanelWindow *panel = f.panel();
            QCOMPARE(panel->width(), state.width());
            // The window has its width once show() returns, but the capsule may need some turns of
            // the event loop to reach it, hence the retry. The cast gives both sides of the
            // comparison one type.
            QTRY_COMPARE_WITH_TIMEOUT(panel->view()->capsuleRect().width(), double(state.width()), 2000);
            QCOMPARE(panel->view()->width(), panel->width());
        }
    }

    void screenChosenAtTheStartOfATake()
    {
        Fixture f;
        f.controller.show(State::transcribing()); // no take yet: the primary screen
        QCOMPARE(f.panel()->activeScreen(), QGuiApplication::primaryScreen());
        f.controller.show(State::recording(Hotkey::f5));
        QCOMPARE(f.panel()->activeScreen(), QGuiApplication::primaryScreen());
        f.controller.show(State::result("Pasted"));
        // The pill stayed visible through all three states, so nothing slides and its geometry can
        // be compared at once.
        QCOMPARE(f.panel()->geometry(),
                 HUDPanelWindow::frameFor(QGuiApplication::primaryScreen()->availableGeometry(), 420));
    }
};

QTEST_MAIN(TestHUDPanelWindow)
#include "widget_test_hud_panel_window.moc"
