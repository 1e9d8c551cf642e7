/*
 * Checks that the history list model turns a whole new list into the smallest signals a view
 * needs. Each row fills the model with 500 entries, attaches signal spies, hands over a changed
 * list and compares which rows were announced as inserted or removed. A reset is accepted just
 * when the two lists share nothing, because a reset costs a view its selection and scroll
 * position.
 */
#include "dashboard/history_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Index 0 is the newest and each further entry is a minute older. The ids are random, so two calls
// with the same range still give different entries.
QList<HistoryEntry> entries(int count, int from = 0)
{
    QList<HistoryEntry> list;
    for (int i = from; i < from + count; ++i) {
        list.append({QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1700000000 - i * 60), QStringLiteral("Slack"),
                     QStringLiteral("take %1").arg(i), 2});
    }
    return list;
}

} // namespace

// The History list's model tells its views only what changed, so they touch only those rows.
class TestHistoryListModel : public QObject {
    Q_OBJECT

private slots:
    void changesAreToldRowByRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("a new take at the top") << 0;
        QTest::newRow("a new take, the oldest cut") << 1;
        QTest::newRow("one entry deleted") << 2;
        QTest::newRow("everything deleted") << 3;
        QTest::newRow("another history") << 4;
    }

    void changesAreToldRowByRow()
    {
        QFETCH(int, kind);
        HistoryListModel model;
        // Attached while the model is empty, so Qt's own consistency checks also cover the first
        // fill.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<HistoryEntry> before = entries(500);
        model.setEntries(before);
        QCOMPARE(model.rowCount(), 500);
        // The spies come after the first fill, so they see the second setEntries alone.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        QList<HistoryEntry> after = before;
        // Starting at 1000 keeps its text apart from takes 0 to 499.
        const HistoryEntry fresh = entries(1, 1000).first();
        switch (kind) {
        case 0:
            after.prepend(fresh);
            break;
        case 1:
            after.prepend(fresh);
            after.removeLast();
            break;
        case 2:
            after.removeAt(250);
            break;
        case 3:
            after.clear();
            break;
        case 4:
            after = entries(500, 2000);
            break;
        }
        model.setEntries(after);
        QCOMPARE(model.entries(), after);
        QCOMPARE(model.rowCount(), int(after.size()));
        // Argument 0 of these signals is the parent index, so first and last row are 1 and 2. A
        // signal that did not fire gives an empty list.
        const auto range = [](const QSignalSpy &spy) {
            return spy.isEmpty() ? QList<int>{} : QList<int>{spy.first().at(1).toInt(), spy.first().at(2).toInt()};
        };
        switch (kind) {
        case 0:
            QCOMPARE(range(inserted), (QList<int>{0, 0}));
            QVERIFY(removed.isEmpty() && reset.isEmpty());
            break;
        case 1:
            QCOMPARE(range(inserted), (QList<int>{0, 0}));
            // Row 499 means the oldest is removed before the new one goes in; the other way round
            // it would be row 500.
            QCOMPARE(range(removed), (QList<int>{499, 499}));
            QVERIFY(reset.isEmpty());
            break;
        case 2:
            QCOMPARE(range(removed), (QList<int>{250, 250}));
            QVERIFY(inserted.isEmpty() && reset.isEmpty());
            break;
        case 3:
            // Clearing is one removal of the whole range, not 500 single ones and not a reset.
            QCOMPARE(range(removed), (QList<int>{0, 499}));
            QVERIFY(inserted.isEmpty() && reset.isEmpty());
            break;
        case 4:
            QCOMPARE(reset.size(), 1);
            QVERIFY(inserted.isEmpty() && removed.isEmpty());
            break;
        }
        // When the list is empty, index(0) is invalid and the model must answer with an empty
        // value.
        QCOMPARE(model.data(model.index(0)).toString(), after.isEmpty() ? QString() : after.first().text);
    }
};

QTEST_GUILESS_MAIN(TestHistoryListModel)
#include "test_history_list_model.moc"
