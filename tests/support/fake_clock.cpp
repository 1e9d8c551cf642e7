/*
 * Runs time by hand: sleep() lists a deadline and suspends, and advance() wakes the listed
 * sleepers as it moves the time past them.
 */
#include "support/fake_clock.h"

#include "core/async/cancellable_wait.h"

#include <algorithm>

FakeClock::FakeClock(QDateTime start)
    : m_now(start.toUTC())
{
}

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    if (duration.count() <= 0)
        co_return;
    CancellableWait wait(token);
    auto sleeper = std::make_shared<Sleeper>(Sleeper{m_now.addMSecs(duration.count()), m_nextOrder++, wait.waker()});
    m_sleepers.push_back(sleeper);
    // Unlists the sleeper however the coroutine ends, cancellation included; after a normal wake
    // it is already gone and nothing is erased.
    struct Unlist {
        FakeClock *clock;
        std::shared_ptr<Sleeper> sleeper;
        ~Unlist() { std::erase(clock->m_sleepers, sleeper); }
    } unlist{this, sleeper};
    co_await wait;
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const QDateTime target = m_now.addMSecs(duration.count());
    for (;;) {
        // Searched afresh each round, since woken code may add or remove sleepers. With sleeps of
        // 10 and 30 ms, advance(20) wakes the first at +10 and stops at +20.
        auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const auto &a, const auto &b) {
            return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
        });
        if (due == m_sleepers.end() || (*due)->deadline > target)
            break;
        auto sleeper = *due;
        m_sleepers.erase(due);
        // After setNow() jumped ahead a deadline can lie in the past; time must not go back to it.
        if (sleeper->deadline > m_now)
            m_now = sleeper->deadline;
        sleeper->wake();
    }
    m_now = target;
}

int FakeClock::pendingSleeps() const
{
    return int(m_sleepers.size());
}
