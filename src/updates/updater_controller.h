#pragma once

#include "settings/defaults_file.h"
#include "updates/update_check_status.h"
#include "updates/update_feed.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// The one owner of software updates: publishes the state of checking, runs one background check a
// day at the daily slot (and at launch or wake when a slot was missed), and holds back installing
// or relaunching while the user is dictating or a meeting is being processed.
class SystemWake;

class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY statusChanged)

public:
    struct Dependencies {
        UpdateFeed *feed = nullptr; // not owned
        DefaultsFile defaults;
        std::function<QDateTime()> now; // defaults to the system clock
        bool automaticUpdates = true; // the loaded settings' automaticUpdates
        std::chrono::milliseconds retryInterval{15000};
        // Wake-ups from sleep, which run a check that fell due while asleep; defaults to the
        // live platform's.
        std::shared_ptr<SystemWake> wake;
    };

    explicit UpdaterController(Dependencies dependencies, QObject *parent = nullptr);
    ~UpdaterController() override;

    // The process-wide instance: the first one made.
    static UpdaterController *shared();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    const UpdateCheckStatus &status() const { return m_status; }
    bool isChecking() const { return m_status.isChecking; }

    void checkForUpdates();
    void checkForUpdateInformation();
    void setAutomaticUpdates(bool on);
    void runScheduledCheckIfDue(const QDateTime &now);
    void scheduleNextCheck(const QDateTime &now);

    std::function<bool()> isBusy = [] { return false; };

    // When the daily timer is due to fire; none before it is armed.
    std::optional<QDateTime> scheduledCheckAt() const { return m_scheduledCheckAt; }

    static QString currentAppVersion();

public slots:
    // The system woke from sleep.
    void handleWake();

signals:
    void canCheckForUpdatesChanged();
    void statusChanged();

private:
    struct Deferred {
        std::function<void()> action;
        QTimer *retry = nullptr;
    };

    void installProbeClosures();
    void markCheckStarted();
    void setStatus(const UpdateCheckStatus &status);
    void retryDeferred(Deferred &pair);
    QDateTime now() const;

    Dependencies m_deps;
    UpdaterProbe m_probe;
    bool m_canCheckForUpdates = false;
    UpdateCheckStatus m_status;
    bool m_loadedFreshAppcast = false;
    Deferred m_pendingInstall;
    Deferred m_postponedRelaunch;
    QTimer *m_scheduledCheck = nullptr;
    std::optional<QDateTime> m_scheduledCheckAt;
};
