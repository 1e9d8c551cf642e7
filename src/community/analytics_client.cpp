/*
 * Uploads usage, posts survey answers, deletes remote data and fetches the leaderboard, each as a
 * coroutine around one CommunityService::send. For an upload, UsageReport first copies the stores'
 * figures into a plain value, which body() turns into JSON. The event loop runs while an answer is
 * awaited, so code that touches members afterwards first checks a QPointer to the client.
 * Leaderboard and sync-error state goes through setters that emit only on a change. The time of
 * the last accepted upload holds back the next unforced one.
 */
#include "community/analytics_client.h"

#include "community/analytics_identity_store.h"
#include "community/community_service.h"
#include "community/referral.h"
#include "core/app_version.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "settings/data_folder.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/usage_counters.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <cmath>

namespace {

// Grapheme clusters, so that an emoji or a letter with its marks is never cut in half.
QString firstCharacters(const QString &text, int count)
{
    return Text::graphemePrefix(text, count);
}

} // namespace

// ---- the upload body

qint64 UsageReport::minutesSaved(qint64 words)
{
    // The division is done in double because integer division would drop the fraction before
    // rounding: 60 words give 1.5 and so 2 minutes, 19 words give 0.475 and so 0.
    return qint64(std::round(double(words) / 40.0));
}

// The stores in `sources` are dereferenced without a test, so they must be alive here. Only the
// cleanupIsOn function may be empty, which reports cleanup as off.
UsageReport UsageReport::collect(const UsageSources &sources, const QString &dataFolder)
{
    UsageReport report;
    const AnalyticsIdentity identity = sources.identity->identity();
    report.deviceId = identity.deviceId;
    report.displayName = identity.displayName;
    report.wordsTotal = sources.history->totalWords();
    report.streakDays = sources.history->streakDays();
    report.appVersion = AppVersion::current();
    report.cleanupEnabled = sources.cleanupIsOn && sources.cleanupIsOn();
    report.snippetsCount = int(sources.snippets->snippets().size());
    report.dictionaryCount = int(sources.dictionary->entries().size());
    report.hasKnowMeProfile = !sources.profile->profile().isEmpty();
    report.events = sources.counters->counts();
    report.firstUseDate = sources.settings->settings().firstUseDate;
    if (const std::optional<ReferralAttribution> attribution = ReferralAttribution::load(dataFolder)) {
        report.referredBy = attribution->referredBy;
        report.referredBySig = attribution->sig;
    }
    return report;
}

QJsonObject UsageReport::body() const
{
    QJsonObject events;
    for (auto it = this->events.cbegin(); it != this->events.cend(); ++it) {
        // Counts below 1 are dropped, so {"a": 0, "b": 3} is sent as {"b": 3}. With nothing left,
        // "events" is still sent as an empty object.
        if (it.value() >= 1)
            events.insert(it.key(), it.value());
    }
    QJsonObject body{
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("wordsTotal"), wordsTotal},
        {QStringLiteral("minutesSaved"), minutesSaved(wordsTotal)},
        {QStringLiteral("streakDays"), streakDays},
        {QStringLiteral("appVersion"), appVersion},
        {QStringLiteral("featureUsage"),
         QJsonObject{{QStringLiteral("cleanupEnabled"), cleanupEnabled},
                     {QStringLiteral("snippetsCount"), snippetsCount},
                     {QStringLiteral("dictionaryCount"), dictionaryCount},
                     {QStringLiteral("hasKnowMeProfile"), hasKnowMeProfile}}},
        {QStringLiteral("events"), events},
    };
    // Converted to UTC first, so 02:30 at +02:00 is sent as 00:30 with a trailing Z. Without a
    // date the key is absent, not null.
    if (firstUseDate)
        body.insert(QStringLiteral("firstUseDate"), firstUseDate->toUTC().toString(Qt::ISODate));
    // The referrer and its signature go out as a pair or not at all.
    if (referredBy && referredBySig) {
        body.insert(QStringLiteral("referredBy"), *referredBy);
        body.insert(QStringLiteral("referredBySig"), *referredBySig);
    }
    return body;
}

// ---- the client

