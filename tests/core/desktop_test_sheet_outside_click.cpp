/*
 * Puts a window with a button behind a window-modal dialog and sends real X11 pointer clicks,
 * first inside the dialog and then on the blocked button. The dismissal callback both counts and
 * closes the dialog, so the counter shows that the first click left it alone and the second ran it
 * once.
 */
#include "core/ui/sheet_outside_click_dismissal.h"
#include "support/desktop/x11_test_pointer.h"

#include <QDialog>
#include <QPushButton>
#include <QtTest>

class DesktopTestSheetOutsideClick : public QObject {
    Q_OBJECT

private slots:
    // A window-modal sheet blocks its parent, and Qt drops clicks on a blocked window before any
    // event filter; a real click on the parent still closes the sheet, once.
    void aClickOnTheBlockedParentClosesAWindowModalSheet()
    {
        QWidget parentWindow;
        parentWindow.setGeometry(100, 100, 500, 360);
        auto *parentButton = new QPushButton(QStringLiteral("behind"), &parentWindow);
        parentButton->setGeometry(20, 300, 120, 40);
        int parentClicks = 0;
        connect(parentButton, &QPushButton::clicked, [&] { ++parentClicks; });
        parentWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parentWindow));

        QDialog sheet(&parentWindow);
        sheet.setWindowModality(Qt::WindowModal);
        sheet.resize(200, 120);
        auto *inside = new QPushButton(QStringLiteral("inside"), &sheet);
        inside->setGeometry(10, 10, 100, 30);
        int outside = 0;
        SheetOutsideClickDismissal dismissal([&] {
            ++outside;
            sheet.close();
        });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        dismissal.install(inside);

        QVERIFY(X11TestPointer::click(inside->mapToGlobal(inside->rect().center())));
        // An absent call cannot be polled for, so the test gives the click a fixed time to arrive
        // before it checks for 0.
        QTest::qWait(300);
        QCOMPARE(outside, 0);

        QVERIFY(X11TestPointer::click(parentButton->mapToGlobal(parentButton->rect().center())));
        QTRY_COMPARE_WITH_TIMEOUT(outside, 1, 3000);
        QTRY_VERIFY(!sheet.isVisible());
        // The click that closes the sheet must not also press the button under it.
        QCOMPARE(parentClicks, 0);
        dismissal.uninstall();
    }
};

QTEST_MAIN(DesktopTestSheetOutsideClick)
#include "desktop_test_sheet_outside_click.moc"
