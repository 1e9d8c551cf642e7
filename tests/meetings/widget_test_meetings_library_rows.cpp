// The library list of the meetings window over 200 meetings: the rows that fill the list are
// made with the window, the rest a batch per turn of the event loop; whatever the library does
// meanwhile, every meeting ends up with one row of its own, in the library's order, Tab goes from
// row to row, and a row made later selects its meeting as the first ones do.
#include "meetings/meeting_operations.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_sidebar.h"
#include "meetings/ui/meetings_view.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int meetingCount = 200;

QList<MeetingRecord> library(int count)
{
    const QDateTime newest(QDate(2026, 12, 1), QTime(9, 0));
    QList<MeetingRecord> records;
    for (int i = 0; i < count; ++i) {
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("Weekly planning %1").arg(i + 1);
        record.createdAt = newest.addSecs(-3600 * 24 * i);
        record.duration = 3600;
        record.transcript = QStringLiteral("We agreed on the plan.");
        record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
        records.append(record);
    }
    return records;
}

// The rows a user can meet, top to bottom (a row on its way out is hidden at once).
QList<MeetingLibraryRow *> rowsInOrder(QWidget *view)
{
    QList<MeetingLibraryRow *> rows;
    for (MeetingLibraryRow *row : view->findChildren<MeetingLibraryRow *>()) {
        if (row->isVisibleTo(view))
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [view](QWidget *a, QWidget *b) {
        return a->mapTo(view, QPoint(0, 0)).y() < b->mapTo(view, QPoint(0, 0)).y();
    });
    return rows;
}

QList<QUuid> idsOf(const QList<MeetingLibraryRow *> &rows)
{
    QList<QUuid> ids;
    for (const MeetingLibraryRow *row : rows)
        ids.append(row->meetingID());
    return ids;
}

QList<QUuid> idsOf(const QList<MeetingRecord> &records)
{
    QList<QUuid> ids;
    for (const MeetingRecord &record : records)
        ids.append(record.id);
    return ids;
}

// Where Tab or Shift+Tab moves the focus from `widget`: the next control in the focus chain that
// takes the focus from the keyboard.
QWidget *tabStopAfter(QWidget *widget, bool backwards = false)
{
    QWidget *window = widget->window();
    for (QWidget *next = backwards ? widget->previousInFocusChain() : widget->nextInFocusChain(); next != widget;
         next = backwards ? next->previousInFocusChain() : next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window) && next->isEnabled())
            return next;
    }
    return nullptr;
}

// Lays the window out as its first paint would, without turning the event loop.
void layOut()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

struct Window {
    explicit Window(MeetingsHarness &h)
    {
        view = std::make_unique<MeetingsView>(h.operations(), h.store(), &appearance, MeetingsViewServices());
        view->resize(1000, 720);
        view->show();
    }
    int rowsMade() const { return int(view->findChildren<MeetingLibraryRow *>().size()); }

    FixedAppearance appearance;
    std::unique_ptr<MeetingsView> view;
};

} // namespace

