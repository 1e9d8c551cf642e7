// The live defaults of the controller's replaceable services.

#include "dictation/app_controller.h"

#include "cleanup/cleanup_provider_factory.h"
#include "cleanup/cleanup_stage.h"
#include "cleanup/openai_compatible_cleanup.h"
#include "core/clock.h"
#include "platform/secret_store.h"
#include "settings/api_keys.h"
#include "speech/speech_model_catalog.h"
#include "speech/speech_model_downloader.h"
#include "speech/whisper_speech_engine.h"

#include <QCoreApplication>

// The organization domain set on the application wins; with none set, the result is "app.vantelo".
QString AppController::ownAppId()
{
    const QString domain = QCoreApplication::organizationDomain();
    return domain.isEmpty() ? QStringLiteral("app.vantelo") : domain;
}

// Fills only the services still empty, so whatever a caller supplied beforehand stays. The key
// reader must be settled before the cleanup provider maker, which is built from it.
void AppController::fillLiveDefaults(AppControllerServices &services)
{
    if (!services.clock)
        services.clock = &Clock::system();
    if (!services.keyRead) {
        // The store is captured as it is now, so assigning another secretStore later does not
        // reach this reader. Without a store, it answers that there is no key.
        services.keyRead = [store = services.secretStore](Backend backend) -> QCoro::Task<std::optional<QString>> {
            if (!store)
                co_return std::nullopt;
            auto read = ApiKeys::readAPIKey(*store, backend);
            std::optional<QString> key = co_await read;
            co_return key;
        };
    }
    if (!services.keyWrite) {
        // The captured store lives in the closure, not in the coroutine frame, and is used again
        // after the first await, so this function object must outlive a running write.
        services.keyWrite = [store = services.secretStore](QString key, Backend backend) -> QCoro::Task<bool> {
            if (!store)
                co_return false;
            // An empty key is passed on as no value, and then the write counts as done only if
            // nothing reads back.
            const std::optional<QString> value = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
            auto write = ApiKeys::storeAPIKey(*store, value, backend);
            if (!co_await write)
                co_return false;
            // Trust only what reads back.
            auto read = ApiKeys::readAPIKey(*store, backend);
            const std::optional<QString> stored = co_await read;
            // A non-empty key is compared in its normalized form, so an entry that normalization
            // changes can still match what was stored.
            co_return key.isEmpty() ? !stored.has_value() : stored == ApiKeys::normalizedKey(key);
        };
    }
    if (!services.validateCloudProvider) {
        services.validateCloudProvider
            = [](Backend backend, QString key, QString model) -> QCoro::Task<std::optional<RewriteFailure>> {
            const OpenAICompatibleCleanup probe(backend, std::move(key), trimmedModelOverride(model),
                                                defaultHttpTransport());
            auto check = probe.checkCleanupAccess();
            const std::optional<RewriteFailure> failure = co_await check;
            co_return failure;
        };
    }
    if (!services.makeCleanupProvider) {
        services.makeCleanupProvider = CleanupStage::providerMaker(services.keyRead);
    }
    if (!services.speechEngine)
        services.speechEngine = std::make_shared<WhisperSpeechEngine>();
    if (!services.speechModels) {
        services.speechModels = std::make_shared<SpeechModelDownloader>(SpeechModelDownloader::defaultModelsFolder(),
                                                                        SpeechModelCatalog::standard());
    }
}
