/*
 * Drives an OllamaCleanup over real HTTP against a server on the local host and checks both the
 * request it sends and how it reports the reply. A test installs a handler on m_server, calls the
 * rewrite() helper, then reads the shared CallResult and the requests the server recorded. init()
 * and cleanup() give every test and every data row a server of its own, so request counts start at
 * zero. Handlers must be set before rewrite(), because that helper normally spins the event loop
 * until the call has ended.
 */
#include "cleanup/ollama_cleanup.h"
#include "cleanup/rewrite_routing.h"
#include "cleanup_test_util.h"
#include "core/async/cancellation_source.h"
#include "support/local_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QByteArray generated(const QString &text)
{
    return QJsonDocument(QJsonObject{{"model", "llama3.2"}, {"response", text}, {"done", true}})
        .toJson(QJsonDocument::Compact);
}

HttpResponse silent()
{
    // The request is accepted but gets no reply, so a call against this handler can end only by
    // its own timeout or by cancellation.
    HttpResponse response;
    response.neverAnswer = true;
    return response;
}

} // namespace

class TestOllamaCleanup : public QObject {
    Q_OBJECT

    LocalHttpServer *m_server = nullptr;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()); }

    std::shared_ptr<CallResult> rewrite(const QString &baseURL, OllamaOptions options = {},
                                        CancellationToken token = {}, bool wait = true)
    {
        // The style, mode and dictation are fixed here, and sendsOneGenerateRequest() repeats the
        // same values when it builds the expected body. Change both together.
        auto cleanup = std::make_shared<OllamaCleanup>("llama3.2", baseURL, defaultHttpTransport(), options);
        auto result
            = start(cleanup->rewrite("hello there", Settings::Style::formal, "Ref", RewriteMode::aiPrompt, token));
        // qWaitFor processes events while it polls, which lets the client and the server make
        // progress on this one thread. QVERIFY cannot be used in a function that returns a value,
        // so a call still open after 10 seconds aborts the whole test program through qFatal.
        if (wait && !QTest::qWaitFor([&] { return result->done; }, 10000))
            qFatal("rewrite did not finish");
        return result;
    }

