/*
 * Runs the cleanup of one take and turns whatever happens into an outcome that can be delivered. A
 * request that is too large or already cancelled is answered at once with the raw transcript.
 * Otherwise the provider is built and called as one operation raced against the deadline, and its
 * answer passes a cancellation check and the output guard before it replaces the transcript.
 * Exceptions from the race become failure values, and the label is worked out from the same
 * failure that decided the text.
 */
#include "cleanup/cleanup_stage.h"

#include "cleanup/cleanup_provider.h"
#include "cleanup/cleanup_provider_factory.h"
#include "cleanup/output_guard.h"
#include "cleanup/rewrite_deadline.h"
#include "cleanup/rewrite_failure_mapping.h"
#include "cleanup/rewrite_recovery_issue.h"
#include "core/async/cancellation_source.h"

namespace {

// Making the provider reads its key from the Secret Service, which can take seconds: it runs
// inside the deadline with the request itself. Every awaited task is held in a named variable
// first: GCC 12 can destroy temporaries of a co_await expression twice, which frees shared state
// (a provider, a key) too early.
QCoro::Task<QString> makeProviderAndClean(CleanupStage::ProviderMaker makeProvider, CleanupRequest request,
                                          CancellationToken token)
{
    auto making = makeProvider(request.settings);
    const std::shared_ptr<CleanupProvider> provider = co_await making;
    // Building the provider takes no token, so a cancel or an expired deadline during the key read
    // is noticed only here, before any request is sent.
    token.throwIfCancelled();
    auto cleaning = cleanupWithProvider(provider, std::move(request.transcript), request.style,
                                        std::move(request.context), request.mode, token);
    QString answer = co_await cleaning;
    co_return answer;
}

} // namespace

CleanupStage::CleanupStage(ProviderMaker makeProvider, Clock &clock)
    : m_makeProvider(std::move(makeProvider))
    , m_clock(clock)
{
}

CleanupStage::ProviderMaker CleanupStage::providerMaker(KeyRead keyRead)
{
    // Each call fills fresh dependencies from a copy of `keyRead`, so one maker serves many takes.
    return [keyRead = std::move(keyRead)](Settings settings) {
        CleanupDependencies dependencies;
        dependencies.keyRead = keyRead;
        return makeCleanupProvider(std::move(settings), std::move(dependencies));
    };
}

CleanupOutcome CleanupStage::raw(const QString &transcript)
{
    return {transcript, RewriteFailure::off, QStringLiteral("Raw transcript")};
}

QString CleanupStage::label(const std::optional<RewriteFailure> &failure, Backend backend, RewriteMode mode)
{
    if (!failure)
        return rewriteModeTitle(mode);
    if (*failure == RewriteFailure::off)
        return QStringLiteral("Raw transcript");
    // The issue exists only to borrow its title; it is neither raised nor stored.
    return RewriteRecoveryIssue{{}, backend, *failure, false}.title() + QStringLiteral(" — raw transcript");
}

QCoro::Task<CleanupOutcome> CleanupStage::run(CleanupRequest request, CancellationToken token,
                                              CancellationToken giveUp) const
{
    const Backend backend = request.settings.backend();
    const QString transcript = request.transcript;
    std::optional<RewriteFailure> failure;
    QString text = transcript;
    // Counts UTF-8 bytes, not characters: 6000 letters "é" without context make exactly 12000 and
    // pass, one more overflows.
    if (transcript.toUtf8().size() + request.context.toUtf8().size() > byteBudget) {
        failure = RewriteFailure::contextOverflow;
    } else if (token.isCancelled()) {
        failure = RewriteFailure::cancelled;
    } else {
        std::optional<QString> answer;
        try {
            RewriteDeadline::Operation operation
                = [makeProvider = m_makeProvider, request](CancellationToken deadlineToken) {
                      return makeProviderAndClean(makeProvider, request, deadlineToken);
                  };
            CancellationSource ending(token);
            // Giving up cancels `ending` but not `token`, so the request stops while the take
            // itself does not count as cancelled.
            const CancellationToken::Registration givingUp = giveUp.onCancel([ending]() mutable { ending.cancel(); });
            auto race = RewriteDeadline::run(deadlineSeconds, std::move(operation), ending.token(), m_clock);
            answer = co_await race;
        } catch (...) {
            failure = rewriteFailureFor(std::current_exception());
        }
        // A cancel that arrives together with the answer wins over it. The guard judges the answer
        // untrimmed; only the delivered text is trimmed.
        if (answer) {
            if (token.isCancelled())
                failure = RewriteFailure::cancelled;
            else if (!isAcceptableRewrite(*answer, transcript))
                failure = RewriteFailure::suspiciousOutput;
            else
                text = answer->trimmed();
        }
    }
    if (failure)
        text = transcript;
    co_return CleanupOutcome{text, failure, label(failure, backend, request.mode)};
}
