#pragma once

#include "cleanup/rewrite_failure.h"
#include "core/async/cancellation_token.h"
#include "settings/backend.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CleanupProvider;
class Clock;

// The words of a take and how they are to be cleaned up.
struct CleanupRequest {
    QString transcript;
    // The take's settings: they choose the provider and its model.
    Settings settings;
    RewriteMode mode = RewriteMode::automatic;
    Settings::Style style = Settings::Style::default_;
    QString context;
};

// What a take delivers after its cleanup: the cleaned text, or the raw transcript with the
// reason the cleanup did not apply; and the label its result notice carries.
struct CleanupOutcome {
    QString text;
    std::optional<RewriteFailure> failure;
    QString label;
};

// The cleanup step of a take: builds the provider of the take's settings, races it against the
// deadline, and keeps its answer only when the output guard accepts it.
class CleanupStage {
public:
    using ProviderMaker = std::function<QCoro::Task<std::shared_ptr<CleanupProvider>>(Settings)>;
    using KeyRead = std::function<QCoro::Task<std::optional<QString>>(Backend)>;

    static constexpr double deadlineSeconds = 20.0;
    // Transcript and context together; more is not sent.
    static constexpr int byteBudget = 12000;

    CleanupStage(ProviderMaker makeProvider, Clock &clock);

    // The providers of the program: each reads its key (when it needs one) through `keyRead`.
    static ProviderMaker providerMaker(KeyRead keyRead);

    // Cleans the transcript up. `token` is the take's; `giveUp` ends only the request (a quit that
    // can wait no longer), so the raw words are delivered as after a cancel.
    QCoro::Task<CleanupOutcome> run(CleanupRequest request, CancellationToken token,
                                    CancellationToken giveUp = {}) const;

    // The raw transcript, with cleanup off.
    static CleanupOutcome raw(const QString &transcript);
    // The label of a result notice for the outcome of a cleanup by `backend`.
    static QString label(const std::optional<RewriteFailure> &failure, Backend backend, RewriteMode mode);

private:
    ProviderMaker m_makeProvider;
    Clock &m_clock;
};
