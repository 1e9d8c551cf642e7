/*
 * Checks that UsageCounters keeps a total per event in memory and mirrors the totals to
 * usage_counters.json as a flat object of integers. The counters load when constructed, so tests
 * of stored data plant the file before that and look at the file again afterwards. An increment
 * raises the total, emits countsChanged and saves at once, while setCounts changes memory alone
 * until save is called. The edge cases are keys without an event, undecodable files, the 64-bit
 * limit and a folder that cannot be created.
 */
#include "core/atomic_file.h"
#include "core/json.h"
#include "settings/usage_counters.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Returns the stored bytes, or a marker that is not JSON when nothing can be read, so a missing
// file cannot pass for an empty one.
QByteArray fileIn(const QTemporaryDir &folder)
{
    return AtomicFile::read(folder.filePath("usage_counters.json")).value_or("<none>");
}
} // namespace

class TestUsageCounters : public QObject {
    Q_OBJECT

private slots:
    // The keys are the member names in stored files, so renaming one would cut existing totals off
    // from their event. The order is pinned too: positions 0 to 8 are panes and tabs, 9 to 28
    // carry the action prefix and 29 to 33 have no prefix, which makes 9 + 20 + 5 = 34.
    void keysAreExactlyAsListed()
    {
        const auto events = allCases<UsageEvent>();
        QCOMPARE(events.size(), std::size_t(34));
        QStringList keys;
        for (auto e : events)
            keys << toRaw(e);
        QCOMPARE(keys.first(), QStringLiteral("pane.home"));
        QCOMPARE(keys.at(8), QStringLiteral("tab.profile"));
        QCOMPARE(keys.at(9), QStringLiteral("action.dictation_completed"));
        QCOMPARE(keys.at(28), QStringLiteral("action.csat_submitted"));
        QCOMPARE(keys.at(29), QStringLiteral("csat_prompt_shown"));
        QCOMPARE(keys.last(), QStringLiteral("csat_submit_failed"));
        // A set drops duplicates, so a size of 34 proves that no two events share a key.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 34);
        for (int i = 0; i < 34; ++i) {
            const QString &key = keys.at(i);
            QCOMPARE(key, key.toLower());
            if (i < 9)
                QVERIFY(key.startsWith("pane.") || key.startsWith("tab."));
            else if (i < 29)
                QVERIFY(key.startsWith("action."));
            else
                QVERIFY(!key.contains('.'));
        }
    }

    void firstIncrementWritesOneMember()
    {
        QTemporaryDir folder;
        UsageCounters counters(folder.path());
        QVERIFY(counters.counts().isEmpty());
        QCOMPARE(fileIn(folder), QByteArray("<none>")); // nothing is written at start-up
        QSignalSpy changed(&counters, &UsageCounters::countsChanged);
        counters.increment(UsageEvent::dictationCompleted);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(counters.count(UsageEvent::dictationCompleted), qint64(1));
        QCOMPARE(fileIn(folder), QByteArray(R"({"action.dictation_completed":1})"));
    }

    void prefixedAndBareCsatKeysStaySeparate()
    {
        QTemporaryDir folder;
        UsageCounters counters(folder.path());
        counters.increment(UsageEvent::csatShown);
        counters.increment(UsageEvent::csatPromptShown);
        counters.increment(UsageEvent::csatPromptShown);
        const auto written = *Json::parseObject(*AtomicFile::read(folder.filePath("usage_counters.json")));
        QCOMPARE(written, (QJsonObject{{"action.csat_shown", 1}, {"csat_prompt_shown", 2}}));
        UsageCounters reloaded(folder.path());
        QCOMPARE(reloaded.counts(), counters.counts());
    }

