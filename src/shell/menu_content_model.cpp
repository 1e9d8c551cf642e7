#include "menu_content_model.h"

#include <QLocale>

namespace {

const QString kMicrophoneUnavailable = QStringLiteral("Microphone unavailable");
constexpr Hotkey kDefaultHotkey = Hotkey::rightControl;

} // namespace

QString MenuContent::statusLine(const MenuSnapshot &s)
{
    if (s.lastError)
        return *s.lastError;
    if (s.pausedUntil)
        return QStringLiteral("Paused until ") + QLocale().toString(s.pausedUntil->toLocalTime().time(), QLocale::ShortFormat);
    if (s.isRecording)
        return QStringLiteral("Listening\u2026");
    if (s.isWorking)
        return QStringLiteral("Transcribing\u2026");
    if (s.isListening)
        return QStringLiteral("Ready");
    return QStringLiteral("Dictation is off");
}

QString MenuContent::hintLine(const MenuSnapshot &s)
{
    if (s.lastError && *s.lastError == kMicrophoneUnavailable)
        return QStringLiteral("Pick an input in Sound settings");
    if (s.lastError)
        return QStringLiteral("Review the error above or open Dashboard Settings");
    if (s.pausedUntil)
        return QStringLiteral("Hotkey ignored while paused");
    if (s.isRecording)
        return QStringLiteral("Release to transcribe");
    if (s.isWorking)
        return QStringLiteral("On-device transcription");
    if (s.settings.pausedCloudBackend)
        return QStringLiteral("Raw dictation \u00b7 AI cleanup paused");
    if (s.isListening)
        return QStringLiteral("Hold ") + hotkeySymbol(s.settings.hotkey) + QStringLiteral(" to dictate");
    return QStringLiteral("Check Setup & Permissions below");
}

bool MenuContent::showsTurnOnDictation(const MenuSnapshot &s)
{
    return !s.isListening && !s.pausedUntil;
}

QString MenuContent::pauseItemLabel(const MenuSnapshot &s)
{
    return s.pausedUntil ? QStringLiteral("Resume") : QStringLiteral("Pause for 1 hour");
}

std::optional<QString> MenuContent::pausedCleanupText(const MenuSnapshot &s)
{
    if (!s.settings.pausedCloudBackend)
        return std::nullopt;
    return QStringLiteral("AI cleanup paused \u2014 ") + backendMenuLabel(*s.settings.pausedCloudBackend, s.onDeviceAvailable);
}

QString MenuContent::hotkeyItemLabel(Hotkey key)
{
    QString label = hotkeyDisplayName(key);
    if (key == kDefaultHotkey)
        label += QStringLiteral("  (default)");
    return label;
}

QString MenuContent::hotkeyTitle(const Settings &settings)
{
    return QStringLiteral("Hotkey \u2014 ") + hotkeyDisplayName(settings.hotkey);
}

QString MenuContent::hotkeyFooter()
{
    return QStringLiteral("Hold to talk \u00b7 release to transcribe");
}

const QList<SpeechModelRow> &MenuContent::speechModelRows()
{
    static const QList<SpeechModelRow> rows = {
        {QStringLiteral("tiny"), QStringLiteral("tiny \u2014 39 MB")},
        {QStringLiteral("small"), QStringLiteral("small \u2014 466 MB")},
        {QStringLiteral("medium"), QStringLiteral("medium \u2014 1.5 GB")},
        {QStringLiteral("large-v3-v20240930"), QStringLiteral("large-v3-turbo \u2014 1.6 GB")},
    };
    return rows;
}

QString MenuContent::modelTitle(const Settings &settings)
{
    for (const SpeechModelRow &row : speechModelRows()) {
        if (row.identifier == settings.whisperModel)
            return QStringLiteral("Model \u2014 ") + row.identifier;
    }
    return QStringLiteral("Model \u2014 Manage in Settings");
}

QList<Backend> MenuContent::backendMenuOrder()
{
    return {Backend::onDevice, Backend::ollama, Backend::anthropic, Backend::openai,
            Backend::groq,     Backend::openrouter, Backend::none};
}

QString MenuContent::backendMenuLabel(Backend backend, bool onDeviceAvailable)
{
    switch (backend) {
    case Backend::onDevice:
        return onDeviceAvailable ? QStringLiteral("On-device") : QStringLiteral("On-device (unavailable)");
    case Backend::ollama: return QStringLiteral("On-device \u00b7 Ollama");
    case Backend::anthropic: return QStringLiteral("Anthropic");
    case Backend::openai: return QStringLiteral("OpenAI");
    case Backend::groq: return QStringLiteral("Groq");
    case Backend::openrouter: return QStringLiteral("OpenRouter");
    case Backend::none: return QStringLiteral("None \u2014 raw transcript");
    }
    return {};
}

QString MenuContent::cleanupTitle(const Settings &settings, bool onDeviceAvailable)
{
    if (settings.pausedCloudBackend)
        return QStringLiteral("Cleanup \u2014 Paused (") + backendMenuLabel(*settings.pausedCloudBackend, onDeviceAvailable)
               + QStringLiteral(")");
    return QStringLiteral("Cleanup \u2014 ") + backendMenuLabel(settings.backend(), onDeviceAvailable);
}

QString MenuContent::cleanupFooter()
{
    return QStringLiteral("Cloud keys live in your keyring");
}
