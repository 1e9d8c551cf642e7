#pragma once

#include "core/async/cancellation_source.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class SpeechPipeline;

// One load of a speech pipeline that any number of callers may await. It settles once: with
// the pipeline, with the load's error, or with cancellation when cancel() comes first (then
// every waiter is released at once, without waiting for the engine to notice).
class SharedLoad : public std::enable_shared_from_this<SharedLoad> {
public:
    CancellationToken token() const { return m_source.token(); }
    bool isSettled() const { return m_settled; }

    void succeed(std::shared_ptr<SpeechPipeline> pipeline);
    void fail(std::exception_ptr error);
    void cancel();

    // The pipeline, or the load's error rethrown. A cancelled `token` ends the wait at once
    // with CancelledError, without settling the load for its other waiters.
    QCoro::Task<std::shared_ptr<SpeechPipeline>> value(CancellationToken token = {});

private:
    void release();

    CancellationSource m_source;
    bool m_settled = false;
    std::shared_ptr<SpeechPipeline> m_pipeline;
    std::exception_ptr m_error;
    std::vector<std::function<void()>> m_wakers;
};
