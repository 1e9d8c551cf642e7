/*
 * These tests build cleanup providers from settings and check which kind comes out, when its API
 * key is read, and what it then sends. A recording transport and a fake key store replace network
 * and storage, so assertions look at two logs: requests sent and backends whose key was asked for.
 * A test fills a Settings object, passes it to make(), and may hand the provider to run(), which
 * turns the event loop until the call ends. Both logs are cleared before each test function or
 * data row.
 */
#include "cleanup/cleanup_models.h"
#include "cleanup/cleanup_provider_factory.h"
#include "cleanup/native_rewrite.h"
#include "cleanup/passthrough_cleanup.h"
#include "cleanup_test_util.h"
#include "support/task_probe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <qcoro/qcorotimer.h>

namespace {

// Records what would be sent and answers like a chat service.
struct RecordingTransport {
    // Held by shared pointer so that the closures from function() append to the very list the test
    // reads later.
    std::shared_ptr<QList<TransportRequest>> sent = std::make_shared<QList<TransportRequest>>();

    HttpTransport function() const
    {
        return [sent = sent](TransportRequest request, CancellationToken) -> QCoro::Task<TransportResponse> {
            sent->append(request);
            // One body carries the reply fields of three formats (choices, content and response),
            // so the same transport can answer providers that parse differently.
            co_return TransportResponse::http(
                200,
                R"({"choices":[{"message":{"content":"Done."}}],"content":[{"text":"Done."}],"response":"Done."})");
        };
    }
};

std::shared_ptr<CallResult> run(const std::shared_ptr<CleanupProvider> &provider)
{
    auto result = start(cleanupWithProvider(provider, "hello", Settings::Style::default_, "", RewriteMode::humanProse));
    // The call finishes through the event loop, so the loop must turn here. After 5 seconds the
    // process aborts, because callers read the result as finished.
    if (!QTest::qWaitFor([&] { return result->done; }, 5000))
        qFatal("provider did not finish");
    return result;
}

} // namespace

class TestCleanupProviderFactory : public QObject {
    Q_OBJECT

    RecordingTransport m_transport;
    // Backends in the order their keys were requested; both the count and the order are asserted.
    QList<Backend> m_keyReads;
    bool m_throwingStore = false;

    std::shared_ptr<CleanupProvider> make(const Settings &settings)
    {
        return runToEnd(makeCleanupProvider(settings, dependencies()));
    }

    CleanupDependencies dependencies()
    {
        CleanupDependencies deps;
        deps.transport = m_transport.function();
        // The closure reads its captured this again after the suspension, so it has to stay alive
        // until the task ends.
        deps.keyRead = [this](Backend backend) -> QCoro::Task<std::optional<QString>> {
            m_keyReads.append(backend);
            co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // a store answers later
            // Stands for a store that works but holds no key for this backend, unlike the throw
            // below, where reading itself fails.
            if (backend == Backend::anthropic)
                co_return std::nullopt;
            if (backend == Backend::openrouter && m_throwingStore)
                throw std::runtime_error("store gone");
            co_return "key-" + toRaw(backend);
        };
        return deps;
    }

private slots:
    void init()
    {
        // A new transport brings a new list, so request counts start at zero for every data row.
        m_transport = RecordingTransport();
        m_keyReads.clear();
        m_throwingStore = false;
    }

    void defaultModels()
    {
        QCOMPARE(defaultCleanupModel(Backend::openrouter), "google/gemma-4-31b-it");
        QCOMPARE(defaultCleanupModel(Backend::openai), "gpt-4o-mini");
        QCOMPARE(defaultCleanupModel(Backend::anthropic), "claude-3-5-haiku-20241022");
        QCOMPARE(defaultCleanupModel(Backend::groq), "llama-3.1-8b-instant");
        QCOMPARE(defaultCleanupModel(Backend::ollama), "llama3.2");
        QCOMPARE(defaultCleanupModel(Backend::none), "");
        // A non-empty override wins; the empty one on the next line falls back to the backend's
        // default.
        QCOMPARE(effectiveCleanupModel(Backend::groq, "mine"), "mine");
        QCOMPARE(effectiveCleanupModel(Backend::groq, ""), "llama-3.1-8b-instant");
    }

