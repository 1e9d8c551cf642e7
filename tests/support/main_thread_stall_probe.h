#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>

// Measures how long the main thread stays away from its event loop while an operation runs: a
// zero-interval timer fires on every turn of the loop, and the longest gap between two firings
// is the longest stall. Figures are for benchmarks and reports; a test asserts on where the work
// ran (or how much of it ran), not on these times, which load stretches.
class MainThreadStallProbe : public QObject {
    Q_OBJECT

public:
    explicit MainThreadStallProbe(QObject *parent = nullptr);

    // Starts a new measurement; call on the main thread.
    void start();
    // Ends it; the figures stay readable.
    void stop();

    bool isRunning() const { return m_timer.isActive(); }
    // The longest time between two turns of the event loop since start (up to now while running).
    std::chrono::microseconds longestStall() const;
    double longestStallMs() const { return double(longestStall().count()) / 1000.0; }
    // How many turns the loop made; a count near zero over a long operation means it was blocked.
    qint64 turns() const { return m_turns; }
    // Whether the calling thread is the one the probe watches.
    static bool onMainThread() { return QThread::currentThread() == mainThread(); }

private:
    static QThread *mainThread();
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_turns = 0;
};
