#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// One update offered by the feed.
struct UpdateItem {
    QString displayVersion;
    QUrl downloadPage;
};

// The software-update service the updater controller drives: it reads the update feed, checks in
// the background or for information only, and reports through UpdaterProbe.
Q_DECLARE_METATYPE(UpdateItem)

class UpdaterProbe;

class UpdateFeed : public QObject {
    Q_OBJECT

public:
    // Error codes the feed reports, as the probe understands them.
    static constexpr int noUpdateCode = 1001;
    static constexpr int userCanceledInstallationCode = 4007;
    // Reasons given with "no update found".
    static constexpr int onLatestVersionReason = 1;
    static constexpr int noCompatibleVersionReason = 2;

    using QObject::QObject;

    void setProbe(UpdaterProbe *probe) { m_probe = probe; }

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool sessionInProgress() const = 0;

    virtual void checkForUpdates() = 0; // user-initiated: the outcome is shown to the user
    virtual void checkForUpdateInformation() = 0; // silent, information only
    virtual void checkForUpdatesInBackground() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);

protected:
    UpdaterProbe *probe() const { return m_probe; }

private:
    UpdaterProbe *m_probe = nullptr;
};

// Turns the feed's reports into the closures the updater controller installs. A closure that is
// absent makes its report a no-op, except where an answer is due.
class UpdaterProbe {
public:
    std::function<void(const UpdateItem &)> onFound;
    std::function<void()> onAppcastLoaded;
    std::function<void(bool onLatestVersion)> onNotFound;
    std::function<void(bool noUpdate, bool userCanceled)> onAborted;
    std::function<void(bool failedWithError)> onFinished;
    std::function<void(const UpdateItem &, std::function<void()> installNow)> onReadyToInstall;
    std::function<bool(std::function<void()> relaunch)> onPostponeRelaunch;

    int noUpdateCode = UpdateFeed::noUpdateCode;
    int userCanceledInstallationCode = UpdateFeed::userCanceledInstallationCode;

    // Reports from the feed.
    void didFindValidUpdate(const UpdateItem &item);
    void didFinishLoadingAppcast();
    void didNotFindUpdate(int reason); // 0 when the feed gave no reason
    void didAbortWithError(int code);
    void didFinishUpdateCycle(int errorCode); // 0: no error
    bool shouldPostponeRelaunch(std::function<void()> relaunch);
    bool willInstallUpdateOnQuit(const UpdateItem &item, std::function<void()> installNow);
};
