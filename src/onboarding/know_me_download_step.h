#pragma once

#include "core/async/task_handle.h"
#include "onboarding/download_meter.h"
#include "onboarding/onboarding_access.h"
#include "speech/download_progress_receiver.h"

#include <QString>

#include <optional>

class OnboardingFlow;
class QTimer;

// The logic of the first-run window's speech-engine step: which engine is picked, the
// debounced switch of the application's model, the download with its meter, failures with
// "Try again", and the user's name for the profile. Attempts are numbered; whatever an older
// attempt reports (result, error, progress) is dropped once a newer one started. Main thread
// only, except that progress may be reported from any thread through handleDownloadProgress.
class KnowMeDownloadStep : public DownloadProgressReceiver {
    Q_OBJECT

public:
    static constexpr int chooseDelayMs = 1500;
    // "Try again" first shows the starting state, so a failure that comes back at once is
    // visibly a new attempt.
    static constexpr int retryDelayMs = 800;
    // While a failure shows, how often the model's folder is looked at for a placed file.
    static constexpr int placedFilePollMs = 1000;

    KnowMeDownloadStep(OnboardingAccess access, OnboardingFlow &flow, QObject *parent = nullptr);
    ~KnowMeDownloadStep() override;

    DownloadMeter &meter() { return m_meter; }
    const DownloadMeter &meter() const { return m_meter; }
    bool failed() const { return m_failed; }
    std::optional<QString> failureDetail() const { return m_failureDetail; }
    // The failure in plain words, and what the user can do about it.
    QString failureSummary() const { return m_failureSummary; }
    // Where the selected engine's file goes (empty when the model source keeps no files).
    QString modelFolder() const;
    QString modelFileName() const;
    // The exact size in bytes the file must have, or -1 when unknown.
    qint64 modelFileSize() const;
    bool showDetail() const { return m_showDetail; }
    bool skipProgress() const { return m_skipProgress; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    std::optional<QString> selected() const { return m_selected; }
    qint64 generation() const { return m_generation; }
    bool debouncing() const { return m_debouncing; }
    bool isAttemptRunning() const { return !m_pending.isFinished(); }

    // When the step is shown: fill the name from the profile once, then skip the pick when the
    // configured model is already loaded, else preselect the recommended engine.
    void hydrate();
    // An engine row was clicked.
    void choose(const QString &id);
    // "Try again".
    void retry();
    void toggleDetail();
    // When the step goes away: the trimmed name goes into the profile and the dictionary.
    void saveName();
    // While the step is shown, a model file placed after a failure is picked up by itself.
    void setShown(bool shown);
    // A failure shows and the selected engine's file is now in place: try again.
    void pickUpPlacedFile();

    void applyDownloadProgress(qint64 downloadGeneration, qint64 completed, qint64 total) override;

    // The engine to preselect; the machine's recommendation unless a test says otherwise.
    QString recommended() const;
    void setRecommended(const QString &id) { m_recommended = id; }

signals:
    void changed();

private:
    QCoro::Task<> checkCurrentModel(CancellationToken token);
    void schedule(const QString &id, int delayMs);
    QCoro::Task<> runSelection(QString id, qint64 g, int delayMs, CancellationToken token);
    bool isCurrent(qint64 g, const CancellationToken &token) const { return g == m_generation && !token.isCancelled(); }
    void markReady(qint64 g);
    void fail(qint64 g, const std::exception_ptr &error);
    void setDebouncing(bool value);

    OnboardingAccess m_access;
    OnboardingFlow &m_flow;
    DownloadMeter m_meter;
    bool m_failed = false;
    std::optional<QString> m_failureDetail;
    QString m_failureSummary;
    bool m_shown = false;
    QTimer *m_placedFilePoll;
    bool m_showDetail = false;
    bool m_skipProgress = false;
    QString m_name;
    bool m_hydrated = false;
    std::optional<QString> m_selected;
    qint64 m_generation = 0;
    TaskHandle m_pending;
    TaskHandle m_check;
    bool m_debouncing = false;
    std::optional<QString> m_recommended;
};
