/*
 * Tests the probe that checks access to a cleanup provider, using a local HTTP server in the
 * provider's place. The tests cover the request that is sent and how each reply, timeout or
 * cancellation turns into an Answer, where an empty one means access was accepted. Each test gets
 * a new server, builds a provider pointed at it and runs the check as a coroutine whose shared
 * result is polled through the event loop.
 */
#include "cleanup/cleanup_access_check.h"
#include "core/async/cancellation_source.h"
#include "support/local_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;
using Answer = std::optional<RewriteFailure>;

namespace {

// An empty answer means both "not finished" and "accepted", so done has to be true before answer
// says anything.
struct CheckResult {
    bool done = false;
    Answer answer;
};

// The parameters are taken by value so that they live in the coroutine's frame; callers pass
// temporary providers that are gone before the reply arrives.
QCoro::Task<> runCheck(OpenAICompatibleCleanup cleanup, CancellationToken token, std::shared_ptr<CheckResult> result)
{
    result->answer = co_await cleanup.checkCleanupAccess(token);
    result->done = true;
}

} // namespace

class TestCleanupAccessCheck : public QObject {
    Q_OBJECT

    LocalHttpServer *m_server = nullptr;

    // The default timeout of 2000 ms is well below the 10000 ms that check waits, so a stalled
    // request shows up as a timeout answer and not as an aborted run.
    OpenAICompatibleCleanup provider(Backend backend, const QString &key = "sk-test", const QString &model = {},
                                     std::chrono::milliseconds timeout = 2000ms)
    {
        CloudProviderOptions options;
        options.endpoints = CloudEndpoints::allAt(m_server->url("/"));
        options.timeout = timeout;
        return OpenAICompatibleCleanup(backend, key, model, defaultHttpTransport(), options);
    }

