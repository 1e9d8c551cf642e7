/*
 * Plays a download in fixed order: record the id, hold if asked, check for cancellation, report
 * progress, then throw the next queued failure or return a path.
 */
#include "support/scripted_model_source.h"

#include "core/async/cancellable_wait.h"

QCoro::Task<QString> ScriptedModelSource::download(QString modelId, DownloadProgress progress, CancellationToken token)
{
    m_requested.append(modelId);
    if (m_holding) {
        // An empty token keeps cancellation from ending the wait; the check after it still uses
        // the real one.
        CancellableWait wait(m_ignoringCancellation ? CancellationToken() : token);
        m_wakers.append(wait.waker());
        co_await wait;
    }
    token.throwIfCancelled();
    for (const auto &[completed, total] : m_progress) {
        if (progress)
            progress(completed, total);
    }
    if (!m_failures.isEmpty())
        std::rethrow_exception(m_failures.takeFirst());
    co_return QStringLiteral("/models/") + modelId;
}

int ScriptedModelSource::release()
{
    // Swapped out first, so downloads that begin waiting during the loop are neither woken nor
    // counted.
    const auto wakers = std::exchange(m_wakers, {});
    for (const auto &wake : wakers)
        wake();
    return int(wakers.size());
}

bool ScriptedModelSource::releaseOldest()
{
    if (m_wakers.isEmpty())
        return false;
    const auto wake = m_wakers.takeFirst();
    wake();
    return true;
}
