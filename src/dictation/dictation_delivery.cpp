#include "dictation/dictation_delivery.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/text.h"
#include "dictation/app_controller_log.h"
#include "dictation/caret_spacing.h"
#include "dictation/pasteboard.h"
#include "dictation/take_log.h"
#include "settings/history_store.h"

#include <QTimer>

namespace {

constexpr std::chrono::milliseconds recordBeforePasteBound{1000};

} // namespace

DictationDelivery::DictationDelivery(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

QCoro::Task<DictationDelivery::Result> DictationDelivery::deliver(QString text, Request request,
                                                                  DictationDestination destination, QString label)
{
    DictationPasteboard &board = m_parts.pasteboard;
    // The choice to keep dictation on the clipboard must hold at the press and now.
    const bool wanted = request.copyAtPress && request.copyNow();
    const auto copyTest = [&request] { return request.live() && request.copyNow(); };

    PasteOutcome outcome;
    bool copied = false;
    if (request.autoPaste) {
        auto paste = pasteFlow(text, request, destination, wanted);
        outcome = co_await paste;
        copied = outcome.keptOnClipboard;
        if (wanted && !copied && outcome.result != PasteResult::dispatched)
            copied = copyIfPasteboardUnchanged(text, destination.clipboardVersion, false, copyTest, board);
    } else if (wanted) {
        copied = copyIfPasteboardUnchanged(text, destination.clipboardVersion, false, copyTest, board);
    }
    Result result;
    result.outcome = outcome.result == PasteResult::dispatched ? ResultNotice::Outcome::dispatched
        : outcome.result == PasteResult::refused               ? ResultNotice::Outcome::refused
                                                               : ResultNotice::Outcome::untouched;
    result.failure = outcome.failure;
    result.copied = copied;
    result.notice = label + ResultNotice::suffix(result.outcome, outcome.failure, copied);

    const QString route = request.autoPaste ? QStringLiteral("paste by ") + TakeLog::pasteRoute(m_parts.pasteRoute)
                                            : QStringLiteral("no automatic paste");
    const QString pasted = outcome.result == PasteResult::dispatched ? QStringLiteral("paste dispatched")
        : outcome.result == PasteResult::refused
        ? QStringLiteral("paste refused: ") + TakeLog::failureName(outcome.failure)
        : request.autoPaste ? QStringLiteral("not pasted (clipboard busy or changed)")
                            : QStringLiteral("not pasted");
    qCInfo(lcController).noquote() << QStringLiteral("take %1: delivery: %2; %3; %4")
                                          .arg(TakeLog::tag(request.takeId), route, pasted,
                                               copied                   ? QStringLiteral("copied to the clipboard")
                                                   : result.delivered() ? QStringLiteral("clipboard restored")
                                                                        : QStringLiteral("waiting in Review results"));
    co_return result;
}

QCoro::Task<DictationDelivery::PasteOutcome>
DictationDelivery::pasteFlow(QString text, Request request, DictationDestination destination, bool copyWanted)
{
    const auto refused = [](DestinationFailure failure) { return PasteOutcome{PasteResult::refused, failure, false}; };
    const PasteOutcome untouched{};
    DictationPasteboard &board = m_parts.pasteboard;
    const DestinationProbes &probes = m_parts.probes;
    const QUuid takeId = request.takeId;

    if (m_busy)
        co_return untouched;
    if (!request.live())
        co_return untouched;
    // Once the user refused the desktop's question, nothing is typed until Vantelo starts again;
    // the notice says so, and how to allow it.
    if (m_parts.typingRefused && m_parts.typingRefused())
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
    const auto refusedNow
        = [&](const DestinationVerification &check) {
              qCInfo(lcController).noquote()
                  << QStringLiteral("take %1: destination at the delivery: %2").arg(TakeLog::tag(takeId), check.detail);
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
                                              .arg(TakeLog::tag(takeId));

    // On disk before the keystroke: what the user sees pasted is never lost to a kill.
    auto recording = recordBeforePaste(takeId, text, destination.appName);
    co_await recording;
    // Another take's paste may have begun meanwhile.
    if (m_busy)
        co_return untouched;
    m_busy = true;
    const auto snapshot = snapshotPasteboard(board);
    if (!snapshot || !request.live() || board.changeCount() != destination.clipboardVersion) {
        m_busy = false;
        co_return untouched;
    }
    const auto ours = board.clearContents();
    if (!board.setString(inserted)) {
        if (board.changeCount() == ours)
            restorePasteboard(*snapshot, board);
        m_busy = false;
        co_return untouched;
    }

    // Keeps the text on the clipboard when the user wants it there now, else puts back what
    // was there; never touches a clipboard that somebody else wrote after us.
    const auto settle = [&](PasteOutcome outcome) {
        if (board.changeCount() == ours) {
            if (copyWanted && request.copyNow() && request.live()) {
                // What stays on the clipboard is the transcript, without the space for the field.
                outcome.keptOnClipboard = inserted == text || (board.clearContents(), board.setString(text));
            } else
                restorePasteboard(*snapshot, board);
        }
        m_busy = false;
        return outcome;
    };

    if (pastesAsTerminal(destination)) {
        try {
            auto lead = m_parts.clock.sleep(terminalPasteLead, m_parts.lifetime);
            co_await lead;
        } catch (const CancelledError &) {
            co_return settle(untouched); // the owner is ending: no keys any more
        }
    }
    if (!probes.isTrusted())
        co_return settle(refused(DestinationFailure::accessibilityMissing));
    if (const auto check = destination.verify(probes, destination.focus); !check.succeeded())
        co_return settle(refusedNow(check));
    if (!request.live() || board.changeCount() != ours)
        co_return settle(refused(DestinationFailure::targetChanged));
    if (!postPasteKeystroke(destination, probes, board, m_parts.keystroke))
        co_return settle(untouched);
    // Cancelling the delivery does not cut the settle short; only the owner's end does.
    auto settleDelay = pasteSettleDelay(m_parts.clock, m_parts.lifetime, board);
    co_await settleDelay;
    co_return settle(PasteOutcome{PasteResult::dispatched, DestinationFailure::targetChanged, false});
}

QCoro::Task<> DictationDelivery::recordBeforePaste(QUuid takeId, QString text, QString appName)
{
    if (m_recordedTakes.contains(takeId))
        co_return;
    HistoryStore &history = m_parts.history;
    m_recordedTakes.insert(takeId, history.add(appName, text, Text::wordCount(text), m_parts.clock.now()));
    CancellableWait written(m_parts.lifetime);
    history.whenWritten(written.waker());
    // A disk that hangs holds the paste no longer than this; the write goes on behind it.
    QTimer::singleShot(recordBeforePasteBound, this, written.waker());
    try {
        co_await written;
    } catch (const CancelledError &) {
        // The owner ends: the store writes what is queued as it goes.
    }
}

void DictationDelivery::retractRecorded(const QUuid &takeId)
{
    const auto recorded = m_recordedTakes.constFind(takeId);
    if (recorded == m_recordedTakes.cend())
        return;
    m_parts.history.retract(*recorded);
    m_recordedTakes.erase(recorded);
}

bool DictationDelivery::forgetRecorded(const QUuid &takeId)
{
    return m_recordedTakes.remove(takeId) > 0;
}
