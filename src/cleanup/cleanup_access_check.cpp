/*
 * Sends a tiny completion request and judges whether the provider accepts the key and model. Both
 * public entry points end in the same probe coroutine, one with a copy of an existing provider,
 * the other with one built from its arguments. The answer passes through stages: transport
 * exceptions, size, status code, then the shape of the JSON. The first stage that fails decides
 * the returned failure.
 */
#include "cleanup/cleanup_access_check.h"
#include "cleanup/cleanup_logging.h"
#include "cleanup/cleanup_models.h"
#include "cleanup/openai_compatible_cleanup.h"
#include "cleanup/provider_http_failure.h"
#include "cleanup/rewrite_failure_mapping.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Works on its own copy of the provider, so the caller's provider may go away meanwhile.
QCoro::Task<std::optional<RewriteFailure>> probe(OpenAICompatibleCleanup provider, CancellationToken token)
{
    const Backend backend = provider.backend();
    TransportResponse response;
    // Covers building the request as well as sending it, so an exception from either becomes a
    // returned failure, cancellation included.
    try {
        TransportRequest request = provider.makeRequest(provider.accessCheckBody());
        auto sent = provider.transport()(std::move(request), token);
        response = co_await sent;
    } catch (...) {
        co_return rewriteFailureFor(std::current_exception());
    }
    // Tested before the status, so an oversized answer counts as malformed even when it carries an
    // HTTP error code.
    if (response.oversized)
        co_return RewriteFailure::malformedResponse;
    if (!response.statusCode)
        co_return RewriteFailure::providerError;
    const int status = *response.statusCode;
    if (status < 200 || status > 299) {
        const RewriteFailure failure = classifyProviderHTTPFailure(status, response.body);
        qCInfo(lcCleanup) << "key check of" << toRaw(backend) << "refused with HTTP" << status << "->"
                          << toRaw(failure);
        co_return failure;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return RewriteFailure::malformedResponse;
    const QJsonValue list
        = document.object().value(usesMessagesDialect(backend) ? QLatin1String("content") : QLatin1String("choices"));
    if (!list.isArray())
        co_return RewriteFailure::malformedResponse;
    // Checks shape, not content: an empty array passes, while a string or null among the elements
    // fails.
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            co_return RewriteFailure::malformedResponse;
    }
    co_return std::nullopt;
}

} // namespace

QByteArray OpenAICompatibleCleanup::accessCheckBody() const
{
    QJsonObject body;
    body.insert(QStringLiteral("model"), effectiveCleanupModel(m_backend, m_modelOverride));
    // The wording of the reply is not examined, so a few tokens are enough.
    body.insert(QStringLiteral("max_tokens"), 8);
    if (usesMessagesDialect(m_backend)) {
        // This dialect takes the system text as a top-level field, not as a message.
        body.insert(QStringLiteral("system"), QStringLiteral("Reply with OK."));
        body.insert(QStringLiteral("messages"),
                    QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                           {QStringLiteral("content"), QStringLiteral("OK")}}});
    } else {
        body.insert(QStringLiteral("messages"),
                    QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                           {QStringLiteral("content"), QStringLiteral("Reply with OK.")}}});
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<std::optional<RewriteFailure>> OpenAICompatibleCleanup::checkCleanupAccess(CancellationToken token) const
{
    // *this is copied into the coroutine's by-value parameter before the first suspension.
    return probe(*this, std::move(token));
}

QCoro::Task<std::optional<RewriteFailure>> checkCleanupAccess(Backend backend, QString apiKey, QString model,
                                                              HttpTransport transport, CancellationToken token,
                                                              CloudProviderOptions options)
{
    return probe(
        OpenAICompatibleCleanup(backend, std::move(apiKey), std::move(model), std::move(transport), std::move(options)),
        std::move(token));
}
