/*
 * Checks how permission states are read, requested and watched, with a fake probe giving the
 * answers and recording the requests. The watch runs as a coroutine on a fake clock: it reports
 * once at the start, then each advance of 600 ms lets it look again, and the test compares the
 * number of reports.
 */
#include "dictation/permissions.h"

#include "core/async/cancellation_source.h"
#include "support/fake_clock.h"
#include "support/fake_permission_probe.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestPermissions : public QObject {
    Q_OBJECT

private slots:
    void accessibilityIsNeverUndetermined()
    {
        FakePermissionProbe probe;
        Permissions permissions(&probe);
        // The probe keeps its first answers here. The microphone may be undetermined, while
        // accessibility comes out as denied.
        QCOMPARE(permissions.status(Permission::accessibility), PermissionStatus::denied);
        QCOMPARE(permissions.status(Permission::microphone), PermissionStatus::undetermined);
    }

    void requestingOneAsksOnlyForThatOne()
    {
        FakePermissionProbe probe;
        Permissions(&probe).request(Permission::inputMonitoring);
        QCOMPARE(probe.requests, QList<Permission>{Permission::inputMonitoring});
    }

    void watchReportsFirstPassAndChangesOnly()
    {
        FakePermissionProbe probe;
        Permissions permissions(&probe);
        FakeClock clock;
        CancellationSource source;
        QList<PermissionStatusMap> reports;
        bool ended = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await permissions.watch(
                600ms, [&](const PermissionStatusMap &map) { reports << map; }, clock, source.token());
            ended = true;
        };
        auto task = run();
        QCOMPARE(reports.size(), 1);
        // The first report holds the three permissions together, though nothing has changed yet.
        QCOMPARE(reports[0].size(), 3);
        clock.advance(600ms);
        QCOMPARE(reports.size(), 1); // nothing changed
        probe.answers[Permission::microphone] = PermissionStatus::granted;
        clock.advance(600ms);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[1].value(Permission::microphone), PermissionStatus::granted);
        // A later report is again a full map: the unchanged permission is in it too.
        QCOMPARE(reports[1].value(Permission::accessibility), PermissionStatus::denied);

        // Cancelled while sleeping: it ends without another report.
        probe.answers[Permission::accessibility] = PermissionStatus::granted;
        // An answer was changed just before, so one more look after the cancel would show as a
        // third report.
        source.cancel();
        QCoreApplication::processEvents();
        QVERIFY(ended);
        QCOMPARE(reports.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
