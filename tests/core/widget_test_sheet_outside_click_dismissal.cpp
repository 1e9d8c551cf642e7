/*
 * Tests with simulated clicks that a sheet's outside-click handler takes clicks on the parent
 * window, reports them once per install and leaves clicks inside the sheet alone. The handler is
 * installed on a widget inside the sheet, swallows parent clicks until it is uninstalled, and
 * reports again after the next install. A window without a parent is the counter-case: there
 * nothing is swallowed or reported.
 */
#include "core/ui/sheet_outside_click_dismissal.h"

#include <QDialog>
#include <QPushButton>
#include <QtTest>

class TestSheetOutsideClickDismissal : public QObject {
    Q_OBJECT

private slots:
    void clicksOnTheParentCloseTheSheetOnce()
    {
        QWidget parentWindow;
        parentWindow.resize(300, 200);
        auto *parentButton = new QPushButton(QStringLiteral("behind"), &parentWindow);
        int parentClicks = 0;
        connect(parentButton, &QPushButton::clicked, [&] { ++parentClicks; });
        parentWindow.show();

        // Declared after its parent so that it is destroyed first; the other way round, the parent
        // would delete an object that lives on the stack.
        QDialog sheet(&parentWindow);
        auto *sheetButton = new QPushButton(QStringLiteral("inside"), &sheet);
        int sheetClicks = 0;
        connect(sheetButton, &QPushButton::clicked, [&] { ++sheetClicks; });
        sheet.show();

        int outside = 0;
        int later = 0;
        SheetOutsideClickDismissal dismissal([&] { ++outside; });
        dismissal.install(sheetButton);

        QTest::mouseClick(sheetButton, Qt::LeftButton);
        QCOMPARE(sheetClicks, 1);
        // Lets a report that was only posted arrive, so that the zero below is not just a matter
        // of timing.
        QCoreApplication::processEvents();
        QCOMPARE(outside, 0);

        // Two clicks fall on the parent, yet later ends at 1 and the closure replaced between them
        // is not called.
        QTest::mouseClick(parentButton, Qt::RightButton);
        dismissal.setOnOutsideClick([&] { ++later; }); // the closure current at call time is used
        QTest::mouseClick(parentButton, Qt::LeftButton);
        QTRY_COMPARE(later, 1);
        QCOMPARE(outside, 0);
        QCOMPARE(parentClicks, 0); // swallowed
        QVERIFY(dismissal.isDismissing());

        dismissal.uninstall();
        QTest::mouseClick(parentButton, Qt::LeftButton);
        QCOMPARE(parentClicks, 1);

        // A new placement reports again.
        dismissal.install(sheetButton);
        QTest::mouseClick(parentButton, Qt::MiddleButton);
        QTRY_COMPARE(later, 2);
    }

    void aWindowThatIsNoSheetSwallowsNothing()
    {
        QWidget standalone;
        auto *button = new QPushButton(&standalone);
        int clicks = 0, outside = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        standalone.show();
        QWidget other;
        auto *otherButton = new QPushButton(&other);
        int otherClicks = 0;
        connect(otherButton, &QPushButton::clicked, [&] { ++otherClicks; });
        other.show();
        SheetOutsideClickDismissal dismissal([&] { ++outside; });
        dismissal.install(button);
        // Neither window is the other's parent, so both buttons must get their click.
        QTest::mouseClick(otherButton, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(outside, 0);
        QCOMPARE(clicks, 1);
        QCOMPARE(otherClicks, 1);
    }
};

QTEST_MAIN(TestSheetOutsideClickDismissal)
#include "widget_test_sheet_outside_click_dismissal.moc"
