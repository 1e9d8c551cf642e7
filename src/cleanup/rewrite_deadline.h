#pragma once

#include "core/async/cancellation_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class Clock;

// Races a cleanup operation against a timer: the caller gets the operation's text or error,
// `timeout` when the time is up first, or `cancelled` when its own token is cancelled. The
// loser is cancelled and its late outcome dropped; the caller never waits for it.
class RewriteDeadline {
public:
    using Operation = std::function<QCoro::Task<QString>(CancellationToken)>;

    static QCoro::Task<QString> run(double seconds, Operation operation, CancellationToken caller = {});
    static QCoro::Task<QString> run(double seconds, Operation operation, CancellationToken caller, Clock &clock);
};
