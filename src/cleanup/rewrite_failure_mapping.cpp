/*
 * Rethrows the stored error, because its type can be learnt only by catching it, and picks the
 * failure by that type.
 */
#include "cleanup/rewrite_failure_mapping.h"

#include "cleanup/http_transport.h"
#include "core/async/cancelled_error.h"

RewriteFailure rewriteFailureFor(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return RewriteFailure::cancelled;
    } catch (const RewriteFailureError &failure) {
        return failure.failure();
    } catch (const TransportError &transport) {
        return transport.isTimeout() ? RewriteFailure::timeout : RewriteFailure::providerError;
    } catch (...) {
        return RewriteFailure::providerError;
    }
    // Reached only for a null pointer, which throws nothing above.
    return RewriteFailure::providerError;
}