    void unknownKeysAreKept()
    {
        QTemporaryDir folder;
        QVERIFY(AtomicFile::write(folder.filePath("usage_counters.json"), R"({"pane.meetings":4,"tab.styles":2})"));
        UsageCounters counters(folder.path());
        counters.increment(UsageEvent::tabStyles);
        // The member without an event stays at 4 while tab.styles goes from 2 to 3. Comparing
        // parsed objects leaves formatting out of it.
        QCOMPARE(*Json::parseObject(fileIn(folder)), (QJsonObject{{"pane.meetings", 4}, {"tab.styles", 3}}));
    }

    void undecodableFileStartsFromZero_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text value") << QByteArray(R"({"pane.home":"3"})");
        QTest::newRow("fraction") << QByteArray(R"({"pane.home":1.5})");
        QTest::newRow("Boolean") << QByteArray(R"({"pane.home":true})");
        // 1e30 is a whole number but far above the qint64 maximum of about 9.2e18; the file is
        // rejected, not clamped.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"pane.home":1e30})");
        QTest::newRow("array") << QByteArray("[1]");
        QTest::newRow("truncated") << QByteArray("{");
    }
    void undecodableFileStartsFromZero()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        QVERIFY(AtomicFile::write(folder.filePath("usage_counters.json"), bytes));
        UsageCounters counters(folder.path());
        QVERIFY(counters.counts().isEmpty());
        QCOMPARE(fileIn(folder), bytes); // untouched until the next increment
        counters.increment(UsageEvent::paneHome);
        QCOMPARE(fileIn(folder), QByteArray(R"({"pane.home":1})"));
        // The damaged file was kept aside first.
        const auto kept = QDir(folder.path()).entryList({"usage_counters.json.unreadable-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(AtomicFile::read(folder.filePath(kept.first())), std::optional(bytes));
    }

    void resetWritesAnEmptyObject()
    {
        QTemporaryDir folder;
        UsageCounters counters(folder.path());
        counters.increment(UsageEvent::shareOpened);
        QSignalSpy changed(&counters, &UsageCounters::countsChanged);
        counters.setCounts({});
        QCOMPARE(changed.count(), 1);
        counters.setCounts({}); // no change, no signal
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fileIn(folder), QByteArray(R"({"action.share_opened":1})")); // assigning does not save
        counters.save();
        QCOMPARE(fileIn(folder), QByteArray("{}"));
        counters.increment(UsageEvent::shareOpened);
        QCOMPARE(counters.count(UsageEvent::shareOpened), qint64(1));
    }

    void countStopsAtTheLargestValue()
    {
        QTemporaryDir folder;
        // One below the qint64 maximum. A double would round this value to 2^63, so the exact
        // match below also shows that no precision is lost in reading.
        QVERIFY(AtomicFile::write(folder.filePath("usage_counters.json"), R"({"pane.home":9223372036854775806})"));
        UsageCounters counters(folder.path());
        QCOMPARE(counters.count(UsageEvent::paneHome), std::numeric_limits<qint64>::max() - 1);
        counters.increment(UsageEvent::paneHome);
        // The previous increment reached the maximum and this one must leave it there, since
        // adding 1 would overflow a signed integer, which is undefined behaviour.
        counters.increment(UsageEvent::paneHome);
        QCOMPARE(counters.count(UsageEvent::paneHome), std::numeric_limits<qint64>::max());
        QCOMPARE(fileIn(folder), QByteArray(R"({"pane.home":9223372036854775807})"));
    }

    void writeFailureKeepsTheCount()
    {
        QTemporaryDir root;
        // A regular file stands where a parent folder is needed, so the counters' folder cannot be
        // created and nothing can be saved in it. The totals must then live on in memory.
        QVERIFY(AtomicFile::write(root.filePath("blocker"), "x"));
        UsageCounters counters(root.filePath("blocker/Vantelo"));
        counters.increment(UsageEvent::paneSettings);
        counters.increment(UsageEvent::paneSettings);
        QCOMPARE(counters.count(UsageEvent::paneSettings), qint64(2));
    }
};

QTEST_GUILESS_MAIN(TestUsageCounters)
#include "test_usage_counters.moc"
