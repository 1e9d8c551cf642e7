#pragma once

// What the push-to-talk key benches of the desktops share: the "--runs N" argument, turning the
// event loop until something arrives, and the figures themselves: from a key event sent to the
// hotkey engine handing the press (or the release) to the controller on its main thread, as the
// median, 90th percentile and maximum in milliseconds.
#include "dictation/hotkey_engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

// Turns the event loop until `condition` holds or `timeoutMs` passed; whether it holds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// "--runs N" among the arguments, or 20.
inline int keyBenchRuns(int argc, char *argv[])
{
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    return runs;
}

class KeyLatencies {
public:
    // Follows the engine's presses and releases; set before it starts.
    explicit KeyLatencies(HotkeyEngine &engine)
    {
        m_clock.start();
        engine.setOnPress([this](const DictationDestination &, const std::optional<DictationCapture> &) {
            m_pressedAt = m_clock.nsecsElapsed();
        });
        engine.setOnRelease([this] { m_releasedAt = m_clock.nsecsElapsed(); });
    }

    // Forgets the press and the release of the run before.
    void startRun() { m_pressedAt = m_releasedAt = -1; }

    // Sends a key event and waits up to 3 s for the press (or the release) it causes: the time
    // between is one figure, or the run counts as failed.
    void timePress(const std::function<void()> &send) { time(send, m_pressedAt, m_press, m_pressFailed); }
    void timeRelease(const std::function<void()> &send) { time(send, m_releasedAt, m_release, m_releaseFailed); }

    void print(const char *press, const char *release) const
    {
        print(press, m_press, m_pressFailed);
        print(release, m_release, m_releaseFailed);
    }
    int failed() const { return m_pressFailed + m_releaseFailed; }

private:
    void time(const std::function<void()> &send, const qint64 &arrivedAt, std::vector<double> &figures, int &failed)
    {
        const qint64 sent = m_clock.nsecsElapsed();
        send();
        if (waitFor([&] { return arrivedAt >= 0; }, 3000))
            figures.push_back(double(arrivedAt - sent) / 1e6);
        else
            ++failed;
    }

    static void print(const char *what, std::vector<double> values, int failed)
    {
        if (values.empty()) {
            std::printf("%-34s no figures (%d failed)\n", what, failed);
            return;
        }
        std::sort(values.begin(), values.end());
        const auto at = [&](double q) {
            return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))];
        };
        std::printf("%-34s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%zu runs, %d failed)\n", what, at(0.5),
                    at(0.9), values.back(), values.size(), failed);
    }

    QElapsedTimer m_clock;
    qint64 m_pressedAt = -1;
    qint64 m_releasedAt = -1;
    std::vector<double> m_press;
    std::vector<double> m_release;
    int m_pressFailed = 0;
    int m_releaseFailed = 0;
};
