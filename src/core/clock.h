#pragma once

#include "core/async/cancellation_token.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>

// The source of "now" and of waiting, injected so that tests never wait for real intervals.
class Clock {
public:
    virtual ~Clock() = default;

    // The current time, in UTC.
    virtual QDateTime now() const = 0;

    // Finishes after `duration` (at once when it is zero or negative). Throws CancelledError
    // promptly when `token` is cancelled, before or during the wait.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;

    // The real clock with Qt timers; lives as long as the program.
    static Clock &system();
};
