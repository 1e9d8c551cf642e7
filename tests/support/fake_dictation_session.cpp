#include "support/fake_dictation_session.h"

#include "dictation/hotkey_engine.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_selection.h"
#include "speech/transcriber.h"
#include "support/fake_key_event_source.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_model_source.h"

FakeDictationSession::FakeDictationSession(Settings settings, std::shared_ptr<SpeechModelSource> models,
                                           std::shared_ptr<SpeechEngine> engine, QObject *parent)
    : DictationSession(parent)
    , m_settings(std::move(settings))
    , m_models(models ? std::move(models) : std::make_shared<ScriptedModelSource>())
    , m_engine(engine ? std::move(engine) : std::make_shared<GatedSpeechEngine>())
{
    auto source = std::make_unique<FakeKeyEventSource>();
    // The raw pointer is kept for the test because the hotkey engine takes ownership below; it is
    // valid as long as that engine keeps the source.
    keyboard = source.get();
    m_hotkey = std::make_unique<HotkeyEngine>(
        m_settings.hotkey, [](std::optional<unsigned long>) { return DictationDestination(); }, std::move(source));
    // Takes the engine and model source by reference; both members are declared before the
    // transcriber, so they are destroyed after it.
    m_transcriber = std::make_unique<Transcriber>(m_settings.whisperModel, *m_engine, *m_models);
    // As in the program: before onboarding is done the settings' model is a default nobody chose.
    m_transcriber->setDownloadGate([this] { return m_settings.didOnboard; });
    m_modelPreparation = std::make_unique<ModelPreparationStatus>();
    m_modelSelection = std::make_unique<SpeechModelSelection>(*this, *m_transcriber, *m_modelPreparation);
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
FakeDictationSession::~FakeDictationSession() = default;

void FakeDictationSession::setSettings(const Settings &settings)
{
    m_settings = settings;
    // Set before the signal, so listeners find the new key in place.
    m_hotkey->setHotkey(settings.hotkey);
    emit settingsChanged();
}

bool FakeDictationSession::startListening()
{
    ++startListeningCalls;
    m_hotkey->setHotkey(m_settings.hotkey);
    return m_hotkey->start();
}

void FakeDictationSession::storeWhisperModel(const QString &model)
{
    Settings changed = m_settings;
    changed.whisperModel = model;
    // Listeners are notified before the settings are saved.
    setSettings(changed);
    m_settings.save();
}

void FakeDictationSession::setRecording(bool recording)
{
    m_recording = recording;
    emit isRecordingChanged();
}

void FakeDictationSession::setPartialTranscript(std::optional<QString> text)
{
    m_partial = std::move(text);
    emit partialTranscriptChanged();
}

void FakeDictationSession::recognize(const QString &text, double seconds)
{
    // Stored before the signal, so a listener reads the length that belongs to this text.
    m_speechSeconds = seconds;
    m_recognized = text;
    emit lastRecognizedTextChanged();
}
