/*
 * Turns a snapshot of dictation state and settings into the menu's texts, row lists and visibility
 * answers. The functions keep no state between calls; the one lasting object is the constant table
 * of speech models. statusLine() and hintLine() each walk an ordered chain of conditions in which
 * the first match wins, so their orders have to be kept in step for the two lines to describe the
 * same situation.
 */
#include "menu_content_model.h"

#include "core/locale_dates.h"
#include "platform/push_to_talk_key_naming.h"
#include "platform/sound_server_status.h"
#include "speech/speech_model_catalog.h"
#include "speech/speech_model_problem.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

const QString kMicrophoneUnavailable = QStringLiteral("Microphone unavailable");
constexpr Hotkey kDefaultHotkey = Hotkey::rightControl;

// Shared by hintLine() and hintOpensSetup(), which recognises the hint by comparing this text.
const QString kCheckSetup = QStringLiteral("Check Setup & Permissions below");

} // namespace

QString MenuContent::statusLine(const MenuSnapshot &s)
{
    // Nothing records until it is back: that comes before any one take's error.
    if (!s.soundServerRunning)
        return SoundServerStatus::notRunningText();
    // An error outranks pause and activity, so it stays visible while a take is recorded or
    // transcribed, for as long as the snapshot carries it.
    if (s.lastError)
        return *s.lastError;
    // The end of the pause is converted to local time before formatting, whatever time zone the
    // stored value uses.
    if (s.pausedUntil)
        return QStringLiteral("Paused until ") + LocaleDates::time(s.pausedUntil->toLocalTime().time(), QLocale());
    if (s.isRecording)
        return QStringLiteral("Listening\u2026");
    if (s.isWorking)
        return QStringLiteral("Transcribing\u2026");
    // Must precede the plain listening case, which would otherwise report "Ready" although no key
    // can start a take.
    if (s.isListening && !s.keyProblem.isEmpty())
        return QStringLiteral("No push-to-talk key works yet");
    if (s.isListening)
        return QStringLiteral("Ready");
    return QStringLiteral("Dictation is off");
}

// The second line under statusLine(): it advises on the state named there. Specific errors are
// tested before the general error case, which would otherwise swallow them.
QString MenuContent::hintLine(const MenuSnapshot &s)
{
    // The error text is compared too, because a take's error can still say the server is not
    // running after the snapshot's flag has turned true again.
    if (!s.soundServerRunning || s.lastError == SoundServerStatus::notRunningText())
        return QStringLiteral("Dictation resumes once it is back");
    if (s.lastError && *s.lastError == kMicrophoneUnavailable)
        return QStringLiteral("Pick an input in Sound settings");
    if (SpeechModelProblem::isStatusLine(s.lastError))
        return SpeechModelProblem::advice();
    if (s.lastError)
        return QStringLiteral("Review the error above or open Dashboard Settings");
    if (s.pausedUntil)
        return QStringLiteral("Hotkey ignored while paused");
    if (s.isRecording)
        return QStringLiteral("Release to transcribe");
    if (s.isWorking)
        return QStringLiteral("On-device transcription");
    // Comes after recording and working, so a running take keeps its own hint, but before the key
    // hints, which it replaces while a cloud backend is paused.
    if (s.settings.pausedCloudBackend)
        return QStringLiteral("Raw dictation \u00b7 AI cleanup paused");
    if (s.isListening && !s.keyProblem.isEmpty())
        return QStringLiteral("Desktop Support below says how to set one");
    if (s.isListening)
        return QStringLiteral("Hold ") + pushToTalkKeyName(s.settings.hotkey) + QStringLiteral(" to dictate");
    return kCheckSetup;
}

bool MenuContent::hintOpensSetup(const MenuSnapshot &s)
{
    // Derived from the hint itself, so the entry's click and its text cannot disagree when the
    // chain in hintLine() changes.
    return hintLine(s) == kCheckSetup;
}

