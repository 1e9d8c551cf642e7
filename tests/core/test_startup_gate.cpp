/*
 * Exercises a process-wide gate that runs a callback at once while open and keeps it for the
 * release while held. Each callback is tied to a context object and is dropped if that object has
 * died by then. The gate is static state shared by the tests, so each one must leave it open for
 * the next.
 */
#include "core/startup_gate.h"

#include <QtTest>

#include <memory>

class TestStartupGate : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function, even after a failed check that returned early with the gate
    // held.
    void cleanup() { StartupGate::release(); }

    void openGateRunsAtOnce()
    {
        QVERIFY(!StartupGate::isHeld());
        int runs = 0;
        QObject context;
        StartupGate::whenOpen(&context, [&] { ++runs; });
        QCOMPARE(runs, 1);
    }

    // Held work runs in order at the release, skips what lost its owner, and work after the
    // release runs at once.
    void heldWorkRunsAtTheRelease()
    {
        StartupGate::hold();
        QStringList order;
        QObject context;
        auto gone = std::make_unique<QObject>();
        StartupGate::whenOpen(&context, [&] { order << QStringLiteral("warm-up"); });
        StartupGate::whenOpen(gone.get(), [&] { order << QStringLiteral("gone"); });
        StartupGate::whenOpen(&context, [&] { order << QStringLiteral("index"); });
        gone.reset();
        QVERIFY(order.isEmpty());
        StartupGate::release();
        QCOMPARE(order, (QStringList{QStringLiteral("warm-up"), QStringLiteral("index")}));
        StartupGate::whenOpen(&context, [&] { order << QStringLiteral("later"); });
        QCOMPARE(order.size(), 3);
        StartupGate::release();
        QCOMPARE(order.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestStartupGate)
#include "test_startup_gate.moc"
