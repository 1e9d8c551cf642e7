/*
 * Maps each cloud backend to the address its requests go to, by joining a replaceable base address
 * with the fixed path of that service.
 */
#include "cleanup/cloud_endpoints.h"

CloudEndpoints CloudEndpoints::production()
{
    return CloudEndpoints{
        QUrl(QStringLiteral("https://openrouter.ai")),
        QUrl(QStringLiteral("https://api.openai.com")),
        QUrl(QStringLiteral("https://api.anthropic.com")),
        QUrl(QStringLiteral("https://api.groq.com")),
    };
}

CloudEndpoints CloudEndpoints::allAt(const QUrl &base)
{
    return CloudEndpoints{base, base, base, base};
}

static QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = base.path();
    // Trailing slashes go because `path` brings its own: base path "/proxy/" with "/v1/messages"
    // gives "/proxy/v1/messages".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QUrl CloudEndpoints::endpoint(Backend backend) const
{
    switch (backend) {
    case Backend::openai:
        return withPath(openai, QStringLiteral("/v1/chat/completions"));
    case Backend::anthropic:
        return withPath(anthropic, QStringLiteral("/v1/messages"));
    case Backend::groq:
        return withPath(groq, QStringLiteral("/openai/v1/chat/completions"));
    // Backends that are not cloud services also get the OpenRouter address, so a returned address
    // does not prove that the backend is a cloud one.
    case Backend::openrouter:
    case Backend::ollama:
    case Backend::onDevice:
    case Backend::none:
        break;
    }
    return withPath(openrouter, QStringLiteral("/api/v1/chat/completions"));
}

bool usesMessagesDialect(Backend backend)
{
    return toRaw(backend) == QLatin1String("anthropic");
}
