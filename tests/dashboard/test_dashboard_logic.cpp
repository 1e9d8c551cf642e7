/*
 * Checks the dashboard's logic without building a window: the text it shows, which pane and tab
 * visits are counted, the copied mark on a history row, wiping stored history, and when the
 * satisfaction card may appear. Wording is checked by direct calls with fixed dates and an
 * explicit locale. The stateful cases build the real objects over fakes or a temporary home, drive
 * them in the order a user would, then compare memory, counters and files on disk. UsageCounters
 * is the shared witness: panes, wipes and the card all report to it. The timer cases wait in real
 * time, so their margins matter.
 */
#include "dashboard/csat_trigger.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_pane.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/history_actions.h"
#include "dashboard/history_copy_feedback.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/file_bytes.h"
#include "support/history_action_waits.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {

// Passed explicitly wherever wording is compared, so digit grouping, month names and date order do
// not depend on the machine running the tests.
const QLocale english(QStringLiteral("en_US"));

// No time zone is given, so Qt reads the value as local time. Months count from 1, and tests that
// care just about the date get noon.
QDateTime local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Flattens the counters to name=value strings so a whole set can be compared at once, which also
// catches an event that should not have been counted. The order is that of the container behind
// counts(), and the expected lists below are written in key order.
QStringList countedEvents(const UsageCounters &counters)
{
    QStringList names;
    const auto counts = counters.counts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        names << it.key() + QLatin1Char('=') + QString::number(it.value());
    return names;
}

} // namespace

