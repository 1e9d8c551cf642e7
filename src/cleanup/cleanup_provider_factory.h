#pragma once

#include "cleanup/cleanup_provider.h"
#include "cleanup/http_transport.h"
#include "cleanup/ollama_cleanup.h"
#include "cleanup/openai_compatible_cleanup.h"
#include "settings/backend.h"

#include <functional>
#include <memory>
#include <optional>

// What the factory needs from the rest of the program.
struct CleanupDependencies {
    // Reads the stored API key of a provider (asynchronously: the key store is another
    // process); none when there is none or it cannot be read.
    std::function<QCoro::Task<std::optional<QString>>(Backend)> keyRead;
    HttpTransport transport = defaultHttpTransport();
    CloudProviderOptions cloud;
    QString ollamaBaseURL = OllamaCleanup::defaultBaseURL;
    OllamaOptions ollama;
};

// The model override without spaces and tabs (any Unicode space separator) at either end;
// line breaks are kept.
QString trimmedModelOverride(const QString &modelOverride);

// The provider for the effective backend of `settings`. Never fails: a missing or unreadable
// key shows up only when the provider is called. The key is read once, here; only cloud
// backends wait for it, the others are ready at once.
QCoro::Task<std::shared_ptr<CleanupProvider>> makeCleanupProvider(Settings settings, CleanupDependencies dependencies);
