#pragma once

#include "dictation/meeting_dictation.h"
#include "support/speech_rig.h"

#include <QString>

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
class MeetingsHarness : public SpeechRig {
public:
    MeetingsHarness();
    ~MeetingsHarness();

    MeetingStore &store() { return *m_store; }
    MeetingOperations &operations() { return *m_operations; }
    MeetingOperations *operator->() { return m_operations.get(); }

    FakeMeetingDictation dictation;

private:
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<MeetingStore> m_store;
    std::unique_ptr<MeetingOperations> m_operations;
};
