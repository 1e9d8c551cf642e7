/*
 * Shows the HUD pill on a live X11 desktop and checks what a user would get from it: where the
 * focus stays, who receives a click, and which colours reach the screen. Each test builds its own
 * clock, appearance and controller, shows a state, and only then takes the panel from the
 * controller. FakeClock does not move the desktop, so real waits stand between showing a state and
 * measuring it. The last test also sets a static compositor query, which it clears at its end.
 */
#include "core/notification_hub.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/result_notice.h"
#include "dictation/ui/hud_view.h"
#include "platform/linux/x11_compositor.h"
#include "shell/ui/hud_panel_window.h"
#include "speech/speech_model_problem.h"
#include "support/desktop/x11_test_pointer.h"
#include "support/fake_clock.h"
#include "support/ui/fixed_appearance.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <QWindow>

namespace {

// A window under the pill that counts the clicks reaching it.
class Backdrop : public QWidget {
public:
    int presses = 0;

protected:
    // Counts presses, so a click adds one. A press that Qt reports as a double click counts too,
    // because QWidget's default double-click handler calls this one.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

using State = HUDControllerState;

bool isMagenta(QRgb pixel)
{
    // The margins tolerate small colour shifts in the grab but not a dark overlay: pure magenta is
    // 255/0/255 and passes, black fails, and magenta darkened by half, 128/0/128, fails as well.
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200;
}

// Keeps a screenshot for people to look at when VANTELO_SCREENSHOT_DIR names a folder.
void keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class DesktopTestHUDPanel : public QObject {
    Q_OBJECT

private slots:
    // Gives the focus to a line edit first, then shows a passive state and a clickable one, and
    // checks after each that the focus window is still the editor's.
    void neverTakesTheFocus()
    {
        QLineEdit editor;
        editor.setGeometry(100, 100, 300, 30);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));

        FakeClock clock;
        FixedAppearance appearance;
        appearance.dark = true;
        appearance.reduce = true; // no slide: the pill sits still for the clicks
        HUDController controller(clock, HUDPanelWindow::factory(&appearance, clock));
        controller.show(State::recording(Hotkey::rightControl));
        auto *panel = static_cast<HUDPanelWindow *>(controller.panel());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // That something does not happen cannot be polled for: a check made at once would pass
        // before the window manager had a chance to move the focus.
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());
        QVERIFY(editor.hasFocus());
        QVERIFY(!panel->isActiveWindow());

