/*
 * Maps each backend to a built-in model name, which a non-empty override replaces. Backend::none
 * gives an empty string. The override is not trimmed here, so one made of spaces alone would win
 * over the default.
 */
#include "cleanup/cleanup_models.h"

QString defaultCleanupModel(Backend backend)
{
    switch (backend) {
    case Backend::openrouter:
        return QStringLiteral("google/gemma-4-31b-it");
    case Backend::openai:
        return QStringLiteral("gpt-4o-mini");
    case Backend::anthropic:
        return QStringLiteral("claude-3-5-haiku-20241022");
    case Backend::groq:
        return QStringLiteral("llama-3.1-8b-instant");
    case Backend::ollama:
        return QStringLiteral("llama3.2");
    case Backend::onDevice:
        return QStringLiteral("On-device model");
    case Backend::none:
        break;
    }
    return {};
}

QString effectiveCleanupModel(Backend backend, const QString &modelOverride)
{
    return modelOverride.isEmpty() ? defaultCleanupModel(backend) : modelOverride;
}
