#pragma once

#include "core/clock.h"

#include <functional>
#include <memory>
#include <vector>

// A clock for tests: time stands still until the test moves it, and sleeps finish only
// when advance() passes their deadline.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;

    // Jumps to `time` without finishing any sleep (a clock change, not elapsed waiting).
    void setNow(const QDateTime &time) { m_now = time.toUTC(); }

    // Moves time forward. Sleeps fall due in deadline order; each resumes with now() at its
    // deadline, and sleeps started by the resumed code also finish when they fall inside.
    void advance(std::chrono::milliseconds duration);

    // Sleeps started and not yet finished or cancelled.
    int pendingSleeps() const;

private:
    struct Sleeper {
        QDateTime deadline;
        quint64 order = 0;
        std::function<void()> wake;
    };

    QDateTime m_now;
    quint64 m_nextOrder = 0;
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
};