    // With wait false the result comes back while the request may still be running, which the
    // cancellation test needs.
    std::shared_ptr<CheckResult> check(const OpenAICompatibleCleanup &cleanup, CancellationToken token = {},
                                       bool wait = true)
    {
        auto result = std::make_shared<CheckResult>();
        runCheck(cleanup, token, result);
        // QVERIFY leaves with a plain return and so does not fit a function that returns a value;
        // qFatal ends the whole test program instead.
        if (wait && !QTest::qWaitFor([&] { return result->done; }, 10000))
            qFatal("check did not finish");
        return result;
    }

private slots:
    void init()
    {
        // Qt Test calls this before every test function and every data row, so request counts
        // start from zero each time.
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void probeRequest_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QJsonObject>("expected");
        // An empty model expects the provider's default name in the request. Here the instruction
        // travels in a separate system field, while the other rows put it in the user message.
        QTest::newRow("anthropic") << Backend::anthropic << ""
                                   << QJsonObject{
                                          {"model", "claude-3-5-haiku-20241022"},
                                          {"max_tokens", 8},
                                          {"system", "Reply with OK."},
                                          {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "OK"}}}}};
        QTest::newRow("openai override")
            << Backend::openai << "gpt-x"
            << QJsonObject{{"model", "gpt-x"},
                           {"max_tokens", 8},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Reply with OK."}}}}};
        QTest::newRow("groq")
            << Backend::groq << ""
            << QJsonObject{{"model", "llama-3.1-8b-instant"},
                           {"max_tokens", 8},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Reply with OK."}}}}};
    }
    void probeRequest()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, model);
        QFETCH(QJsonObject, expected);
        // The reply must have the shape this backend expects, or the check would answer
        // malformedResponse. Capturing by reference works because check waits for the reply before
        // this function returns.
        m_server->setHandler([&](const HttpRequest &) {
            return HttpResponse::json(backend == Backend::anthropic ? R"({"content":[]})" : R"({"choices":[]})");
        });
        QCOMPARE(check(provider(backend, "sk-test", model))->answer, Answer());
        // A failed comparison returns from the test, so first() below is never called on an empty
        // list.
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequest &request = m_server->requests().first();
        // Comparing parsed objects ignores key order and spacing, yet a missing or additional
        // field still fails.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), expected);
        // The key goes in a header of its own for this backend and as a bearer token for the
        // others.
        if (backend == Backend::anthropic) {
            QCOMPARE(request.header("x-api-key"), QByteArray("sk-test"));
            QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        } else {
            QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
        }
    }

    void answers_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Answer>("expected");
        // Even a reply of "No." is accepted: the shape of the response counts, not what the model
        // says.
        QTest::newRow("accepted, text not read")
            << Backend::openai << 200 << QByteArray(R"({"choices":[{"message":{"content":"No."}}]})") << Answer();
        QTest::newRow("empty choices accepted")
            << Backend::openai << 200 << QByteArray(R"({"choices":[]})") << Answer();
        // A 200 status is not enough; without the choices array the response is malformed.
        QTest::newRow("no choices") << Backend::openai << 200 << QByteArray(R"({"id":"x"})")
                                    << Answer(RewriteFailure::malformedResponse);
        QTest::newRow("choice not an object")
            << Backend::groq << 200 << QByteArray(R"({"choices":[1]})") << Answer(RewriteFailure::malformedResponse);
        QTest::newRow("anthropic content")
            << Backend::anthropic << 200 << QByteArray(R"({"content":[{"type":"text","text":"OK"}]})") << Answer();
        // The mirror image of the accepted empty choices above: a body that suits one backend is
        // malformed for another.
        QTest::newRow("anthropic wants content") << Backend::anthropic << 200 << QByteArray(R"({"choices":[]})")
                                                 << Answer(RewriteFailure::malformedResponse);
        QTest::newRow("not json") << Backend::openai << 200 << QByteArray("OK")
                                  << Answer(RewriteFailure::malformedResponse);
        QTest::newRow("401") << Backend::openai << 401 << QByteArray() << Answer(RewriteFailure::invalidKey);
        QTest::newRow("404") << Backend::openrouter << 404 << QByteArray() << Answer(RewriteFailure::invalidModel);
        // In this row and the 429 one the body also carries an error code, and the expected
        // failure matches that code.
        QTest::newRow("400 model") << Backend::openai << 400 << QByteArray(R"({"error":{"code":"model_not_found"}})")
                                   << Answer(RewriteFailure::invalidModel);
        QTest::newRow("429 quota") << Backend::openai << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
                                   << Answer(RewriteFailure::insufficientCredits);
        QTest::newRow("503") << Backend::anthropic << 503 << QByteArray() << Answer(RewriteFailure::providerError);
        QTest::newRow("redirect") << Backend::openai << 302 << QByteArray() << Answer(RewriteFailure::providerError);
    }
    void answers()
    {
        QFETCH(Backend, backend);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Answer, expected);
        m_server->setHandler([&](const HttpRequest &) {
            // A redirect needs a target, so it is built separately and the row's body goes unused.
            return status == 302 ? HttpResponse::redirect(QUrl("http://127.0.0.1:1/"), 302)
                                 : HttpResponse::json(body, status);
        });
        QCOMPARE(check(provider(backend))->answer, expected);
    }

    void emptyKeyNeedsNoNetwork()
    {
        QCOMPARE(check(provider(Backend::anthropic, ""))->answer, Answer(RewriteFailure::missingKey));
        // A key made only of whitespace counts as missing too.
        QCOMPARE(check(provider(Backend::openai, " \n"))->answer, Answer(RewriteFailure::missingKey));
        // No request reached the server, so the missing key was noticed before anything was sent.
        QCOMPARE(m_server->requests().size(), 0);
    }

    void timeoutAndCancellation()
    {
        // Leaves each request open, so only the timeout or a cancellation can end the check.
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse response;
            response.neverAnswer = true;
            return response;
        });
        QCOMPARE(check(provider(Backend::openai, "sk", {}, 250ms))->answer, Answer(RewriteFailure::timeout));

        CancellationSource source;
        // Started without waiting, because the test itself has to cancel it.
        const auto pending = check(provider(Backend::openai), source.token(), false);
        // The timed-out probe was request 1, so a count of 2 shows that the new one has arrived
        // and the cancellation hits a request in flight.
        QTRY_COMPARE(m_server->requests().size(), 2);
        source.cancel();
        QTRY_VERIFY(pending->done);
        // The cancellation has to win over the provider's 2000 ms timeout, which would give a
        // different answer.
        QCOMPARE(pending->answer, Answer(RewriteFailure::cancelled));
    }

    void freeFunctionForTheController()
    {
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(R"({"choices":[]})"); });
        CloudProviderOptions options;
        options.endpoints = CloudEndpoints::allAt(m_server->url("/"));
        auto result = std::make_shared<CheckResult>();
        // The lambda captures nothing and takes its state as parameters. Parameters are kept in
        // the coroutine's frame, whereas captures would vanish with the temporary lambda at the
        // end of this statement, while the coroutine is still suspended.
        [](std::shared_ptr<CheckResult> r, CloudProviderOptions o) -> QCoro::Task<> {
            r->answer = co_await checkCleanupAccess(Backend::groq, "sk", "m", defaultHttpTransport(), {}, o);
            r->done = true;
        }(result, options);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->answer, Answer());
        // Shows that the model name given to the free function reaches the request body.
        QCOMPARE(QJsonDocument::fromJson(m_server->requests().first().body).object().value("model").toString(), "m");
    }

    void unreachableServer()
    {
        // Built while the server is still listening, because the provider takes its address from
        // it.
        const auto cleanup = provider(Backend::openai);
        delete m_server;
        // The new server never listens, so the provider's address has nobody behind it. It also
        // gives cleanup() a live object to delete instead of a dangling pointer.
        m_server = new LocalHttpServer(this);
        QCOMPARE(check(cleanup)->answer, Answer(RewriteFailure::providerError));
    }
};

// Supplies a main with an event loop but no GUI, which the coroutines and the local server need to
// make progress.
QTEST_GUILESS_MAIN(TestCleanupAccessCheck)
#include "test_cleanup_access_check.moc"
