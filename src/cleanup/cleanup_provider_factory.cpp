#include "cleanup/cleanup_provider_factory.h"

#include "cleanup/native_rewrite.h"
#include "cleanup/passthrough_cleanup.h"

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedModelOverride(const QString &modelOverride)
{
    qsizetype start = 0;
    qsizetype end = modelOverride.size();
    while (start < end && isSpaceOrTab(modelOverride[start]))
        ++start;
    while (end > start && isSpaceOrTab(modelOverride[end - 1]))
        --end;
    return modelOverride.mid(start, end - start);
}

std::shared_ptr<CleanupProvider> makeCleanupProvider(const Settings &settings,
                                                     const CleanupDependencies &dependencies)
{
    const QString modelOverride = trimmedModelOverride(settings.cleanupModelOverride);
    const Backend backend = settings.backend();
    switch (backend) {
    case Backend::ollama:
        return std::make_shared<OllamaCleanup>(modelOverride.isEmpty() ? QStringLiteral("llama3.2") : modelOverride,
                                               dependencies.ollamaBaseURL, dependencies.transport,
                                               dependencies.ollama);
    case Backend::onDevice:
        return std::make_shared<NativeRewrite>();
    case Backend::none:
        return std::make_shared<PassthroughCleanup>();
    case Backend::openrouter:
    case Backend::openai:
    case Backend::anthropic:
    case Backend::groq:
        break;
    }
    const std::optional<QString> key = dependencies.keyRead ? dependencies.keyRead(backend) : std::nullopt;
    return std::make_shared<OpenAICompatibleCleanup>(backend, key.value_or(QString()), modelOverride,
                                                     dependencies.transport, dependencies.cloud);
}