AnalyticsClient::AnalyticsClient(Clock &clock, QUrl baseURL, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_baseURL(baseURL.isEmpty() ? CommunityService::baseURL() : std::move(baseURL))
    , m_network(new QNetworkAccessManager(this))
    , m_writeTimeout(CommunityService::writeTimeout)
    , m_readTimeout(CommunityService::readTimeout)
{
}

AnalyticsClient::~AnalyticsClient() = default;

// The values are read when a request starts, so call this before the request it should affect.
void AnalyticsClient::setTimeouts(std::chrono::milliseconds write, std::chrono::milliseconds read)
{
    m_writeTimeout = write;
    m_readTimeout = read;
}

void AnalyticsClient::syncIfDue(UsageSources sources, bool force)
{
    if (!sources.sharing())
        return;
    // The limit is 180000 ms: an upload accepted 179999 ms ago blocks this one, one accepted
    // exactly 180000 ms ago does not. A time in the future gives a negative difference, which is
    // below the limit too. Failed uploads leave the time alone, so they can be retried at once.
    if (!force && m_lastSyncedAt && m_lastSyncedAt->msecsTo(m_clock.now()) < qint64(minSyncInterval * 1000.0))
        return;
    // The lambda captures nothing and takes its data as parameters, since parameters are copied
    // into the coroutine's frame while captures would die with the lambda object at the end of
    // this statement. The returned task is dropped; the coroutine has already started and finishes
    // by itself.
    [](QPointer<AnalyticsClient> client, UsageSources sources) -> QCoro::Task<> {
        if (!client || !sources.settings)
            co_return;
        // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
        auto upload = client->ingest(std::move(sources));
        co_await upload;
    }(QPointer<AnalyticsClient>(this), std::move(sources));
}

QCoro::Task<bool> AnalyticsClient::ingest(UsageSources sources)
{
    if (!sources.sharing())
        co_return false;
    // Serialized before the wait, so the upload is a snapshot and the stores are not needed once
    // the request is under way.
    const QByteArray body = Json::serialize(UsageReport::collect(sources, DataFolder::storageDirectory()).body());
    QPointer<AnalyticsClient> self(this);
    const std::optional<QUrl> url = CommunityService::endpointURL(m_baseURL, QStringLiteral("api/analytics/ingest"));
    CommunityService::Answer answer;
    // Without a usable address no request is made, and the default answer is judged below like a
    // received one.
    if (url) {
        auto request = CommunityService::send(*m_network, CommunityService::Method::post, *url, m_writeTimeout, body);
        answer = co_await request;
    }
    // The client may have been destroyed during the wait; from here on members are used.
    if (!self)
        co_return false;
    if (answer.succeeded()) {
        // Time and error are updated before synced() so that its listeners read the new state.
        m_lastSyncedAt = m_clock.now();
        setSyncError(std::nullopt);
        emit synced();
        co_return true;
    }
    setSyncError(syncErrorText);
    co_return false;
}

QCoro::Task<bool> AnalyticsClient::submitCsat(QUuid responseId, int rating, QString comment, UsageSources sources)
{
    QJsonObject body{
        {QStringLiteral("responseId"), Json::fromUuid(responseId)},
        {QStringLiteral("rating"), rating},
        {QStringLiteral("appVersion"), AppVersion::current()},
    };
    const QString trimmed = comment.trimmed();
    // Trimming comes first, so surrounding white space does not use up the 1000 characters, and a
    // comment of nothing but spaces is left out.
    if (!trimmed.isEmpty())
        body.insert(QStringLiteral("comment"), firstCharacters(trimmed, 1000));
    if (sources.sharing())
        body.insert(QStringLiteral("deviceId"), sources.identity->identity().deviceId);
    const std::optional<QUrl> url = CommunityService::endpointURL(m_baseURL, QStringLiteral("api/analytics/csat"));
    if (!url)
        co_return false;
    auto request = CommunityService::send(*m_network, CommunityService::Method::post, *url, m_writeTimeout,
                                          Json::serialize(body));
    // Only the local answer is read after the wait, so no guard for the client is needed.
    const CommunityService::Answer answer = co_await request;
    co_return answer.succeeded();
}

QCoro::Task<RemoteDataDeletion> AnalyticsClient::deleteRemoteData(QString deviceId, UsageCounters &counters)
{
    QPointer<AnalyticsClient> self(this);
    // `counters` is a reference that may dangle after the wait, so it is guarded before the
    // coroutine first suspends.
    QPointer<UsageCounters> guardedCounters(&counters);
    const std::optional<QUrl> url
        = CommunityService::endpointURL(m_baseURL, QStringLiteral("api/analytics/ingest"), deviceId);
    CommunityService::Answer answer;
    if (url) {
        // A count, not a flag, because deletions can overlap. With two at once it goes 1, 2, 1, 0,
        // and the signal is sent only at the first 1 and at 0.
        ++m_deletionsRunning;
        if (m_deletionsRunning == 1)
            emit isDeletingRemoteDataChanged();
        auto request = CommunityService::send(*m_network, CommunityService::Method::del, *url, m_writeTimeout);
        answer = co_await request;
    }
    const RemoteDataDeletion outcome{answer.succeeded(), answer.succeeded() ? deletedText : deleteFailedText};
    // The service still holds everything after a failed request, so the local counts stay too.
    if (outcome.deleted && guardedCounters) {
        guardedCounters->setCounts({});
        guardedCounters->save();
    }
    // Tested only after the counters were emptied: the service has deleted its data by then, so
    // the local counts must go even if the client no longer exists.
    if (!self)
        co_return outcome;
    if (outcome.deleted)
        setLeaderboard(std::nullopt);
    // Mirrors the condition of the increment; without it a bad address would push the count below
    // zero.
    if (url) {
        --m_deletionsRunning;
        if (m_deletionsRunning == 0)
            emit isDeletingRemoteDataChanged();
    }
    // Published without comparing, so a second deletion with the same outcome is reported as well.
    m_lastDeletion = outcome;
    emit lastDeletionChanged();
    co_return outcome;
}

QCoro::Task<> AnalyticsClient::loadLeaderboard(QString deviceId)
{
    // The previous leaderboard stays visible while loading; only the old error is cleared.
    setLoadingLeaderboard(true);
    setLeaderboardError(std::nullopt);
    const std::optional<QUrl> url
        = CommunityService::endpointURL(m_baseURL, QStringLiteral("api/leaderboard"), deviceId);
    if (!url) {
        setLeaderboardError(leaderboardAddressErrorText);
        setLoadingLeaderboard(false);
        co_return;
    }
    QPointer<AnalyticsClient> self(this);
    auto request = CommunityService::send(*m_network, CommunityService::Method::get, *url, m_readTimeout);
    const CommunityService::Answer answer = co_await request;
    if (!self)
        co_return;
    // Stays empty after a failed request and also when a successful answer cannot be decoded, so
    // both end in the same error.
    std::optional<LeaderboardResponse> decoded;
    if (answer.succeeded())
        decoded = LeaderboardResponse::decode(answer.body);
    if (decoded) {
        setLeaderboard(decoded);
        // Cleared again because an overlapping load may have set an error during the wait.
        setLeaderboardError(std::nullopt);
    } else {
        setLeaderboardError(leaderboardErrorText);
    }
    // Comes last so that listeners to the loading signal find the result or the error already in
    // place.
    setLoadingLeaderboard(false);
}

void AnalyticsClient::setLeaderboard(const std::optional<LeaderboardResponse> &value)
{
    if (m_leaderboard == value)
        return;
    m_leaderboard = value;
    emit leaderboardChanged();
}

void AnalyticsClient::setLoadingLeaderboard(bool value)
{
    if (m_isLoadingLeaderboard == value)
        return;
    m_isLoadingLeaderboard = value;
    emit isLoadingLeaderboardChanged();
}

void AnalyticsClient::setLeaderboardError(const std::optional<QString> &value)
{
    if (m_leaderboardError == value)
        return;
    m_leaderboardError = value;
    emit leaderboardErrorChanged();
}

// Repeated failures carry the same text, so only the first of them emits.
void AnalyticsClient::setSyncError(const std::optional<QString> &value)
{
    if (m_syncError == value)
        return;
    m_syncError = value;
    emit syncErrorChanged();
}
