#pragma once

#include "dictation/app_controller.h"
#include "shell/app_assembly.h"
#include "support/fake_destination_probes.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/fake_key_event_source.h"
#include "support/scripted_cleanup_provider.h"
#include "support/speech_rig.h"

#include <QMap>

#include <functional>

#include <memory>
#include <optional>

// A dictation controller wired to doubles of everything outside the process: a keyboard, a
// microphone, a clipboard, a desktop with a focused text field, a scripted speech engine and
// cleanup provider, an in-memory key store and a fake clock. The data folder is a temporary
// folder of its own.
class ControllerHarness : public SpeechRig {
public:
    using KeySourceMaker = std::function<std::unique_ptr<KeyEventSource>()>;
    // `secretStore`: the store the controller reports to views (keys themselves stay in `keys`).
    // `keySource`: the keyboard, where it is not the fake one (`keyboard` then stays null).
    explicit ControllerHarness(Settings settings = defaultSettings(), std::shared_ptr<SecretStore> secretStore = {},
                               std::shared_ptr<SpeechModelSource> modelSource = {}, KeySourceMaker keySource = {});
    // `modelSource`: where model files come from (none: the scripted `models` below).
    ControllerHarness(Settings settings, std::shared_ptr<SpeechModelSource> modelSource);
    ~ControllerHarness();

    // Listening, automatic paste, no cleanup, no live text: the plainest take.
    static Settings defaultSettings();

    AppController &controller() { return m_assembly->controller(); }
    AppController *operator->() { return &m_assembly->controller(); }
    // The program's wiring around the controller: the stores and the community objects, which
    // views and tests take from it.
    AppAssembly &assembly() { return *m_assembly; }
    MeetingStore &meetingStore() { return m_assembly->meetingStore(); }
    ProfileStore &profileStore() { return m_assembly->profileStore(); }
    DictionaryStore &dictionaryStore() { return m_assembly->dictionaryStore(); }
    SnippetStore &snippetStore() { return m_assembly->snippetStore(); }
    StyleStore &styleStore() { return m_assembly->styleStore(); }
    HistoryStore &historyStore() { return m_assembly->historyStore(); }
    AnalyticsIdentityStore &analyticsIdentity() { return m_assembly->analyticsIdentity(); }
    UsageCounters &usageCounters() { return m_assembly->usageCounters(); }
    AnalyticsClient &analyticsClient() { return m_assembly->analyticsClient(); }
    ReferralClient &referralClient() { return m_assembly->referralClient(); }
    // Ends the controller (and what was wired to it) while the rest of the rig (engine, clock,
    // desktop) stays.
    void destroyController() { m_assembly.reset(); }

    // Key down on the configured key, then one event-loop turn for the delivery.
    void press();
    void release();
    // Press, speak, release and wait for the run to end.
    void dictate(double seconds = 1.0);
    // Waits for the take's run to end.
    bool waitUntilIdle(int timeoutMs = 5000);
    int hotkeyCode() const;

    FakeDestinationProbes desktop;
    std::shared_ptr<FakeDictationPasteboard> pasteboard = std::make_shared<FakeDictationPasteboard>();
    std::shared_ptr<ScriptedCleanupProvider> provider;
    QMap<Backend, QString> keys;
    bool keyWritesFail = false;
    // Whether the user refused the desktop's question whether Vantelo may type.
    bool typingRefused = false;
    QList<Settings> providerSettings; // the settings each provider was made from
    std::chrono::milliseconds providerMakingTime{0}; // on the fake clock, before each provider is ready
    // The next key checks answer with these (nothing: accepted); held ones wait for releaseChecks().
    QList<std::optional<RewriteFailure>> checkReplies;
    bool holdChecks = false;
    int checks = 0;
    void releaseChecks();

    FakeKeyEventSource *keyboard = nullptr;

private:
    std::unique_ptr<AppAssembly> m_assembly;
    QList<std::function<void()>> m_checkWakers;
};
