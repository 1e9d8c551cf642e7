#pragma once

#include "core/async/cancellation_token.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// One POST request of a cleanup provider.
struct TransportRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The request fails with a timed-out TransportError when nothing arrives for this long.
    std::chrono::milliseconds timeout{10000};
    // Reading stops once more than this many body bytes arrived (see TransportResponse::oversized).
    qint64 maxResponseBytes = 16 * 1024 * 1024;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.emplaceBack(name, value); }
};

struct TransportResponse {
    std::optional<int> statusCode; // none when the answer was not an HTTP response
    QByteArray body;
    bool oversized = false; // the body was larger than the request allowed; `body` is cut short

    static TransportResponse http(int status, QByteArray body) { return {status, std::move(body), false}; }
};

// A request that got no HTTP answer: no connection, a time-out, a TLS failure, a dropped line.
class TransportError : public std::runtime_error {
public:
    TransportError(QNetworkReply::NetworkError code, bool timedOut, const QString &message);

    QNetworkReply::NetworkError code() const { return m_code; }
    bool isTimeout() const { return m_timedOut; }

private:
    QNetworkReply::NetworkError m_code;
    bool m_timedOut;
};

// Sends one request and returns the answer. Throws TransportError, or CancelledError when the
// token is cancelled (the request is then aborted).
using HttpTransport = std::function<QCoro::Task<TransportResponse>(TransportRequest, CancellationToken)>;

// The transport of the running program: Qt's network stack on the calling (main) thread. It
// never follows a redirect: a 3xx answer is returned as it is, so neither a transcript nor a
// key is forwarded to an address the user did not choose.
HttpTransport defaultHttpTransport();
