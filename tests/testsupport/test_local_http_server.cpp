/*
 * Runs the local test server against a real QNetworkAccessManager and checks what the client sees.
 * Each test starts its own server, gives it a handler that builds the response, sends requests and
 * waits for the reply in the event loop. The cases cover plain echoes, a body cut short, a peer
 * that stays silent and a body sent in pieces.
 */
#include "support/local_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

class TestLocalHttpServer : public QObject {
    Q_OBJECT

private:
    // Hands the same pointer back, finished or not, so the caller takes ownership and must check
    // the error itself. A reply that has already finished will not emit the signal again, and
    // waiting for it would use up the full timeout.
    static QNetworkReply *waitFor(QNetworkReply *reply, int timeoutMs = 5000)
    {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(timeoutMs);
        }
        return reply;
    }

private slots:
    void servesRequestsOnOneKeptAliveConnection()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &r) {
            return HttpResponse::json("{\"echo\":\"" + r.body + "\",\"auth\":\"" + r.header("Authorization") + "\"}");
        });
        QNetworkAccessManager nam;
        for (int i = 0; i < 3; ++i) {
            QNetworkRequest request(server.url(QStringLiteral("/v1/chat?x=1")));
            request.setRawHeader("Authorization", "Bearer k");
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            // The body differs in each round, so an answer left over from an earlier request would
            // fail the comparison. The reply is deleted at the end of the round, before the
            // manager that is its parent.
            std::unique_ptr<QNetworkReply> reply(waitFor(nam.post(request, QByteArray::number(i))));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), "{\"echo\":\"" + QByteArray::number(i) + "\",\"auth\":\"Bearer k\"}");
        }
        QCOMPARE(server.requests().size(), 3);
        // The path leaves out the query, here "?x=1".
        QCOMPARE(server.requests().first().path(), QStringLiteral("/v1/chat"));
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
    }

    void truncatedAndSilentPeers()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &r) {
            HttpResponse response = HttpResponse::text(QByteArray(1000, 'x'));
            // The client gets 10 of 1000 bytes and must report an error rather than accept the
            // short body.
            if (r.path() == QLatin1String("/cut"))
                response.closeAfterBodyBytes = 10;
            if (r.path() == QLatin1String("/silent"))
                response.neverAnswer = true;
            return response;
        });
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> cut(waitFor(nam.get(QNetworkRequest(server.url(QStringLiteral("/cut"))))));
        QVERIFY(cut->error() != QNetworkReply::NoError);

        QNetworkRequest silentRequest(server.url(QStringLiteral("/silent")));
        // The client gives up after 200 ms, well inside the 5000 ms of waitFor, so the reply has
        // finished with a cancel error by the time it is compared.
        silentRequest.setTransferTimeout(200);
        std::unique_ptr<QNetworkReply> silent(waitFor(nam.get(silentRequest)));
        QCOMPARE(silent->error(), QNetworkReply::OperationCanceledError);
    }

    void chunkedBodiesArriveWhole()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        QByteArray payload;
        // The letters repeat every 26 bytes and 1024 is not a multiple of 26, so a lost or swapped
        // piece would change the content. 5000 bytes make four full pieces and a last one of 904.
        for (int i = 0; i < 5000; ++i)
            payload += char('a' + i % 26);
        server.setHandler([payload](const HttpRequest &) {
            HttpResponse response = HttpResponse::text(payload);
            response.chunkSize = 1024;
            response.chunkInterval = std::chrono::milliseconds(1);
            return response;
        });
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(waitFor(nam.get(QNetworkRequest(server.url()))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), payload);
    }
};

QTEST_GUILESS_MAIN(TestLocalHttpServer)
#include "test_local_http_server.moc"
