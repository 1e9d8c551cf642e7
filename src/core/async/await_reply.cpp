#include "core/async/await_reply.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"

#include <QNetworkReply>
#include <QPointer>

#include <stdexcept>

namespace Async {

QCoro::Task<> awaitReply(QNetworkReply *reply, CancellationToken token)
{
    QPointer<QNetworkReply> guard(reply);
    if (token.isCancelled()) {
        if (guard && !guard->isFinished())
            guard->abort();
        throw CancelledError();
    }
    if (reply->isFinished())
        co_return;

    CancellableWait wait(token);
    // The wake-up after `finished` goes through the event loop, so that the awaiting code runs
    // outside the reply's signal and may delete the reply right away.
    QObject anchor;
    struct Connections {
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        ~Connections()
        {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
        }
    } connections;
    connections.finished
        = QObject::connect(reply, &QNetworkReply::finished, &anchor, wait.waker(), Qt::QueuedConnection);
    connections.destroyed = QObject::connect(reply, &QObject::destroyed, wait.waker());
    try {
        co_await wait;
    } catch (const CancelledError &) {
        // Aborting emits finished, which the wait above ignores now that it is over.
        if (guard && !guard->isFinished())
            guard->abort();
        throw;
    }
    if (!guard)
        throw std::runtime_error("the network reply was destroyed while it was awaited");
}

} // namespace Async
