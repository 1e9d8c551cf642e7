#pragma once

#include "cleanup/cleanup_provider.h"
#include "cleanup/cloud_endpoints.h"
#include "cleanup/http_transport.h"
#include "cleanup/rewrite_failure.h"
#include "settings/backend.h"

#include <chrono>
#include <optional>

struct CloudProviderOptions {
    CloudEndpoints endpoints = CloudEndpoints::production();
    std::chrono::milliseconds timeout{10000};
    qint64 maxResponseBytes = 16 * 1024 * 1024;
};

// The cloud services: OpenRouter, OpenAI and Groq speak chat completions, Anthropic its
// messages dialect. One request per take; every refusal becomes a RewriteFailure.
class OpenAICompatibleCleanup : public CleanupProvider {
public:
    OpenAICompatibleCleanup(Backend backend, QString apiKey, QString modelOverride, HttpTransport transport,
                            CloudProviderOptions options = {});

    Backend backend() const { return m_backend; }
    const QString &modelOverride() const { return m_modelOverride; }
    const HttpTransport &transport() const { return m_transport; }

    QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                 CancellationToken token) override;

    // Proves that the key and model work with a tiny request. None when accepted; never throws.
    QCoro::Task<std::optional<RewriteFailure>> checkCleanupAccess(CancellationToken token = {}) const;

    // The request a rewrite sends (exposed for the access check and for tests).
    TransportRequest makeRequest(const QByteArray &body) const;
    QByteArray rewriteBody(const QString &text, Settings::Style style, const QString &reference,
                           RewriteMode mode) const;
    QByteArray accessCheckBody() const;

    // The key ready to send; throws `missingKey` when it is empty, `invalidKey` when it can
    // never be sent (a control character inside).
    QString usableKey() const;

private:
    Backend m_backend;
    QString m_apiKey;
    QString m_modelOverride;
    HttpTransport m_transport;
    CloudProviderOptions m_options;
};
