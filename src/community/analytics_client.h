#pragma once

#include "community/leaderboard.h"
#include "community/usage_sources.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class Clock;
class QNetworkAccessManager;
class UsageCounters;

// What the upload reports, gathered from the settings and the local stores at one moment.
struct UsageReport {
    QString deviceId;
    QString displayName;
    qint64 wordsTotal = 0;
    int streakDays = 0;
    QString appVersion;
    bool cleanupEnabled = false;
    int snippetsCount = 0;
    int dictionaryCount = 0;
    bool hasKnowMeProfile = false;
    QMap<QString, qint64> events; // every usage counter; zeros are left out of the body
    std::optional<QDateTime> firstUseDate;
    std::optional<QString> referredBy;
    std::optional<QString> referredBySig;

    // Reads everything from `sources`, and the referral attribution from `dataFolder`.
    static UsageReport collect(const UsageSources &sources, const QString &dataFolder);
    // The JSON object of POST "api/analytics/ingest".
    QJsonObject body() const;
    // wordsTotal ÷ 40, halves away from zero.
    static qint64 minutesSaved(qint64 words);
};

// The outcome of "Delete my leaderboard data", for the Privacy card to report.
struct RemoteDataDeletion {
    bool deleted = false; // the service answered 2xx
    QString message; // a sentence for the user
};

// The client of the product's web service for usage sync, leaderboard, survey answers and the
// deletion of this installation's data. Main thread only; never throws towards its callers:
// results are Bools and the published state below.
class AnalyticsClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingLeaderboard READ isLoadingLeaderboard NOTIFY isLoadingLeaderboardChanged)
    Q_PROPERTY(bool isDeletingRemoteData READ isDeletingRemoteData NOTIFY isDeletingRemoteDataChanged)

public:
    static constexpr double minSyncInterval = 180.0;

    static inline const QString syncErrorText
        = QStringLiteral("Couldn\u2019t update the leaderboard. Check your connection and try again.");
    static inline const QString leaderboardAddressErrorText
        = QStringLiteral("Couldn\u2019t load the leaderboard. Try again.");
    static inline const QString leaderboardErrorText
        = QStringLiteral("Couldn\u2019t load the leaderboard. Check your connection and try again.");
    static inline const QString deletedText = QStringLiteral("Your leaderboard data was deleted.");
    static inline const QString deleteFailedText
        = QStringLiteral("Couldn\u2019t delete your leaderboard data. Check your connection and try again.");

    // `baseURL` empty: CommunityService::baseURL().
    explicit AnalyticsClient(Clock &clock, QUrl baseURL = {}, QObject *parent = nullptr);
    ~AnalyticsClient() override;

    QUrl baseURL() const { return m_baseURL; }

    // Published state.
    const std::optional<LeaderboardResponse> &leaderboard() const { return m_leaderboard; }
    bool isLoadingLeaderboard() const { return m_isLoadingLeaderboard; }
    std::optional<QString> leaderboardError() const { return m_leaderboardError; }
    std::optional<QString> syncError() const { return m_syncError; }
    bool isDeletingRemoteData() const { return m_deletionsRunning > 0; }
    // The last finished deletion; none before the first.
    std::optional<RemoteDataDeletion> lastDeletion() const { return m_lastDeletion; }

    // When the last upload was accepted; memory only.
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }

    // Starts an upload unless sharing is off or, when not forced, the last accepted one was less
    // than 180 s ago (a time in the future counts as recent); returns at once.
    void syncIfDue(UsageSources sources, bool force = false);

    // One upload; true when the service answered 2xx. False at once, without a request and
    // without touching syncError, while sharing is off.
    QCoro::Task<bool> ingest(UsageSources sources);

    // One survey answer; true when the service answered 2xx. Publishes nothing. The device id
    // goes with it only while sharing is on.
    QCoro::Task<bool> submitCsat(QUuid responseId, int rating, QString comment, UsageSources sources);

    // Asks the service to delete this installation's data. Only when it answered 2xx are the
    // local counters emptied (and "usage_counters.json" rewritten as {}) and the leaderboard
    // cleared; a failed request keeps both, so nothing is lost that the service still has.
    QCoro::Task<RemoteDataDeletion> deleteRemoteData(QString deviceId, UsageCounters &counters);

    // Fetches the leaderboard into the published state; a failure keeps the previous one.
    QCoro::Task<> loadLeaderboard(QString deviceId);

    // Tests shorten the time-outs.
    void setTimeouts(std::chrono::milliseconds write, std::chrono::milliseconds read);

signals:
    void leaderboardChanged();
    void isLoadingLeaderboardChanged();
    void leaderboardErrorChanged();
    void syncErrorChanged();
    void isDeletingRemoteDataChanged();
    void lastDeletionChanged();
    // An upload was accepted.
    void synced();

private:
    void setLeaderboard(const std::optional<LeaderboardResponse> &value);
    void setLoadingLeaderboard(bool value);
    void setLeaderboardError(const std::optional<QString> &value);
    void setSyncError(const std::optional<QString> &value);

    Clock &m_clock;
    QUrl m_baseURL;
    QNetworkAccessManager *m_network;
    std::chrono::milliseconds m_writeTimeout;
    std::chrono::milliseconds m_readTimeout;
    std::optional<LeaderboardResponse> m_leaderboard;
    bool m_isLoadingLeaderboard = false;
    std::optional<QString> m_leaderboardError;
    std::optional<QString> m_syncError;
    int m_deletionsRunning = 0;
    std::optional<RemoteDataDeletion> m_lastDeletion;
    std::optional<QDateTime> m_lastSyncedAt;
};