private slots:
    void init()
    {
        // Qt Test runs init() before and cleanup() after each test function, and for data-driven
        // tests around each row.
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        delete m_server;
        // Tests read the port through m_server, so the pointer is cleared rather than left
        // pointing at the deleted server.
        m_server = nullptr;
    }

    void sendsOneGenerateRequest()
    {
        // The reply carries a leading newline and space and a trailing newline. The expected text
        // has neither, so the client must trim what the model returns.
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(generated("\n Hello there.\n")); });
        const auto result = rewrite(base());
        QCOMPARE(result->text, std::optional<QString>("Hello there."));
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), "/api/generate");
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QVERIFY(request.header("authorization").isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Comparing whole objects ignores key order but fails on an extra or missing key, so a new
        // request field has to be added here too. The prompts come from the same functions the
        // test links against, which keeps this test independent of their wording.
        QCOMPARE(body,
                 (QJsonObject{
                     {"model", "llama3.2"},
                     {"system", rewriteSystemPrompt(RewriteMode::aiPrompt, Settings::Style::formal)},
                     {"prompt", rewriteUserMessage("hello there", "Ref")},
                     {"stream", false},
                     {"options", QJsonObject{{"temperature", 0.1}}},
                 }));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address"); // %1 stands for the server's port
        QTest::addColumn<bool>("allowed");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:%1" << true;
        QTest::newRow("localhost") << "http://localhost:%1" << true;
        QTest::newRow("trailing slash") << "http://127.0.0.1:%1/" << true;
        // QUrl stores hosts and schemes in lower case, so a check on the parsed host alone would
        // accept this row. The same goes for the capital scheme row below.
        QTest::newRow("localhost in capitals") << "http://LOCALHOST:%1" << false;
        QTest::newRow("private network") << "http://192.168.1.20:%1" << false;
        QTest::newRow("other host") << "http://example.com:%1" << false;
        QTest::newRow("user info hiding a host") << "http://localhost@example.com:%1" << false;
        QTest::newRow("user info before localhost") << "http://user@127.0.0.1:%1" << true;
        QTest::newRow("loopback alias") << "http://127.0.0.2:%1" << false;
        QTest::newRow("decimal loopback") << "http://2130706433:%1" << false;
        QTest::newRow("ftp scheme") << "ftp://127.0.0.1:%1" << false;
        QTest::newRow("capital scheme") << "HTTP://127.0.0.1:%1" << false;
        QTest::newRow("no scheme") << "127.0.0.1:%1" << false;
        QTest::newRow("empty") << "" << false;
        // The space after the port makes the URL invalid, although its beginning matches an
        // allowed address.
        QTest::newRow("does not parse") << "http://127.0.0.1:%1 x" << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(generated("Fine.")); });
        // ignoreMessage also fails the test when the message does not appear, so each refused row
        // proves that the warning is logged with exactly this text.
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Ollama address refused: only http or https on the local host is allowed");
        // The empty address has no %1, and QString::arg would log a warning of its own for it.
        const auto result = rewrite(address.contains("%1") ? address.arg(m_server->port()) : address);
        if (allowed) {
            QCOMPARE(result->text, std::optional<QString>("Fine."));
        } else {
            QCOMPARE(result->failure(), std::optional(RewriteFailure::providerError));
            // A failed connection would also end in providerError. The empty request list shows
            // that a refused address is turned down without the server being contacted.
            QCOMPARE(m_server->requests().size(), 0);
        }
    }

    void ipv6Loopback()
    {
        // The shared server listens on IPv4 only; the address check itself is what matters here.
        const OllamaCleanup bracketed("m", "http://[::1]:11434", defaultHttpTransport());
        // QUrl::host() gives an IPv6 address without its brackets.
        QCOMPARE(bracketed.generateURL().host(), "::1");
        const OllamaCleanup other("m", "http://[::2]:11434", defaultHttpTransport());
        QTest::ignoreMessage(QtWarningMsg, "Ollama address refused: only http or https on the local host is allowed");
        // generateURL() throws directly, whereas in addresses() the same refusal arrives through
        // the finished call as a providerError.
        QVERIFY_THROWS_EXCEPTION(RewriteFailureError, other.generateURL());
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RewriteFailure>("failure");
        // A response of only whitespace counts as no answer, so trimming must come before the test
        // for empty text.
        QTest::newRow("blank response") << 200 << generated(" \n") << RewriteFailure::malformedResponse;
        QTest::newRow("response missing") << 200 << QByteArray(R"({"done":true})") << RewriteFailure::malformedResponse;
        QTest::newRow("response not a string")
            << 200 << QByteArray(R"({"response":5})") << RewriteFailure::malformedResponse;
        QTest::newRow("not json") << 200 << QByteArray("nope") << RewriteFailure::malformedResponse;
        // Two JSON objects on separate lines are not one JSON document, so parsing fails. This is
        // why the request asks for "stream": false.
        QTest::newRow("streamed lines") << 200 << generated("a") + "\n" + generated("b")
                                        << RewriteFailure::malformedResponse;
        // The body is a valid answer, so this row proves that the status decides before the body
        // is looked at.
        QTest::newRow("500") << 500 << generated("x") << RewriteFailure::providerError;
        QTest::newRow("404 unknown model")
            << 404 << QByteArray(R"({"error":"model 'x' not found"})") << RewriteFailure::providerError;
        // These two statuses get no failure kind of their own here; they end as the same
        // providerError as a 500.
        QTest::newRow("401 not classified") << 401 << QByteArray() << RewriteFailure::providerError;
        QTest::newRow("429 not classified") << 429 << QByteArray() << RewriteFailure::providerError;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(RewriteFailure, failure);
        // Capturing by reference is fine because rewrite() below waits for the call to end while
        // the fetched values are still in scope.
        m_server->setHandler([&](const HttpRequest &) { return HttpResponse::json(body, status); });
        QCOMPARE(rewrite(base())->failure(), std::optional(failure));
    }

    void redirectIsNotFollowed()
    {
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const HttpRequest &) { return HttpResponse::json(generated("forwarded")); });
        // A 307 keeps the method and body, so following it would send the dictation on to another
        // address.
        m_server->setHandler(
            [&](const HttpRequest &) { return HttpResponse::redirect(elsewhere.url("/api/generate"), 307); });
        QCOMPARE(rewrite(base())->failure(), std::optional(RewriteFailure::providerError));
        // Gives a wrongly forwarded request 50 ms to arrive; without the wait the count could be
        // zero just because it was read too early.
        QTest::qWait(50);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void oversizedAnswer()
    {
        // JSON allows trailing whitespace, so this body would parse as "ok" if read in full. Only
        // the 2048-byte limit can turn it into a failure, and the small chunks let the limit be
        // passed partway through the body.
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse response = HttpResponse::json(generated("ok") + QByteArray(5000, ' '));
            response.chunkSize = 512;
            return response;
        });
        OllamaOptions options;
        options.maxResponseBytes = 2048;
        QCOMPARE(rewrite(base(), options)->failure(), std::optional(RewriteFailure::malformedResponse));
    }

    void timeoutAndRefusedConnection()
    {
        m_server->setHandler([](const HttpRequest &) { return silent(); });
        OllamaOptions options;
        options.timeout = 250ms;
        const auto slow = rewrite(base(), options);
        QVERIFY(slow->isTransportTimeout());

        // The address is saved first because base() reads the port from m_server, which is about
        // to be deleted. With nothing listening on that port the connection is refused.
        const QString gone = base();
        delete m_server;
        // cleanup() deletes m_server again, so it must not keep the old pointer. The replacement
        // never listens.
        m_server = new LocalHttpServer(this);
        const auto refused = rewrite(gone);
        QVERIFY(refused->isTransportError());
        QVERIFY(!refused->isTransportTimeout());
        // The client passes the transport error on as it is; mapped() gives the failure it counts
        // as.
        QCOMPARE(refused->mapped(), std::optional(RewriteFailure::providerError));
    }

    void cancellationMidRequest()
    {
        m_server->setHandler([](const HttpRequest &) { return silent(); });
        CancellationSource source;
        // Waiting is turned off because nothing would end the call before the cancellation below.
        const auto result = rewrite(base(), {}, source.token(), false);
        // Cancelling before the request has reached the server would test a call that never
        // started.
        QTRY_COMPARE(m_server->requests().size(), 1);
        source.cancel();
        QTRY_VERIFY(result->done);
        QVERIFY(result->isCancelledError());
        // The connection must be closed as well, not just abandoned while the server still holds
        // it open.
        QTRY_COMPARE(m_server->openConnections(), 0);
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop for the network code
// without needing a display. The moc include below is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOllamaCleanup)
#include "test_ollama_cleanup.moc"
