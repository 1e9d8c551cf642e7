/*
 * Checks for updates by fetching a JSON feed and comparing its version with the running one. The
 * three public checks share start() and differ only in the kind it stores; the reply ends in
 * finish(). A non-null m_reply marks a check in progress, so one runs at a time. finish() tells
 * the probe, if one is set, the outcome first and the end of the cycle last, then signals that
 * checks are possible again, and for a user check sends the message.
 */
#include "https_update_feed.h"

#include "core/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>

#include "updates/update_check_status.h"

VNT_LOGGING_CATEGORY(lcUpdates, "updates")

namespace {

constexpr qint64 kMaximumFeedBytes = 256 * 1024;
constexpr int kTimeoutMs = 30000;

} // namespace

HttpsUpdateFeed::HttpsUpdateFeed(QUrl feedUrl, QString currentVersion, QObject *parent)
    : UpdateFeed(parent)
    , m_feedUrl(std::move(feedUrl))
    , m_currentVersion(std::move(currentVersion))
    , m_network(new QNetworkAccessManager(this))
{
}

QUrl HttpsUpdateFeed::defaultFeedUrl()
{
    const QByteArray overridden = qgetenv("VANTELO_UPDATE_FEED");
    if (!overridden.isEmpty())
        return QUrl(QString::fromUtf8(overridden));
    return QUrl(productWebOrigin() + QStringLiteral("/updates/linux.json"));
}

QString HttpsUpdateFeed::platformName()
{
    return QStringLiteral("linux-") + QSysInfo::currentCpuArchitecture();
}

// Missing components count as 0, and so do ones that don't parse as a number. "1.10" is above
// "1.9" because 10 > 9, "1.4" is below "1.4.2" because 0 < 2, and "1.4" equals "1.4.0".
int HttpsUpdateFeed::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

void HttpsUpdateFeed::checkForUpdates()
{
    start(Kind::user);
}

void HttpsUpdateFeed::checkForUpdateInformation()
{
    start(Kind::information);
}

void HttpsUpdateFeed::checkForUpdatesInBackground()
{
    start(Kind::background);
}

void HttpsUpdateFeed::start(Kind kind)
{
    // A request made during a running check is dropped, and m_kind keeps the running check's kind.
    if (m_reply)
        return;
    m_kind = kind;
    QNetworkRequest request(m_feedUrl);
    // Never follow a redirect to a less safe scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantelo/") + m_currentVersion);
    m_reply = m_network->get(request);
    // Emitted after m_reply is set, so a slot that asks canCheckForUpdates() gets the same answer.
    emit canCheckForUpdatesChanged(false);
    connect(m_reply, &QNetworkReply::downloadProgress, m_reply, [reply = m_reply](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, so an oversized feed ends in finish() as
        // a failed check.
        if (received > kMaximumFeedBytes)
            reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply] { finish(reply); });
}

void HttpsUpdateFeed::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    // Cleared before the reports below, so their receivers see no session and may start a new
    // check.
    m_reply = nullptr;
    // Copied because a check started from one of those receivers would overwrite m_kind.
    const Kind kind = m_kind;
    UpdaterProbe *p = probe();

    auto fail = [&](const QString &why) {
        qCInfo(lcUpdates, "update check failed: %s", qUtf8Printable(why));
        if (p) {
            p->didAbortWithError(feedErrorCode);
            p->didFinishUpdateCycle(feedErrorCode);
        }
        emit canCheckForUpdatesChanged(true);
        if (kind == Kind::user)
            emit userCheckFinished(false, {}, tr("Vantelo could not check for updates. Try again later."));
    };

    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    const QJsonObject feed = document.object();
    const QString version = feed.value(QLatin1String("version")).toString();
    // JSON that isn't an object, or a version that isn't a string, also ends here, since both give
    // an empty version.
    if (parseError.error != QJsonParseError::NoError || version.isEmpty()) {
        fail(QStringLiteral("the update feed is not readable"));
        return;
    }
    if (p)
        p->didFinishLoadingAppcast();

    bool compatible = true;
    if (feed.contains(QLatin1String("platforms"))) {
        const QJsonArray platforms = feed.value(QLatin1String("platforms")).toArray();
        // A "platforms" value that isn't an array reads as an empty one and matches nothing.
        compatible = platforms.contains(QJsonValue(platformName()));
    }
    const bool newer = compareVersions(version, m_currentVersion) > 0;
    UpdateItem item{version, QUrl(feed.value(QLatin1String("downloadPage")).toString())};
    // A missing page has an empty scheme, so it gets the fallback too.
    if (item.downloadPage.scheme() != QLatin1String("https"))
        item.downloadPage = QUrl(productWebOrigin() + QStringLiteral("/download"));

    if (newer && compatible) {
        if (p) {
            p->didFindValidUpdate(item);
            p->didFinishUpdateCycle(0);
        }
        emit canCheckForUpdatesChanged(true);
        if (kind == Kind::user)
            emit userCheckFinished(true, item,
                                   tr("Vantelo %1 is available. You have %2.").arg(version, m_currentVersion));
        return;
    }
    if (p) {
        // The reason must come before the abort: the controller ignores a no-update abort only
        // once a result has arrived.
        p->didNotFindUpdate(newer ? noCompatibleVersionReason : onLatestVersionReason);
        p->didAbortWithError(noUpdateCode);
        p->didFinishUpdateCycle(noUpdateCode);
    }
    emit canCheckForUpdatesChanged(true);
    if (kind == Kind::user) {
        emit userCheckFinished(false, {},
                               newer
                                   ? tr("Vantelo %1 is out, but not yet for this system.").arg(version)
                                   : tr("You're up to date: Vantelo %1 is the latest version.").arg(m_currentVersion));
    }
}
