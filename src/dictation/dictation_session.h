#pragma once

#include "settings/settings_source.h"

#include <QString>

#include <optional>

class Clock;
class HotkeyEngine;

// What the first-run window asks of dictation: the settings, listening for the push-to-talk key,
// the take it shows while the user practises on its try-it step, and the speech-model selection
// counter its download step compares. The dictation controller is the one in the program.
class DictationSession : public SettingsSource {
    Q_OBJECT

public:
    using SettingsSource::SettingsSource;

    virtual bool isRecording() const = 0;
    virtual std::optional<QString> partialTranscript() const = 0;
    virtual std::optional<QString> lastRecognizedText() const = 0;
    virtual double lastSpeechSeconds() const = 0;
    virtual qint64 modelSelectionGeneration() const = 0;
    virtual HotkeyEngine &hotkey() const = 0;
    virtual Clock &clock() const = 0;

    // True when listening.
    virtual bool startListening() = 0;
    // While on, takes spoken into this program's own window are practice, and live partial text
    // streams whatever the settings say.
    virtual void setPractising(bool on) = 0;

signals:
    void isRecordingChanged();
    void partialTranscriptChanged();
    void lastRecognizedTextChanged();
};