    void overrideTrimming_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sent");
        QTest::newRow("spaces around") << "  gpt-4.1  "
                                       << "gpt-4.1";
        // The no-break space is appended as a QChar and must be trimmed like the tab in front.
        QTest::newRow("tabs and no-break space") << QString("\tgpt-4.1") + QChar(0x00A0) << "gpt-4.1";
        QTest::newRow("only spaces") << "   "
                                     << "gpt-4o-mini";
        QTest::newRow("empty") << ""
                               << "gpt-4o-mini";
        // Trimming covers spaces and tabs but not line breaks, so this override reaches the
        // request unchanged.
        QTest::newRow("line break kept") << "gpt-4.1\n"
                                         << "gpt-4.1\n";
    }
    void overrideTrimming()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sent);
        Settings settings;
        settings.setBackend(Backend::openai);
        settings.cleanupModelOverride = stored;
        QCOMPARE(run(make(settings))->text, std::optional<QString>("Done."));
        QCOMPARE(m_transport.sent->size(), 1);
        // Reads the model from the JSON actually sent, so trimming and fallback are checked at the
        // far end: three spaces go in, gpt-4o-mini comes out.
        QCOMPARE(QJsonDocument::fromJson(m_transport.sent->first().body).object().value("model").toString(), sent);
    }

    void buildsTheProviderOfTheEffectiveBackend()
    {
        Settings settings;
        settings.setBackend(Backend::none);
        QVERIFY(std::dynamic_pointer_cast<PassthroughCleanup>(make(settings)));
        QCOMPARE(run(make(settings))->failure(), std::optional(RewriteFailure::off));

        settings.onDeviceRewrite = true; // stored backend none plus on-device: the on-device provider
        QVERIFY(std::dynamic_pointer_cast<NativeRewrite>(make(settings)));
        QCOMPARE(run(make(settings))->failure(), std::optional(RewriteFailure::unavailable));
        QVERIFY(!NativeRewrite::isAvailable());

        // Starts from fresh settings, since onDeviceRewrite is still true and would affect the
        // provider chosen.
        settings = Settings();
        settings.setBackend(Backend::ollama);
        settings.cleanupModelOverride = " ";
        const auto ollama = std::dynamic_pointer_cast<OllamaCleanup>(make(settings));
        QVERIFY(ollama);
        QCOMPARE(ollama->model(), "llama3.2");
        QCOMPARE(ollama->baseURL(), "http://localhost:11434");
        // Still empty after the passthrough, on-device and ollama builds: none of them asks the
        // key store.
        QVERIFY(m_keyReads.isEmpty());

        for (const Backend backend : {Backend::openrouter, Backend::openai, Backend::groq}) {
            settings.setBackend(backend);
            const auto cloud = std::dynamic_pointer_cast<OpenAICompatibleCleanup>(make(settings));
            QVERIFY(cloud);
            QCOMPARE(cloud->backend(), backend);
        }
        // Three builds give three reads in loop order, and the next line shows that building alone
        // sends no request.
        QCOMPARE(m_keyReads, (QList<Backend>{Backend::openrouter, Backend::openai, Backend::groq}));
        QVERIFY(m_transport.sent->isEmpty());
    }

    void keyIsReadOnceWhenBuilt()
    {
        Settings settings;
        settings.setBackend(Backend::groq);
        const auto provider = make(settings);
        QCOMPARE(m_keyReads.size(), 1);
        run(provider);
        run(provider);
        QCOMPARE(m_keyReads.size(), 1);
        // The fake store answers "key-" plus the raw backend name, so groq yields "Bearer
        // key-groq". Two runs used the key from the single read at build time.
        QCOMPARE(m_transport.sent->first().headers.contains({"Authorization", "Bearer key-groq"}), true);
    }

    void unreadableKeyCountsAsMissing()
    {
        m_throwingStore = true;
        Settings settings;
        settings.setBackend(Backend::openrouter);
        // Has to be registered before the call that logs; the test also fails if this warning does
        // not appear.
        QTest::ignoreMessage(QtWarningMsg, "the API key of \"openrouter\" could not be read");
        // The store's exception does not escape the factory: a provider is still built, and its
        // run reports missingKey.
        QCOMPARE(run(make(settings))->failure(), std::optional(RewriteFailure::missingKey));
        QVERIFY(m_transport.sent->isEmpty());
    }

    void anthropicWithoutKeyFailsWithoutRequest()
    {
        Settings settings;
        settings.setBackend(Backend::anthropic);
        // Building succeeds without a key; the failure appears when the provider is run.
        const auto provider = make(settings);
        QCOMPARE(run(provider)->failure(), std::optional(RewriteFailure::missingKey));
        QVERIFY(m_transport.sent->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCleanupProviderFactory)
#include "test_cleanup_provider_factory.moc"
