// Delivery of a take's text (paste, copy or a waiting result), its notice and the commit.

#include "dictation/app_controller.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/text.h"
#include "dictation/app_controller_log.h"
#include "dictation/caret_spacing.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/pasteboard.h"
#include "dictation/result_notice.h"
#include "dictation/take_log.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"

#include <QTimer>

namespace {

constexpr std::chrono::milliseconds recordBeforePasteBound{1000};

} // namespace

int AppController::wordCount(const QString &text)
{
    return Text::wordCount(text);
}

bool AppController::copyWanted(const Take &take) const
{
    // The choice to keep dictation on the clipboard must hold at the press and now.
    return take.settings.copyToClipboard && m_settings.copyToClipboard;
}

QCoro::Task<> AppController::deliver(QString text, Take take, DictationDestination destination, QString label,
                                     CancellationToken token)
{
    if (!isLive(take.id, token))
        co_return;
    const bool wanted = copyWanted(take);
    const auto copyTest = [this, id = take.id, token] { return isLive(id, token) && m_settings.copyToClipboard; };

    PasteOutcome outcome;
    bool copied = false;
    if (take.settings.autoPaste) {
        auto paste = pasteFlow(text, take, destination, wanted, token);
        outcome = co_await paste;
        copied = outcome.keptOnClipboard;
        if (wanted && !copied && outcome.result != PasteResult::dispatched)
            copied = copyIfPasteboardUnchanged(text, destination.clipboardVersion, false, copyTest, pasteboard());
    } else if (wanted) {
        copied = copyIfPasteboardUnchanged(text, destination.clipboardVersion, false, copyTest, pasteboard());
    }
    const bool pasted = outcome.result == PasteResult::dispatched;
    const bool delivered = pasted || copied;
    const ResultNotice::Outcome kind = outcome.result == PasteResult::dispatched ? ResultNotice::Outcome::dispatched
        : outcome.result == PasteResult::refused                                 ? ResultNotice::Outcome::refused
                                                                                 : ResultNotice::Outcome::untouched;
    const QString notice = label + ResultNotice::suffix(kind, outcome.failure, copied);
    {
        QString route = take.settings.autoPaste
            ? QStringLiteral("paste by ") + TakeLog::pasteRoute(m_services.platform.mechanisms.paste)
            : QStringLiteral("no automatic paste");
        QString result = outcome.result == PasteResult::dispatched ? QStringLiteral("paste dispatched")
            : outcome.result == PasteResult::refused
            ? QStringLiteral("paste refused: ") + TakeLog::failureName(outcome.failure)
            : take.settings.autoPaste ? QStringLiteral("not pasted (clipboard busy or changed)")
                                      : QStringLiteral("not pasted");
        qCInfo(lcController).noquote() << QStringLiteral("take %1: delivery: %2; %3; %4")
                                              .arg(TakeLog::tag(take.id), route, result,
                                                   copied          ? QStringLiteral("copied to the clipboard")
                                                       : delivered ? QStringLiteral("clipboard restored")
                                                                   : QStringLiteral("waiting in Review results"));
    }

    // Bookkeeping.
    const bool live = isLive(take.id, token);
    if (!delivered)
        retractRecorded(take.id);
    if (!delivered && !live)
        co_return; // a waiting result of an abandoned take is dropped entirely
    modifyLifecycle([&](DictationLifecycle &lifecycle) {
        lifecycle.keep({take.id, text, notice, destination.appName, false});
    });
    if (delivered)
        commitTake(take.id, live);
    if (live) {
        m_producedRaw.reset();
        setLastError(std::nullopt);
        setPartialTranscript(std::nullopt);
        QString shown = notice;
        QStringList shorter = ResultNotice::shorterForms(label, kind, outcome.failure, copied);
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

QCoro::Task<AppController::PasteOutcome> AppController::pasteFlow(QString text, Take take,
                                                                  DictationDestination destination, bool copyWanted,
                                                                  CancellationToken token)
{
    const auto refused = [](DestinationFailure failure) { return PasteOutcome{PasteResult::refused, failure, false}; };
    const PasteOutcome untouched{};
    DictationPasteboard &board = pasteboard();
    const DestinationProbes &probes = this->probes();

    if (SafeDelivery::busy)
        co_return untouched;
    if (!isLive(take.id, token))
        co_return untouched;
    // Once the user refused the desktop's question, nothing is typed until Vantelo starts again;
    // the notice says so, and how to allow it.
    if (const auto &typingRefused = m_services.platform.typingRefused; typingRefused && typingRefused())
        co_return refused(DestinationFailure::typingRefused);
    if (!probes.isTrusted())
        co_return refused(DestinationFailure::accessibilityMissing);
    using ReleaseKind = DictationDestination::ReleaseCheck::Kind;
    const auto &release = destination.release;
    if (release.kind == ReleaseKind::failed)
        co_return refused(release.failure);
    if (release.kind == ReleaseKind::unchecked || !destination.focus)
        co_return refused(DestinationFailure::fieldUnverified);
    // A refusal here names what exactly changed since the release, for the log.
    const auto refusedNow =
        [&](const DestinationVerification &check) {
            qCInfo(lcController).noquote()
                << QStringLiteral("take %1: destination at the delivery: %2").arg(TakeLog::tag(take.id), check.detail);
            return refused(check.failure);
        };
    const auto atDelivery = destination.verify(probes, destination.focus);
    if (!atDelivery.succeeded())
        co_return refusedNow(atDelivery);
    if (board.changeCount() != destination.clipboardVersion)
        co_return untouched;
    // Right behind a word (the take before this one, typically) the text goes in with a space.
    const AccessibleElement &field = atDelivery.focus->field;
    const auto beforeCaret = probes.textBeforeCaret && !field.isNull() ? probes.textBeforeCaret(field) : std::nullopt;
    const QString inserted = CaretSpacing::textToInsert(text, beforeCaret);
    if (inserted != text)
        qCInfo(lcController).noquote() << QStringLiteral(
                                              "take %1: a space goes before the text (the caret follows a word)")
                                              .arg(TakeLog::tag(take.id));

    // On disk before the keystroke: what the user sees pasted is never lost to a kill.
    auto recording = recordBeforePaste(take, text, destination.appName);
    co_await recording;
    // Another take's paste may have begun meanwhile.
    if (SafeDelivery::busy)
        co_return untouched;
    SafeDelivery::busy = true;
    const auto snapshot = snapshotPasteboard(board);
    if (!snapshot || !isLive(take.id, token) || board.changeCount() != destination.clipboardVersion) {
        SafeDelivery::busy = false;
        co_return untouched;
    }
    const auto ours = board.clearContents();
    if (!board.setString(inserted)) {
        if (board.changeCount() == ours)
            restorePasteboard(*snapshot, board);
        SafeDelivery::busy = false;
        co_return untouched;
    }

    // Keeps the text on the clipboard when the user wants it there now, else puts back what
    // was there; never touches a clipboard that somebody else wrote after us.
    const auto settle = [&](PasteOutcome outcome) {
        if (board.changeCount() == ours) {
            if (copyWanted && m_settings.copyToClipboard && isLive(take.id, token)) {
                // What stays on the clipboard is the transcript, without the space for the field.
                outcome.keptOnClipboard = inserted == text || (board.clearContents(), board.setString(text));
            } else
                restorePasteboard(*snapshot, board);
        }
        SafeDelivery::busy = false;
        return outcome;
    };

    if (pastesAsTerminal(destination)) {
        try {
            co_await clock().sleep(terminalPasteLead, m_lifetime.token());
        } catch (const CancelledError &) {
            co_return settle(untouched); // the controller is ending: no keys any more
        }
    }
    if (!probes.isTrusted())
        co_return settle(refused(DestinationFailure::accessibilityMissing));
    if (const auto check = destination.verify(probes, destination.focus); !check.succeeded())
        co_return settle(refusedNow(check));
    if (!isLive(take.id, token) || board.changeCount() != ours)
        co_return settle(refused(DestinationFailure::targetChanged));
    if (!postPasteKeystroke(destination, probes, board))
        co_return settle(untouched);
    // Cancelling the delivery does not cut the settle short; only the controller's end does.
    auto settleDelay = pasteSettleDelay(clock(), m_lifetime.token(), board);
    co_await settleDelay;
    co_return settle(PasteOutcome{PasteResult::dispatched, DestinationFailure::targetChanged, false});
}

QCoro::Task<> AppController::recordBeforePaste(const Take &take, const QString &text, const QString &appName)
{
    if (m_recordedTakes.contains(take.id))
        co_return;
    HistoryStore &history = m_stores.historyStore;
    m_recordedTakes.insert(take.id, history.add(appName, text, wordCount(text), clock().now()));
    CancellableWait written(m_lifetime.token());
    history.whenWritten(written.waker());
    // A disk that hangs holds the paste no longer than this; the write goes on behind it.
    QTimer::singleShot(recordBeforePasteBound, this, written.waker());
    try {
        co_await written;
    } catch (const CancelledError &) {
        // The controller ends: the store writes what is queued as it goes.
    }
}

void AppController::retractRecorded(const QUuid &takeId)
{
    const auto recorded = m_recordedTakes.constFind(takeId);
    if (recorded == m_recordedTakes.cend())
        return;
    m_stores.historyStore.retract(*recorded);
    m_recordedTakes.erase(recorded);
}

void AppController::commitTake(const QUuid &takeId, bool updateLastTranscript)
{
    // A pasted take is in the history since just before its paste.
    const bool recorded = m_recordedTakes.remove(takeId) > 0;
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
