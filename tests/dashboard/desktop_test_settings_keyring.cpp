// The AI cleanup card's key field against the real Secret Service of the desktop test session
// and a provider standing in on 127.0.0.1: keys live only in the keyring, a rejected key is never
// shown as saved, and leaving an emptied field does not delete the saved key.
#include "cleanup/cloud_key_check.h"
#include "cleanup/openai_compatible_cleanup.h"
#include "dashboard/settings/api_key_field_model.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "dictation/app_controller.h"
#include "platform/linux/secret_service_store.h"
#include "settings/api_keys.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/file_bytes.h"
#include "support/gated_speech_engine.h"
#include "support/local_http_server.h"
#include "support/scripted_model_source.h"
#include "support/task_probe.h"
#include "support/temporary_home.h"
#include "support/ui/fixed_appearance.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kGoodKey = "sk-live-accepted";

// Every file of the data folder, to show that no key reached the disk.
QByteArray everyFile(const QString &folder)
{
    // The contents are joined into one array, so a single contains() call covers the whole folder
    // tree.
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += fileContents(it.next());
    return all;
}

} // namespace

// The home and the provider are made once in initTestCase and shared by the tests. The assembly is
// rebuilt by makePane and dropped in cleanup. The keyring outlives both, so init resets the
// entries the tests use.
class DesktopTestSettingsKeyring : public QObject {
    Q_OBJECT

    std::shared_ptr<SecretServiceStore> m_store = std::make_shared<SecretServiceStore>(15s);
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<LocalHttpServer> m_provider;
    std::unique_ptr<AppAssembly> m_assembly;
    // Borrowed from m_assembly: valid from makePane until cleanup.
    AppController *m_controller = nullptr;
    FixedAppearance m_appearance;

    // Reads the keyring directly, past the field and its model, and blocks until the read has
    // ended. An empty optional means that no key is stored.
    std::optional<QString> stored(Backend backend) { return runToEnd(ApiKeys::readAPIKey(*m_store, backend)); }

    // The pane is built from parts of m_assembly, so it must go first. The tests hold it in a
    // local variable, which is destroyed when the test function returns, before cleanup drops the
    // assembly. A second call within a test would replace the assembly under the first pane.
    std::unique_ptr<SettingsPane> makePane(Backend backend)
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(backend);
        AppControllerServices services;
        services.platform = PlatformServices::live();
        // The program gets the same store object the tests use, so stored() sees what the card
        // wrote.
        services.secretStore = m_store;
        const QUrl base = m_provider->url(QStringLiteral("/"));
        // The address is captured by value because the callback outlives this function. The key
        // and model are taken by value too: a coroutine keeps its own copies of such parameters
        // while it is suspended.
        services.validateCloudProvider
            = [base](Backend b, QString key, QString model) -> QCoro::Task<std::optional<RewriteFailure>> {
            CloudProviderOptions options;
            // Whatever the backend, the request goes to the local server, so the check runs over
            // real HTTP without reaching a provider.
            options.endpoints = CloudEndpoints::allAt(base);
            const OpenAICompatibleCleanup probe(b, std::move(key), model, defaultHttpTransport(), options);
            auto check = probe.checkCleanupAccess();
            // The probe and its task are locals of the coroutine, which keeps them alive until the
            // awaited answer is in.
            const std::optional<RewriteFailure> failure = co_await check;
            co_return failure;
        };
        services.speechEngine = std::make_shared<GatedSpeechEngine>();
        services.speechModels = std::make_shared<InstantModelSource>();
        m_assembly = std::make_unique<AppAssembly>(settings, std::move(services));
        m_controller = &m_assembly->controller();
        auto pane = std::make_unique<SettingsPane>(m_assembly->settingsPaneParts(), &m_appearance);
        pane->resize(720, 2400);
        return pane;
    }

