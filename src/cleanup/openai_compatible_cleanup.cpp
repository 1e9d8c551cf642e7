/*
 * Sends a rewrite to a cloud backend in one of two JSON dialects and returns the reply's text. A
 * rewrite copies the provider into a coroutine, which builds the body, adds the key and headers,
 * awaits the transport and maps each refusal or unreadable answer to a RewriteFailure.
 * usesMessagesDialect() picks the dialect separately for the headers, the body and the reply, and
 * these three places must agree for a backend to work. Errors thrown by the transport itself pass
 * through unchanged.
 */
#include "cleanup/openai_compatible_cleanup.h"

#include "cleanup/cleanup_logging.h"
#include "cleanup/cleanup_models.h"
#include "cleanup/provider_http_failure.h"
#include "cleanup/rewrite_routing.h"
#include "settings/api_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject message(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Follows content[0].text in the messages dialect and choices[0].message.content otherwise:
// {"choices":[{"message":{"content":"Hi"}}]} gives "Hi". Only the first element is read, and a
// missing or wrongly typed step throws `malformedResponse`. The text may still be empty; the
// caller checks that.
QString replyText(const QJsonObject &reply, bool messagesDialect)
{
    if (messagesDialect) {
        const QJsonValue content = reply.value(QLatin1String("content"));
        if (!content.isArray() || content.toArray().isEmpty() || !content.toArray().first().isObject())
            throw RewriteFailureError(RewriteFailure::malformedResponse);
        const QJsonValue text = content.toArray().first().toObject().value(QLatin1String("text"));
        if (!text.isString())
            throw RewriteFailureError(RewriteFailure::malformedResponse);
        return text.toString();
    }
    const QJsonValue choices = reply.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isString())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    return content.toString();
}

// Works on its own copy of the provider, so the caller's provider may go away meanwhile.
QCoro::Task<QString> sendRewrite(OpenAICompatibleCleanup provider, QString text, Settings::Style style,
                                 QString reference, RewriteMode mode, CancellationToken token)
{
    const Backend backend = provider.backend();
    // An empty or unusable key throws here, before the transport is called.
    TransportRequest request = provider.makeRequest(provider.rewriteBody(text, style, reference, mode));
    auto sent = provider.transport()(std::move(request), token);
    const TransportResponse response = co_await sent;
    // Tested before the status, so an oversized error answer counts as malformed and its cut-short
    // body is not used to classify the refusal.
    if (response.oversized) {
        qCWarning(lcCleanup) << "cleanup answer of" << toRaw(backend) << "exceeds the size limit";
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    }
    // Without a status there is nothing to classify, so this is a general provider error.
    if (!response.statusCode)
        throw RewriteFailureError(RewriteFailure::providerError);
    const int status = *response.statusCode;
    // Redirects count as refusals as well, since only 200 to 299 passes. The log gets the status
    // and the resulting failure, but not the body, which is the provider's own text.
    if (status < 200 || status > 299) {
        const RewriteFailure failure = classifyProviderHTTPFailure(status, response.body);
        qCInfo(lcCleanup) << "cleanup request to" << toRaw(backend) << "refused with HTTP" << status << "->"
                          << toRaw(failure);
        throw RewriteFailureError(failure);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    // Trimmed before the empty test, so a reply of only white space fails instead of replacing the
    // dictation with nothing.
    const QString reply = replyText(document.object(), usesMessagesDialect(backend)).trimmed();
    if (reply.isEmpty())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    co_return reply;
}

} // namespace

// The key is stored as given and not checked here. A provider with an empty key can be built; the
// failure comes when a request is made.
OpenAICompatibleCleanup::OpenAICompatibleCleanup(Backend backend, QString apiKey, QString modelOverride,
                                                 HttpTransport transport, CloudProviderOptions options)
    : m_backend(backend)
    , m_apiKey(std::move(apiKey))
    , m_modelOverride(std::move(modelOverride))
    , m_transport(std::move(transport))
    , m_options(std::move(options))
{
}

QString OpenAICompatibleCleanup::usableKey() const
{
    // The same rule as for storing: a key pasted with white space around it still works, one
    // with a control character inside would break the header it travels in.
    const QString key = ApiKeys::normalizedKey(m_apiKey);
    // Tested after normalizing, so a key with nothing left in it is reported as missing and not as
    // invalid.
    if (key.isEmpty())
        throw RewriteFailureError(RewriteFailure::missingKey);
    if (ApiKeys::keyProblem(key)) {
        // Names only the backend, so that the key itself stays out of the log.
        qCWarning(lcCleanup) << "the stored API key of" << toRaw(m_backend)
                             << "contains a control character and was not sent";
        throw RewriteFailureError(RewriteFailure::invalidKey);
    }
    return key;
}

TransportRequest OpenAICompatibleCleanup::makeRequest(const QByteArray &body) const
{
    // Fetched first because it may throw; no request is put together around a key that cannot be
    // sent.
    const QString key = usableKey();
    TransportRequest request;
    request.url = m_options.endpoints.endpoint(m_backend);
    request.timeout = m_options.timeout;
    request.maxResponseBytes = m_options.maxResponseBytes;
    request.body = body;
    request.addHeader("Content-Type", "application/json");
    // The messages dialect takes the bare key in its own header and requires a version header next
    // to it. The chat completions services expect the key as a bearer token.
    if (usesMessagesDialect(m_backend)) {
        request.addHeader("x-api-key", key.toUtf8());
        request.addHeader("anthropic-version", "2023-06-01");
    } else {
        request.addHeader("Authorization", "Bearer " + key.toUtf8());
    }
    return request;
}

QByteArray OpenAICompatibleCleanup::rewriteBody(const QString &text, Settings::Style style, const QString &reference,
                                                RewriteMode mode) const
{
    // The model is worked out from backend and override for each body, so both dialects below name
    // the same one.
    const QString model = effectiveCleanupModel(m_backend, m_modelOverride);
    const QString system = rewriteSystemPrompt(mode, style);
    const QString user = rewriteUserMessage(text, reference);
    QJsonObject body;
    body.insert(QStringLiteral("model"), model);
    if (usesMessagesDialect(m_backend)) {
        // The messages dialect requires max_tokens and takes the system prompt as a field of its
        // own, not as a message with the role "system".
        body.insert(QStringLiteral("max_tokens"), 1024);
        body.insert(QStringLiteral("system"), system);
        body.insert(QStringLiteral("messages"), QJsonArray{message(QStringLiteral("user"), user)});
    } else {
        // In chat completions the system prompt is the first message, ahead of the user's text.
        body.insert(QStringLiteral("temperature"), 0.1);
        body.insert(QStringLiteral("messages"),
                    QJsonArray{message(QStringLiteral("system"), system), message(QStringLiteral("user"), user)});
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> OpenAICompatibleCleanup::rewrite(QString text, Settings::Style style, QString reference,
                                                      RewriteMode mode, CancellationToken token)
{
    // The copy made from *this includes the key and the options. Whatever sendRewrite() throws, a
    // missing key included, reaches the caller when the task is awaited.
    return sendRewrite(*this, std::move(text), style, std::move(reference), mode, std::move(token));
}
