/*
 * Checks a dictation history that lives in memory on the calling thread and is saved to four JSON
 * files by a writer on another thread. A store starts empty and reads its folder in the
 * background, so tests wait for the load before they look at it. Changes show in memory and
 * through signals at once, while the files follow later; flush must therefore come before any look
 * at the disk. Hooks on the writer let tests record or hold file accesses, and a fake clock fixes
 * what counts as today. The rest covers damaged files, failed writes and wipes.
 */
#include "core/json.h"
#include "settings/history_store.h"
#include "settings/storage_alerts.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/history_waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <ctime>

namespace {

// Interpreted in the zone that initTestCase sets. The default of noon keeps a date well away from
// midnight, where a shift of an hour could change the day.
QDateTime local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// Expected bytes come from the same serializer the entry type uses, so these comparisons check
// content. The literal format is pinned in firstDictationWritesFourFilesInOrder.
QByteArray entryJson(const HistoryEntry &entry)
{
    return Json::serialize(entry.toJson());
}

// Each call makes a new id, so a test must keep the returned entry if it wants to compare it
// later.
HistoryEntry makeEntry(const QString &app, qint64 words, const QDateTime &when)
{
    return HistoryEntry{QUuid::createUuid(), when, app, QStringLiteral("text"), words};
}

// Writes the entries in the order given. Callers pass the newest first, which is the order the
// history file uses.
QByteArray historyJson(const QList<HistoryEntry> &entries)
{
    QJsonArray array;
    for (const HistoryEntry &entry : entries)
        array.append(entry.toJson());
    return Json::serialize(array);
}

using Counts = HistoryStore::WordCounts;

} // namespace

// All tests share one clock, which init resets. The folders and stores are local to each test, so
// no history passes from one to another.
class TestHistoryStore : public QObject {
    Q_OBJECT

    // Thursday 14 March 2024, noon in Berlin.
    FakeClock m_clock;

private slots:
    // Runs once before the tests. The tzset call makes the C library take up the changed variable,
    // which local time conversions depend on.
    void initTestCase()
    {
        // Day keys follow the local time zone; pin one with daylight saving time.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }

    // Qt Test calls this before every test function and every data row, so a test that moves the
    // clock does not affect the next one.
    void init() { m_clock.setNow(local(2024, 3, 14)); }

    // The expected values are words divided by 40, rounded to the nearest whole minute with halves
    // going away from zero: 59 / 40 = 1.475 gives 1, 60 / 40 = 1.5 gives 2, and 100 / 40 = 2.5
    // gives 3.
    void minutesSaved_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("19") << qint64(19) << qint64(0);
        QTest::newRow("20 rounds up") << qint64(20) << qint64(1);
        QTest::newRow("59") << qint64(59) << qint64(1);
        QTest::newRow("60") << qint64(60) << qint64(2);
        QTest::newRow("100") << qint64(100) << qint64(3);
        // -20 / 40 is -0.5 and must become -1. Adding a half and rounding down would give 0.
        QTest::newRow("-20 away from zero") << qint64(-20) << qint64(-1);
        QTest::newRow("large") << qint64(4000000020) << qint64(100000001);
        // The result is an odd number above 2 to the power of 53, which a double cannot hold
        // exactly, so the division has to be done in integers. Adding half the divisor before
        // dividing would overflow.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << qint64(230584300921369395);
        // The smallest value has no positive counterpart in 64 bits, so negating it first would
        // overflow.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << qint64(-230584300921369395);
    }
    void minutesSaved()
    {
        QFETCH(qint64, words);
        QFETCH(qint64, minutes);
        QCOMPARE(HistoryStore::minutesSaved(words), minutes);
    }

    void firstDictationWritesFourFilesInOrder()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        // The constructor only starts the read. Without this wait the checks below could run
        // before the folder has been looked at.
        store.waitUntilLoaded();
        QVERIFY(!store.firstEntry());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

        // Every signal fires at once; the files follow, in the order of the assignments, on the
        // writer's thread, each file holding when it is written what the signals announced.
        QStringList signalled;
        // Builds one slot for each signal, each adding the name of the file that the signal stands
        // for. The list can then be compared directly with the file names the writer reports.
        const auto announce = [&](const char *name) { return [&signalled, name] { signalled.append(name); }; };
        connect(&store, &HistoryStore::firstEntryChanged, this, announce("first_entry.json"));
        connect(&store, &HistoryStore::entriesChanged, this, announce("history.json"));
        connect(&store, &HistoryStore::dailyWordsChanged, this, announce("stats.json"));
        connect(&store, &HistoryStore::appWordsChanged, this, announce("app_stats.json"));
        QStringList written;
        QMutex writtenMutex;
        // The hook runs on the writer's thread, hence the mutex around the list. Accesses other
        // than writes are left out, because only the order of writing is compared.
        store.writer().setBeforeAccess([&](HistoryWriter::File file, HistoryWriter::Access access) {
            const QMutexLocker lock(&writtenMutex);
            if (access == HistoryWriter::Access::write)
                written.append(store.writer().file(file).fileName());
        });