class TestDashboardLogic : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row inherits
    // a default locale changed by another.
    void init() { QLocale::setDefault(english); }

    // Below 60 the text has minutes alone; from 60 on it has hours and minutes padded to two
    // digits, so 61 gives 1 h 01 m. The hours are grouped: 61000 is 1016 * 60 + 40, hence 1,016 h
    // 40 m.
    void formatMinutes_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 m";
        QTest::newRow("45") << qint64(45) << "45 m";
        QTest::newRow("59") << qint64(59) << "59 m";
        QTest::newRow("60") << qint64(60) << "1 h 00 m";
        QTest::newRow("61") << qint64(61) << "1 h 01 m";
        QTest::newRow("125") << qint64(125) << "2 h 05 m";
        QTest::newRow("61000 grouped") << qint64(61000) << "1,016 h 40 m";
    }
    void formatMinutes()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(DashboardText::formatMinutes(minutes, english), text);
    }

    // Whole counts from one to nine become words and zero becomes an empty string; other values
    // keep one decimal. The figure is split into number and unit pairs so the two can be styled
    // apart, and unlike formatMinutes it does not pad: 65 gives 1 h and 5 m.
    void spelledCountAndFigure()
    {
        QCOMPARE(DashboardText::spelledCount(0.0), QString());
        QCOMPARE(DashboardText::spelledCount(1.0), QStringLiteral("One"));
        QCOMPARE(DashboardText::spelledCount(9.0), QStringLiteral("Nine"));
        QCOMPARE(DashboardText::spelledCount(9.5), QStringLiteral("9.5"));
        // Ten is whole but has no word, so it falls through to the one-decimal form and reads
        // 10.0, not 10.
        QCOMPARE(DashboardText::spelledCount(10.0), QStringLiteral("10.0"));
        using Parts = QList<QPair<QString, QString>>;
        QCOMPARE(DashboardText::timeBackFigure(59), (Parts{{"59", "m"}}));
        // A full hour keeps its zero minutes as a second pair instead of dropping it.
        QCOMPARE(DashboardText::timeBackFigure(60), (Parts{{"1", "h"}, {"0", "m"}}));
        QCOMPARE(DashboardText::timeBackFigure(65), (Parts{{"1", "h"}, {"5", "m"}}));
    }

    // A working day is 480 minutes here, and the count goes through the one-decimal rounding
    // before it is spelled. So 500 / 480 = 1.04 reads as One, 720 / 480 = 1.5 stays a figure, and
    // 4800 gives 10.0. At 479 the sentence still names no days at all.
    void timeBackSubtitle_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<Hotkey>("hotkey");
        QTest::addColumn<bool>("withFirstUse");
        QTest::addColumn<QString>("text");
        const QString hint = QStringLiteral(" anywhere and talk. This is where the time you get back shows up.");
        // This row passes a first use date and still expects no month: with zero minutes the hint
        // on how to start replaces the whole sentence, and the key's name is what varies.
        QTest::newRow("nothing yet, Right Ctrl")
            << qint64(0) << Hotkey::rightControl << true << "Hold Right Ctrl" + hint;
        QTest::newRow("nothing yet, F9") << qint64(0) << Hotkey::f9 << false << "Hold F9" + hint;
        QTest::newRow("1 minute") << qint64(1) << Hotkey::fn << true << "Time you didn't spend typing, since March.";
        QTest::newRow("479 minutes") << qint64(479) << Hotkey::fn << false << "Time you didn't spend typing.";
        QTest::newRow("480 minutes") << qint64(480) << Hotkey::fn << false
                                     << "One working day you didn't spend typing.";
        QTest::newRow("500 rounds to one")
            << qint64(500) << Hotkey::fn << true << "One working day you didn't spend typing, since March.";
        QTest::newRow("720") << qint64(720) << Hotkey::fn << false << "1.5 working days you didn't spend typing.";
        QTest::newRow("960") << qint64(960) << Hotkey::fn << true
                             << "Two working days you didn't spend typing, since March.";
        QTest::newRow("4800") << qint64(4800) << Hotkey::fn << false << "10.0 working days you didn't spend typing.";
    }
    void timeBackSubtitle()
    {
        QFETCH(qint64, minutes);
        QFETCH(Hotkey, hotkey);
        QFETCH(bool, withFirstUse);
        QFETCH(QString, text);
        // Without a first use the sentence ends early instead of naming a month. The rows that do
        // have one expect March, from the date built here.
        const std::optional<QDateTime> firstUse = withFirstUse ? std::optional(local(2026, 3, 14)) : std::nullopt;
        QCOMPARE(DashboardText::timeBackSubtitle(minutes, hotkey, firstUse, english), text);
    }

    void datesAndLabels()
    {
        // A Wednesday: the letters run from Thursday to today.
        QCOMPARE(DashboardText::weekdayLetters(local(2026, 12, 16), english),
                 (QStringList{"T", "F", "S", "S", "M", "T", "W"}));
        // The time is formatted by QLocale instead of being written out, because the character
        // between the minutes and AM differs between Qt's locale data sets.
        QCOMPARE(DashboardText::firstWordsDateLine(local(2026, 3, 14, 9, 41), QStringLiteral("Slack"), english),
                 QStringLiteral("March 14, ") + english.toString(QTime(9, 41), QLocale::ShortFormat)
                     + QStringLiteral(" \u00B7 in Slack"));
        // Both sides of the comparison above use the same formatter, so this pins down the part of
        // the time that must hold whatever the locale data says.
        QVERIFY(english.toString(QTime(9, 41), QLocale::ShortFormat).startsWith(QStringLiteral("9:41")));
        // The first and third ranks are medals; from the fourth on the label is a number sign and
        // the rank.
        QCOMPARE(DashboardText::rankLabel(1), QStringLiteral("\U0001F947"));
        QCOMPARE(DashboardText::rankLabel(3), QStringLiteral("\U0001F949"));
        QCOMPARE(DashboardText::rankLabel(4), QStringLiteral("#4"));
        QCOMPARE(DashboardText::rankLabel(12), QStringLiteral("#12"));
        QCOMPARE(DashboardText::historyEmptyMessage(Hotkey::f7), QStringLiteral("Hold F7 anywhere and say hello."));
        // The share is a fraction and is shown as a percentage, 0.42 as 42%. The last argument is
        // not a number of minutes: 720 comes out as 18m, a fortieth of it.
        QCOMPARE(DashboardText::appShareTooltip(QStringLiteral("Slack"), 0.42, 720),
                 QStringLiteral("Slack \u2014 42% of your dictation, \u224818m of typing given back"));
        QCOMPARE(DashboardText::lastCheckLine(std::nullopt, english), QStringLiteral("Never checked"));
        // A default status has no result yet and must not read as up to date.
        UpdateCheckStatus status;
        QCOMPARE(DashboardText::updateStatusLabel(status), QStringLiteral("Not verified"));
        status.result = UpdateCheckStatus::Result::current();
        QCOMPARE(DashboardText::updateStatusLabel(status), QStringLiteral("Up to date"));
        // The result stays current from the step before, so this shows that a running check takes
        // precedence over the last known result.
        status.isChecking = true;
        QCOMPARE(DashboardText::updateStatusLabel(status), QStringLiteral("Checking\u2026"));
    }

    // Names read as English under C; its times keep C's own 24-hour style, as in every window.
    void underTheCLocaleNamesAndTimesReadAsEnglish_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("morning");
        QTest::addColumn<QString>("firstWords");
        // C puts the day before the month and pads the hour, while en_US does the reverse and uses
        // its own short time. Both must still give English month names.
        QTest::newRow("C") << QLocale::c() << QStringLiteral("09:41")
                           << QStringLiteral("14 March, 21:05 \u00B7 in Slack");
        QTest::newRow("en_US") << english << english.toString(QTime(9, 41), QLocale::ShortFormat)
                               << QStringLiteral("March 14, ") + english.toString(QTime(21, 5), QLocale::ShortFormat)
                + QStringLiteral(" \u00B7 in Slack");
    }
    void underTheCLocaleNamesAndTimesReadAsEnglish()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, morning);
        QFETCH(QString, firstWords);
        QCOMPARE(DashboardText::weekdayLetters(local(2026, 12, 16), locale),
                 (QStringList{"T", "F", "S", "S", "M", "T", "W"}));
        QCOMPARE(DashboardText::timeOfDay(local(2026, 3, 14, 9, 41), locale), morning);
        QCOMPARE(DashboardText::firstWordsDateLine(local(2026, 3, 14, 21, 5), QStringLiteral("Slack"), locale),
                 firstWords);
        // The last check is shown without seconds. The needle has no leading zero, so it would
        // match both 9:41:00 and the 09:41:00 that C writes.
        QVERIFY(!DashboardText::lastCheckLine(local(2026, 3, 14, 9, 41), locale).contains(QStringLiteral("9:41:00")));
    }

    // Just the exact count 1 takes the singular, so zero reads 0 takes. The number is grouped by
    // the locale before the noun is added, as in 1,001 takes.
    void countsTakeTheSingularForOne_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("takes");
        QTest::addColumn<QString>("days");
        QTest::newRow("0") << qint64(0) << "0 takes"
                           << "0 days running";
        QTest::newRow("1") << qint64(1) << "1 take"
                           << "1 day running";
        QTest::newRow("2") << qint64(2) << "2 takes"
                           << "2 days running";
        QTest::newRow("1,001") << qint64(1001) << "1,001 takes"
                               << "1,001 days running";
    }
    void countsTakeTheSingularForOne()
    {
        QFETCH(qint64, count);
        QFETCH(QString, takes);
        QFETCH(QString, days);
        QCOMPARE(DashboardText::counted(count, QStringLiteral("take"), QStringLiteral("takes"), english), takes);
        QCOMPARE(DashboardText::counted(count, QStringLiteral("day running"), QStringLiteral("days running"), english),
                 days);
    }

    // Raw names must match exactly: a different case, a trailing space or a dropped inner space
    // gives no value instead of a near match. Code that reads a stored or passed name therefore
    // has to handle the empty optional.
    void panesAndTabsParse()
    {
        QCOMPARE(fromRaw<DashboardPane>(u"Personalize"), std::optional(DashboardPane::personalize));
        QVERIFY(!fromRaw<DashboardPane>(u"personalize"));
        QVERIFY(!fromRaw<DashboardPane>(u"Personalize "));
        QVERIFY(!fromRaw<DashboardPane>(u""));
        QCOMPARE(fromRaw<PersonalizeTab>(u"Know Me"), std::optional(PersonalizeTab::knowMe));
        QVERIFY(!fromRaw<PersonalizeTab>(u"KnowMe"));
        QVERIFY(!fromRaw<PersonalizeTab>(u"Know me"));
        // The sidebar lists one pane fewer than the enum has, so a loop over the sidebar does not
        // cover every pane.
        QCOMPARE(allCases<DashboardPane>().size(), 6u);
        QCOMPARE(sidebarPanes.size(), 5u);
    }

    // One state object is carried through the whole test, so each expected list holds the totals
    // so far and the order of the calls matters.
    void visitsAreCountedOnlyWhileShown()
    {
        TemporaryHome home;
        UsageCounters counters(home.dataFolder());
        DashboardState state(counters, QStringLiteral("QuietFalcon4821"));
        QCOMPARE(state.leaderboardNameDraft, QStringLiteral("QuietFalcon4821"));
        state.selectPane(DashboardPane::history); // not shown yet: nothing counted
        QVERIFY(counters.counts().isEmpty());
        state.selectPane(DashboardPane::home);
        // Appearing counts the pane that is selected at that moment. History was left before this,
        // so it leaves no trace and home becomes 1.
        state.appeared();
        QCOMPARE(countedEvents(counters), QStringList{"pane.home=1"});
        state.selectPane(DashboardPane::history);
        // Meetings adds no count of its own, and coming back to History from it is not a new visit
        // either. The walk home, History, Meetings, History, Meetings, home therefore gives
        // History 1 and home 2.
        state.selectPane(DashboardPane::meetings);
        state.selectPane(DashboardPane::history);
        state.selectPane(DashboardPane::meetings);
        state.selectPane(DashboardPane::home);
        QCOMPARE(countedEvents(counters), (QStringList{"pane.history=1", "pane.home=2"}));
        // Chosen while home is still the pane, this counts the tab once. Opening Personalize next
        // counts the pane and its selected tab again, which is how tab.snippets reaches 2.
        state.selectPersonalizeTab(PersonalizeTab::snippets);
        state.selectPane(DashboardPane::personalize);
        state.selectPersonalizeTab(PersonalizeTab::knowMe);
        state.selectPersonalizeTab(PersonalizeTab::knowMe); // already selected
        QCOMPARE(
            countedEvents(counters),
            (QStringList{"pane.history=1", "pane.home=2", "pane.personalize=1", "tab.profile=1", "tab.snippets=2"}));
        // While hidden, a selection is remembered but not counted. The count of 1 for Settings
        // comes from the appearance that follows, not from the selection.
        state.disappeared();
        state.selectPane(DashboardPane::settings);
        state.appeared(); // comes back on Settings
        QCOMPARE(counters.count(UsageEvent::paneSettings), 1);
    }

    // The waits are 100 ms against a delay of 150 ms, so two waits pass the first deadline but not
    // the second. Shortening the delay or lengthening the waits would blur which timer is being
    // tested.
    void copyMarkMovesAndClears()
    {
        HistoryCopyFeedback feedback;
        QSignalSpy changes(&feedback, &HistoryCopyFeedback::copiedEntryIDChanged);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        feedback.markCopied(a, std::chrono::milliseconds(150));
        QVERIFY(feedback.isCopied(a));
        QTest::qWait(100);
        feedback.markCopied(b, std::chrono::milliseconds(150)); // A's reset must not clear B
        QVERIFY(feedback.isCopied(b) && !feedback.isCopied(a));
        // About 200 ms have now passed: the first mark's deadline at 150 is over, while the second
        // mark, set at 100, runs until 250.
        QTest::qWait(100);
        QVERIFY(feedback.isCopied(b));
        // Polls up to a second instead of waiting a fixed time, since a timer may fire late on a
        // loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!feedback.copiedEntryID(), 1000);
        // One change for the first mark, one for moving to the second row and one for clearing. A
        // fourth would mean the move passed through an empty state.
        QCOMPARE(changes.size(), 3);
        // The same row twice: the mark lasts until the delay after the second copy.
        feedback.markCopied(a, std::chrono::milliseconds(150));
        QTest::qWait(100);
        feedback.markCopied(a, std::chrono::milliseconds(150));
        QTest::qWait(100);
        QVERIFY(feedback.isCopied(a));
        QTRY_VERIFY_WITH_TIMEOUT(!feedback.copiedEntryID(), 1000);
    }

    // A failed copy must report false and leave the earlier text alone, so the old content may not
    // be cleared ahead of a write that can fail. The second half repeats the call with writes
    // allowed, to show that the refusal came from the failure and not from the text.
    void copyKeepsTheClipboardWhenTheWriteFails()
    {
        FakeDictationPasteboard pasteboard;
        pasteboard.writeTextFromElsewhere(QStringLiteral("what the user had"));
        pasteboard.failWrites(true);
        QVERIFY(!HistoryActions::copyText(pasteboard, QStringLiteral("dictated words")));
        QCOMPARE(pasteboard.text(), QStringLiteral("what the user had"));
        pasteboard.failWrites(false);
        QVERIFY(HistoryActions::copyText(pasteboard, QStringLiteral("dictated words")));
        QCOMPARE(pasteboard.text(), QStringLiteral("dictated words"));
    }

    // Both rows run the same wipe; they differ in whether the first entry outlives it.
    void wipe_data()
    {
        QTest::addColumn<bool>("keepFirst");
        QTest::newRow("keep my first words") << true;
        QTest::newRow("everything") << false;
    }
    // The wipe has to empty the memory and the files alike, and the two are checked separately.
    // The first entry lives in its own file, which is what lets it be kept while the rest goes.
    void wipe()
    {
        QFETCH(bool, keepFirst);
        TemporaryHome home;
        const QString folder = home.dataFolder();
        FakeClock clock;
        HistoryStore history(folder, &clock);
        // Loading has to be finished before entries are added, so that the test starts from a
        // settled store.
        history.waitUntilLoaded();
        UsageCounters counters(folder);
        history.add(QStringLiteral("Slack"), QStringLiteral("first words"), 2, clock.now());
        history.add(QStringLiteral("Firefox"), QStringLiteral("more words here"), 3, clock.now());
        // The file is read directly on the next line, so pending writes have to be on disk first.
        history.flush();
        const QByteArray firstBefore = fileContents(folder + QStringLiteral("/first_entry.json"));
        // Without this, a first entry that was never written would make the keep case compare two
        // empty byte arrays and pass.
        QVERIFY(firstBefore.contains("first words"));

        QVERIFY(wipeAndWait(history, counters, keepFirst));
        // Each file is left with an empty value of its own kind, not deleted: a list for the
        // history, objects for the totals, and null for the first entry when it is not kept.
        QCOMPARE(fileContents(folder + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(folder + QStringLiteral("/stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(folder + QStringLiteral("/app_stats.json")), QByteArray("{}"));
        QCOMPARE(fileContents(folder + QStringLiteral("/first_entry.json")),
                 keepFirst ? firstBefore : QByteArray("null"));
        QCOMPARE(history.firstEntry().has_value(), keepFirst);
        QCOMPARE(counters.count(UsageEvent::historyCleared), 1);
        QVERIFY(history.entries().isEmpty() && history.dailyWords().isEmpty() && history.appWords().isEmpty());

        // An already empty history is written again and counted again.
        QVERIFY(wipeAndWait(history, counters, keepFirst));
        QCOMPARE(fileContents(folder + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(counters.count(UsageEvent::historyCleared), 2);
    }

    // A wipe covers several files and one of them may fail. The test requires that the others are
    // still emptied, that the failure is reported, and that memory shows what is really left on
    // disk.
    void aWipeThatCannotWriteKeepsWhatItCouldNotDelete()
    {
        TemporaryHome home;
        const QString folder = home.dataFolder();
        FakeClock clock;
        {
            // No flush is called: leaving the block destroys this store before stats.json is read
            // and before a second store opens the same folder.
            HistoryStore history(folder, &clock);
            history.waitUntilLoaded();
            history.add(QStringLiteral("Slack"), QStringLiteral("kept words"), 2, clock.now());
        }
        const QByteArray statsBefore = fileContents(folder + QStringLiteral("/stats.json"));
        HistoryStore history(folder, &clock);
        history.waitUntilLoaded();
        UsageCounters counters(folder);
        // A folder where the day totals should be: that file can no longer be replaced.
        QVERIFY(QFile::remove(folder + QStringLiteral("/stats.json")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("stats.json")));

        // The result is false although two of the files below were emptied, so false means not
        // everything was wiped, not that nothing was.
        QVERIFY(!wipeAndWait(history, counters, false));
        QCOMPARE(fileContents(folder + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(folder + QStringLiteral("/app_stats.json")), QByteArray("{}"));
        QVERIFY(history.entries().isEmpty());
        // The day totals could not be emptied on disk, so they stay on screen too.
        QCOMPARE(history.totalWords(), 2);
        QVERIFY(QDir(folder).rmdir(QStringLiteral("stats.json")));
        // Puts the old bytes back, so the folder now holds an empty history beside day totals of 2
        // words. A new store has to notice that mismatch while loading and bring the total to 0.
        putFile(folder + QStringLiteral("/stats.json"), statsBefore);
        // Once the file can be written again, the next start finishes the wipe the user asked
        // for: the files never keep day totals beside an emptied history.
        HistoryStore reloaded(folder, &clock);
        reloaded.waitUntilLoaded();
        QVERIFY(reloaded.entries().isEmpty());
        QCOMPARE(reloaded.totalWords(), 0);
        QVERIFY(reloaded.appWords().isEmpty());
    }

    // The card needs at least 10 dictations and 259200 seconds, three days of 86400, since the
    // first use. The due row sits exactly on both limits, so both are inclusive, and the refused
    // rows each spoil one condition.
    void csatGate_data()
    {
        QTest::addColumn<qint64>("dictations");
        QTest::addColumn<qint64>("secondsSinceFirstUse"); // -1: no first use
        QTest::addColumn<qint64>("nextPromptInSeconds"); // 0: none
        QTest::addColumn<bool>("submitted");
        QTest::addColumn<QString>("keyTitle");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("shown");
        const QString dashboard = QStringLiteral("Vantelo");
        QTest::newRow("due") << qint64(10) << qint64(259200) << qint64(0) << false << dashboard << false << true;
        QTest::newRow("a second early") << qint64(10) << qint64(259199) << qint64(0) << false << dashboard << false
                                        << false;
        QTest::newRow("nine dictations") << qint64(9) << qint64(999999) << qint64(0) << false << dashboard << false
                                         << false;
        QTest::newRow("no counter") << qint64(0) << qint64(999999) << qint64(0) << false << dashboard << false << false;
        QTest::newRow("no first use") << qint64(50) << qint64(-1) << qint64(0) << false << dashboard << false << false;
        QTest::newRow("postponed") << qint64(10) << qint64(999999) << qint64(60) << false << dashboard << false
                                   << false;
        // A prompt date in the past no longer holds the card back, so it must be compared with the
        // clock and not just tested for presence.
        QTest::newRow("postponement over")
            << qint64(10) << qint64(999999) << qint64(-60) << false << dashboard << false << true;
        QTest::newRow("submitted") << qint64(10) << qint64(999999) << qint64(0) << true << dashboard << false << false;
        // The other inputs would allow the card; the title of another window is enough to refuse
        // it.
        QTest::newRow("onboarding has the focus")
            << qint64(10) << qint64(999999) << qint64(0) << false << "Welcome to Vantelo" << false << false;
        QTest::newRow("recording") << qint64(10) << qint64(999999) << qint64(0) << false << dashboard << true << false;
    }
    void csatGate()
    {
        QFETCH(qint64, dictations);
        QFETCH(qint64, secondsSinceFirstUse);
        QFETCH(qint64, nextPromptInSeconds);
        QFETCH(bool, submitted);
        QFETCH(QString, keyTitle);
        QFETCH(bool, busy);
        QFETCH(bool, shown);
        DashboardRig r;
        const QDateTime now = r.clock.now();
        // This is a local copy. The edits below take effect when setSettings hands it back, which
        // must happen before the trigger is asked.
        Settings settings = r.settings.settings();
        if (secondsSinceFirstUse >= 0)
            settings.firstUseDate = now.addSecs(-secondsSinceFirstUse);
        if (nextPromptInSeconds != 0)
            settings.csatNextPromptAt = now.addSecs(nextPromptInSeconds);
        if (submitted)
            settings.csatSubmittedAt = now.addDays(-3);
        r.settings.setSettings(settings);
        for (qint64 i = 0; i < dictations; ++i)
            r.counters.increment(UsageEvent::dictationCompleted);
        r.dictation.setRecording(busy);
        DashboardState state(r.counters, {});
        CsatTrigger trigger(r.settings, r.dictation, r.counters, r.clock, state);
        // The return value and the state have to agree, since the state is what tells the
        // dashboard to draw the card.
        QCOMPARE(trigger.maybeShow({true, true, true, keyTitle}), shown);
        QCOMPARE(state.showCsat(), shown);
        // With the first flag false the answer is no in every row, the due ones included.
        QVERIFY(!trigger.maybeShow({false, true, true, QStringLiteral("Vantelo")}));
    }

    // The card is shown by setting the state directly, so the gate plays no part here. Recording
    // has to be idempotent because a redraw may report the same showing again.
    void aShowingIsRecordedOnceAndPostponesTheNext()
    {
        DashboardRig r;
        DashboardState state(r.counters, {});
        CsatTrigger trigger(r.settings, r.dictation, r.counters, r.clock, state);
        state.setShowCsat(true);
        trigger.recordImpression();
        trigger.recordImpression(); // a redraw of the same card
        // One day, 86400 seconds, from the clock's present time. The loaded copy on the next line
        // shows that the date was stored too, so a restart does not ask again early.
        QCOMPARE(r.settings.settings().csatNextPromptAt, std::optional(r.clock.now().addSecs(86400)));
        QCOMPARE(Settings::load().csatNextPromptAt, r.settings.settings().csatNextPromptAt);
        QCOMPARE(r.counters.count(UsageEvent::csatPromptShown), 1);
        QCOMPARE(r.counters.count(UsageEvent::csatShown), 1);
        trigger.close();
        QVERIFY(!state.showCsat());
    }

    void aCountedSubmissionIsCarriedIntoTheSettings_data()
    {
        QTest::addColumn<bool>("withPromptDate");
        QTest::newRow("prompt date") << true;
        QTest::newRow("no prompt date") << false;
    }
    // The counter says a survey was sent while the settings have no date for it. With 20
    // dictations and 30 days of use the card would otherwise be due, so the refusal has to come
    // from that counter, and the question must also repair the settings.
    void aCountedSubmissionIsCarriedIntoTheSettings()
    {
        QFETCH(bool, withPromptDate);
        DashboardRig r;
        Settings settings = r.settings.settings();
        // A day in the past, so a postponement cannot be the reason for the refusal.
        const QDateTime promptAt = r.clock.now().addDays(-1);
        if (withPromptDate)
            settings.csatNextPromptAt = promptAt;
        settings.firstUseDate = r.clock.now().addDays(-30);
        r.settings.setSettings(settings);
        for (int i = 0; i < 20; ++i)
            r.counters.increment(UsageEvent::dictationCompleted);
        r.counters.increment(UsageEvent::csatSubmitted);
        DashboardState state(r.counters, {});
        CsatTrigger trigger(r.settings, r.dictation, r.counters, r.clock, state);
        QVERIFY(!trigger.maybeShow({true, true, true, QStringLiteral("Vantelo")}));
        // The date is worked back from the prompt date by 10368000 seconds, which is 120 days, so
        // here it lies 121 days before now. With no prompt date to go by, the first day of year 1
        // in UTC stands for a submission at an unknown time.
        const QDateTime expected
            = withPromptDate ? promptAt.addSecs(-10368000) : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(r.settings.settings().csatSubmittedAt, std::optional(expected));
        QCOMPARE(Settings::load().csatSubmittedAt, std::optional(expected));
    }

    // Under reduced motion nothing may start at all. Otherwise the start time is taken from the
    // rig's clock, but the end comes from real waiting: still present after 2 seconds, gone at
    // most about 2 seconds later.
    void confettiLastsItsTimeAndNotUnderReducedMotion()
    {
        DashboardRig r;
        DashboardState state(r.counters, {});
        CsatTrigger trigger(r.settings, r.dictation, r.counters, r.clock, state);
        trigger.celebrate(true);
        QVERIFY(!state.confettiStartedAt());
        trigger.celebrate(false);
        QCOMPARE(state.confettiStartedAt(), std::optional(r.clock.now()));
        QTest::qWait(2000);
        QVERIFY(state.confettiStartedAt());
        QTRY_VERIFY_WITH_TIMEOUT(!state.confettiStartedAt(), 2000);
    }
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below it or the test will not link.
QTEST_MAIN(TestDashboardLogic)
#include "test_dashboard_logic.moc"
