#pragma once

#include "cleanup/cleanup_provider.h"
#include "cleanup/http_transport.h"

#include <chrono>

struct OllamaOptions {
    std::chrono::milliseconds timeout{120000};
    qint64 maxResponseBytes = 16 * 1024 * 1024;
};

// A model served by Ollama on this computer. Any base address whose host is not the local
// host is refused before anything is sent, so a dictation never leaves the machine this way.
class OllamaCleanup : public CleanupProvider {
public:
    static inline const QString defaultBaseURL = QStringLiteral("http://localhost:11434");

    OllamaCleanup(QString model, QString baseURL, HttpTransport transport, OllamaOptions options = {});

    const QString &model() const { return m_model; }
    const QString &baseURL() const { return m_baseURL; }
    const HttpTransport &transport() const { return m_transport; }
    const OllamaOptions &options() const { return m_options; }

    QCoro::Task<QString> rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                 CancellationToken token) override;

    // The generate address, or `providerError` thrown when it does not parse, is not http(s)
    // or does not name the local host.
    QUrl generateURL() const;
    QByteArray requestBody(const QString &text, Settings::Style style, const QString &reference,
                           RewriteMode mode) const;

private:
    QString m_model;
    QString m_baseURL;
    HttpTransport m_transport;
    OllamaOptions m_options;
};
