/*
 * Drives an UpdaterController with a feed that just records calls and a clock that the test sets
 * by hand. Building the controller already runs the startup checks, so stored dates, the clock and
 * the feed's flags must be in place before that. Afterwards a test moves the clock, signals a wake
 * or plays the feed's part by calling the probe, then reads the status, the recorded calls and the
 * settings file. The tests share one temporary directory, and each uses its own file name in it so
 * that no date leaks from one to another.
 */
#include "platform/system_wake.h"
#include "updates/updater_controller.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

namespace {

// Answers from plain flags and never reports a result by itself, so a check that was started stays
// open until the test calls the probe. The strings in calls tell the three kinds of check apart
// and keep their order.
class ScriptedFeed : public UpdateFeed {
public:
    bool automatic = true;
    bool canCheck = true;
    bool inProgress = false;
    QStringList calls;

    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool canCheckForUpdates() const override { return canCheck; }
    bool sessionInProgress() const override { return inProgress; }
    void checkForUpdates() override { calls << QStringLiteral("user"); }
    void checkForUpdateInformation() override { calls << QStringLiteral("information"); }
    void checkForUpdatesInBackground() override { calls << QStringLiteral("background"); }

    // Gives tests access to the probe held by the base class, through which they send the
    // controller the events a real feed would.
    UpdaterProbe *reports() const { return probe(); }
};

QDateTime pacific(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(QByteArrayLiteral("America/Los_Angeles")));
}

} // namespace

class TestUpdaterController : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QDateTime m_now;

    // The clock reads m_now each time it is called, so assigning m_now later moves the
    // controller's time as well. The feed is not owned and has to outlive the controller.
    UpdaterController::Dependencies deps(ScriptedFeed *feed, const QString &name = QStringLiteral("d.conf"))
    {
        UpdaterController::Dependencies d{feed, DefaultsFile(m_dir.filePath(name)), [this] { return m_now; },
                                          true, std::chrono::milliseconds(10),      {}};
        return d;
    }

