/*
 * Runs Async::awaitReply against a local TCP server, through a small coroutine that turns the way
 * the await ends into an Ending the test can check. The server either answers or stays silent, so
 * a wait ends by the answer, by a cancel or by the deletion of the reply. The coroutine writes its
 * result through a pointer, so the variable must live until the coroutine has ended.
 */
#include "core/async/await_reply.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// The value none means that the coroutine is still waiting.
enum class Ending { none, finished, cancelled, failed };

QCoro::Task<> await(QNetworkReply *reply, CancellationToken token, Ending *ending)
{
    // The handler for a cancel comes first, so a cancel is told apart from a failure even if
    // CancelledError is itself a std::exception.
    try {
        co_await Async::awaitReply(reply, token);
        *ending = Ending::finished;
    } catch (const CancelledError &) {
        *ending = Ending::cancelled;
    } catch (const std::exception &) {
        *ending = Ending::failed;
    }
}

// Accepts connections on 127.0.0.1 and, when `answer` is set, replies to each request.
class Server : public QTcpServer {
public:
    explicit Server(bool answer)
        : m_answer(answer)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may find several connections pending; the loop takes them until null
            // comes back.
            while (auto *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
                if (m_answer) {
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                        socket->readAll();
                        // The length of 2 matches the two bytes of "ok", which lets the client
                        // finish although the server does not close the socket itself.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    });
                }
            }
        });
        // Port 0 lets the system pick a free port, which url() then reads back.
        QVERIFY(listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }

    int connections = 0;
    int disconnections = 0;

private:
    bool m_answer;
};

} // namespace

class TestAwaitReply : public QObject {
    Q_OBJECT

private slots:
    void finishesWithTheAnswer()
    {
        Server server(true);
        QNetworkAccessManager manager;
        // Declared after the manager so that it is destroyed first: the manager is the reply's
        // parent and would otherwise delete it before the unique_ptr does.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
        Ending ending = Ending::none;
        CancellationSource source;
        auto task = await(reply.get(), source.token(), &ending);
        QTRY_COMPARE(ending, Ending::finished);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("ok"));
        source.cancel(); // a cancel after the end changes nothing
        QCOMPARE(ending, Ending::finished);
    }

    void replyMayBeDeletedRightAfterTheAwait()
    {
        Server server(true);
        QNetworkAccessManager manager;
        bool deleted = false;
        // The lambda captures nothing and takes pointers as parameters, which are copied into the
        // coroutine's frame. Captures would live in the lambda object, which is gone after this
        // statement while the coroutine still waits.
        auto task = [](QNetworkReply *reply, bool *deleted) -> QCoro::Task<> {
            co_await Async::awaitReply(reply, {});
            delete reply;
            *deleted = true;
        }(manager.get(QNetworkRequest(server.url())), &deleted);
        QTRY_VERIFY(deleted);
    }

    void cancelAbortsAWaitThatNeverEnds()
    {
        Server server(false);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
        Ending ending = Ending::none;
        CancellationSource source;
        auto task = await(reply.get(), source.token(), &ending);
        // The cancel must meet a request under way, so the test first waits until the server has
        // seen the connection.
        QTRY_COMPARE(server.connections, 1);
        QTest::qWait(20);
        QCOMPARE(ending, Ending::none);
        source.cancel();
        QCOMPARE(ending, Ending::cancelled); // at once, not after a time-out
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QTRY_COMPARE(server.disconnections, 1);
        source.cancel();
        QCOMPARE(ending, Ending::cancelled);
    }

    void cancelledBeforeTheAwaitAbortsToo()
    {
        Server server(false);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
        CancellationSource source;
        source.cancel();
        Ending ending = Ending::none;
        auto task = await(reply.get(), source.token(), &ending);
        // No event loop runs between the call and this check: with a token already cancelled, the
        // coroutine must end inside the call.
        QCOMPARE(ending, Ending::cancelled);
        QVERIFY(reply->isFinished());
    }

    void aDestroyedReplyIsAnError()
    {
        Server server(false);
        QNetworkAccessManager manager;
        auto *reply = manager.get(QNetworkRequest(server.url()));
        Ending ending = Ending::none;
        auto task = await(reply, {}, &ending);
        QTRY_COMPARE(server.connections, 1);
        delete reply;
        // The deletion itself must resume the coroutine. The default token cannot be cancelled, so
        // the ending is failed, not cancelled.
        QCOMPARE(ending, Ending::failed);
    }
};

QTEST_GUILESS_MAIN(TestAwaitReply)
#include "test_await_reply.moc"
