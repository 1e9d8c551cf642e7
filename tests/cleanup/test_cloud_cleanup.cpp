/*
 * These tests drive the cloud cleanup provider over real HTTP against a local server and check the
 * request it writes, the reply it accepts and the failure it reports. Each test sets a handler on
 * the server, builds a provider whose endpoints all point there, and waits in rewrite() for the
 * outcome. Two wire formats are covered: the messages format for anthropic and the chat format for
 * the other backends tested. Timing, cancellation and size limits are checked with peers that stay
 * silent, dribble or send too much. The server is new for each test function or data row, so its
 * request log starts empty.
 */
#include "cleanup/openai_compatible_cleanup.h"
#include "cleanup/provider_http_failure.h"
#include "cleanup/rewrite_deadline.h"
#include "cleanup/rewrite_routing.h"
#include "cleanup_test_util.h"
#include "core/async/cancellation_source.h"
#include "support/local_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Builds the smallest chat reply the provider accepts: the text sits at
// choices[0].message.content.
QByteArray chatReply(const QString &content)
{
    return QJsonDocument(QJsonObject{{"choices",
                                      QJsonArray{QJsonObject{
                                          {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// The messages format puts the text at content[0].text, with no choices or message around it.
QByteArray messagesReply(const QString &text)
{
    return QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray replyFor(Backend backend, const QString &text)
{
    return backend == Backend::anthropic ? messagesReply(text) : chatReply(text);
}

QStringList keysOf(const QJsonObject &object)
{
    // Sorted so that comparing with an alphabetical list does not depend on the order in which
    // fields were written.
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

class TestCloudCleanup : public QObject {
    Q_OBJECT

    LocalHttpServer *m_server = nullptr;

    // Needs the server from init(), because its address is read here. Endpoints in the passed
    // options are overwritten; the other options are kept, apart from the timeout rule below.
    OpenAICompatibleCleanup provider(Backend backend, const QString &key = "sk-test", const QString &model = {},
                                     CloudProviderOptions options = {})
    {
        options.endpoints = CloudEndpoints::allAt(m_server->url("/"));
        // A timeout of 10000 ms is taken as not chosen by the test and cut to 2000 ms, so a stuck
        // request fails sooner. Other values, such as 300 ms, pass through.
        if (options.timeout == 10000ms)
            options.timeout = 2000ms;
        return OpenAICompatibleCleanup(backend, key, model, defaultHttpTransport(), options);
    }

    std::shared_ptr<CallResult> rewrite(const OpenAICompatibleCleanup &cleanup, const QString &text = "hello there",
                                        CancellationToken token = {})
    {
        // The rewrite is still pending when start() returns, so it runs on a copy that this
        // function keeps alive until the wait is over.
        auto copy = std::make_shared<OpenAICompatibleCleanup>(cleanup);
        auto result = start(copy->rewrite(text, Settings::Style::casual, "Ref", RewriteMode::humanProse, token));
        // The 10 s wait exceeds the provider's usual 2 s timeout, so a silent peer normally ends
        // as a reported failure and not as an abort here.
        if (!QTest::qWaitFor([&] { return result->done; }, 10000))
            qFatal("rewrite did not finish");
        return result;
    }

private slots:
    void init()
    {
        // A fresh server for every data row keeps request counts such as "exactly one" independent
        // of earlier rows.
        m_server = new LocalHttpServer(this);
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        // Also closes the port. The pointer is cleared so that nothing later uses the old server.
        delete m_server;
        m_server = nullptr;
    }

    void productionEndpoints()
    {
        const CloudEndpoints production = CloudEndpoints::production();
        QCOMPARE(production.endpoint(Backend::openrouter).toString(), "https://openrouter.ai/api/v1/chat/completions");
        QCOMPARE(production.endpoint(Backend::openai).toString(), "https://api.openai.com/v1/chat/completions");
        QCOMPARE(production.endpoint(Backend::anthropic).toString(), "https://api.anthropic.com/v1/messages");
        QCOMPARE(production.endpoint(Backend::groq).toString(), "https://api.groq.com/openai/v1/chat/completions");
        // Ollama has no cloud address of its own in this table and gets the openrouter one.
        QCOMPARE(production.endpoint(Backend::ollama).toString(), "https://openrouter.ai/api/v1/chat/completions");
    }

    void sendsTheWireFormat_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedModel");
        // The empty model column asks for the backend's default, which the last column names. The
        // override rows further down give a model and expect it back unchanged.
        QTest::newRow("openrouter") << Backend::openrouter << ""
                                    << "/api/v1/chat/completions"
                                    << "google/gemma-4-31b-it";
        QTest::newRow("openai") << Backend::openai << ""
                                << "/v1/chat/completions"
                                << "gpt-4o-mini";
        QTest::newRow("groq") << Backend::groq << ""
                              << "/openai/v1/chat/completions"
                              << "llama-3.1-8b-instant";
        QTest::newRow("anthropic") << Backend::anthropic << ""
                                   << "/v1/messages"
                                   << "claude-3-5-haiku-20241022";
        QTest::newRow("openai override") << Backend::openai << "gpt-4.1"
                                         << "/v1/chat/completions"
                                         << "gpt-4.1";
        QTest::newRow("anthropic override") << Backend::anthropic << "claude-x"
                                            << "/v1/messages"
                                            << "claude-x";
    }
    void sendsTheWireFormat()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, model);
        QFETCH(QString, path);
        QFETCH(QString, expectedModel);
        // The handler captures locals by reference, which works because the request is served
        // while this function waits inside rewrite().
        m_server->setHandler(
            [&](const HttpRequest &) { return HttpResponse::json(replyFor(backend, "Hello there.")); });

        // Quotes, a slash and a line break are the characters where JSON escaping could alter the
        // dictation.
        const QString dictation = "hello there \"quoted\" a/b\nnext";
        const auto result = rewrite(provider(backend, "sk-test", model), dictation);
        QCOMPARE(result->text, std::optional<QString>("Hello there."));

        // One rewrite makes exactly one request, with no probe or retry.
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequest &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), path);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("model").toString(), expectedModel);
        // Expected prompts come from the same helpers with the arguments rewrite() uses (casual,
        // humanProse and "Ref"), so this test checks their place in the body and not their
        // wording.
        const QString system = rewriteSystemPrompt(RewriteMode::humanProse, Settings::Style::casual);
        const QString user = rewriteUserMessage(dictation, "Ref");
        if (backend == Backend::anthropic) {
            QCOMPARE(request.header("x-api-key"), QByteArray("sk-test"));
            QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
            // The key goes in x-api-key for this backend, and the bearer header must be absent.
            // The other branch checks the reverse.
            QVERIFY(request.header("authorization").isEmpty());
            // Compares the whole key set, so an extra field such as temperature would fail the
            // test as surely as a missing one.
            QCOMPARE(keysOf(body), QStringList({"max_tokens", "messages", "model", "system"}));
            QCOMPARE(body.value("max_tokens").toInteger(), 1024);
            QCOMPARE(body.value("system").toString(), system);
            const QJsonArray messages = body.value("messages").toArray();
            // The system prompt is a top-level field in this format, which leaves one message, the
            // user's.
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "user"}, {"content", user}}));
        } else {
            QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
            QVERIFY(request.header("x-api-key").isEmpty());
            QVERIFY(request.header("anthropic-version").isEmpty());
            QCOMPARE(keysOf(body), QStringList({"messages", "model", "temperature"}));
            QCOMPARE(body.value("temperature").toDouble(), 0.1);
            const QJsonArray messages = body.value("messages").toArray();
            // In the chat format the system prompt is itself a message and has to come before the
            // user's.
            QCOMPARE(messages.size(), 2);
            QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", system}}));
            QCOMPARE(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", user}}));
        }
        // The user message travels byte for byte, with its own escaping inside the JSON string.
        QVERIFY(
            request.body.contains(QJsonDocument(QJsonArray{user}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    }

    void readsTheReply_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // empty: malformedResponse
        QTest::newRow("chat trimmed") << Backend::groq << chatReply("\n\nFirst line.\nSecond line.\n ")
                                      << "First line.\nSecond line.";
        // Trimming removes white space at both ends; the row above shows that a line break between
        // lines survives.
        QTest::newRow("messages trimmed") << Backend::anthropic << messagesReply("  Done.\n") << "Done.";
        QTest::newRow("only the first choice")
            << Backend::openai
            << QByteArray(R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})") << "one";
        QTest::newRow("empty choices") << Backend::openai << QByteArray(R"({"choices":[]})") << "";
        // Valid JSON whose text trims to nothing counts as malformed, so an empty rewrite is not
        // delivered as a success.
        QTest::newRow("blank content") << Backend::openai << chatReply(" \n\t") << "";
        QTest::newRow("content not a string")
            << Backend::openai << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << "";
        QTest::newRow("message missing") << Backend::openai << QByteArray(R"({"choices":[{"text":"x"}]})") << "";
        QTest::newRow("choice not an object") << Backend::openai << QByteArray(R"({"choices":["x"]})") << "";
        QTest::newRow("not json") << Backend::openrouter << QByteArray("<html>oops</html>") << "";
        QTest::newRow("json array") << Backend::openrouter << QByteArray("[1,2]") << "";
        QTest::newRow("bare string") << Backend::openrouter << QByteArray("\"text\"") << "";
        // Cutting three bytes removes the closing "}]}", so the body ends inside the choices array
        // although the text itself is complete.
        QTest::newRow("truncated json") << Backend::openrouter << chatReply("x").chopped(3) << "";
        QTest::newRow("messages empty") << Backend::anthropic << QByteArray(R"({"content":[]})") << "";
        QTest::newRow("messages text missing")
            << Backend::anthropic << QByteArray(R"({"content":[{"type":"tool_use"}]})") << "";
        // A well-formed reply in the wrong format: it has choices but no top-level content, so the
        // anthropic reader finds no text.
        QTest::newRow("chat reply to anthropic") << Backend::anthropic << chatReply("x") << "";
        QTest::newRow("empty body") << Backend::openai << QByteArray() << "";
    }
    void readsTheReply()
    {
        QFETCH(Backend, backend);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        m_server->setHandler([&](const HttpRequest &) { return HttpResponse::json(body); });
        const auto result = rewrite(provider(backend));
        // The empty text column is the mark for a failing row. It cannot clash with a real
        // expectation, since a blank reply is itself malformed.
        if (text.isEmpty()) {
            QCOMPARE(result->failure(), std::optional(RewriteFailure::malformedResponse));
        } else {
            QCOMPARE(result->text, std::optional(text));
        }
    }

    void classifiesRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RewriteFailure>("expected");
        const QString long65(65, 'a');
        // Status 402 decides alone: an empty body and an unknown code give the same result.
        QTest::newRow("402 empty") << 402 << QByteArray() << RewriteFailure::insufficientCredits;
        QTest::newRow("402 any") << 402 << QByteArray(R"({"error":{"code":"whatever"}})")
                                 << RewriteFailure::insufficientCredits;
        // For 429 the code matters: insufficient_quota means no credits, while the next two rows
        // remain a plain rate limit.
        QTest::newRow("429 quota") << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
                                   << RewriteFailure::insufficientCredits;
        QTest::newRow("429 type not credits")
            << 429 << QByteArray(R"({"error":{"type":"rate_limit_error"}})") << RewriteFailure::rateLimited;
        QTest::newRow("429 plain") << 429 << QByteArray("slow down") << RewriteFailure::rateLimited;
        // The error has no code here, so its type is what identifies the credit problem.
        QTest::newRow("403 credits type")
            << 403 << QByteArray(R"({"error":{"type":"credits_exhausted"}})") << RewriteFailure::insufficientCredits;
        // Upper case is accepted, so codes are matched without regard to case.
        QTest::newRow("403 payment upper")
            << 403 << QByteArray(R"({"error":{"code":"PAYMENT_REQUIRED"}})") << RewriteFailure::insufficientCredits;
        QTest::newRow("403 plain") << 403 << QByteArray(R"({"error":{"code":"forbidden"}})")
                                   << RewriteFailure::accessDenied;
        // A code of 65 letters that matches no credit wording leaves the 403 as plain
        // accessDenied.
        QTest::newRow("403 code of 65") << 403
                                        << QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", long65}}}}).toJson()
                                        << RewriteFailure::accessDenied;
        // An empty code does not hide the type; the lookup moves on to it.
        QTest::newRow("400 empty code, model type")
            << 400 << QByteArray(R"({"error":{"code":"","type":"invalid_model"}})") << RewriteFailure::invalidModel;
        QTest::newRow("400 capital model code")
            << 400 << QByteArray(R"({"error":{"code":"MODEL_NOT_FOUND"}})") << RewriteFailure::invalidModel;
        QTest::newRow("400 deprecated") << 400 << QByteArray(R"({"error":{"code":"model_deprecated"}})")
                                        << RewriteFailure::invalidModel;
        // The same code means missing credits under 429, but under 400 it stays badRequest: the
        // status limits which codes count.
        QTest::newRow("400 credits code")
            << 400 << QByteArray(R"({"error":{"code":"insufficient_quota"}})") << RewriteFailure::badRequest;
        QTest::newRow("400 numeric code")
            << 400 << QByteArray(R"({"error":{"code":400}})") << RewriteFailure::badRequest;
        // A numeric code is not a usable string, so the type decides. Without a type, as in the
        // row above, the result is badRequest.
        QTest::newRow("400 numeric code, model type")
            << 400 << QByteArray(R"({"error":{"code":400,"type":"model_not_found"}})") << RewriteFailure::invalidModel;
        // Here error is a string and not an object, so the model wording inside it is not
        // considered.
        QTest::newRow("400 error string")
            << 400 << QByteArray(R"({"error":"model_not_found"})") << RewriteFailure::badRequest;
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"code":"invalid_api_key"}})")
                             << RewriteFailure::invalidKey;
        QTest::newRow("404") << 404 << QByteArray() << RewriteFailure::invalidModel;
        QTest::newRow("500") << 500 << QByteArray() << RewriteFailure::providerError;
        // A quota code does not change a 503, which remains the provider's own error.
        QTest::newRow("503") << 503 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
                             << RewriteFailure::providerError;
        QTest::newRow("529") << 529 << QByteArray() << RewriteFailure::providerError;
        // Statuses that are neither success nor a known refusal, here 302 and 100, end as
        // providerError.
        QTest::newRow("302") << 302 << QByteArray() << RewriteFailure::providerError;
        QTest::newRow("100") << 100 << QByteArray() << RewriteFailure::providerError;
    }
    void classifiesRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(RewriteFailure, expected);
        // Calls the classifier directly, without a server, so even a status like 100 can be tried.
        QCOMPARE(classifyProviderHTTPFailure(status, body), expected);
    }

    void refusalsOverTheWire_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RewriteFailure>("expected");
        // Runs the same refusals through both wire formats, to show that classification does not
        // depend on the request style. The backend's name in each row title keeps the titles
        // distinct.
        for (const Backend backend : {Backend::openai, Backend::anthropic}) {
            const QByteArray name = toRaw(backend).toUtf8();
            QTest::addRow("%s 400", name.data())
                << backend << 400 << QByteArray(R"({"error":{"type":"invalid_request_error"}})")
                << RewriteFailure::badRequest;
            QTest::addRow("%s 400 model", name.data())
                << backend << 400 << QByteArray(R"({"error":{"code":"model_not_found"}})")
                << RewriteFailure::invalidModel;
            QTest::addRow("%s 401", name.data())
                << backend << 401 << QByteArray(R"({"error":{"type":"authentication_error"}})")
                << RewriteFailure::invalidKey;
            QTest::addRow("%s 402", name.data())
                << backend << 402 << QByteArray() << RewriteFailure::insufficientCredits;
            QTest::addRow("%s 403", name.data()) << backend << 403 << QByteArray() << RewriteFailure::accessDenied;
            QTest::addRow("%s 404", name.data()) << backend << 404 << QByteArray() << RewriteFailure::invalidModel;
            QTest::addRow("%s 429", name.data()) << backend << 429 << QByteArray() << RewriteFailure::rateLimited;
            QTest::addRow("%s 429 credits", name.data())
                << backend << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
                << RewriteFailure::insufficientCredits;
            QTest::addRow("%s 500", name.data())
                << backend << 500 << QByteArray("boom") << RewriteFailure::providerError;
            QTest::addRow("%s 529", name.data()) << backend << 529 << QByteArray() << RewriteFailure::providerError;
        }
    }
    void refusalsOverTheWire()
    {
        QFETCH(Backend, backend);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(RewriteFailure, expected);
        // The status comes from the row, so the body passes through the real transport before it
        // is classified.
        m_server->setHandler([&](const HttpRequest &) { return HttpResponse::json(body, status); });
        QCOMPARE(rewrite(provider(backend))->failure(), std::optional(expected));
    }

    void redirectsAreNotFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("301") << 301;
        QTest::newRow("302") << 302;
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void redirectsAreNotFollowed()
    {
        QFETCH(int, status);
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        // The second server would answer with a usable chat reply, so a followed redirect would
        // turn the openai case into a success.
        elsewhere.setHandler([](const HttpRequest &) { return HttpResponse::json(chatReply("stolen")); });
        m_server->setHandler(
            [&](const HttpRequest &) { return HttpResponse::redirect(elsewhere.url("/v1/chat/completions"), status); });
        // An unfollowed redirect reaches the provider as an ordinary non-success status and is
        // reported as providerError.
        QCOMPARE(rewrite(provider(Backend::openai))->failure(), std::optional(RewriteFailure::providerError));
        QCOMPARE(rewrite(provider(Backend::anthropic))->failure(), std::optional(RewriteFailure::providerError));
        // Gives a stray request time to arrive; without the pause the zero count could pass too
        // early.
        QTest::qWait(50);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void responseSizeLimit_data()
    {
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 4096 bytes are accepted and 4097 are refused.
        QTest::newRow("exactly the limit") << qint64(4096) << false << true;
        QTest::newRow("one byte over") << qint64(4097) << false << false;
        QTest::newRow("far over, in pieces") << qint64(200000) << true << false;
    }
    void responseSizeLimit()
    {
        QFETCH(qint64, bodySize);
        QFETCH(bool, chunked);
        QFETCH(bool, accepted);
        QByteArray body = chatReply("Fine.");
        // Pads with trailing spaces, which JSON permits, so size is the one thing that varies. The
        // compact reply is 64 bytes long, so the 4096 row adds 4032 spaces.
        body.append(QByteArray(bodySize - body.size(), ' '));
        m_server->setHandler([&](const HttpRequest &) {
            // In the chunked row, 200000 bytes in pieces of 1000 make 200 pieces, so the limit is
            // also tried on a body that arrives bit by bit.
            HttpResponse response = HttpResponse::json(body);
            if (chunked)
                response.chunkSize = 1000;
            return response;
        });
        CloudProviderOptions options;
        options.maxResponseBytes = 4096;
        const auto result = rewrite(provider(Backend::openai, "sk", {}, options));
        if (accepted)
            QCOMPARE(result->text, std::optional<QString>("Fine."));
        else
            QCOMPARE(result->failure(), std::optional(RewriteFailure::malformedResponse));
    }

    void timesOutWhenThePeerNeverAnswers()
    {
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse response;
            // The request is received but gets no response, so the client's own timeout has to end
            // the call.
            response.neverAnswer = true;
            return response;
        });
        CloudProviderOptions options;
        options.timeout = 300ms;
        QElapsedTimer timer;
        timer.start();
        const auto result = rewrite(provider(Backend::groq, "sk", {}, options));
        // The provider raises a transport timeout, and mapped() shows which rewrite failure it
        // becomes.
        QVERIFY(result->isTransportTimeout());
        QCOMPARE(result->mapped(), std::optional(RewriteFailure::timeout));
        // The generous upper bound allows for a slow machine while still showing that the 300 ms
        // option was used.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed()))); // never before the limit
    }

    void aSlowButSteadyAnswerIsNoTimeout()
    {
        m_server->setHandler([](const HttpRequest &) {
            // The reply is 73 bytes and the spaces add 60. At 10 bytes a piece that makes 14
            // pieces with 13 pauses of 100 ms between them.
            HttpResponse response = HttpResponse::json(chatReply("Slow but fine.") + QByteArray(60, ' '));
            response.chunkSize = 10;
            response.chunkInterval = 100ms;
            return response;
        });
        // About 1.3 s in all, never more than 0.1 s of silence.
        CloudProviderOptions options;
        // Shorter than the whole transfer but longer than any pause, so the test passes only if
        // the timeout measures silence and not total time.
        options.timeout = 500ms;
        QCOMPARE(rewrite(provider(Backend::openai, "sk", {}, options))->text, std::optional<QString>("Slow but fine."));
    }

    void noServerListening()
    {
        // The address must be taken before the server is deleted; afterwards it names a port where
        // nobody listens.
        const QUrl url = m_server->url("/");
        delete m_server;
        m_server = nullptr;
        CloudProviderOptions options;
        // Set by hand because provider() reads the address from m_server, which is null by now.
        options.endpoints = CloudEndpoints::allAt(url);
        auto cleanup = std::make_shared<OpenAICompatibleCleanup>(Backend::openai, "sk", QString(),
                                                                 defaultHttpTransport(), options);
        auto result = start(cleanup->rewrite("hi there", Settings::Style::default_, "", RewriteMode::aiPrompt, {}));
        QTRY_VERIFY(result->done);
        // A refused connection has no HTTP status to classify, so it arrives as a transport error
        // and is then mapped to providerError.
        QVERIFY(result->isTransportError());
        QCOMPARE(result->mapped(), std::optional(RewriteFailure::providerError));
        // Puts a server object back, so the member is valid again when cleanup() deletes it.
        m_server = new LocalHttpServer(this);
    }

    void cancellationAbortsTheRequest()
    {
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse response;
            response.neverAnswer = true;
            return response;
        });
        CancellationSource source;
        // Kept in a local shared pointer because the call is still running while the test goes on
        // to cancel it.
        auto cleanup = std::make_shared<OpenAICompatibleCleanup>(provider(Backend::anthropic));
        auto result
            = start(cleanup->rewrite("hi there", Settings::Style::default_, "", RewriteMode::aiPrompt, source.token()));
        // Both waits make sure the request is in flight before the cancel, so this exercises an
        // abort and not a call stopped before it began.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_COMPARE(m_server->openConnections(), 1);
        source.cancel();
        QTRY_VERIFY(result->done);
        QVERIFY(result->isCancelledError());
        QCOMPARE(result->mapped(), std::optional(RewriteFailure::cancelled));
        // The result alone could be reported with the socket still open; the server seeing no
        // connection shows that the request was really dropped.
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void deadlineAbortsTheLosingRequest()
    {
        m_server->setHandler([](const HttpRequest &) {
            HttpResponse response;
            response.neverAnswer = true;
            return response;
        });
        std::shared_ptr<CleanupProvider> cleanup = std::make_shared<OpenAICompatibleCleanup>(provider(Backend::openai));
        // The 0.2 s deadline is well under the provider's 2 s timeout, so the timeout reported
        // must come from the deadline. The closure holds its own pointer to the provider, and the
        // token it receives has to be passed on, as that is how the losing request gets stopped.
        auto result = start(RewriteDeadline::run(0.2, [cleanup](CancellationToken token) {
            return cleanupWithProvider(cleanup, "hi there", Settings::Style::default_, "", RewriteMode::humanProse,
                                       token);
        }));
        QTRY_VERIFY(result->done);
        QCOMPARE(result->failure(), std::optional(RewriteFailure::timeout));
        // The deadline's result may come before the socket closes, so this waits for the
        // connection to end.
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing is sent
        QTest::addColumn<RewriteFailure>("failure");
        // The failure column is only a filler here: with a non-empty sent value, keys() checks the
        // header instead.
        QTest::newRow("padded key is trimmed") << " \tsk-abc \r\n"
                                               << QByteArray("Bearer sk-abc") << RewriteFailure::off;
        QTest::newRow("empty key") << "" << QByteArray() << RewriteFailure::missingKey;
        QTest::newRow("blank key") << " \n " << QByteArray() << RewriteFailure::missingKey;
        // Trimming touches the ends only, so this line break stays inside the key. It would break
        // the header line, so the key is refused as invalid, not as missing.
        QTest::newRow("line break inside") << "sk-a\r\nX-Evil: 1" << QByteArray() << RewriteFailure::invalidKey;
        // The NUL is added as a QChar because a C string literal would end at it and lose the "b".
        QTest::newRow("nul inside") << QString("sk-a") + QChar(0) + "b" << QByteArray() << RewriteFailure::invalidKey;
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, sent);
        QFETCH(RewriteFailure, failure);
        // The server would answer happily, so a failure in this test can only come from the check
        // made before sending.
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(chatReply("Ok then.")); });
        // The one log line names the provider, never the key.
        if (failure == RewriteFailure::invalidKey)
            QTest::ignoreMessage(QtWarningMsg,
                                 "the stored API key of \"openai\" contains a control character and was not sent");
        const auto result = rewrite(provider(Backend::openai, key));
        if (sent.isEmpty()) {
            QCOMPARE(result->failure(), std::optional(failure));
            // Zero requests shows that a missing or invalid key is caught before any network
            // traffic.
            QCOMPARE(m_server->requests().size(), 0);
        } else {
            QCOMPARE(result->text, std::optional<QString>("Ok then."));
            QCOMPARE(m_server->requests().first().header("authorization"), sent);
        }
    }

    void anthropicKeyIsTrimmedToo()
    {
        m_server->setHandler([](const HttpRequest &) { return HttpResponse::json(messagesReply("Ok.")); });
        // The anthropic key travels in a different header, so its trimming is checked separately.
        QCOMPARE(rewrite(provider(Backend::anthropic, "  sk-ant\n"))->text, std::optional<QString>("Ok."));
        QCOMPARE(m_server->requests().first().header("x-api-key"), QByteArray("sk-ant"));
    }
};

// Runs with a core application and no GUI: the network and timers need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestCloudCleanup)
#include "test_cloud_cleanup.moc"
