/*
 * Answers each rewrite with the next queued reply, or with the input text unchanged when none is
 * queued. A reply may first sleep on the clock and then hold until release().
 */
#include "support/scripted_cleanup_provider.h"

#include "cleanup/rewrite_failure.h"
#include "core/async/cancellable_wait.h"
#include "core/clock.h"

QCoro::Task<QString> ScriptedCleanupProvider::rewrite(QString text, Settings::Style style, QString reference,
                                                      RewriteMode mode, CancellationToken token)
{
    m_calls.append({text, style, reference, mode});
    Reply reply{text, nullptr, {}, false};
    if (!m_replies.isEmpty())
        reply = m_replies.takeFirst();
    if (reply.delay.count() > 0) {
        auto sleep = m_clock.sleep(reply.delay, token);
        co_await sleep;
    }
    if (reply.hold) {
        CancellableWait wait(token);
        m_wakers.append(wait.waker());
        co_await wait;
    }
    // Checked before the scripted error, so a cancelled rewrite reports cancellation even when a
    // failure was queued.
    token.throwIfCancelled();
    if (reply.error)
        std::rethrow_exception(reply.error);
    co_return reply.text;
}

void ScriptedCleanupProvider::release()
{
    // Emptied before waking, so a rewrite that starts holding meanwhile waits for the next
    // release().
    const auto wakers = std::exchange(m_wakers, {});
    for (const auto &wake : wakers)
        wake();
}
