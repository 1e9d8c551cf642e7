#pragma once

// What the main-thread stall benches share: one figure's values over the runs, how an operation
// is measured (the longest time the event loop did not turn until the operation is done), and
// the "--runs N" argument.
#include "support/main_thread_stall_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct StallFigures {
    std::vector<double> values;
    void print(const char *name, int width = 40) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-*s min %6.1f  median %6.1f  max %6.1f ms\n", width, name, sorted.front(),
                    sorted[sorted.size() / 2], sorted.back());
    }
};

// Turns the event loop until `done` holds or `limitMs` passed; whether it holds.
inline bool settleUntil(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs the operation and turns the event loop until `done` holds; the longest stall meanwhile.
inline double measureStall(const std::function<void()> &operation, const std::function<bool()> &done,
                           qint64 limitMs = 60000)
{
    MainThreadStallProbe probe;
    probe.start();
    operation();
    if (!settleUntil(done, limitMs))
        std::fprintf(stderr, "an operation did not finish within %lld s\n", static_cast<long long>(limitMs / 1000));
    // A few more turns: what the operation queued for later counts too.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    probe.stop();
    return probe.longestStallMs();
}

// "--runs N" on the command line, or the default.
inline int benchRuns(int fallback = 5)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--runs"))
        return std::max(1, arguments[2].toInt());
    return fallback;
}