        controller.show(State::failure(State::HUDError::timeout)); // clickable, still not focused
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());
        QVERIFY(panel->isVisible());

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->geometry(), HUDPanelWindow::frameFor(available, 330));
    }

    void clicksPassThroughExceptOnErrors()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        Backdrop backdrop;
        backdrop.setWindowFlag(Qt::FramelessWindowHint);
        // Fills the bottom right corner of the usable screen, under the pill. With 1920×1080
        // available at 0,0 it starts at 1320,880.
        backdrop.setGeometry(available.x() + available.width() - 600, available.y() + available.height() - 200, 600,
                             200);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        FakeClock clock;
        FixedAppearance appearance;
        appearance.dark = true;
        appearance.reduce = true; // no slide: the pill sits still for the clicks
        HUDController controller(clock, HUDPanelWindow::factory(&appearance, clock));
        controller.show(State::recording(Hotkey::rightControl));
        auto *panel = static_cast<HUDPanelWindow *>(controller.panel());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(300);

        // The backdrop takes clicks beside the pill …
        QVERIFY(X11TestPointer::click(backdrop.geometry().topLeft() + QPoint(20, 20)));
        // Polled, since the click travels through the X server. Reaching 1 here also proves that
        // the backdrop receives clicks at all, which gives the next count its meaning.
        QTRY_COMPARE_WITH_TIMEOUT(backdrop.presses, 1, 3000);
        // … and through it.
        qInfo() << "panel" << panel->geometry() << "backdrop" << backdrop.geometry() << panel->isClickThrough();
        QVERIFY(X11TestPointer::click(panel->geometry().center()));
        QTRY_COMPARE_WITH_TIMEOUT(backdrop.presses, 2, 3000);

        controller.show(State::failure(State::HUDError::timeout));
        QTest::qWait(300);
        // Must exist before the click, as a spy records only what is emitted after it is made.
        QSignalSpy retry(&NotificationHub::instance(), &NotificationHub::retryTranscription);
        QPushButton *button = panel->view()->actionButton();
        QVERIFY(button->isVisible());
        QVERIFY(X11TestPointer::click(button->mapToGlobal(button->rect().center())));
        QTRY_COMPARE_WITH_TIMEOUT(retry.size(), 1, 3000);
        // Checked after the retry signal has arrived, so the click has been handled by then. A
        // count of 3 would mean that it also reached the backdrop.
        QCOMPARE(backdrop.presses, 2);
    }

    // What is around the rounded ends shows the window behind, never black: see-through with a
    // compositor, cut to the capsule without one.
    void roundedEndsShowWhatIsBehind_data()
    {
        QTest::addColumn<bool>("withCompositor");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no compositor, light") << false << false;
        QTest::newRow("no compositor, dark") << false << true;
        QTest::newRow("xcompmgr, light") << true << false;
        QTest::newRow("xcompmgr, dark") << true << true;
    }
    void roundedEndsShowWhatIsBehind()
    {
        QFETCH(bool, withCompositor);
        QFETCH(bool, dark);
        // Declared before the windows. If a check below returns early, the destructor kills a
        // compositor that is still running.
        QProcess compositor;
        if (withCompositor) {
            const QString program = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
            if (program.isEmpty())
                QSKIP("xcompmgr is not installed (scripts/install-deps --test installs it)");
            compositor.start(program, {});
            QVERIFY(compositor.waitForStarted());
            // A started process is not yet a working compositor, so this waits until the session
            // reports one.
            QTRY_VERIFY_WITH_TIMEOUT(compositorRunning(), 5000);
        }
        // A session that already has a compositor fails the plain rows here instead of testing the
        // wrong mode.
        QVERIFY(compositorRunning() == withCompositor);
        HUDPanelWindow::setCompositorQuery(compositorRunning);

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget backdrop(nullptr, Qt::FramelessWindowHint);
        backdrop.setStyleSheet(QStringLiteral("background: #ff00ff;"));
        backdrop.setGeometry(available.x() + available.width() - 600, available.y() + available.height() - 200, 600,
                             200);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        FakeClock clock;
        FixedAppearance appearance;
        appearance.dark = dark;
        appearance.reduce = true;
        HUDController controller(clock, HUDPanelWindow::factory(&appearance, clock));
        const QString label = QStringLiteral("Raw transcript");
        const auto refused = ResultNotice::Outcome::refused;
        // The last entry is used again below as the wider state the capsule springs to.
        const QList<State> states{
            State::failure(State::HUDError::timeout),
            State::recording(Hotkey::rightControl),
            State::result(QStringLiteral("Pasted into Text Editor")),
            State::failure(State::HUDError::timeout, SpeechModelProblem::hudText(),
                           {SpeechModelProblem::shortHUDText()}),
            State::result(label + ResultNotice::suffix(refused, DestinationFailure::fieldUnverified, false),
                          ResultNotice::shorterForms(label, refused, DestinationFailure::fieldUnverified, false)),
        };
        for (int i = 0; i < states.size(); ++i) {
            const State &state = states[i];
            controller.show(state);
            auto *panel = static_cast<HUDPanelWindow *>(controller.panel());
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            QCOMPARE(panel->isTranslucent(), withCompositor);
            QTest::qWait(400);
            const QRect frame = panel->geometry();
            // Grabs the root window, so the shot holds what is really on screen. The margin of 10
            // puts the panel's top left at 10,10 in the shot, hence the 10 in the pixel positions
            // below.
            const QImage shot
                = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(frame.adjusted(-10, -10, 10, 10));
            keep(shot,
                 QStringLiteral("hud-%1-%2-%3-%4")
                     .arg(withCompositor ? QStringLiteral("xcompmgr") : QStringLiteral("plain"))
                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                     .arg(i)
                     .arg(frame.width()));
            // The corner of the window lies outside the capsule's round end; its middle is the capsule.
            const QRgb corner = shot.pixel(10 + 1, 10 + 1);
            QVERIFY2(isMagenta(corner),
                     qPrintable(QStringLiteral("corner is #%1").arg(corner & 0xffffff, 6, 16, QLatin1Char('0'))));
            // Guards the corner check, which would also pass if no pill were drawn. For a frame
            // 300 wide the sample is at x = 160.
            QVERIFY(!isMagenta(shot.pixel(10 + frame.width() / 2, 10 + frame.height() / 2)));
        }

        // While the capsule springs to a wider state inside its already wider window, what is
        // beside it shows through as well.
        appearance.reduce = false;
        controller.show(State::transcribing());
        QTest::qWait(600);
        controller.show(states.last());
        auto *panel = static_cast<HUDPanelWindow *>(controller.panel());
        QTest::qWait(40);
        // Proves the grab comes in mid-spring: with the capsule already at full width, the sample
        // below would hit the capsule itself.
        QVERIFY(panel->view()->capsuleRect().width() < panel->width() - 40);
        const QRect frame = panel->geometry();
        const QImage shot
            = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(frame.adjusted(-10, -10, 10, 10));
        keep(shot,
             QStringLiteral("hud-%1-%2-springing")
                 .arg(withCompositor ? QStringLiteral("xcompmgr") : QStringLiteral("plain"),
                      dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QRgb beside = shot.pixel(10 + 4, 10 + frame.height() / 2);
        QVERIFY2(
            isMagenta(beside),
            qPrintable(QStringLiteral("beside the capsule is #%1").arg(beside & 0xffffff, 6, 16, QLatin1Char('0'))));

        controller.hide();
        HUDPanelWindow::setCompositorQuery({});
        if (withCompositor) {
            compositor.terminate();
            // Waits for the exit so that the next row does not start its own compositor while this
            // one still runs.
            compositor.waitForFinished(3000);
        }
    }
};

QTEST_MAIN(DesktopTestHUDPanel)
#include "desktop_test_hud_panel.moc"