private slots:
    void initTestCase()
    {
        // Without a session bus there is no Secret Service to reach. Skipping here skips all the
        // tests, before any home or server is made.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the desktop test session (scripts/desktop-session)");
        m_home = std::make_unique<TemporaryHome>();
        m_provider = std::make_unique<LocalHttpServer>();
        QVERIFY(m_provider->listen());
        m_provider->setHandler([](const HttpRequest &request) {
            // Providers differ in the header that carries the key, so both are joined. The search
            // is for a substring because the key may follow a scheme: "Bearer sk-live-accepted"
            // passes, "Bearer sk-wrong" gets the 401.
            const QByteArray auth = request.header("authorization") + request.header("x-api-key");
            if (!auth.contains(kGoodKey))
                return HttpResponse::json(R"({"error":{"message":"invalid api key"}})", 401);
            return HttpResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})");
        });
    }

    void init()
    {
        // Storing an empty optional removes the entry, so a key left by an earlier test or run
        // cannot be taken for one stored by this test.
        for (auto backend : {Backend::openrouter, Backend::openai, Backend::anthropic, Backend::groq})
            QVERIFY(runToEnd(ApiKeys::storeAPIKey(*m_store, std::nullopt, backend)));
    }

    void cleanup()
    {
        // The borrowed pointer is cleared before its owner goes, so it never dangles.
        m_controller = nullptr;
        m_assembly.reset();
    }

    void keyFieldAgainstTheKeyring()
    {
        auto pane = makePane(Backend::none);
        pane->show();
        AiCleanupCard *card = pane->aiCleanupCard();
        ApiKeyFieldModel &field = pane->apiKeyField();

        // No key yet: choosing OpenAI pauses it and asks for one.
        card->selectProvider(Backend::openai);
        QVERIFY(ControllerHarness::waitFor([&] { return field.keyring() == ApiKeyFieldModel::Keyring::ready; }, 20000));
        QVERIFY(field.loaded().isEmpty());

        // A wrong key: the check fails, nothing is stored, the field shows what is stored (nothing).
        QLineEdit *edit = card->apiKeyField();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("sk-wrong"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(ControllerHarness::waitFor(
            [&] { return !m_controller->cloudKeys().cloudChecking() && m_controller->settings().pausedCloudReason; },
            20000));
        QCOMPARE(stored(Backend::openai), std::nullopt);
        // The field must be empty before the next typing, which adds to what is there: leftover
        // text would give "sk-wrongsk-live-accepted".
        QVERIFY(ControllerHarness::waitFor([&] { return edit->text().isEmpty() && field.loaded().isEmpty(); }, 20000));
        QCOMPARE(m_controller->settings().backend(), Backend::none);

        // The right key (pasted with a line break): accepted, stored in the keyring, cleanup on.
        QTest::keyClicks(edit, QString::fromLatin1(kGoodKey) + QStringLiteral(" "));
        // The check is started from the button this time; the wrong key was submitted with Return.
        card->checkButton()->click();
        QVERIFY(
            ControllerHarness::waitFor([&] { return m_controller->settings().backend() == Backend::openai; }, 20000));
        // The comparison is exact. The typed text ended in a space, so this also shows that the
        // space was trimmed before the key was stored.
        QCOMPARE(stored(Backend::openai), std::optional<QString>(QString::fromLatin1(kGoodKey)));
        QVERIFY(ControllerHarness::waitFor([&] { return field.loaded() == QString::fromLatin1(kGoodKey); }, 20000));
        QCOMPARE(m_controller->cloudKeys().cloudStatusMessage(),
                 QStringLiteral("Key and model accepted — AI cleanup on."));
        // Both folders belong to the temporary home, and the scan comes after the key was stored
        // and loaded back into the field.
        QVERIFY(!everyFile(m_home->dataFolder()).contains(kGoodKey));
        QVERIFY(!everyFile(m_home->configHome()).contains(kGoodKey));

        // Emptying the field and leaving it keeps the key; Remove deletes it from the keyring.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // The model is told directly that the focus left, so the step does not depend on the
        // window system moving it.
        field.focusChanged(false);
        // Nothing should happen here, so there is no condition to wait for. The pause gives an
        // unwanted deletion time to reach the keyring before it is read.
        QTest::qWait(300);
        QCOMPARE(stored(Backend::openai), std::optional<QString>(QString::fromLatin1(kGoodKey)));
        // The emptied field counts as a removal still to be confirmed, which the Remove button
        // then does.
        QVERIFY(field.removalPending());
        card->removeButton()->click();
        // Each round of the wait reads the keyring again, since the removal ends some time after
        // the click.
        QVERIFY(ControllerHarness::waitFor([&] { return !stored(Backend::openai).has_value(); }, 20000));
        QVERIFY(ControllerHarness::waitFor([&] { return field.loaded().isEmpty(); }, 20000));
    }

    void showingThePaneLoadsThePausedProvidersKey()
    {
        // Two different keys are stored so that the result tells which provider was picked:
        // "sk-openai" in the field would mean the backend the pane was built with, not the paused
        // one.
        QVERIFY(runToEnd(ApiKeys::storeAPIKey(*m_store, QStringLiteral("gsk-groq"), Backend::groq)));
        QVERIFY(runToEnd(ApiKeys::storeAPIKey(*m_store, QStringLiteral("sk-openai"), Backend::openai)));
        auto pane = makePane(Backend::openai);
        Settings paused = m_controller->settings();
        // The pause is set up before the pane is shown, because showing it is what should load the
        // key. With no active backend, the paused one decides.
        paused.setBackend(Backend::none);
        paused.pausedCloudBackend = Backend::groq;
        m_controller->setSettings(paused);
        pane->show();
        QVERIFY(ControllerHarness::waitFor([&] { return pane->apiKeyField().loaded() == QStringLiteral("gsk-groq"); },
                                           20000));
        // The model has the key by now; this checks that the visible field shows it too.
        QCOMPARE(pane->aiCleanupCard()->apiKeyField()->text(), QStringLiteral("gsk-groq"));
    }
};

QTEST_MAIN(DesktopTestSettingsKeyring)
#include "desktop_test_settings_keyring.moc"
