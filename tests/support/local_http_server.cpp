/*
 * Parses HTTP requests from socket bytes and sends back what the handler scripts, including
 * delayed, paced or cut-off answers. Bytes go through onReadyRead, which cuts complete requests
 * out of the buffer, to respond, which records the request and asks the handler, and on to
 * writeResponse and, for paced bodies, writeChunks. Unfinished input is kept on the socket itself,
 * so connections do not mix. The work is driven by signals and timers, so the owning thread must
 * keep its event loop turning for answers to go out.
 */
#include "local_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 529:
        return "Overloaded";
    default:
        // Other codes still get a phrase, so a test may answer with an unlisted status.
        return "Status";
    }
}

const char *kBufferProperty = "vntHttpBuffer";

} // namespace

// Returns the first match. onReadyRead stores names in lower case, so only the wanted name needs
// lowering here. An absent header and one with an empty value both give an empty result.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

QString HttpRequest::path() const
{
    const int query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.left(query));
}

HttpResponse HttpResponse::json(const QByteArray &body, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = body;
    return r;
}

HttpResponse HttpResponse::text(const QByteArray &body, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    r.body = body;
    return r;
}

HttpResponse HttpResponse::redirect(const QUrl &to, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), to.toEncoded()));
    return r;
}

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_handler([](const HttpRequest &) { return HttpResponse::text("no handler", 500); })
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so port() and url() are useful only after this has
    // succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LocalHttpServer::url(const QString &path) const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(port());
    // The query is set separately because setPath would treat the question mark as part of the
    // path: "/a?b=1" becomes path "/a" and query "b=1".
    const int query = path.indexOf(QLatin1Char('?'));
    u.setPath(query < 0 ? path : path.left(query));
    if (query >= 0)
        u.setQuery(path.mid(query + 1));
    return u;
}

void LocalHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

int LocalHttpServer::openConnections() const
{
    // Accepted sockets are children of the QTcpServer. A disconnected one is counted until its
    // deferred deletion has run in the event loop.
    return int(m_server->findChildren<QTcpSocket *>().size());
}

void LocalHttpServer::onNewConnection()
{
    // Takes every connection pending now, since several may be waiting by the time the slot runs.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in several pieces, so the bytes left over from earlier reads go in
    // front of the new ones.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    // Several requests may arrive on one kept-alive connection; answer each complete one.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes. value() gives an empty array where an index is out of range, so a malformed
        // request line yields empty fields.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        HttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qint64 contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                contentLength = value.toLongLong();
        }
        // With 50 bytes before the blank line and a Content-Length of 10, the request takes 50 + 4
        // + 10 = 64 bytes. If 60 are buffered, the loop waits for more; if 70 are, the last 6
        // begin the next request.
        const qint64 total = headerEnd + 4 + contentLength;
        if (buffer.size() < total)
            break;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, total);
        respond(socket, request);
    }
    socket->setProperty(kBufferProperty, buffer);
}

void LocalHttpServer::respond(QTcpSocket *socket, const HttpRequest &request)
{
    // Recorded and announced before the handler runs, so the handler already finds this request in
    // requests(), and one that is never answered is listed too.
    m_requests.append(request);
    emit requestReceived(request);
    const HttpResponse response = m_handler(request);
    if (response.neverAnswer)
        return;
    const bool closeAfter = request.header("connection").toLower() == "close";
    if (response.delay.count() > 0) {
        // The socket deletes itself after disconnecting, which can happen during the delay; the
        // QPointer is then null and the answer is dropped.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delay, this, [this, guarded, response, closeAfter] {
            if (guarded)
                writeResponse(guarded, response, closeAfter);
        });
    } else {
        writeResponse(socket, response, closeAfter);
    }
}

void LocalHttpServer::writeResponse(QTcpSocket *socket, const HttpResponse &response, bool closeAfter)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        // A Content-Length set by the handler wins, which lets a test announce a length that
        // differs from the body.
        hasLength = hasLength || name.toLower() == "content-length";
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // The announced length is that of the full body. With a 10-byte body and a limit of 4, the
    // client is told 10, receives 4 and sees the connection close; a limit of 0 sends the head
    // alone.
    const bool truncated = response.closeAfterBodyBytes >= 0;
    if (closeAfter || truncated)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    QByteArray body = truncated ? response.body.left(response.closeAfterBodyBytes) : response.body;
    // Pieces are separate writes under the same Content-Length, not HTTP chunked encoding.
    if (response.chunkSize > 0) {
        writeChunks(socket, body, response.chunkSize, response.chunkInterval, closeAfter || truncated);
        return;
    }
    socket->write(body);
    // disconnectFromHost lets pending bytes go out before it closes.
    if (closeAfter || truncated)
        socket->disconnectFromHost();
}

void LocalHttpServer::writeChunks(QTcpSocket *socket, QByteArray rest, qint64 chunkSize,
                                  std::chrono::milliseconds interval, bool closeAfter)
{
    socket->write(rest.left(chunkSize));
    // A 10-byte body in pieces of 4 goes out as 4, 4 and 2. The connection is closed only after
    // the last piece.
    rest.remove(0, qMin<qint64>(chunkSize, rest.size()));
    if (rest.isEmpty()) {
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(interval, this, [this, guarded, rest, chunkSize, interval, closeAfter] {
        if (guarded)
            writeChunks(guarded, rest, chunkSize, interval, closeAfter);
    });
}
