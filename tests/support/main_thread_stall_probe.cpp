/*
 * Keeps the longest gap between timer firings, measured in nanoseconds on a clock that start
 * restarts.
 */
#include "support/main_thread_stall_probe.h"

#include <QCoreApplication>

#include <algorithm>

MainThreadStallProbe::MainThreadStallProbe(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(0);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MainThreadStallProbe::tick);
}

QThread *MainThreadStallProbe::mainThread()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
}

void MainThreadStallProbe::start()
{
    m_longestNs = 0;
    m_turns = 0;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void MainThreadStallProbe::stop()
{
    if (!m_timer.isActive())
        return;
    // Closes the gap still open, so a stall lasting right up to the stop is counted; this adds one
    // to the turns as well.
    tick();
    m_timer.stop();
}

void MainThreadStallProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = std::max(m_longestNs, now - m_lastNs);
    m_lastNs = now;
    ++m_turns;
}

std::chrono::microseconds MainThreadStallProbe::longestStall() const
{
    qint64 longest = m_longestNs;
    // While running, the current gap has not reached tick yet, so it is compared here without
    // being stored.
    if (m_timer.isActive())
        longest = std::max(longest, m_clock.nsecsElapsed() - m_lastNs);
    return std::chrono::microseconds(longest / 1000);
}
