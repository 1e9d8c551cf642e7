#pragma once

#include "meetings/meeting_dictation.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_model_source.h"
#include "support/temporary_home.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MeetingOperations;
class MeetingStore;
class Transcriber;

// What dictation answers to meeting work, set by the test.
class FakeMeetingDictation : public MeetingDictation {
public:
    bool isTakeActive() const override { return takeActive; }
    QString speechLanguage() const override { return language; }
    void setMeetingError(const std::optional<QString> &description) override
    {
        error = description;
        ++errorsSet;
    }

    bool takeActive = false;
    QString language = QStringLiteral("en");
    std::optional<QString> error;
    int errorsSet = 0;
};

// The meetings library and its operations as the program wires them, without the dictation
// controller: a meeting store in a temporary data folder, recording from a fake microphone, a
// transcriber on a scripted speech engine, and dictation answered by FakeMeetingDictation.
class MeetingsHarness {
public:
    MeetingsHarness();
    ~MeetingsHarness();

    MeetingStore &store() { return *m_store; }
    MeetingOperations &operations() { return *m_operations; }
    MeetingOperations *operator->() { return m_operations.get(); }
    QString dataFolder() const { return m_home.dataFolder(); }

    // Lets queued events and deferred task starts run.
    static void settle(int turns = 3);
    // Waits (really) until the condition holds or a few seconds passed.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
    // Feeds `seconds` of audio (a quiet tone) and moves the clock by as much.
    void speak(double seconds);

    FakeClock clock;
    std::shared_ptr<GatedSpeechEngine> speech = std::make_shared<GatedSpeechEngine>();
    std::shared_ptr<ScriptedModelSource> models = std::make_shared<ScriptedModelSource>();
    FakeMeetingDictation dictation;
    FakeAudioInput *microphone = nullptr;

private:
    TemporaryHome m_home;
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<MeetingStore> m_store;
    std::unique_ptr<MeetingOperations> m_operations;
};
