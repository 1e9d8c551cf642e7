#pragma once

#include "core/async/cancellation_token.h"

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace Async {

// Finishes when `reply` has finished (successfully or not: the caller reads its error), on the
// event-loop turn after its `finished` signal, so the caller may delete the reply at once.
// When `token` is cancelled first, the reply is aborted at once and CancelledError is thrown.
// The reply stays owned by the caller; if it is destroyed while awaited, std::runtime_error
// is thrown.
QCoro::Task<> awaitReply(QNetworkReply *reply, CancellationToken token = {});

} // namespace Async
