// Windows opened partly off the screen come back inside its available geometry.
#include "shell/ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>
#include <QWidget>

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void windowsComeInsideTheScreen_data()
    {
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("opened"); // relative to the available area's bottom-right for negative offsets
        QTest::newRow("buttons below the bottom edge") << QSize(300, 200) << QRect(100, -120, 600, 457);
        QTest::newRow("past the right edge") << QSize(300, 200) << QRect(-200, 20, 600, 300);
        QTest::newRow("above and left of the screen") << QSize(300, 200) << QRect(-5000, -5000, 400, 300);
        QTest::newRow("a minimum taller than the screen") << QSize(300, 5000) << QRect(0, 0, 400, 5000);
    }
    void windowsComeInsideTheScreen()
    {
        QFETCH(QSize, minimum);
        QFETCH(QRect, opened);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Turns a table offset into a screen coordinate. A small negative offset counts back from
        // the far edge: y = -120 puts the top 120 pixels above the bottom, so most of a 457 pixel
        // high window hangs below it. Anything under -1000 counts from the near edge instead, so
        // -5000 lands far above or left of the screen.
        const auto place = [&](int offset, int start, int end) {
            return offset < -1000 ? start + offset : offset < 0 ? end + offset : start + offset;
        };
        QWidget window;
        window.setMinimumSize(minimum);
        window.resize(opened.size());
        window.move(place(opened.x(), area.left(), area.right()), place(opened.y(), area.top(), area.bottom()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Called after the window is exposed, because the frame the next check measures includes
        // decorations that are known only once the window is on screen.
        WindowPlacement::keepInsideScreen(&window);
        QVERIFY2(area.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3×%4")
                                .arg(window.x())
                                .arg(window.y())
                                .arg(window.width())
                                .arg(window.height())));
        // The 5000 pixel minimum has to be lowered as well, or the window could not shrink to the
        // area.
        QVERIFY(window.minimumHeight() <= area.height());
        QCOMPARE(window.width(), std::min(opened.width(), area.width()));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "widget_test_window_placement.moc"
