/*
 * Sends one POST and turns the reply's signals into a single awaited result. Handlers on the reply
 * collect the body and can end the request early by setting a flag and aborting. The coroutine
 * resumes after the finished signal and reads cancellation, the flags and the reply's error, in
 * that order, to choose between an answer, a cut-short answer and an exception. Flags, body and
 * timer are locals of the coroutine, so the reply whose handlers refer to them is disconnected
 * before it is aborted or deleted.
 */
#include "cleanup/http_transport.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancelled_error.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

TransportError::TransportError(QNetworkReply::NetworkError code, bool timedOut, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_timedOut(timedOut)
{
}

namespace {

// One manager per thread, kept for the life of the thread, so connections are reused
// between takes.
QNetworkAccessManager &networkManager()
{
    // The QPointer turns null when the manager is deleted, for instance together with the
    // application object, so a later call builds a new one instead of using a dangling pointer.
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager();
        QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
        if (auto *app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
            manager->setParent(app);
    }
    return *manager;
}

// Errors below 200 happen before or instead of an HTTP answer (connection, TLS, proxy);
// the others are Qt's names for HTTP statuses, whose answer is still worth reading.
bool isConnectionLevel(QNetworkReply::NetworkError error)
{
    // A refused connection is error 1 and gives true; a 404 is ContentNotFoundError, 203, and
    // gives false, so its status and body reach the caller.
    return error != QNetworkReply::NoError && int(error) < 200;
}

QCoro::Task<TransportResponse> send(TransportRequest request, CancellationToken token)
{
    // An already cancelled token stops here, before anything is posted.
    token.throwIfCancelled();

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(networkManager().post(networkRequest, request.body),
                                                                    [](QNetworkReply *r) {
                                                                        // The reply is declared before the locals its
                                                                        // handlers capture, so it is destroyed after them.
                                                                        // Disconnecting first keeps the signals raised by
                                                                        // abort() from reaching those dead locals.
                                                                        r->disconnect();
                                                                        if (r->isRunning())
                                                                            r->abort();
                                                                        r->deleteLater();
                                                                    });

    QByteArray body;
    bool oversized = false;
    bool timedOut = false;
    const qint64 limit = request.maxResponseBytes;

    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer); // a coarse one could give up 5 % before the limit
    idle.setInterval(request.timeout);
    QNetworkReply *raw = reply.get();
    QObject::connect(&idle, &QTimer::timeout, raw, [&] {
        timedOut = true;
        raw->abort();
    });
    // Each sign of progress restarts the timer, so the timeout limits silence and not the total
    // time: with 10 s, a body arriving in pieces every 5 s never times out.
    const auto progress = [&] { idle.start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, progress);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, progress);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
        bool known = false;
        // An announced length over the limit ends the request before the body is downloaded.
        // Without a usable Content-Length, the count in the readyRead handler decides.
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limit) {
            oversized = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        if (oversized)
            return;
        // Asks for one byte more than is allowed, which is enough to prove an overflow: with a
        // limit of 100 and 90 bytes held, at most 11 are read, and 101 means oversized.
        body += raw->read(limit + 1 - body.size());
        if (body.size() > limit) {
            oversized = true;
            raw->abort();
        }
    });
    // Started by hand as well, because a connection that never makes progress sends no signal that
    // would start it.
    idle.start();

    CancellableWait finished(token);
    // Resumed from the event loop, never from inside one of the reply's own signals.
    QObject::connect(raw, &QNetworkReply::finished, raw, finished.waker(), Qt::QueuedConnection);
    const auto abortOnCancel = token.onCancel([raw] { raw->abort(); });
    if (!raw->isFinished())
        co_await finished; // throws CancelledError when cancelled
    idle.stop();
    // Has to come before the error checks: a cancelled reply reports OperationCanceledError, which
    // would otherwise leave as a TransportError.
    token.throwIfCancelled();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Both flags are read before the reply's own error, since the aborts behind them also show up
    // there as OperationCanceledError.
    if (oversized)
        co_return TransportResponse{status.isValid() ? std::optional(status.toInt()) : std::nullopt, body, true};
    if (timedOut)
        throw TransportError(QNetworkReply::TimeoutError, true, QStringLiteral("The request timed out."));
    // Picks up bytes that no readyRead handler has taken; the size check is then repeated for
    // them.
    if (raw->bytesAvailable() > 0)
        body += raw->read(limit + 1 - body.size());
    if (body.size() > limit)
        co_return TransportResponse{status.isValid() ? std::optional(status.toInt()) : std::nullopt, body, true};
    // A line dropped halfway through a 200 answer still has a valid status, but its connection
    // error makes it throw, so a partial body is not returned as complete.
    if (isConnectionLevel(raw->error()) || !status.isValid())
        throw TransportError(raw->error(), raw->error() == QNetworkReply::TimeoutError, raw->errorString());
    co_return TransportResponse{status.toInt(), body, false};
}

} // namespace

HttpTransport defaultHttpTransport()
{
    return [](TransportRequest request, CancellationToken token) { return send(std::move(request), std::move(token)); };
}