        // The quarter second and the UTC zone check that neither the fraction nor the instant is
        // lost on the way to the file and back.
        const QDateTime when = QDateTime(QDate(2024, 3, 14), QTime(9, 30, 15, 250), Qt::UTC);
        store.add(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Hello \"world\""), 2, when);
        const QStringList order{"first_entry.json", "history.json", "stats.json", "app_stats.json"};
        // Checked before the flush: the signals have already fired inside add, without waiting for
        // the disk.
        QCOMPARE(signalled, order);
        // The writer fills the list on its own thread, so it is compared only once the queued
        // writes are done.
        store.flush();
        QCOMPARE(written, order);
        // The hook refers to locals that were declared after the store and are therefore destroyed
        // before it. It must be gone before the store shuts down its writer.
        store.writer().setBeforeAccess({});

        QVERIFY(store.firstEntry());
        const HistoryEntry entry = *store.firstEntry();
        QCOMPARE(store.entries(), QList<HistoryEntry>{entry});
        QCOMPARE(entry.timestamp, when);
        QCOMPARE(entry.words, 2);

        // Ids are stored in upper case without braces, while QUuid::toString gives lower case.
        const QByteArray id = entry.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
        // The object is built by hand to pin the format: compact, keys in alphabetical order,
        // quotes escaped, and the date as a number.
        const QByteArray object = "{\"app\":\"org.gnome.TextEditor\",\"id\":\"" + id
            + "\",\"text\":\"Hello \\\"world\\\"\",\"timestamp\":" + Json::serialize(Json::fromDate(when))
            + ",\"words\":2}";
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), object);
        QCOMPARE(fileContents(dir.filePath("history.json")), "[" + object + "]");
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray(R"({"2024-03-14":2})"));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"org.gnome.TextEditor":2})"));
        // 2024-03-14 09:30:15.25 UTC is 732_101_415.25 s after 2001-01-01.
        QCOMPARE(Json::fromDate(when).toDouble(), 732101415.25);

        HistoryStore again(dir.path(), &m_clock);
        again.waitUntilLoaded();
        QCOMPARE(again.entries(), store.entries());
        QCOMPARE(again.firstEntry(), store.firstEntry());
        QCOMPARE(again.dailyWords(), store.dailyWords());
        QCOMPARE(again.appWords(), store.appWords());
    }

    // The history is the latest 500: a longer file is cut to them as it is read, and written back
    // so; the running totals and the first dictation keep what the cut entries held.
    void trimsTo500ButKeepsRunningTotals()
    {
        QTemporaryDir dir;
        QList<HistoryEntry> entries;
        // The entries run from newest to oldest, one second apart, and each of the three apps gets
        // 200 of them.
        for (int i = 0; i < 600; ++i)
            entries.append(makeEntry(QString("app%1").arg(i % 3), 1, local(2024, 3, 1).addSecs(-i)));
        putFile(dir.filePath("history.json"), historyJson(entries));
        putFile(dir.filePath("stats.json"), R"({"2024-03-01":600})");
        putFile(dir.filePath("app_stats.json"), R"({"app0":200,"app1":200,"app2":200})");

        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        QCOMPARE(store.entries(), entries.mid(0, 500));
        // The oldest entry is at index 599 and lies in the part that is cut. It can only be found
        // if the first dictation is taken from the file before the trimming.
        QCOMPARE(store.firstEntry(), std::optional(entries.last()));
        // The total comes from stats.json. Summing the 500 entries that remain would give 500.
        QCOMPARE(store.totalWords(), 600);
        store.flush();
        // No change was made by the test, so this rewrite comes from the load alone. It is looked
        // at after the flush because it is queued like any other write.
        QCOMPARE(fileContents(dir.filePath("history.json")), historyJson(entries.mid(0, 500)));
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), entryJson(entries.last()));

        store.add(QStringLiteral("app0"), QStringLiteral("new"), 5, local(2024, 3, 14));
        QCOMPARE(store.entries().size(), 500);
        QCOMPARE(store.entries().first().text, QStringLiteral("new"));
        // The new take sits at index 0 and pushes everything down by one. Old index 499 falls off
        // the end, and old index 498 becomes the last.
        QCOMPARE(store.entries().last(), entries[498]);
        QCOMPARE(store.totalWords(), 605);
        // The stored 200 plus the 5 new words. The entry that fell off takes nothing away from its
        // app.
        QCOMPARE(store.appWords().value("app0"), 205);
        QCOMPARE(store.firstEntry(), std::optional(entries.last()));
        store.flush();
        HistoryStore reloaded(dir.path(), &m_clock);
        reloaded.waitUntilLoaded();
        QCOMPARE(reloaded.entries().size(), 500);
    }

    // A take recorded before its paste and then not delivered goes again, words and all.
    void aRetractedTakeLeavesNoTrace()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // This take becomes the first dictation, so the retraction further down must leave that
        // untouched.
        store.add(QStringLiteral("Slack"), QStringLiteral("kept"), 3, local(2024, 3, 14));
        store.flush();
        const QByteArray before = fileContents(dir.filePath("history.json"));
        const Counts daily = store.dailyWords();
        const Counts apps = store.appWords();
        const std::optional<HistoryEntry> first = store.firstEntry();

        // Falls on the same day as the kept take but in another app. Undoing it means taking 4
        // from the shared day, 7 back to 3, and removing the app's count.
        const QUuid id = store.add(QStringLiteral("Firefox"), QStringLiteral("not delivered"), 4, local(2024, 3, 14));
        QCOMPARE(store.entries().first().id, id);
        store.retract(id);
        store.flush();
        QCOMPARE(store.entries().size(), 1);
        QCOMPARE(store.dailyWords(), daily);
        // Compares the whole map, so an app left behind with a count of 0 would fail.
        QCOMPARE(store.appWords(), apps);
        QCOMPARE(store.firstEntry(), first);
        // Byte for byte the same as before, which includes the id and date of the kept entry.
        QCOMPARE(fileContents(dir.filePath("history.json")), before);
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"Slack":3})"));

        // The very first take, retracted: no first dictation either.
        QTemporaryDir empty;
        HistoryStore fresh(empty.path(), &m_clock);
        fresh.waitUntilLoaded();
        fresh.retract(fresh.add(QStringLiteral("Slack"), QStringLiteral("gone"), 1, local(2024, 3, 14)));
        fresh.flush();
        QVERIFY(fresh.entries().isEmpty() && fresh.dailyWords().isEmpty() && !fresh.firstEntry());
        // The absence of a first dictation is stored as null in the file.
        QCOMPARE(fileContents(empty.filePath("first_entry.json")), QByteArray("null"));
    }

    void dayKeyComesFromTheTimestamp()
    {
        QTemporaryDir dir;
        // The clock stands at five past midnight on the 14th while the first take is dated 23:59
        // on the 13th. A key made from the clock would land on the wrong day.
        m_clock.setNow(local(2024, 3, 14, 0, 5));
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.add(QStringLiteral("a"), QString(), 3, local(2024, 3, 13, 23, 59));
        QCOMPARE(store.dailyWords(), (Counts{{"2024-03-13", 3}}));
        // A UTC timestamp counts for the local day it falls on.
        store.add(QStringLiteral("a"), QString(), 4, QDateTime(QDate(2024, 3, 13), QTime(23, 30), Qt::UTC));
        // Berlin is one hour ahead of UTC in mid-March, so 23:30 UTC on the 13th is 00:30 on the
        // 14th there.
        QCOMPARE(store.dailyWords(), (Counts{{"2024-03-13", 3}, {"2024-03-14", 4}}));
    }

    // With the clock at 14 March, the seven-day lists run from 8 March at index 0 to 14 March at
    // index 6. Minutes are rounded for each day separately.
    void statistics_data()
    {
        QTest::addColumn<Counts>("daily");
        QTest::addColumn<int>("streak");
        QTest::addColumn<QList<qint64>>("lastSeven");
        QTest::addColumn<QList<qint64>>("minutes");
        QTest::addColumn<qint64>("total");
        QTest::newRow("empty") << Counts{} << 0 << QList<qint64>(7, 0) << QList<qint64>(7, 0) << qint64(0);
        // The 14th and 13th count, and the missing 12th ends the streak at 2. The 11th still shows
        // at index 3, where 100 words give 3 minutes.
        QTest::newRow("today and yesterday, gap before")
            << Counts{{"2024-03-14", 40}, {"2024-03-13", 19}, {"2024-03-11", 100}} << 2
            << QList<qint64>{0, 0, 0, 100, 0, 19, 40} << QList<qint64>{0, 0, 0, 3, 0, 0, 1} << qint64(159);
        // The streak is counted back from today, so a day without words so far gives 0 even though
        // yesterday had some.
        QTest::newRow("yesterday only") << Counts{{"2024-03-13", 60}} << 0 << QList<qint64>{0, 0, 0, 0, 0, 60, 0}
                                        << QList<qint64>{0, 0, 0, 0, 0, 2, 0} << qint64(60);
        // A stored day with 0 words is treated like a missing one, so the streak is 1. The total
        // is still 10.
        QTest::newRow("zero-word day ends the streak")
            << Counts{{"2024-03-14", 5}, {"2024-03-13", 0}, {"2024-03-12", 5}} << 1
            << QList<qint64>{0, 0, 0, 0, 5, 0, 5} << QList<qint64>{0, 0, 0, 0, 0, 0, 0} << qint64(10);
        // 8 March is the oldest day in the window and lands at index 0. The day in 2023 is outside
        // it and adds only to the total: 1000 + 20 = 1020.
        QTest::newRow("older than a week still counts")
            << Counts{{"2023-01-01", 1000}, {"2024-03-08", 20}} << 0 << QList<qint64>{20, 0, 0, 0, 0, 0, 0}
            << QList<qint64>{1, 0, 0, 0, 0, 0, 0} << qint64(1020);
        Counts tenDays;
        // Covers 5 to 14 March, three days more than the window, so the streak cannot be worked
        // out from the seven-day list.
        for (int i = 0; i < 10; ++i)
            tenDays.insert(QDate(2024, 3, 14).addDays(-i).toString("yyyy-MM-dd"), 1);
        // One word a day rounds to 0 minutes for each day, so the whole week shows zeros.
        QTest::newRow("ten days running") << tenDays << 10 << QList<qint64>(7, 1) << QList<qint64>(7, 0) << qint64(10);
        // A hand-edited file: the sum stops at the largest count instead of turning negative.
        const qint64 most = std::numeric_limits<qint64>::max();
        QTest::newRow("sum beyond the 64-bit range")
            << Counts{{"2024-03-13", most}, {"2024-03-14", most}} << 2 << QList<qint64>{0, 0, 0, 0, 0, most, most}
            << QList<qint64>{0, 0, 0, 0, 0, 230584300921369395, 230584300921369395} << most;
    }
    void statistics()
    {
        QFETCH(Counts, daily);
        QFETCH(int, streak);
        QFETCH(QList<qint64>, lastSeven);
        QFETCH(QList<qint64>, minutes);
        QFETCH(qint64, total);
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // Sets the counts directly and adds no entries, so the figures below can only come from
        // the daily counts.
        store.setDailyWords(daily);
        QCOMPARE(store.streakDays(), streak);
        QCOMPARE(store.lastSevenDays(), lastSeven);
        QCOMPARE(store.lastWeekMinutes(), minutes);
        QCOMPARE(store.totalWords(), total);
    }

    void streakCrossesDaylightSavingTime()
    {
        QTemporaryDir dir;
        // Clocks went forward at 02:00 on 31 March 2024; 02:30 that night does not exist.
        m_clock.setNow(local(2024, 4, 1, 2, 30));
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // Going back one calendar day from 02:30 on 1 April reaches an hour that was skipped. The
        // days have to be stepped by date, not as instants, or the streak could break there.
        store.setDailyWords({{"2024-04-01", 1}, {"2024-03-31", 1}, {"2024-03-30", 1}, {"2024-03-29", 1}});
        QCOMPARE(store.streakDays(), 4);
        // Three days without a count, then 29 March to 1 April. A day that was skipped or counted
        // twice at the clock change would shift the list.
        QCOMPARE(store.lastSevenDays(), (QList<qint64>{0, 0, 0, 1, 1, 1, 1}));
    }

    void usingSince_data()
    {
        QTest::addColumn<Counts>("daily");
        QTest::addColumn<QDateTime>("expected"); // invalid: absent
        QTest::newRow("empty") << Counts{} << QDateTime();
        // The earliest day decides, whatever order the counts are listed in, and the result is the
        // local midnight at which it starts.
        QTest::newRow("across a year") << Counts{{"2024-01-01", 1}, {"2023-12-31", 1}} << local(2023, 12, 31, 0, 0);
        // A day counts here as soon as it has a key, even with 0 words, which differs from the
        // streak.
        QTest::newRow("zero counts still count")
            << Counts{{"2024-03-02", 0}, {"2024-03-05", 9}} << local(2024, 3, 2, 0, 0);
        // The key "01/02/2024" sorts before "2024-03-05" as text but is not in the expected date
        // form. The result is then absent, with no fallback to the next key.
        QTest::newRow("hand-edited key") << Counts{{"01/02/2024", 1}, {"2024-03-05", 9}} << QDateTime();
    }
    void usingSince()
    {
        QFETCH(Counts, daily);
        QFETCH(QDateTime, expected);
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.setDailyWords(daily);
        const std::optional<QDateTime> since = store.usingSince();
        // Whether there is a value is compared first. An invalid date in the table means that none
        // is expected.
        QCOMPARE(since.has_value(), expected.isValid());
        if (since)
            QCOMPARE(*since, expected);
    }

    void appBreakdown()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // The total is 400, so b has 300 / 400 = 0.75 and a has 0.25. Rows go from most words to
        // fewest, and an app with 0 words keeps its row.
        store.setAppWords({{"a", 100}, {"b", 300}, {"c", 0}});
        using Row = HistoryStore::AppShare;
        QCOMPARE(store.appBreakdown(), (QList<Row>{{"b", 300, 0.75}, {"a", 100, 0.25}, {"c", 0, 0.0}}));
        // With a total of 0 no share can be computed, so the result is empty and nothing is
        // divided by zero.
        store.setAppWords({{"a", 0}, {"b", 0}});
        QVERIFY(store.appBreakdown().isEmpty());
        store.setAppWords({});
        QVERIFY(store.appBreakdown().isEmpty());
        // Counts whose sum passes the 64-bit range (a hand-edited file) still share the total.
        const qint64 half = qint64(1) << 62;
        // Twice 2 to the power of 62 is one more than the largest qint64. An overflowing total
        // would spoil the shares, which must still be one half each.
        store.setAppWords({{"a", half}, {"b", half}});
        QCOMPARE(store.appBreakdown().size(), 2);
        QCOMPARE(store.appBreakdown().first().share, 0.5);
    }

    void backfilledCountsStopAtTheLargestCount()
    {
        QTemporaryDir dir;
        const qint64 half = qint64(1) << 62;
        // Both entries belong to one app, and there is no app_stats.json. The load adds them up
        // itself and has to stop at the largest count.
        const QList<HistoryEntry> entries{makeEntry("a", half, local(2024, 3, 14)),
                                          makeEntry("a", half, local(2024, 3, 13))};
        putFile(dir.filePath("history.json"), historyJson(entries));
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        QCOMPARE(store.appWords(), (Counts{{"a", std::numeric_limits<qint64>::max()}}));
        // The count is already at the limit when this is added, so the adding path needs the same
        // stop as the rebuilding one.
        store.add(QStringLiteral("a"), QStringLiteral("more"), half, local(2024, 3, 14));
        QCOMPARE(store.appWords(), (Counts{{"a", std::numeric_limits<qint64>::max()}}));
    }

    void addRecordsArgumentsUnchecked()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // Empty text, an empty app and 0 words are all accepted. The empty string becomes an
        // ordinary key in the app counts, and both maps gain an entry with the value 0.
        store.add(QString(), QString(), 0, local(2024, 3, 14));
        QCOMPARE(store.entries().size(), 1);
        QCOMPARE(store.dailyWords(), (Counts{{"2024-03-14", 0}}));
        QCOMPARE(store.appWords(), (Counts{{"", 0}}));
        // The day has a key but no words, so it does not start a streak.
        QCOMPARE(store.streakDays(), 0);
    }

    void clearKeepingTheFirstWords()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // The take added first is also the older one, so it is the first dictation and the second
        // take does not replace it.
        store.add("a", "one", 10, local(2024, 3, 13));
        store.add("b", "two", 20, local(2024, 3, 14));
        const std::optional<HistoryEntry> first = store.firstEntry();
        QCOMPARE(first->text, QStringLiteral("one"));
        store.flush();
        // Kept so that the wipe can be shown to leave this file's bytes as they were.
        const QByteArray firstFile = fileContents(dir.filePath("first_entry.json"));

        // Waits for the wipe to finish, because the files are read straight afterwards.
        QVERIFY(clearAndWait(store, true));
        QCOMPARE(store.firstEntry(), first);
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), firstFile);
        // Wiped files stay in place with an empty array or object in them.
        QCOMPARE(fileContents(dir.filePath("history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray("{}"));
        QCOMPARE(store.totalWords(), 0);
        QCOMPARE(store.streakDays(), 0);
        // The breakdown, the week and the starting day are computed from the counts, so all of
        // them must come out empty once the counts are.
        QVERIFY(store.appBreakdown().isEmpty());
        QCOMPARE(store.lastSevenDays(), QList<qint64>(7, 0));
        QVERIFY(!store.usingSince());

        HistoryStore reloaded(dir.path(), &m_clock);
        reloaded.waitUntilLoaded();
        // Loading an empty history must not clear the first dictation, which no longer has an
        // entry behind it.
        QCOMPARE(reloaded.firstEntry(), first);
    }

    void clearEverythingThenRestart()
    {
        QTemporaryDir dir;
        {
            HistoryStore store(dir.path(), &m_clock);
            store.waitUntilLoaded();
            store.add("a", "one", 10, local(2024, 3, 13));
            // With false the first dictation goes too, and its file then holds null.
            QVERIFY(clearAndWait(store, false));
            QVERIFY(!store.firstEntry());
            QCOMPARE(fileContents(dir.filePath("first_entry.json")), QByteArray("null"));
        }
        // Taken before the second store opens the folder, so that a rewrite during loading would
        // show as a later time.
        const QDateTime before = QFileInfo(dir.filePath("first_entry.json")).lastModified();
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.flush();
        QVERIFY(!store.firstEntry());
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), QByteArray("null"));
        QCOMPARE(QFileInfo(dir.filePath("first_entry.json")).lastModified(), before);
        // A file holding null is a valid answer, meaning no first dictation. It must not be
        // handled as damaged and copied aside.
        QVERIFY(QDir(dir.path()).entryList({"*.unreadable-*"}).isEmpty());

        // After a full wipe the next take becomes the first dictation, as it would in a new
        // folder.
        store.add("b", "again", 1, local(2024, 3, 14));
        QCOMPARE(store.firstEntry()->text, QStringLiteral("again"));
    }

    void loadBackfillsMissingFiles()
    {
        QTemporaryDir dir;
        // Newest first, so the last entry is the oldest. App a has 3 + 5 = 8 words and b has 4,
        // which the rebuilt counts must show.
        const QList<HistoryEntry> entries{makeEntry("a", 3, local(2024, 3, 14)), makeEntry("b", 4, local(2024, 3, 13)),
                                          makeEntry("a", 5, local(2024, 3, 12))};
        putFile(dir.filePath("history.json"), historyJson(entries));
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // The rebuilt files are queued during loading, so they are on disk only after this.
        store.flush();
        QCOMPARE(store.firstEntry(), std::optional(entries.last()));
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), entryJson(entries.last()));
        QCOMPARE(store.appWords(), (Counts{{"a", 8}, {"b", 4}}));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"a":8,"b":4})"));
        // Daily counts are never rebuilt from the entries.
        QVERIFY(store.dailyWords().isEmpty());
        // The daily counts are left empty without creating a file for them.
        QVERIFY(!QFile::exists(dir.filePath("stats.json")));
    }

    void aBlockedFileHoldsBackEveryHistoryFile()
    {
        QTemporaryDir dir;
        // 4001 bytes, more than the limit of 2000 set below. The new files would fit under it, so
        // their absence shows that they were held back and did not fail on their own.
        const QByteArray damaged = "[" + QByteArray(4000, 'x');
        putFile(dir.filePath("history.json"), damaged);
        // The alerts go through one shared object, so the spy is attached before the store exists.
        QSignalSpy blocked(&StorageAlerts::instance(), &StorageAlerts::writeBlocked);
        // Declared outside the block because the store has to outlive the limit: it is created
        // under it and must recover after it is lifted.
        std::unique_ptr<HistoryStore> made;
        {
            FileSizeLimit limit(2000); // the copy of the damaged file cannot be made, at load or later
            // Each expected warning has to be announced beforehand, and Qt Test fails the test if
            // it does not arrive.
            QTest::ignoreMessage(QtWarningMsg, "could not keep the unreadable file history.json aside");
            made = std::make_unique<HistoryStore>(dir.path(), &m_clock);
            HistoryStore &store = *made;
            store.waitUntilLoaded();
            // The copy is tried again before the first write, so the same warning is expected a
            // second time.
            QTest::ignoreMessage(QtWarningMsg, "could not keep the unreadable file history.json aside");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history.json is not being saved.*"));
            store.add(QStringLiteral("a"), QStringLiteral("one two"), 2, local(2024, 3, 14));
            store.flush();
            // Nothing of the take is written, so the files cannot disagree with each other.
            QCOMPARE(fileContents(dir.filePath("history.json")), damaged);
            for (const char *name : {"stats.json", "app_stats.json", "first_entry.json"})
                QVERIFY2(!QFile::exists(dir.filePath(name)), name);
            // One take would have touched several files, but the block is announced once.
            QCOMPARE(blocked.size(), 1);
            QCOMPARE(store.entries().size(), 1); // kept in memory
        }
        // The limit is gone, so the copy can now be made. The same store carries on with the take
        // it still holds in memory.
        HistoryStore &store = *made;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history.json could not be read; kept a copy as .*"));
        store.add(QStringLiteral("b"), QStringLiteral("three"), 1, local(2024, 3, 14));
        store.flush();
        QCOMPARE(fileContents(dir.filePath("history.json")), historyJson(store.entries()));
        // 2 words from the take that was held back plus 1 from this one. The first write that
        // succeeds brings the files up to the full state in memory.
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray(R"({"2024-03-14":3})"));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"a":2,"b":1})"));
        // The first dictation is the take made while writing was blocked, which is last in the
        // list because newer ones go in front.
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), entryJson(store.entries().last()));
        QCOMPARE(QDir(dir.path()).entryList({"history.json.unreadable-*"}, QDir::Files).size(), 1);
    }

    void loadUsesStoredFilesAsTheyAre()
    {
        QTemporaryDir dir;
        const QList<HistoryEntry> entries{makeEntry("a", 3, local(2024, 3, 14)), makeEntry("b", 4, local(2024, 3, 13))};
        // Older than the history and not part of it. The stored first dictation must win over the
        // oldest entry in the list.
        const HistoryEntry older = makeEntry("x", 1, local(2020, 1, 1));
        putFile(dir.filePath("history.json"), historyJson(entries));
        // An empty object is a valid file, unlike a missing or damaged one, so the app counts are
        // not rebuilt from the two entries.
        putFile(dir.filePath("app_stats.json"), "{}");
        putFile(dir.filePath("first_entry.json"), entryJson(older));
        putFile(dir.filePath("stats.json"), R"({"2024-03-14":3,"2024-03-13":4,"extra":0})");
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.flush();
        QVERIFY(store.appWords().isEmpty()); // {} reads: nothing is rebuilt
        QCOMPARE(store.firstEntry(), std::optional(older));
        // The key "extra" is no date but is kept with the others, since loading checks the values
        // and not the form of the keys.
        QCOMPARE(store.dailyWords().size(), 3);
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray("{}"));
    }

    // Rewriting history.json for a new take leaves the older entries' dates exactly as stored,
    // digits below the millisecond included.
    void storedDatesAreWrittenBackUnchanged()
    {
        QTemporaryDir dir;
        const QByteArray stored
            = R"([{"app":"a","id":"0C1F3B5E-8E4A-4F43-9E1B-7A2D51E0C9A1","text":"older","timestamp":731937600.1234567,"words":1}])";
        // The date has seven decimals, and QDateTime holds only milliseconds. Passing it through
        // that type alone would write back .123 and lose the rest.
        putFile(dir.filePath("history.json"), stored);
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // The new take forces the whole array to be written again, including the older entry.
        store.add(QStringLiteral("b"), QStringLiteral("new words"), 2, local(2024, 3, 14));
        store.flush();
        const QByteArray written = fileContents(dir.filePath("history.json"));
        QVERIFY2(written.contains(R"("timestamp":731937600.1234567)"), written.constData());
        QCOMPARE(store.entries().size(), 2);
        // Cutting the outer brackets leaves the single object. The first dictation is derived from
        // this entry and must keep the same digits in its own file.
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), stored.mid(1, stored.size() - 2));
    }

    void emptyHistoryWritesNothingAtLoad()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.flush();
        // Nothing was loaded and nothing had to be rebuilt, so no file with an empty value may
        // appear.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        // A complete, valid entry. The rows below each damage one part of it, so a rejection can
        // only come from that part.
        const QByteArray good
            = R"({"id":"6F1C9E0A-3B5D-4C2E-9A7F-0123456789AB","timestamp":732101415.25,"app":"a","text":"t","words":2})";
        // The first element is valid and the second lacks a field. The whole file is refused, and
        // no entry is taken from it.
        QTest::newRow("history: good then missing words")
            << "history.json"
            << "[" + good + R"(,{"id":"6F1C9E0A-3B5D-4C2E-9A7F-0123456789AC","timestamp":1,"app":"a","text":"t"}])";
        QByteArray badId = good;
        badId.replace("6F1C9E0A-3B5D", "not-a-uuid");
        QTest::newRow("history: malformed id") << "history.json"
                                               << "[" + badId + "]";
        QByteArray stringDate = good;
        stringDate.replace("732101415.25", "\"2024-03-14\"");
        QTest::newRow("history: date as text") << "history.json"
                                               << "[" + stringDate + "]";
        // The count must be a whole number. 2.5 is refused and not rounded.
        QByteArray fractionalWords = good;
        fractionalWords.replace(R"("words":2)", R"("words":2.5)");
        QTest::newRow("history: fractional words") << "history.json"
                                                   << "[" + fractionalWords + "]";
        QTest::newRow("history: an object") << "history.json" << good;
        QTest::newRow("stats: text value") << "stats.json" << QByteArray(R"({"2024-03-14":"3"})");
        QTest::newRow("stats: truncated") << "stats.json" << QByteArray("{");
        QTest::newRow("first entry: words missing")
            << "first_entry.json"
            << QByteArray(R"({"id":"6F1C9E0A-3B5D-4C2E-9A7F-0123456789AB","timestamp":1,"app":"a","text":"t"})");
        // Only null or a complete entry is accepted here, so another JSON value such as false
        // counts as damage.
        QTest::newRow("first entry: false") << "first_entry.json" << QByteArray("false");
    }
    void strictDecoding()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        // Only one file is put in the folder, so the others are missing, and a missing file is not
        // treated as damaged.
        putFile(dir.filePath(file), bytes);
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        QVERIFY(store.entries().isEmpty());
        QVERIFY(store.dailyWords().isEmpty());
        QVERIFY(!store.firstEntry());
        // Loading does not touch the damaged file. It is copied only when something is about to
        // replace it.
        QCOMPARE(fileContents(dir.filePath(file)), bytes);

        // A first take writes all four files, so whichever one was damaged gets replaced here.
        store.add("a", "t", 1, local(2024, 3, 14));
        store.flush();
        const QStringList aside = QDir(dir.path()).entryList({file + ".unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);
        HistoryStore reloaded(dir.path(), &m_clock);
        reloaded.waitUntilLoaded();
        // Reading the folder again shows that the replaced files decode and hold the take.
        QCOMPARE(reloaded.entries().size(), 1);
    }

    void unreadableAppStatsAreRebuiltAndKeptAside()
    {
        QTemporaryDir dir;
        putFile(dir.filePath("history.json"), historyJson({makeEntry("a", 3, local(2024, 3, 14))}));
        putFile(dir.filePath("app_stats.json"), "{\"a\":");
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        // No take is needed here: the counts rebuilt during loading are written back on their own,
        // and the damaged bytes are kept aside before that.
        store.flush();
        QCOMPARE(store.appWords(), (Counts{{"a", 3}}));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"a":3})"));
        const QStringList aside = QDir(dir.path()).entryList({"app_stats.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
    }

    void signalsOnlyOnChangeButAlwaysWrite()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        QSignalSpy spy(&store, &HistoryStore::dailyWordsChanged);
        store.setDailyWords({{"2024-03-14", 1}});
        store.flush();
        // Removing the file makes the second write visible, since its bytes would be the same as
        // before.
        QFile::remove(dir.filePath("stats.json"));
        // An equal value gives no signal, but the file must come back.
        store.setDailyWords({{"2024-03-14", 1}});
        store.flush();
        QCOMPARE(spy.size(), 1);
        QVERIFY(QFile::exists(dir.filePath("stats.json")));
    }

    // The files are read and written on the writer's thread: the main thread only publishes.
    void filesAreReadAndWrittenOffTheMainThread()
    {
        QTemporaryDir dir;
        QList<HistoryEntry> entries;
        for (int i = 0; i < 5000; ++i)
            entries.append(makeEntry(QStringLiteral("app%1").arg(i % 7), 3, local(2024, 3, 14).addSecs(-60 * i)));
        // More entries than are kept, so loading has to cut the list as well as parse it.
        putFile(dir.filePath("history.json"), historyJson(entries));
        putFile(dir.filePath("stats.json"), R"({"2024-03-14":15000})");
        putFile(dir.filePath("app_stats.json"), "{"); // damaged: the read says so where it runs

        // Static because a Qt message handler is a plain function pointer, and a lambda used as
        // one cannot capture anything.
        static QThread *readingThread = nullptr;
        static QtMessageHandler previous = nullptr;
        // A message handler runs on the thread that logs, so the thread seen here is the one that
        // read the file. Each message is passed on to the earlier handler, which keeps Qt Test's
        // own output working.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith(QLatin1String("app_stats.json cannot be used")))
                readingThread = QThread::currentThread();
            previous(type, context, text);
        });
        HistoryStore store(dir.path(), &m_clock);
        // Until the read lands the store is empty; then the signals bring the stored history.
        QVERIFY(!store.isLoaded());
        // The result of the read is published on this thread, which has not returned to its event
        // loop yet, so the store must still be empty.
        QVERIFY(store.entries().isEmpty());
        QSignalSpy loaded(&store, &HistoryStore::loaded);
        QSignalSpy entriesChanged(&store, &HistoryStore::entriesChanged);
        // Runs the event loop so that the result can arrive, with a generous limit for slow
        // machines.
        QVERIFY(loaded.wait(60000));
        // Put back before the checks, so that the handler is not left installed if one of them
        // fails.
        qInstallMessageHandler(previous);
        QVERIFY(readingThread);
        QVERIFY(readingThread != QThread::currentThread());
        QCOMPARE(store.entries(), entries.mid(0, HistoryStore::maxEntries)); // the latest, as the file is cut
        // The whole history arrives as one change, not as one signal for each entry.
        QCOMPARE(entriesChanged.size(), 1);
        QCOMPARE(store.totalWords(), 15000);
        // Of the indices 0 to 499, the multiples of 7 run from 0 to 497, which makes 72 entries of
        // 3 words, or 216. The total above stays at 15000 because stats.json could be read.
        QCOMPARE(store.appWords().value(QStringLiteral("app0")), 3 * 72); // rebuilt from the entries kept

        QMutex mutex;
        QList<QThread *> writers;
        store.writer().setBeforeAccess([&](HistoryWriter::File, HistoryWriter::Access) {
            // The hook adds to the list on the writer's thread while the list belongs to this one.
            const QMutexLocker lock(&mutex);
            writers.append(QThread::currentThread());
        });
        store.add(QStringLiteral("a"), QStringLiteral("one more"), 2, local(2024, 3, 14));
        // Waits for the writes, so that the hook can be removed and the list read afterwards.
        store.flush();
        store.writer().setBeforeAccess({});
        // The take's three files and the two written back after the read; some may coalesce.
        QVERIFY(writers.size() >= 3);
        QVERIFY(!writers.contains(QThread::currentThread()));
        QCOMPARE(fileContents(dir.filePath("history.json")), historyJson(store.entries()));
        // The oldest of all 5000 entries, although the list itself was cut to the latest ones.
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), entryJson(entries.last()));
    }

    // A dictation made while the wipe is still being written is what stays, on disk as on screen.
    void aTakeRightAfterAWipeIsKept_data()
    {
        QTest::addColumn<bool>("keepFirst");
        QTest::newRow("keep my first words") << true;
        QTest::newRow("everything") << false;
    }
    void aTakeRightAfterAWipeIsKept()
    {
        QFETCH(bool, keepFirst);
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.add(QStringLiteral("old"), QStringLiteral("before the wipe"), 4, local(2024, 3, 13));
        store.flush();
        // Compared at the end when the first dictation is kept, to show that neither the wipe nor
        // the new take changed this file.
        const QByteArray firstBefore = fileContents(dir.filePath("first_entry.json"));

        // The writer is held at the wipe's first file until the take is queued.
        QSemaphore writing, release;
        // Makes sure that only one access is held. Without it every later access would wait for a
        // release that never comes.
        std::atomic<bool> held = false;
        store.writer().setBeforeAccess([&](HistoryWriter::File, HistoryWriter::Access) {
            if (held.exchange(true))
                return;
            // Tells the test that the writer has reached the wipe, then blocks the writer until
            // the test lets it go.
            writing.release();
            release.acquire();
        });
        std::optional<bool> wiped;
        // The callback reports whether the wipe reached the disk. It is judged after the flush,
        // once the writer has been let go.
        store.clear(keepFirst, [&wiped](bool written) { wiped = written; });
        // Returns only when the writer is in the middle of the wipe, so the take below is certain
        // to be added during it.
        writing.acquire();
        store.add(QStringLiteral("new"), QStringLiteral("after the wipe"), 2, local(2024, 3, 14));
        release.release();
        store.flush();

        // The take made meanwhile must not turn the wipe's result into a failure or leave it
        // without an answer.
        QCOMPARE(wiped, std::optional(true));
        QCOMPARE(store.entries().size(), 1);
        const HistoryEntry take = store.entries().first();
        QCOMPARE(take.text, QStringLiteral("after the wipe"));
        QCOMPARE(fileContents(dir.filePath("history.json")), historyJson({take}));
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray(R"({"2024-03-14":2})"));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray(R"({"new":2})"));
        // If the first words were kept, the old first dictation stays. Otherwise there is none
        // left, and the new take becomes it.
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), keepFirst ? firstBefore : entryJson(take));

        HistoryStore reloaded(dir.path(), &m_clock);
        reloaded.waitUntilLoaded();
        // Memory and disk have to agree after the overlap, so the folder is read again and
        // compared.
        QCOMPARE(reloaded.entries(), store.entries());
        QCOMPARE(reloaded.dailyWords(), store.dailyWords());
        QCOMPARE(reloaded.firstEntry(), store.firstEntry());
    }

    // Quitting right after a wipe (the store goes while its files are still queued) leaves an
    // empty history on disk.
    void aWipeThenQuitLeavesAnEmptyHistory()
    {
        QTemporaryDir dir;
        // Declared outside the block because the writer still uses it while the store is being
        // destroyed.
        QSemaphore writing;
        {
            HistoryStore store(dir.path(), &m_clock);
            QList<HistoryEntry> entries;
            for (int i = 0; i < int(HistoryStore::maxEntries); ++i)
                entries.append(makeEntry(QStringLiteral("a"), 1, local(2024, 3, 14).addSecs(-i)));
            store.setEntries(entries);
            store.setDailyWords({{"2024-03-14", 500}});
            // Finishes the writes of the preparation before the hook is set, so that only accesses
            // from the wipe are counted.
            store.flush();
            store.writer().setBeforeAccess([&](HistoryWriter::File, HistoryWriter::Access) { writing.release(); });
            store.clear(false);
            // No turn of the event loop and no wait: the store goes at once.
        }
        // A full wipe covers four files, so at least four accesses must have happened by the time
        // the store is gone.
        QVERIFY(writing.available() >= 4);
        QCOMPARE(fileContents(dir.filePath("history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(dir.filePath("app_stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(dir.filePath("first_entry.json")), QByteArray("null"));
        // Reads the folder as a restart would, where files that are only half wiped could bring
        // entries back.
        HistoryStore reloaded(dir.path(), &m_clock);
        reloaded.waitUntilLoaded();
        QVERIFY(reloaded.entries().isEmpty());
        QVERIFY(!reloaded.firstEntry());
    }

    // A file that cannot be replaced (here: larger than the process may write) is reported, not
    // taken for saved; it keeps its old bytes, and so do the other files of its take, which are
    // written as one unit with it; the change stays in memory, and the next write that can be
    // made writes all four files again.
    void aFailedWriteIsReportedAndKeepsTheOldFile()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.add(QStringLiteral("a"), QStringLiteral("short"), 1, local(2024, 3, 14));
        store.flush();
        // Both files are remembered as they are after a good save, because the failed one must
        // leave them unchanged together.
        const QByteArray before = fileContents(dir.filePath("history.json"));
        const QByteArray statsBefore = fileContents(dir.filePath("stats.json"));
        QSignalSpy failed(&store, &HistoryStore::saveFailed);
        QSignalSpy failing(&store, &HistoryStore::saveFailingChanged);
        {
            // Leaves 100 bytes more than the present history file needs. The counts fit easily,
            // but an entry with 400 characters of text does not.
            FileSizeLimit limit(before.size() + 100);
            store.add(QStringLiteral("a"), QString(400, QLatin1Char('w')), 1, local(2024, 3, 14));
            store.flush();
            QVERIFY(!failed.isEmpty());
            QStringList names;
            for (const QList<QVariant> &args : std::as_const(failed))
                names.append(args.first().toString());
            // The failure is reported with the file's name as the signal's first argument. The
            // check does not rule out that other files are reported too.
            QVERIFY(names.contains(QStringLiteral("history.json")));
            QCOMPARE(fileContents(dir.filePath("history.json")), before);
            // The counts would have fitted under the limit. They are held back so that they do not
            // include a take the history file lacks.
            QCOMPARE(fileContents(dir.filePath("stats.json")), statsBefore);
            // The take is still in memory, which allows a later save to include it.
            QCOMPARE(store.entries().size(), 2);
            QVERIFY(store.saveFailing());
            QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 4); // no partial file left beside
        }
        // Noted so that the next save can be shown to add no further failure.
        const qsizetype failures = failed.size();
        store.add(QStringLiteral("b"), QStringLiteral("later"), 1, local(2024, 3, 14));
        store.flush();
        QCOMPARE(failed.size(), failures);
        // The failure is told once and stays until a save succeeds.
        QCOMPARE(failing.size(), 2);
        // Two changes are expected, on at the failure and off at the successful save. The first of
        // them must carry true.
        QCOMPARE(failing.first().first().toBool(), true);
        QVERIFY(!store.saveFailing());
        QCOMPARE(fileContents(dir.filePath("history.json")), historyJson(store.entries()));
        // Three takes of one word each, including the one whose save failed.
        QCOMPARE(fileContents(dir.filePath("stats.json")), QByteArray(R"({"2024-03-14":3})"));
    }

    // A wipe whose file cannot be written brings that part back once the writer says so, and
    // reports the failure instead of success.
    void aWipeThatFailsBringsBackWhatIsStillOnDisk()
    {
        QTemporaryDir dir;
        HistoryStore store(dir.path(), &m_clock);
        store.waitUntilLoaded();
        store.add(QStringLiteral("a"), QStringLiteral("kept"), 5, local(2024, 3, 14));
        store.flush();
        QVERIFY(QFile::remove(dir.filePath("stats.json")));
        // A directory with the file's name stands in the way, so this one file cannot be written
        // while the others can.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("stats.json")));
        // Attached after the first take, so it counts only the changes made by the wipe and by its
        // failure.
        QSignalSpy daily(&store, &HistoryStore::dailyWordsChanged);

        std::optional<bool> wiped;
        store.clear(false, [&wiped](bool written) { wiped = written; });
        QVERIFY(store.dailyWords().isEmpty()); // gone from the screen at once
        // The callback has not run yet. The wipe shows at once, but its result is known only after
        // the writer has tried.
        QVERIFY(!wiped);
        store.flush();
        QCOMPARE(wiped, std::optional(false));
        QCOMPARE(store.totalWords(), 5); // back, as the file still holds it
        // One signal for the counts being cleared and one for their return.
        QCOMPARE(daily.size(), 2);
        // Only the part whose file failed comes back. The entries were wiped on disk, so they stay
        // gone in memory too.
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(fileContents(dir.filePath("history.json")), QByteArray("[]"));
    }
};

// Provides the application object whose event loop the store needs to receive results from the
// writer's thread, without a display.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_history_store.moc"