private slots:
    void dailyCheckAfterTheSlot()
    {
        ScriptedFeed feed;
        // The last check is set two minutes after the slot of the 9th. That slot is settled, so at
        // 16:00 on the 10th exactly one is due.
        DefaultsFile(m_dir.filePath(QStringLiteral("a.conf")))
            .setDate(QStringLiteral("VNTLastScheduledUpdateCheck"), pacific(2025, 1, 9, 15, 2));
        m_now = pacific(2025, 1, 10, 16, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("a.conf")));
        // The silent check for information comes first, then the daily one.
        QCOMPARE(feed.calls, QStringList({QStringLiteral("information"), QStringLiteral("background")}));
        // What gets stored is the time of the check, 16:00, not the time of the slot, 15:00.
        QCOMPARE(
            DefaultsFile(m_dir.filePath(QStringLiteral("a.conf"))).date(QStringLiteral("VNTLastScheduledUpdateCheck")),
            std::optional(m_now.toUTC()));
        // The timer aims one minute past the slot, at 15:01, so the slot has surely passed when it
        // fires.
        QCOMPARE(controller.scheduledCheckAt(), std::optional(pacific(2025, 1, 11, 15, 1)));
        QVERIFY(controller.isChecking());
    }

    void noCheckBeforeTheSlot()
    {
        ScriptedFeed feed;
        DefaultsFile(m_dir.filePath(QStringLiteral("b.conf")))
            .setDate(QStringLiteral("VNTLastScheduledUpdateCheck"), pacific(2025, 1, 9, 15, 2));
        // An hour before the slot, the check of the 9th still covers the most recent one. The
        // silent check is not the subject here, so the test just rules out "background".
        m_now = pacific(2025, 1, 10, 14, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("b.conf")));
        QVERIFY(!feed.calls.contains(QStringLiteral("background")));
        QCOMPARE(controller.scheduledCheckAt(), std::optional(pacific(2025, 1, 10, 15, 1)));
    }

    void automaticUpdatesOffChecksNothingButKeepsTheTimer()
    {
        ScriptedFeed feed;
        m_now = pacific(2025, 1, 10, 16, 0);
        auto d = deps(&feed, QStringLiteral("c.conf"));
        d.automaticUpdates = false;
        UpdaterController controller(std::move(d));
        QVERIFY(feed.calls.isEmpty());
        // A time is scheduled although nothing may be checked.
        QVERIFY(controller.scheduledCheckAt());
        m_now = pacific(2025, 1, 11, 15, 1);
        // Running at the scheduled minute must still move the schedule on by a day, from the 11th
        // to the 12th, without calling the feed.
        controller.runScheduledCheckIfDue(m_now);
        QVERIFY(feed.calls.isEmpty());
        QCOMPARE(controller.scheduledCheckAt(), std::optional(pacific(2025, 1, 12, 15, 1)));
    }

    void dueCheckDuringAnUpdateIsNotRecorded()
    {
        ScriptedFeed feed;
        // A running session holds back both startup checks. The missing date matters: had the
        // check been recorded, the slot would count as done and the wake below would find nothing
        // due.
        feed.inProgress = true;
        m_now = pacific(2025, 1, 10, 16, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("e.conf")));
        QVERIFY(feed.calls.isEmpty());
        QVERIFY(!DefaultsFile(m_dir.filePath(QStringLiteral("e.conf")))
                     .date(QStringLiteral("VNTLastScheduledUpdateCheck")));
        feed.inProgress = false;
        controller.handleWake();
        // The daily check is made up for; the silent one is not repeated.
        QCOMPARE(feed.calls, QStringList({QStringLiteral("background")}));
    }

    // A check that fell due while the computer slept runs when it wakes.
    void wakeFromSleepRunsADueCheck()
    {
        ScriptedFeed feed;
        // The test keeps its own reference so that it can emit the signal after the dependencies
        // have been moved into the controller.
        auto wake = std::make_shared<SystemWake>();
        DefaultsFile(m_dir.filePath(QStringLiteral("w.conf")))
            .setDate(QStringLiteral("VNTLastScheduledUpdateCheck"), pacific(2025, 1, 9, 15, 2));
        m_now = pacific(2025, 1, 10, 14, 0);
        auto d = deps(&feed, QStringLiteral("w.conf"));
        d.wake = wake;
        UpdaterController controller(std::move(d));
        QVERIFY(!feed.calls.contains(QStringLiteral("background")));
        m_now = pacific(2025, 1, 10, 18, 0); // asleep past the slot: the timer never fired
        // The next line checks at once without running the event loop, so the controller has to
        // react within the emit.
        emit wake->didWake();
        QVERIFY(feed.calls.contains(QStringLiteral("background")));
    }

    void probeReports()
    {
        ScriptedFeed feed;
        m_now = pacific(2025, 1, 10, 16, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("f.conf")));
        UpdaterProbe *probe = feed.reports();

        // Found without a fresh feed: version shown, no date recorded.
        const auto before = controller.status().lastSuccessfulCheckAt;
        probe->didFindValidUpdate({QStringLiteral("1.4.2"), QUrl()});
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::available(QStringLiteral("1.4.2")));
        QCOMPARE(controller.status().lastSuccessfulCheckAt, before);
        // The end of a cycle clears both flags but leaves the result on display, so the next cycle
        // starts without an answer of its own.
        probe->didFinishUpdateCycle(0);
        QVERIFY(!controller.status().isChecking);
        QVERIFY(!controller.status().receivedResult);

        // No update, reason 2: no compatible update; reason 1: current.
        probe->didNotFindUpdate(UpdateFeed::noCompatibleVersionReason);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::noCompatibleUpdate());
        QCOMPARE(controller.status().lastSuccessfulCheckAt, std::optional(m_now));
        // An abort for "no update" after an answer changes nothing.
        probe->didAbortWithError(UpdateFeed::noUpdateCode);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::noCompatibleUpdate());
        probe->didFinishUpdateCycle(UpdateFeed::noUpdateCode);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::noCompatibleUpdate());

        probe->didNotFindUpdate(UpdateFeed::onLatestVersionReason);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::current());
        probe->didFinishUpdateCycle(0);

        // A cycle that ends without any answer failed.
        controller.checkForUpdates();
        QVERIFY(controller.status().isChecking);
        // Code 0 alone is no success. The answer from the previous cycle no longer counts, so
        // ending this one without a new answer gives failed.
        probe->didFinishUpdateCycle(0);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::failed());

        // Found with a fresh feed records the time.
        m_now = m_now.addSecs(60);
        // The clock is a minute further on, so the date checked below cannot be the one stored by
        // the earlier answer.
        controller.checkForUpdates();
        // This report has to come before the find: it marks the feed as fresh. The first find in
        // this test came without it and left the date alone.
        probe->didFinishLoadingAppcast();
        probe->didFindValidUpdate({QStringLiteral("1.5"), QUrl()});
        QCOMPARE(controller.status().lastSuccessfulCheckAt, std::optional(m_now));
        QCOMPARE(
            DefaultsFile(m_dir.filePath(QStringLiteral("f.conf"))).date(QStringLiteral("VNTLastSuccessfulUpdateCheck")),
            std::optional(m_now.toUTC()));
    }

    void turningAutomaticUpdatesOffClearsTheResult()
    {
        ScriptedFeed feed;
        m_now = pacific(2025, 1, 10, 16, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("g.conf")));
        // Puts a real answer in place first, so there is something for the switch to clear.
        feed.reports()->didNotFindUpdate(UpdateFeed::onLatestVersionReason);
        controller.setAutomaticUpdates(false);
        QVERIFY(controller.status().result == UpdateCheckStatus::Result::unverified());
        QVERIFY(!controller.status().receivedResult);
        // The switch must also reach the feed, not just the controller's own status.
        QVERIFY(!feed.automatic);
    }

    void installAndRelaunchWaitWhileBusy()
    {
        ScriptedFeed feed;
        m_now = pacific(2025, 1, 10, 16, 0);
        UpdaterController controller(deps(&feed, QStringLiteral("h.conf")));
        bool busy = true;
        // The callback reads the variable, so changing busy later changes the answer the
        // controller gets.
        controller.isBusy = [&busy] { return busy; };
        int firstInstalls = 0, secondInstalls = 0, relaunches = 0;
        // Two install offers arrive while busy. The later one replaces the earlier, so in the end
        // secondInstalls is 1 and firstInstalls stays 0.
        feed.reports()->willInstallUpdateOnQuit({}, [&] { ++firstInstalls; });
        feed.reports()->willInstallUpdateOnQuit({}, [&] { ++secondInstalls; });
        // True tells the feed to hold the relaunch; the controller keeps the callback and runs it
        // later.
        QVERIFY(feed.reports()->shouldPostponeRelaunch([&] { ++relaunches; }));
        // Runs the event loop for three times the 10 ms given in deps, time enough for an action
        // that ignored isBusy to fire.
        QTest::qWait(30);
        QCOMPARE(secondInstalls + relaunches, 0);
        // No call tells the controller about the change; it has to notice by itself and then run
        // each waiting action once.
        busy = false;
        QTRY_COMPARE(secondInstalls, 1);
        QTRY_COMPARE(relaunches, 1);
        QCOMPARE(firstInstalls, 0);
        // When idle the answer is false, and the relaunch need not wait.
        QVERIFY(!feed.reports()->shouldPostponeRelaunch([] {}));
    }

    void versionFallsBackToADash()
    {
        // The application version is process-wide, so the test sets it before each comparison. An
        // empty one is shown as an em dash.
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(UpdaterController::currentAppVersion(), QStringLiteral("\u2014"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        QCOMPARE(UpdaterController::currentAppVersion(), QStringLiteral("0.1.0"));
    }
};

// This main creates a QCoreApplication, which gives the controller's timers an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestUpdaterController)
#include "test_updater_controller.moc"
