// Settings changes, cancel and the pending results of the controller.

#include "dictation/app_controller.h"

#include "dictation/app_controller_log.h"
#include "dictation/audio_capture.h"
#include "dictation/electron_accessibility_prewarmer.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/pasteboard.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString cancelledNotice = QStringLiteral("Cancelled — raw transcript ready to copy");

} // namespace

// The old value is copied before the overwrite because settingsDidChange compares the two.
// Listeners of settingsChanged run first, before a take is cancelled for the change.
void AppController::setSettings(const Settings &settings)
{
    const Settings old = m_settings;
    m_settings = settings;
    emit settingsChanged();
    settingsDidChange(old);
}

// Changes the settings without the cancel that a new backend or cleanup model otherwise brings.
// The flag holds only for this synchronous call. A run that is waiting for cleanup then finds the
// backend changed, drops that answer and delivers the raw transcript.
void AppController::setSettingsKeepingTake(const Settings &settings)
{
    m_preserveActiveTakeDuringCloudTransition = takeInProgress();
    setSettings(settings);
    m_preserveActiveTakeDuringCloudTransition = false;
}

void AppController::saveSettings()
{
    m_settings.save();
}

bool AppController::cleanupIsOn() const
{
    const Backend backend = m_settings.backend();
    return backend != Backend::none && (backend != Backend::onDevice || m_services.onDeviceRewriteAvailable);
}

// The accessibility switch is updated before the early returns, so it follows the settings even
// when the take is kept. Only a different backend or cleanup model cancels: a new language, for
// example, leaves the take alone, since it carries its own copy of the settings.
void AppController::settingsDidChange(const Settings &old)
{
    if (old.autoPaste != m_settings.autoPaste
        || old.prepareVSCodeAccessibility != m_settings.prepareVSCodeAccessibility)
        m_electronAccessibility->setEnabled(m_settings.autoPaste && m_settings.prepareVSCodeAccessibility);
    if (m_preserveActiveTakeDuringCloudTransition)
        return;
    if (old.backend() == m_settings.backend() && old.cleanupModelOverride == m_settings.cleanupModelOverride)
        return;
    cancelTake();
}

// Ends whatever the take is doing, in any phase. Words already recognized are first moved to the
// pending results; then clearing the current id makes isLive false for a run still in progress,
// and the raised generation stops one that has not passed its first check. Without the last take
// and its samples, retryLastTake has nothing to repeat.
void AppController::cancelTake()
{
    preserveRawResult();
    setLastRecognizedText(std::nullopt);
    modifyLifecycle([](DictationLifecycle &lifecycle) { lifecycle.current.reset(); });
    m_take.reset();
    m_lastTake.reset();
    ++m_dictationGeneration;
    if (m_maxRecordTask)
        m_maxRecordTask->cancel(); // the handle stays
    for (auto *task : {&m_partialTask, &m_keyStateTask, &m_dictationTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
    m_lastSamples.clear();
    if (isRecording()) {
        m_audio->stop();
        setRecording(false);
    }
    // Cleared here because the cancelled run will not do it: its finish step resets the working
    // state only while its take is still current.
    setWorking(false);
    setPartialTranscript(std::nullopt);
    m_hud->hide();
}

// Moves the transcript that runDictation left in m_producedRaw to the pending results. The field
// is emptied first, so a second call does nothing, and an empty text is dropped.
void AppController::preserveRawResult()
{
    if (!m_producedRaw)
        return;
    const ProducedRaw raw = *m_producedRaw;
    m_producedRaw.reset();
    if (raw.text.isEmpty())
        return;
    bool added = false;
    modifyLifecycle([&](DictationLifecycle &lifecycle) {
        // Checked before keep, which would itself put the id in the list.
        added = std::none_of(lifecycle.pending.cbegin(), lifecycle.pending.cend(),
                             [&](const auto &p) { return p.id == raw.id; });
        lifecycle.keep({raw.id, raw.text, cancelledNotice, raw.appName, false});
    });
    // Told when it comes to wait, not again for one that waited already.
    if (added)
        tellOvertaken();
}

void AppController::tellOvertaken()
{
    // Queued: the take that overtook this one shows its own state first, and the notice is said
    // after it rather than lost under it.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<AppController>(this)] {
            if (self)
                self->m_hud->tell(overtakenText());
        },
        Qt::QueuedConnection);
}

// An unknown id does nothing. A failed copy leaves the entry and its notice as they were, so the
// user can try again; a successful one commits the take and changes the notice, without removing
// the entry here.
void AppController::copyPendingResult(const QUuid &id)
{
    const auto &pending = lifecycle().pending;
    const auto entry = std::find_if(pending.begin(), pending.end(), [&](const auto &p) { return p.id == id; });
    if (entry == pending.end())
        return;
    const QString text = entry->text;
    // Forced: whatever else wrote the clipboard before, the user asked for this copy.
    if (!copyIfPasteboardUnchanged(text, pasteboard().changeCount(), true, {}, pasteboard())) {
        m_hud->show(HUDController::State::result(QStringLiteral("Copy unavailable — result retained")), 2.0);
        return;
    }
    commitTake(id, true);
    const QString copied = QStringLiteral("Copied — paste manually");
    modifyLifecycle([&](DictationLifecycle &lifecycle) {
        // Looked up again by id, since the iterator found above points into the read-only view and
        // was obtained before commitTake ran.
        for (auto &p : lifecycle.pending) {
            if (p.id == id) {
                p.notice = copied;
                break;
            }
        }
    });
    m_hud->show(HUDController::State::result(copied), 0.8);
}

void AppController::dismissPendingResult(const QUuid &id)
{
    m_state->dismissPendingResult(id);
}
