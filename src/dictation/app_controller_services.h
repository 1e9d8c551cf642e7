#pragma once

#include "cleanup/rewrite_failure.h"
#include "dictation/hud/hud_panel.h"
#include "platform/platform_services.h"
#include "settings/backend.h"
#include "settings/settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CleanupProvider;
class Clock;
class SecretStore;
class SpeechEngine;
class SpeechModelSource;

// Everything the controller reaches outside the process, passed in at creation so that the
// program wires the live services and tests wire doubles. Empty members other than the platform
// take live defaults.
struct AppControllerServices {
    // Time and waiting; the system clock when absent.
    Clock *clock = nullptr;

    // Keyboard, microphone, clipboard and the focused application and field: the desktop's own
    // (PlatformServices::live()) in the program, doubles in tests. Always given.
    PlatformServices platform;

    // Where API keys live; without one no key can be read or stored.
    std::shared_ptr<SecretStore> secretStore;
    // Stored API keys (asynchronous: the key store is another process) and the key check.
    std::function<QCoro::Task<std::optional<QString>>(Backend)> keyRead;
    // Stores the key (an empty text deletes it); true only when reading it back agrees.
    std::function<QCoro::Task<bool>(QString key, Backend)> keyWrite;
    // Nothing when the key and model were accepted.
    std::function<QCoro::Task<std::optional<RewriteFailure>>(Backend, QString key, QString model)>
        validateCloudProvider;
    // The cleanup provider of a settings value.
    std::function<QCoro::Task<std::shared_ptr<CleanupProvider>>(Settings)> makeCleanupProvider;
    // Whether an on-device language model exists here (none on Linux).
    bool onDeviceRewriteAvailable = false;

    // Speech recognition: the engine that runs a model and where model files come from.
    std::shared_ptr<SpeechEngine> speechEngine;
    std::shared_ptr<SpeechModelSource> speechModels;

    // The pill's window; none in logic tests.
    HUDPanelFactory hudPanel;
};
