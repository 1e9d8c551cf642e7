// What a take's delivery leaves behind (its waiting result, its notice in the pill) and the commit.

#include "dictation/app_controller.h"

#include "core/clock.h"
#include "core/text.h"
#include "dictation/dictation_delivery.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/result_notice.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

int AppController::wordCount(const QString &text)
{
    return Text::wordCount(text);
}

QCoro::Task<> AppController::deliver(QString text, Take take, DictationDestination destination, QString label,
                                     CancellationToken token)
{
    if (!isLive(take.id, token))
        co_return;
    DictationDelivery::Request request{
        take.id,
        take.settings.autoPaste,
        take.settings.copyToClipboard,
        [this, id = take.id, token] { return isLive(id, token); },
        [this] { return m_settings.copyToClipboard; },
    };
    auto delivering = m_delivery->deliver(text, std::move(request), destination, label);
    const DictationDelivery::Result result = co_await delivering;
    const bool delivered = result.delivered();

    // Bookkeeping.
    const bool live = isLive(take.id, token);
    if (!delivered)
        m_delivery->retractRecorded(take.id);
    if (!delivered && !live)
        co_return; // a waiting result of an abandoned take is dropped entirely
    modifyLifecycle([&](DictationLifecycle &lifecycle) {
        lifecycle.keep({take.id, text, result.notice, destination.appName, false});
    });
    if (delivered)
        commitTake(take.id, live);
    if (live) {
        m_producedRaw.reset();
        setLastError(std::nullopt);
        setPartialTranscript(std::nullopt);
        QString shown = result.notice;
        QStringList shorter = ResultNotice::shorterForms(label, result.outcome, result.failure, result.copied);
        const bool unsaved = m_stores.historyStore.saveFailing();
        if (unsaved) {
            // Until a save succeeds, every result says its dictation is not kept.
            shown += QStringLiteral(" \u00B7 ") + historyUnsavedShortNotice();
            for (QString &form : shorter)
                form += QStringLiteral(" \u00B7 ") + historyUnsavedShortNotice();
            shorter.append(historyUnsavedShortNotice());
        }
        m_hud->show(HUDController::State::result(shown, shorter), unsaved ? 6.0 : delivered ? 0.8 : 2.0);
    }
}

void AppController::commitTake(const QUuid &takeId, bool updateLastTranscript)
{
    // A pasted take is in the history since just before its paste.
    const bool recorded = m_delivery->forgetRecorded(takeId);
    std::optional<DictationLifecycle::Pending> entry;
    modifyLifecycle([&](DictationLifecycle &lifecycle) { entry = lifecycle.markCompleted(takeId); });
    if (!entry)
        return;
    if (!recorded)
        m_stores.historyStore.add(entry->appName, entry->text, wordCount(entry->text), clock().now());
    m_stores.usageCounters.increment(UsageEvent::dictationCompleted);
    recordFirstUse();
    emit takeCommitted();
    if (updateLastTranscript)
        setLastTranscript(entry->text);
}

void AppController::recordFirstUse()
{
    bool changed = false;
    if (!m_settings.firstUseDate) {
        Settings updated = m_settings;
        updated.firstUseDate = m_stores.historyStore.usingSince().value_or(clock().now());
        setSettings(updated);
        changed = true;
    }
    if (!m_settings.hotkeyLearnedAt) {
        Settings updated = m_settings;
        updated.hotkeyLearnedAt = clock().now();
        setSettings(updated);
        changed = true;
    }
    if (changed)
        saveSettings();
}
