#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;

// One request as the server received it. Header names are lower-cased.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    QString path() const; // target without the query
};

// What the server answers. Defaults: 200 with an empty body, sent at once.
struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait before the status line
    bool neverAnswer = false; // hold the connection open and say nothing
    qint64 closeAfterBodyBytes = -1; // >= 0: send only that much of the body, then drop the connection
    qint64 chunkSize = 0; // > 0: send the body in pieces of this size …
    std::chrono::milliseconds chunkInterval{0}; // … this far apart

    static HttpResponse json(const QByteArray &body, int status = 200);
    static HttpResponse text(const QByteArray &body, int status = 200);
    static HttpResponse redirect(const QUrl &to, int status = 302);
};

// A small HTTP/1.1 server on 127.0.0.1 that stands in for a provider, a model repository or a web
// service in tests. Every request goes to the handler, on the thread that owns the server.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on a free port of 127.0.0.1. Returns false when no port could be had.
    bool listen();
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setHandler(Handler handler);
    const QList<HttpRequest> &requests() const { return m_requests; }
    int openConnections() const;

signals:
    void requestReceived(const HttpRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const HttpRequest &request);
    void writeResponse(QTcpSocket *socket, const HttpResponse &response, bool closeAfter);
    void writeChunks(QTcpSocket *socket, QByteArray rest, qint64 chunkSize, std::chrono::milliseconds interval,
                     bool closeAfter);

    QTcpServer *m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
};
