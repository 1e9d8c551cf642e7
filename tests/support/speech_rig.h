#pragma once

#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_model_source.h"
#include "support/temporary_home.h"

#include <QString>

#include <functional>
#include <memory>

class AudioInput;

// What the dictation and meetings rigs share: a data folder of their own in a temporary home, a
// fake clock, a scripted speech engine that hears "hello world" unless told otherwise, model files
// that come at once, and a fake microphone to speak into.
class SpeechRig {
public:
    SpeechRig();

    // Lets queued events and deferred task starts run.
    static void settle(int turns = 3);
    // Waits (really) until the condition holds or a few seconds passed.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

    // Feeds `seconds` of audio (a quiet tone) and moves the clock by as much.
    void speak(double seconds);
    // Makes the microphone the rig speaks into (the latest one made).
    std::function<std::unique_ptr<AudioInput>()> microphoneMaker();

    QString dataFolder() const { return m_home.dataFolder(); }

    FakeClock clock;
    std::shared_ptr<GatedSpeechEngine> speech = std::make_shared<GatedSpeechEngine>();
    // Where the speech model comes from: at once, unless a test queues failures or holds it.
    std::shared_ptr<ScriptedModelSource> models = std::make_shared<ScriptedModelSource>();
    FakeAudioInput *microphone = nullptr;

private:
    TemporaryHome m_home;
};
