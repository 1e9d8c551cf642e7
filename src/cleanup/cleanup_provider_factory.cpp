/*
 * Turns the settings into the one provider a take will use. The override is trimmed first, then
 * the backend picks the class: the local and pass-through ones return at once, while the four
 * cloud backends go on to read a key and share one class.
 */
#include "cleanup/cleanup_provider_factory.h"

#include "cleanup/cleanup_logging.h"
#include "cleanup/native_rewrite.h"
#include "cleanup/passthrough_cleanup.h"

namespace {

bool isSpaceOrTab(QChar c)
{
    // Separator_Space includes the no-break space but not line breaks, so a trailing newline stays
    // and also shields any spaces before it.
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

QCoro::Task<std::shared_ptr<CleanupProvider>> makeCleanupProvider(Settings settings, CleanupDependencies dependencies)
{
    const QString modelOverride = trimmedModelOverride(settings.cleanupModelOverride);
    const Backend backend = settings.backend();
    switch (backend) {
    case Backend::ollama:
        co_return std::make_shared<OllamaCleanup>(modelOverride.isEmpty() ? QStringLiteral("llama3.2") : modelOverride,
                                                  dependencies.ollamaBaseURL, dependencies.transport,
                                                  dependencies.ollama);
    case Backend::onDevice:
        co_return std::make_shared<NativeRewrite>();
    case Backend::none:
        co_return std::make_shared<PassthroughCleanup>();
    case Backend::openrouter:
    case Backend::openai:
    case Backend::anthropic:
    case Backend::groq:
        break;
    }
    // Stays empty when there is no reader, no stored key or a failed read. All three end as an
    // empty key, and the provider is still built, so this function reports no missing key itself.
    std::optional<QString> key;
    if (dependencies.keyRead) {
        try {
            auto reading = dependencies.keyRead(backend);
            key = co_await reading;
        } catch (...) {
            qCWarning(lcCleanup) << "the API key of" << toRaw(backend) << "could not be read";
        }
    }
    co_return std::make_shared<OpenAICompatibleCleanup>(backend, key.value_or(QString()), modelOverride,
                                                        dependencies.transport, dependencies.cloud);
}
