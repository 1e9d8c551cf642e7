#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The product's web service that the community features talk to, and the one way requests reach
// it: JSON over HTTPS, a time-out on every request, and no redirect that leaves the service's host
// or drops to plain http.
namespace CommunityService {

// The built-in root of the service.
QUrl defaultBaseURL();

// The root in use: the VANTELO_SERVICE_URL environment variable (for tests and staging), else the
// "CommunityServiceURL" key of the user-defaults file when it holds an https address, else the
// built-in root. Always ends with "/".
QUrl baseURL();

// `base` with `path` appended (no leading "/") and, when given, the single query item
// "deviceId"; no value when the result is not a valid absolute http(s) URL.
std::optional<QUrl> endpointURL(const QUrl &base, const QString &path, const std::optional<QString> &deviceId = {});

// The outcome of one request. `answered` is false for a transport error, a time-out, a refused
// redirect or a reply that is not HTTP; `status` is then 0.
struct Answer {
    bool answered = false;
    int status = 0;
    QByteArray body;

    bool succeeded() const { return answered && status >= 200 && status <= 299; }
};

enum class Method { get, post, del };

// Time-outs: POST and DELETE wait 10 s; a GET, which the service answers from its cache, 30 s.
inline constexpr std::chrono::milliseconds writeTimeout{10000};
inline constexpr std::chrono::milliseconds readTimeout{30000};
// Answers larger than this are cut off and count as failed.
inline constexpr qint64 maximumAnswerBytes = 1024 * 1024;

// Sends one request through `network`. POST bodies go with "Content-Type: application/json";
// nothing else is added. Never throws: every failure is an Answer that was not answered.
QCoro::Task<Answer> send(QNetworkAccessManager &network, Method method, const QUrl &url,
                         std::chrono::milliseconds timeout, const QByteArray &jsonBody = {});

} // namespace CommunityService
