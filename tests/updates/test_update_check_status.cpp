/*
 * Checks the daily check slots, the status record and the release notes link, all as plain values
 * without a feed or a timer. The slot is 15:00 Pacific wall-clock time, which is 23:00 UTC in
 * winter and 22:00 UTC in summer. Inputs are therefore built in Pacific time and expectations in
 * UTC, so that a wrong offset shows up.
 */
#include "updates/update_check_status.h"

#include <QTimeZone>
#include <QtTest>

namespace {

// Takes wall-clock time; the zone data decides whether the offset is 8 or 7 hours.
QDateTime pacific(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone(QByteArrayLiteral("America/Los_Angeles")));
}

QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

} // namespace

class TestUpdateCheckStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The slots must not depend on the machine's own zone.
        qputenv("TZ", "Asia/Tokyo");
    }

    void dailySlots_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDateTime>("mostRecent");
        QTest::addColumn<QDateTime>("next");
        QTest::newRow("a minute before the slot")
            << pacific(2025, 1, 10, 14, 59, 59) << utc(2025, 1, 9, 23) << utc(2025, 1, 10, 23);
        // The slot belongs to the day it opens: at 15:00 sharp it is already the most recent one,
        // and the next is a day later.
        QTest::newRow("exactly at the slot")
            << pacific(2025, 1, 10, 15, 0) << utc(2025, 1, 10, 23) << utc(2025, 1, 11, 23);
        QTest::newRow("late evening") << pacific(2025, 1, 10, 23, 30) << utc(2025, 1, 10, 23) << utc(2025, 1, 11, 23);
        QTest::newRow("daylight time") << pacific(2025, 3, 10, 16, 0) << utc(2025, 3, 10, 22) << utc(2025, 3, 11, 22);
        // Clocks go forward on 9 March 2025, so the slot of the 8th is at 23:00 UTC and that of
        // the 9th at 22:00 UTC.
        QTest::newRow("across the spring change")
            << pacific(2025, 3, 8, 16, 0) << utc(2025, 3, 8, 23) << utc(2025, 3, 9, 22);
        // At 1:00 the old offset still applies, but the next slot must already use the new one.
        QTest::newRow("early morning after the change")
            << pacific(2025, 3, 9, 1, 0) << utc(2025, 3, 8, 23) << utc(2025, 3, 9, 22);
    }
    void dailySlots()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QDateTime, mostRecent);
        QFETCH(QDateTime, next);
        // QDateTime compares instants, so the functions may return their result in another zone
        // than UTC.
        QCOMPARE(mostRecentCheckSlot(instant), mostRecent);
        QCOMPARE(nextCheckSlot(instant), next);
    }

    void springChangeDayIsTwentyThreeHoursLong()
    {
        // The first call gives 15:00 on the 8th. Passing that exact slot back in must move on to
        // the 9th, 82800 seconds later, not return the same slot.
        const QDateTime before = nextCheckSlot(pacific(2025, 3, 8, 14, 0));
        const QDateTime after = nextCheckSlot(before);
        QCOMPARE(before.secsTo(after), qint64(23 * 3600));
    }

    void recordResultKeepsTheDateWhenNoneIsGiven()
    {
        UpdateCheckStatus status;
        status.isChecking = true;
        const QDateTime earlier = utc(2025, 1, 1, 12);
        status.lastSuccessfulCheckAt = earlier;
        // Without a date the result is still recorded and the checking flag cleared; just the time
        // of the last success stays as it was.
        status.recordResult(UpdateCheckStatus::Result::current());
        QCOMPARE(status.lastSuccessfulCheckAt, std::optional<QDateTime>(earlier));
        QVERIFY(status.receivedResult);
        QVERIFY(!status.isChecking);
        const QDateTime now = utc(2025, 1, 2, 12);
        status.recordResult(UpdateCheckStatus::Result::available(QStringLiteral("1.4.2")), now);
        QCOMPARE(status.lastSuccessfulCheckAt, std::optional<QDateTime>(now));
    }

    void resultEquality()
    {
        using R = UpdateCheckStatus::Result;
        QVERIFY(R::available(QStringLiteral("1.4")) == R::available(QStringLiteral("1.4")));
        // Equality compares the version text, so "1.4" and "1.4.0" differ here even though they
        // name the same number.
        QVERIFY(!(R::available(QStringLiteral("1.4")) == R::available(QStringLiteral("1.4.0"))));
        QVERIFY(!(R::current() == R::noCompatibleUpdate()));
        QVERIFY(R::failed() == R::failed());
    }

    void releaseNotes()
    {
        QCOMPARE(releaseNotesURL(QStringLiteral("1.4.2")).fragment(), QStringLiteral("v1.4.2"));
        QCOMPARE(releaseNotesURL(QStringLiteral("1.4.2")).path(), QStringLiteral("/releases.html"));
        // A version with characters such as a space, '<' or '%' still leads to the page, but
        // without a fragment.
        const QUrl broken = releaseNotesURL(QStringLiteral("1.4 <beta>%"));
        QCOMPARE(broken.path(), QStringLiteral("/releases.html"));
        QVERIFY(!broken.hasFragment());
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheckStatus)
#include "test_update_check_status.moc"
