/*
 * Holds the last fetched link and statistics side by side, each with its own loading count and
 * error text. A caller starts a load, follows the change signals and reads the getters; the two
 * loads share only the address, the network manager and the timeout.
 */
#pragma once

#include "community/referral.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Asks the product's web service for this installation's referral link and its statistics.
// Main thread only; results and error texts are published, nothing is thrown.
class ReferralClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingLink READ isLoadingLink NOTIFY isLoadingLinkChanged)
    Q_PROPERTY(bool isLoadingStats READ isLoadingStats NOTIFY isLoadingStatsChanged)

public:
    // The address texts are for a request that could not be formed, so unlike the other two they
    // do not mention the connection.
    static inline const QString linkAddressErrorText = QStringLiteral("Couldn\u2019t create a link. Try again.");
    static inline const QString linkErrorText
        = QStringLiteral("Couldn\u2019t create a link. Check your connection and try again.");
    static inline const QString statsAddressErrorText = QStringLiteral("Couldn\u2019t load referral stats. Try again.");
    static inline const QString statsErrorText
        = QStringLiteral("Couldn\u2019t load referral stats. Check your connection and try again.");

    // `baseURL` empty: CommunityService::baseURL().
    explicit ReferralClient(QUrl baseURL = {}, QObject *parent = nullptr);
    ~ReferralClient() override;

    QUrl baseURL() const { return m_baseURL; }
    // When this gives none, a load publishes its address error text and sends nothing.
    std::optional<QUrl> endpointURL(const QString &path, const QString &deviceId) const;

    const std::optional<ReferralLink> &link() const { return m_link; }
    bool isLoadingLink() const { return m_loadingLink > 0; }
    std::optional<QString> linkError() const { return m_linkError; }
    const std::optional<ReferralStats> &stats() const { return m_stats; }
    bool isLoadingStats() const { return m_loadingStats > 0; }
    std::optional<QString> statsError() const { return m_statsError; }

    // Fetch into the published state; a failure keeps what was there and sets the error text.
    QCoro::Task<> loadLink(QString deviceId);
    QCoro::Task<> loadStats(QString deviceId);

    // Holds for loads started afterwards; a running one was handed its timeout when it was called.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

signals:
    void linkChanged();
    void isLoadingLinkChanged();
    void linkErrorChanged();
    void statsChanged();
    void isLoadingStatsChanged();
    void statsErrorChanged();

private:
    QUrl m_baseURL;
    // A child of this object, destroyed with it.
    QNetworkAccessManager *m_network;
    std::chrono::milliseconds m_timeout;
    std::optional<ReferralLink> m_link;
    // Loads in progress, not a flag, because calls may overlap; isLoadingLink clears when it is
    // back at zero.
    int m_loadingLink = 0;
    std::optional<QString> m_linkError;
    std::optional<ReferralStats> m_stats;
    int m_loadingStats = 0;
    std::optional<QString> m_statsError;
};
