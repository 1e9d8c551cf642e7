/*
 * Works out the web service's addresses and sends single HTTP requests to them as coroutines.
 * baseURL() picks the root, endpointURL() extends it to one endpoint, and send() takes the
 * finished URL and reports the outcome as an Answer. Nothing is kept between calls; the root is
 * looked up afresh each time. Redirects are judged one by one while send() waits.
 */
#include "community/community_service.h"

#include "core/async/await_reply.h"
#include "settings/defaults_file.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>

namespace CommunityService {

namespace {

QUrl withTrailingSlash(QUrl url)
{
    // An empty path becomes "/" and "/api" becomes "/api/", so endpointURL() can append its path
    // directly.
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

bool isWebURL(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// A redirect may stay on the service's host and must not drop from https to http.
bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!to.isValid() || to.host().compare(from.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A port left out counts as the scheme's default: an https URL without one equals an https URL
    // that names 443.
    if (to.port(to.scheme() == QLatin1String("https") ? 443 : 80)
        != from.port(from.scheme() == QLatin1String("https") ? 443 : 80))
        return false;
    if (to.scheme() == from.scheme())
        return true;
    return from.scheme() == QLatin1String("http") && to.scheme() == QLatin1String("https");
}

} // namespace

QUrl defaultBaseURL()
{
    return QUrl(QStringLiteral("https://vantelo.app/"));
}

QUrl baseURL()
{
    const QByteArray overridden = qgetenv("VANTELO_SERVICE_URL");
    if (!overridden.isEmpty()) {
        // Unlike the setting below, the override may be plain http. A value that isWebURL()
        // refuses is passed over and the setting is tried next.
        const QUrl url(QString::fromUtf8(overridden));
        if (isWebURL(url))
            return withTrailingSlash(url);
    }
    const QSettings defaults(DefaultsFile().filePath(), QSettings::IniFormat);
    const QUrl configured(defaults.value(QStringLiteral("CommunityServiceURL")).toString());
    // The setting is meant for a mirror of the service; it never lowers the connection to http.
    if (configured.scheme() == QLatin1String("https") && isWebURL(configured))
        return withTrailingSlash(configured);
    return defaultBaseURL();
}

std::optional<QUrl> endpointURL(const QUrl &base, const QString &path, const std::optional<QString> &deviceId)
{
    if (!isWebURL(base))
        return std::nullopt;
    QUrl url = withTrailingSlash(base);
    url.setPath(url.path() + path);
    if (deviceId) {
        QUrlQuery query;
        // Percent-encode everything that is not plainly safe, "+" and "&" included.
        query.addQueryItem(QStringLiteral("deviceId"), QString::fromLatin1(QUrl::toPercentEncoding(*deviceId)));
        // Replaces a query that the base already had; without a device ID such a query stays. An
        // ID of "a+b" goes out as deviceId=a%2Bb.
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    if (!url.isValid() || !isWebURL(url))
        return std::nullopt;
    return url;
}

// `url` and `jsonBody` are references and are used only before the co_await, because a caller's
// temporaries may be gone once the coroutine has been suspended. Keep it so, or copy them first.
QCoro::Task<Answer> send(QNetworkAccessManager &network, Method method, const QUrl &url,
                         std::chrono::milliseconds timeout, const QByteArray &jsonBody)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    // Qt counts this time without any bytes moving, so a slow answer that keeps arriving may take
    // longer in total.
    request.setTransferTimeout(int(timeout.count()));
    QNetworkReply *created = nullptr;
    switch (method) {
    case Method::get:
        created = network.get(request);
        break;
    case Method::post:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        created = network.post(request, jsonBody);
        break;
    case Method::del:
        created = network.deleteResource(request);
        break;
    }
    // The manager owns its replies and deletes them with itself, so the reply may be gone after
    // the wait; the QPointer then reads null.
    QPointer<QNetworkReply> reply(created);
    // Under the user-verified policy Qt follows a redirect only after redirectAllowed() is
    // emitted. `from` stays the first URL for each hop, and a relative target is resolved against
    // the current one.
    QObject::connect(created, &QNetworkReply::redirected, created, [created, from = url](const QUrl &to) {
        if (redirectAllowed(from, created->url().resolved(to)))
            emit created->redirectAllowed();
        else
            created->abort();
    });
    QObject::connect(created, &QNetworkReply::downloadProgress, created, [created](qint64 received, qint64) {
        if (received > maximumAnswerBytes)
            created->abort();
    });

    Answer answer;
    try {
        // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
        auto finished = Async::awaitReply(created);
        co_await finished;
    } catch (...) {
        co_return answer; // the network went away with its reply
    }
    if (!reply)
        co_return answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status is still an answer; a transport failure, a time-out or an aborted
    // (refused or oversized) reply is not.
    const bool httpError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    const bool transportFailed = error != QNetworkReply::NoError && !httpError;
    // Both tests are needed: an oversized reply that was aborted may already carry status 200, but
    // its error is a cancellation. A 404 passes as answered, with succeeded() false.
    if (status.isValid() && !transportFailed) {
        answer.answered = true;
        answer.status = status.toInt();
        answer.body = reply->readAll();
    }
    // Deferred, since this code may be running inside one of the reply's own signals.
    reply->deleteLater();
    co_return answer;
}

} // namespace CommunityService