bool MenuContent::showsTurnOnDictation(const MenuSnapshot &s)
{
    // During a pause the item from pauseItemLabel() reads "Resume" and is the way back, so turning
    // on is not offered as well.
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
    // The backend named is the paused one, not settings.backend().
    return QStringLiteral("AI cleanup paused \u2014 ")
        + backendMenuLabel(*s.settings.pausedCloudBackend, s.onDeviceAvailable);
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
    // Built once, on first use, and returned by reference. The identifier is what settings store
    // and the catalog looks up; the label is only for display, so "large-v3-v20240930" can be
    // shown as "large-v3-turbo".
    static const QList<SpeechModelRow> rows = {
        {QStringLiteral("tiny"),
         QStringLiteral("tiny \u2014 ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("tiny"))},
        {QStringLiteral("small"),
         QStringLiteral("small \u2014 ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("small"))},
        {QStringLiteral("medium"),
         QStringLiteral("medium \u2014 ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("medium"))},
        {QStringLiteral("large-v3-v20240930"),
         QStringLiteral("large-v3-turbo \u2014 ")
             + SpeechModelCatalog::standardSizeLabel(QStringLiteral("large-v3-v20240930"))},
    };
    return rows;
}

QList<SpeechModelRow> MenuContent::speechModelRows(const Settings &settings)
{
    // Works on a copy, so the row prepended below never reaches the shared table.
    QList<SpeechModelRow> rows = speechModelRows();
    for (const SpeechModelRow &row : rows) {
        if (row.identifier == settings.whisperModel)
            return rows;
    }
    // A model unknown to the catalog adds no row, and the list then holds no entry for the
    // selection. A known one goes on top: with "base.en" selected, the list has five rows instead
    // of four.
    if (const auto file = SpeechModelCatalog::standard().find(settings.whisperModel))
        rows.prepend({file->id, file->id + QStringLiteral(" \u2014 ") + SpeechModelCatalog::sizeLabel(file->size)});
    return rows;
}

QString MenuContent::modelTitle(const Settings &settings)
{
    // Searches the extended list, so a catalog model outside the fixed rows still gets its name in
    // the title. The identifier is used rather than the label, which leaves out the size.
    for (const SpeechModelRow &row : speechModelRows(settings)) {
        if (row.identifier == settings.whisperModel)
            return QStringLiteral("Model \u2014 ") + row.identifier;
    }
    // Reached only when the selected model is neither a fixed row nor in the catalog.
    return QStringLiteral("Model \u2014 Manage in Settings");
}

QString MenuContent::modelTitle(const Settings &settings, const QString &status)
{
    const QString title = modelTitle(settings);
    // "Ready to transcribe" is matched word for word and counts as nothing to report; another
    // status is appended, as in "Model — small · Downloading 42%". The text must stay equal to the
    // one the preparation gives.
    if (status.isEmpty() || status == QStringLiteral("Ready to transcribe"))
        return title;
    return title + QStringLiteral(" \u00b7 ") + status;
}

QList<Backend> MenuContent::backendMenuOrder()
{
    return {Backend::onDevice, Backend::ollama,     Backend::anthropic, Backend::openai,
            Backend::groq,     Backend::openrouter, Backend::none};
}

QString MenuContent::backendMenuLabel(Backend backend, bool onDeviceAvailable)
{
    switch (backend) {
    case Backend::onDevice:
        return onDeviceAvailable ? QStringLiteral("On-device") : QStringLiteral("On-device (unavailable)");
    case Backend::ollama:
        return QStringLiteral("On-device \u00b7 Ollama");
    case Backend::anthropic:
        return QStringLiteral("Anthropic");
    case Backend::openai:
        return QStringLiteral("OpenAI");
    case Backend::groq:
        return QStringLiteral("Groq");
    case Backend::openrouter:
        return QStringLiteral("OpenRouter");
    case Backend::none:
        return QStringLiteral("None \u2014 raw transcript");
    }
    // The switch has no default, so compilers can warn about a Backend without a label; a value
    // outside the enum ends here with an empty text.
    return {};
}

QString MenuContent::cleanupTitle(const Settings &settings, bool onDeviceAvailable)
{
    // A paused backend takes precedence over settings.backend(), so the title keeps naming the
    // service whose cleanup is on hold.
    if (settings.pausedCloudBackend)
        return QStringLiteral("Cleanup \u2014 Paused (")
            + backendMenuLabel(*settings.pausedCloudBackend, onDeviceAvailable) + QStringLiteral(")");
    return QStringLiteral("Cleanup \u2014 ") + backendMenuLabel(settings.backend(), onDeviceAvailable);
}

QString MenuContent::cleanupFooter()
{
    return QStringLiteral("Cloud keys live in your keyring");
}

QString MenuContent::literal(QString text)
{
    // Replaces in the by-value copy, leaving the caller's string alone: "R&D" becomes "R&&D".
    // Apply it once only, as a second pass would double the marks again.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