class WidgetTestMeetingsLibraryRows : public QObject {
    Q_OBJECT

private slots:
    void theFirstScreenfulAtOnceTheRestInLaterTurns()
    {
        MeetingsHarness h;
        const QList<MeetingRecord> records = library(meetingCount);
        TaskProbe<void>::result(h.store().saveLibrary(records));
        Window w(h);

        // With the window: enough rows to fill the list, not all of them.
        const int atOnce = w.rowsMade();
        QVERIFY2(atOnce < meetingCount, qPrintable(QString::number(atOnce)));
        layOut();
        const QList<MeetingLibraryRow *> first = rowsInOrder(w.view.get());
        QCOMPARE(first.size(), atOnce);
        QCOMPARE(idsOf(first), idsOf(records.mid(0, atOnce)));
        QWidget *scrolling = first.first();
        while (scrolling && !qobject_cast<QScrollArea *>(scrolling))
            scrolling = scrolling->parentWidget();
        auto *scroll = qobject_cast<QScrollArea *>(scrolling);
        QVERIFY(scroll);
        QVERIFY(scroll->viewport()->height() > 0);
        QVERIFY2(first.last()->mapTo(scroll->viewport(), QPoint(0, first.last()->height())).y()
                     >= scroll->viewport()->height(),
                 "the rows made with the window leave part of the list empty");

        // Then a batch per turn of the event loop.
        int made = atOnce;
        int turns = 0;
        while (made < meetingCount && turns < meetingCount) {
            QCoreApplication::processEvents();
            ++turns;
            const int now = w.rowsMade();
            QVERIFY2(now - made <= MeetingsSidebar::rowsPerTurn,
                     qPrintable(QStringLiteral("%1 rows in one turn").arg(now - made)));
            made = now;
        }
        QCOMPARE(made, meetingCount);
        QVERIFY(turns >= (meetingCount - atOnce) / MeetingsSidebar::rowsPerTurn);
        MeetingsHarness::settle();
        const QList<MeetingLibraryRow *> rows = rowsInOrder(w.view.get());
        QCOMPARE(idsOf(rows), idsOf(records));
        for (int i = 0; i < atOnce; ++i)
            QCOMPARE(rows.at(i), first.at(i));

        // The keyboard goes from row to row across the batches, as a user presses Tab.
        QApplication::setActiveWindow(w.view.get());
        QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
        for (int i : {0, atOnce - 1, atOnce + int(MeetingsSidebar::rowsPerTurn) - 1, meetingCount - 2}) {
            rows.at(i)->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), rows.at(i));
            QTest::keyClick(rows.at(i), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), rows.at(i + 1));
        }

        // A row made in a later turn selects its meeting.
        QTest::mouseClick(rows.at(meetingCount - 10), Qt::LeftButton);
        QCOMPARE(w.view->state().selectedID(), std::optional<QUuid>(records.at(meetingCount - 10).id));
        MeetingsHarness::settle();
        QVERIFY(rows.at(meetingCount - 10)->property("selected").toBool());
        QVERIFY(!rows.at(0)->property("selected").toBool());
    }

    void theLibraryChangesWhileRowsAreMade_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("one of the first rows deleted") << QStringLiteral("delete 1");
        QTest::newRow("a meeting still without its row deleted") << QStringLiteral("delete 150");
        QTest::newRow("the last meeting deleted") << QStringLiteral("delete 199");
        QTest::newRow("a new meeting at the top") << QStringLiteral("add 0");
        QTest::newRow("a new meeting among the later rows") << QStringLiteral("add 120");
        QTest::newRow("a meeting still without its row renamed") << QStringLiteral("rename 160");
        QTest::newRow("the order turned round") << QStringLiteral("reverse");
    }

    void theLibraryChangesWhileRowsAreMade()
    {
        QFETCH(QString, change);
        MeetingsHarness h;
        MeetingStore &store = h.store();
        const QList<MeetingRecord> records = library(meetingCount);
        TaskProbe<void>::result(store.saveLibrary(records));
        Window w(h);
        QHash<QUuid, QPointer<MeetingLibraryRow>> first;
        for (MeetingLibraryRow *row : w.view->findChildren<MeetingLibraryRow *>())
            first.insert(row->meetingID(), row);
        QVERIFY(first.size() < meetingCount);

        QList<MeetingRecord> changed = records;
        const int at = change.section(QLatin1Char(' '), 1).toInt();
        if (change.startsWith(QStringLiteral("delete"))) {
            changed.removeAt(at);
        } else if (change.startsWith(QStringLiteral("add"))) {
            MeetingRecord added = library(1).first();
            added.title = QStringLiteral("Just recorded");
            changed.insert(at, added);
        } else if (change.startsWith(QStringLiteral("rename"))) {
            changed[at].title = QStringLiteral("Budget review");
        } else {
            std::reverse(changed.begin(), changed.end());
        }
        // Published at once; written in the background.
        const auto saving = TaskProbe<void>::watch(store.saveLibrary(changed));
        QVERIFY(saving->wait());
        QTRY_COMPARE(w.rowsMade(), int(changed.size()));
        MeetingsHarness::settle();

        const QList<MeetingLibraryRow *> rows = rowsInOrder(w.view.get());
        QCOMPARE(idsOf(rows), idsOf(changed));
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i)->findChild<QLabel *>(QStringLiteral("rowTitle"))->text(), changed.at(i).title);
            // The meetings that kept their rows kept the same widgets.
            if (const QPointer<MeetingLibraryRow> before = first.value(rows.at(i)->meetingID()))
                QCOMPARE(rows.at(i), before.data());
        }
        // Tab goes down the list in its order, from the sidebar's controls and on to the meeting.
        QWidget *beforeList = tabStopAfter(rows.first(), true);
        QVERIFY(beforeList && !qobject_cast<MeetingLibraryRow *>(beforeList));
        QVERIFY(w.view->findChild<MeetingsSidebar *>()->isAncestorOf(beforeList));
        for (int i = 0; i + 1 < rows.size(); ++i)
            QVERIFY2(tabStopAfter(rows.at(i)) == rows.at(i + 1), qPrintable(QStringLiteral("after row %1").arg(i)));
        QVERIFY(!qobject_cast<MeetingLibraryRow *>(tabStopAfter(rows.last())));
    }
};

QTEST_MAIN(WidgetTestMeetingsLibraryRows)
#include "widget_test_meetings_library_rows.moc"
