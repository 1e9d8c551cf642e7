/*
 * Keeps the published state of dictation and signals its changes. Each setter stores the value
 * before it emits, so a slot that reads back sees the new one. Edits of the results, dismissals
 * included, pass through modifyLifecycle(), while copying is handed to the copyResult callback.
 */
#include "dictation/take_state.h"

#include "core/clock.h"
#include "dictation/hotkey_engine.h"

#include <QHash>

TakeState::TakeState(Clock &clock, QObject *parent)
    : DictationActivity(parent)
    , m_clock(clock)
{
}

QString TakeState::hotkeyUnavailableReason() const
{
    // No engine is known until followHotkey() has been called.
    return m_hotkey ? m_hotkey->unavailableReason() : QString();
}

void TakeState::followHotkey(const HotkeyEngine &hotkey)
{
    // Just the address is kept, so the engine must live as long as the reason may be asked for.
    m_hotkey = &hotkey;
    connect(&hotkey, &HotkeyEngine::unavailableReasonChanged, this, &DictationActivity::hotkeyUnavailableReasonChanged);
}

void TakeState::copyPendingResult(const QUuid &id)
{
    // Calling an empty std::function would throw, so without a handler the request does nothing.
    if (copyResult)
        copyResult(id);
}

void TakeState::dismissPendingResult(const QUuid &id)
{
    modifyLifecycle([&](DictationLifecycle &lifecycle) { lifecycle.dismiss(id); });
}

void TakeState::setListening(bool value)
{
    m_isListening = value;
    emit isListeningChanged();
}

void TakeState::setRecording(bool value)
{
    m_isRecording = value;
    emit isRecordingChanged();
    emit statusIconStateChanged();
}

void TakeState::setWorking(bool value)
{
    m_isWorking = value;
    emit isWorkingChanged();
    emit statusIconStateChanged();
}

void TakeState::setPausedUntil(const std::optional<QDateTime> &value)
{
    m_pausedUntil = value;
    emit pausedUntilChanged();
    emit statusIconStateChanged();
}

void TakeState::setLastError(const std::optional<QString> &value)
{
    m_lastError = value;
    emit lastErrorChanged();
    emit statusIconStateChanged();
}

void TakeState::modifyLifecycle(const std::function<void(DictationLifecycle &)> &edit)
{
    edit(m_lifecycle);
    // Built afresh from the pending results, so stamps of removed ones drop out. With A kept at
    // 10:00 and B added at 10:05, A retains 10:00 and B gets 10:05.
    QHash<QUuid, QDateTime> keptAt;
    for (const DictationLifecycle::Pending &entry : std::as_const(m_lifecycle.pending))
        keptAt.insert(entry.id, m_lifecycle.keptAt.value(entry.id, m_clock.now()));
    m_lifecycle.keptAt = keptAt;
    // Emitted last, so listeners find a stamp for each pending result.
    emit lifecycleChanged();
}
