#pragma once

#include <QString>

// What the speech-model operations need of the dictation controller. The controller
// implements it and delegates its model operations to SpeechModelSelection.
class SpeechModelHost {
public:
    virtual ~SpeechModelHost() = default;

    // The settings' `whisperModel`.
    virtual QString whisperModel() const = 0;
    // Assigns the settings with the new `whisperModel` (running the controller's settings
    // change handler) and saves them.
    virtual void storeWhisperModel(const QString &model) = 0;

    virtual qint64 modelSelectionGeneration() const = 0;
    virtual void setModelSelectionGeneration(qint64 generation) = 0;

    // A meeting operation of the controller runs, or the meeting store is recording,
    // transcribing or finalizing.
    virtual bool isMeetingBusy() const = 0;

    virtual void cancelTake() = 0;
    virtual void clearLastError() = 0;
};
