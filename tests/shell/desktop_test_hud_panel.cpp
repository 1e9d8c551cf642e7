#include "dictation/notification_hub.h"
#include "shell/hud_controller.h"
#include "shell/ui/hud_panel_window.h"
#include "shell/ui/hud_view.h"
#include "support/desktop/x11_test_pointer.h"
#include "support/fake_clock.h"
#include "support/ui/fixed_appearance.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

namespace {

// A window under the pill that counts the clicks reaching it.
class Backdrop : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

using State = HUDControllerState;

} // namespace

class DesktopTestHudPanel : public QObject {
    Q_OBJECT

private slots:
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
        HUDController controller(clock, HudPanelWindow::factory(&appearance, clock));
        controller.show(State::recording(Hotkey::rightControl));
        auto *panel = static_cast<HudPanelWindow *>(controller.panel());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());
        QVERIFY(editor.hasFocus());
        QVERIFY(!panel->isActiveWindow());

        controller.show(State::failure(State::HUDError::timeout)); // clickable, still not focused
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());
        QVERIFY(panel->isVisible());

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->geometry(), HudPanelWindow::frameFor(available, 330));
    }

    void clicksPassThroughExceptOnErrors()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        Backdrop backdrop;
        backdrop.setWindowFlag(Qt::FramelessWindowHint);
        backdrop.setGeometry(available.x() + available.width() - 600, available.y() + available.height() - 200, 600, 200);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        FakeClock clock;
        FixedAppearance appearance;
        appearance.dark = true;
        appearance.reduce = true; // no slide: the pill sits still for the clicks
        HUDController controller(clock, HudPanelWindow::factory(&appearance, clock));
        controller.show(State::recording(Hotkey::rightControl));
        auto *panel = static_cast<HudPanelWindow *>(controller.panel());
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(300);

        // The backdrop takes clicks beside the pill …
        QVERIFY(X11TestPointer::click(backdrop.geometry().topLeft() + QPoint(20, 20)));
        QTRY_COMPARE_WITH_TIMEOUT(backdrop.presses, 1, 3000);
        // … and through it.
        qInfo() << "panel" << panel->geometry() << "backdrop" << backdrop.geometry() << panel->ignoresMouseEvents();
        QVERIFY(X11TestPointer::click(panel->geometry().center()));
        QTRY_COMPARE_WITH_TIMEOUT(backdrop.presses, 2, 3000);

        controller.show(State::failure(State::HUDError::timeout));
        QTest::qWait(300);
        QSignalSpy retry(&NotificationHub::instance(), &NotificationHub::retryTranscription);
        QPushButton *button = panel->view()->actionButton();
        QVERIFY(button->isVisible());
        QVERIFY(X11TestPointer::click(button->mapToGlobal(button->rect().center())));
        QTRY_COMPARE_WITH_TIMEOUT(retry.size(), 1, 3000);
        QCOMPARE(backdrop.presses, 2);
    }
};

QTEST_MAIN(DesktopTestHudPanel)
#include "desktop_test_hud_panel.moc"
