#pragma once

#include "dictation/dictation_session.h"
#include "speech/speech_model_host.h"
#include "support/fake_clock.h"

#include <memory>

class FakeKeyEventSource;
class ModelPreparationStatus;
class SpeechEngine;
class SpeechModelSelection;
class SpeechModelSource;
class Transcriber;

// Dictation as the first-run window (and the tray's model line) sees it, without a controller:
// the settings are held as they are, listening starts a real key watcher on a fake keyboard,
// the take the test plays (recording, live text, recognized text) is set by the test, and the
// speech-model operations are the real ones over the given engine and model source. Settings
// the model operations store are saved, as the controller saves them; run it in a temporary home.
class FakeDictationSession : public DictationSession, public SpeechModelHost {
    Q_OBJECT

public:
    // Without an engine or a model source: a scripted engine, and model files that come at once.
    explicit FakeDictationSession(Settings settings = {}, std::shared_ptr<SpeechModelSource> models = {},
                                  std::shared_ptr<SpeechEngine> engine = {}, QObject *parent = nullptr);
    ~FakeDictationSession() override;

    const Settings &settings() const override { return m_settings; }
    void setSettings(const Settings &settings) override;
    bool isRecording() const override { return m_recording; }
    std::optional<QString> partialTranscript() const override { return m_partial; }
    std::optional<QString> lastRecognizedText() const override { return m_recognized; }
    double lastSpeechSeconds() const override { return m_speechSeconds; }
    qint64 modelSelectionGeneration() const override { return m_modelSelectionGeneration; }
    HotkeyEngine &hotkey() const override { return *m_hotkey; }
    Clock &clock() const override { return m_clock; }
    bool startListening() override;
    void setPractising(bool on) override { practising = on; }

    QString whisperModel() const override { return m_settings.whisperModel; }
    void storeWhisperModel(const QString &model) override;
    void setModelSelectionGeneration(qint64 generation) override { m_modelSelectionGeneration = generation; }
    bool isMeetingBusy() const override { return false; }
    void cancelTake() override { ++cancelledTakes; }
    void clearLastError() override { ++clearedErrors; }

    // The take, as the test plays it; each change notifies as the controller's does.
    void setRecording(bool recording);
    void setPartialTranscript(std::optional<QString> text);
    // A take ended with this text after `seconds` of speech.
    void recognize(const QString &text, double seconds = 1.0);

    ModelPreparationStatus &modelPreparation() const { return *m_modelPreparation; }
    SpeechModelSelection &modelSelection() const { return *m_modelSelection; }
    Transcriber &transcriber() const { return *m_transcriber; }
    SpeechModelSource &speechModels() const { return *m_models; }
    FakeClock &fakeClock() const { return m_clock; }

    FakeKeyEventSource *keyboard = nullptr;
    bool practising = false;
    int startListeningCalls = 0;
    int cancelledTakes = 0;
    int clearedErrors = 0;

private:
    Settings m_settings;
    mutable FakeClock m_clock;
    std::shared_ptr<SpeechModelSource> m_models;
    std::shared_ptr<SpeechEngine> m_engine;
    std::unique_ptr<HotkeyEngine> m_hotkey;
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<ModelPreparationStatus> m_modelPreparation;
    std::unique_ptr<SpeechModelSelection> m_modelSelection;
    bool m_recording = false;
    std::optional<QString> m_partial;
    std::optional<QString> m_recognized;
    double m_speechSeconds = 0;
    qint64 m_modelSelectionGeneration = 0;
};
