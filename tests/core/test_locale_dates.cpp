#include "community/feedback_composer.h"
#include "core/locale_dates.h"
#include "dashboard/dashboard_formatters.h"
#include "meetings/meeting_formatting.h"

#include <QTest>

// Dates under the user's locale are built from the locale's own patterns, English sentences take
// English month names, and one locale gets one time style in every window.
class TestLocaleDates : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void datesFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("dayMonth");
        QTest::addColumn<QString>("shortDayMonth");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("meetingDate");
        QTest::addColumn<QString>("firstWords");
        QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("December 13") << QStringLiteral("Dec 13")
                               << QStringLiteral("1:41 PM") << QStringLiteral("Sunday, December 13, 2026, 1:41 PM")
                               << QStringLiteral("December 13, 1:41 PM \u00B7 in Slack");
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << QStringLiteral("13 December") << QStringLiteral("13 Dec")
                               << QStringLiteral("13:41") << QStringLiteral("Sunday, 13 December 2026, 13:41")
                               << QStringLiteral("13 December, 13:41 \u00B7 in Slack");
        QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("13. Dezember")
                               << QStringLiteral("13. Dez.") << QStringLiteral("13:41")
                               << QStringLiteral("Sonntag, 13. Dezember 2026, 13:41")
                               << QStringLiteral("13. Dezember, 13:41 \u00B7 in Slack");
        // C keeps its own patterns (English names, 24-hour time), the same in the dashboard and
        // Meetings.
        QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("13 December") << QStringLiteral("13 Dec")
                           << QStringLiteral("13:41") << QStringLiteral("Sunday, 13 December 2026, 13:41")
                           << QStringLiteral("13 December, 13:41 \u00B7 in Slack");
    }
    void datesFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, dayMonth);
        QFETCH(QString, shortDayMonth);
        QFETCH(QString, time);
        QFETCH(QString, meetingDate);
        QFETCH(QString, firstWords);
        const QLocale given(locale);
        QLocale::setDefault(given);
        const QDateTime moment(QDate(2026, 12, 13), QTime(13, 41));
        // Some CLDR versions put a narrow no-break space before AM/PM; it reads as a space.
        auto plain = [](QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); };

        QCOMPARE(LocaleDates::dayMonth(moment.date(), given), dayMonth);
        QCOMPARE(LocaleDates::dayMonth(moment.date(), given, QLocale::ShortFormat), shortDayMonth);
        QCOMPARE(plain(LocaleDates::time(moment.time(), given)), time);
        // Meetings and the dashboard write the same time.
        QCOMPARE(plain(DashboardText::timeOfDay(moment, given)), time);
        QCOMPARE(plain(MeetingFormatting::completeDateText(moment)), meetingDate);
        QCOMPARE(MeetingFormatting::monthDayText(moment), shortDayMonth);
        QCOMPARE(plain(DashboardText::firstWordsDateLine(moment, QStringLiteral("Slack"), given)), firstWords);
        // An English sentence names the month in English.
        QCOMPARE(DashboardText::timeBackSubtitle(480, Hotkey::rightControl, moment, given),
                 QStringLiteral("One working day you didn't spend typing, since December."));
        QCOMPARE(UsageSnapshot::formatUsingSince(moment), QStringLiteral("December 2026"));
    }
};

QTEST_GUILESS_MAIN(TestLocaleDates)
#include "test_locale_dates.moc"
