#pragma once

#include "updates/update_feed.h"

#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Our update service: reads a small JSON feed over HTTPS and compares its version with ours.
// It never installs anything: Linux installs go through packages, so an update found by a
// user-initiated check is offered as its download page.
//
// Feed format: {"version": "1.4.2", "downloadPage": "https://…", "platforms": ["linux-x86_64", …]}
// ("platforms" absent means every platform).
class HttpsUpdateFeed : public UpdateFeed {
    Q_OBJECT

public:
    explicit HttpsUpdateFeed(QUrl feedUrl, QString currentVersion, QObject *parent = nullptr);

    // The feed of the product web site; VANTELO_UPDATE_FEED overrides it.
    static QUrl defaultFeedUrl();
    // The platform name this build matches in the feed's "platforms".
    static QString platformName();
    // Negative, zero or positive like strcmp; numeric per dot-separated component.
    static int compareVersions(const QString &a, const QString &b);

    bool automaticallyChecksForUpdates() const override { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_automaticChecks = on; }
    void setAutomaticallyDownloadsUpdates(bool) override {} // nothing is downloaded
    bool canCheckForUpdates() const override { return !m_reply; }
    bool sessionInProgress() const override { return m_reply; }

    void checkForUpdates() override;
    void checkForUpdateInformation() override;
    void checkForUpdatesInBackground() override;

    static constexpr int feedErrorCode = 2001;

signals:
    // The outcome of a user-initiated check, for the window that tells the user.
    void userCheckFinished(bool updateFound, const UpdateItem &item, const QString &message);

private:
    enum class Kind { user, information, background };
    void start(Kind kind);
    void finish(QNetworkReply *reply);

    QUrl m_feedUrl;
    QString m_currentVersion;
    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr;
    Kind m_kind = Kind::background;
    bool m_automaticChecks = true;
};
