#include "core/clock.h"

#include "core/async/cancellable_wait.h"

#include <QTimer>

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override
    {
        token.throwIfCancelled();
        if (duration.count() <= 0)
            co_return;
        CancellableWait wait(token);
        QTimer timer;
        timer.setSingleShot(true);
        // Sleeps carry fixed limits (a 20 s deadline, an hour's pause): a coarse timer may end
        // them up to 5 % early.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, wait.waker());
        timer.start(duration);
        co_await wait;
    }
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}
