/*
 * Fetches the referral link and the referral statistics and publishes each as a value, a loading
 * state and an error text with change signals. loadLink and loadStats differ only in path, result
 * type, texts and members; both hand references to those members to the coroutine template load,
 * which counts the request in, awaits the answer, decodes it and counts the request out.
 */
#include "community/referral_client.h"

#include "community/community_service.h"

#include <QNetworkAccessManager>
#include <QPointer>

ReferralClient::ReferralClient(QUrl baseURL, QObject *parent)
    : QObject(parent)
    , m_baseURL(baseURL.isEmpty() ? CommunityService::baseURL() : std::move(baseURL))
    , m_network(new QNetworkAccessManager(this))
    , m_timeout(CommunityService::readTimeout)
{
}

ReferralClient::~ReferralClient() = default;

std::optional<QUrl> ReferralClient::endpointURL(const QString &path, const QString &deviceId) const
{
    return CommunityService::endpointURL(m_baseURL, path, deviceId);
}

namespace {

// One GET into one published value: the loading count, the value, the error text.
template <typename Value>
struct Slot {
    // These refer to members of the client, so after a suspension they may be touched only once
    // the client is known to be alive.
    int &loading;
    std::optional<Value> &value;
    std::optional<QString> &error;
    void (ReferralClient::*loadingChanged)();
    void (ReferralClient::*valueChanged)();
    void (ReferralClient::*errorChanged)();
};

template <typename Value>
QCoro::Task<> load(ReferralClient *client, QNetworkAccessManager *network, std::chrono::milliseconds timeout,
                   QString path, QString deviceId, Slot<Value> slot, QString addressError, QString failedError)
{
    // The client may be destroyed while the request is pending. This pointer is null then, and the
    // coroutine leaves without using client or slot again.
    QPointer<ReferralClient> self(client);
    auto setError = [&](const std::optional<QString> &text) {
        if (slot.error != text) {
            slot.error = text;
            emit(client->*slot.errorChanged)();
        }
    };
    // Overlapping loads share one count, and only its edges are signalled: 0 to 1 and 1 to 0 emit,
    // 1 to 2 does not.
    auto loadingDelta = [&](int delta) {
        const bool was = slot.loading > 0;
        slot.loading += delta;
        if (was != (slot.loading > 0))
            emit(client->*slot.loadingChanged)();
    };
    loadingDelta(+1);
    const std::optional<QUrl> url = client->endpointURL(path, deviceId);
    if (!url) {
        setError(addressError);
        loadingDelta(-1);
        co_return;
    }
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    auto request = CommunityService::send(*network, CommunityService::Method::get, *url, timeout);
    const CommunityService::Answer answer = co_await request;
    if (!self)
        co_return;
    std::optional<Value> decoded;
    if (answer.succeeded())
        decoded = Value::decode(answer.body);
    // A successful answer whose body does not decode ends like a failed request, with the same
    // text.
    if (decoded) {
        if (slot.value != decoded) {
            slot.value = decoded;
            emit(client->*slot.valueChanged)();
        }
        setError(std::nullopt);
    } else {
        setError(failedError);
    }
    // Counted out last, so whoever hears that loading ended finds the value and the error already
    // settled.
    loadingDelta(-1);
}

} // namespace

QCoro::Task<> ReferralClient::loadLink(QString deviceId)
{
    return load<ReferralLink>(this, m_network, m_timeout, QStringLiteral("api/referrals/link"), std::move(deviceId),
                              Slot<ReferralLink>{m_loadingLink, m_link, m_linkError,
                                                 &ReferralClient::isLoadingLinkChanged, &ReferralClient::linkChanged,
                                                 &ReferralClient::linkErrorChanged},
                              linkAddressErrorText, linkErrorText);
}

QCoro::Task<> ReferralClient::loadStats(QString deviceId)
{
    return load<ReferralStats>(this, m_network, m_timeout, QStringLiteral("api/referrals/stats"), std::move(deviceId),
                               Slot<ReferralStats>{m_loadingStats, m_stats, m_statsError,
                                                   &ReferralClient::isLoadingStatsChanged,
                                                   &ReferralClient::statsChanged, &ReferralClient::statsErrorChanged},
                               statsAddressErrorText, statsErrorText);
}
