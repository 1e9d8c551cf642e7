// The AI cleanup card's key field without widgets or a controller: what it reads from the
// keyring, when it hands a key to the check, and what it shows once the check has ended.
#include "dashboard/settings/api_key_field_model.h"
#include "support/fake_cleanup_control.h"
#include "support/fake_secret_store.h"
#include "support/held_settings.h"

#include <QTest>

namespace {

Settings choosing(Backend backend)
{
    Settings settings;
    settings.setBackend(backend);
    return settings;
}

// The model over held settings and a key check double, loaded once.
struct Field {
    explicit Field(Settings initial, QMap<Backend, QString> stored = {})
        : settings(std::move(initial))
    {
        cleanup.keys = std::move(stored);
        cleanup.keyring = keyring;
        model.load();
        QVERIFY(QTest::qWaitFor([&] { return model.keyring() != ApiKeyFieldModel::Keyring::reading; }));
    }

    HeldSettings settings;
    FakeCleanupControl cleanup;
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    ApiKeyFieldModel model{settings, cleanup};
};

} // namespace

class TestApiKeyFieldModel : public QObject {
    Q_OBJECT

private slots:
    void loadsTheDisplayedProvidersKey()
    {
        // A paused provider is the one shown, not the settings' backend.
        Settings paused = choosing(Backend::none);
        paused.pausedCloudBackend = Backend::groq;
        Field f(paused, {{Backend::groq, QStringLiteral("gsk-1")}, {Backend::openai, QStringLiteral("sk-2")}});
        QCOMPARE(f.model.displayedBackend(), Backend::groq);
        QCOMPARE(f.model.keyring(), ApiKeyFieldModel::Keyring::ready);
        QCOMPARE(f.model.loaded(), QStringLiteral("gsk-1"));
        QCOMPARE(f.model.draft(), QStringLiteral("gsk-1"));

        // A provider without a key reads nothing at all.
        Field local(choosing(Backend::ollama), {{Backend::ollama, QStringLiteral("never")}});
        QCOMPARE(local.model.keyring(), ApiKeyFieldModel::Keyring::notNeeded);
        QVERIFY(local.model.loaded().isEmpty());
        QCOMPARE(local.keyring->calls, 0);
    }

    void commitWaitsForTheCheckAndTheTake_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("handed");
        QTest::newRow("idle") << false << false << true;
        QTest::newRow("a check runs") << true << false << false;
        QTest::newRow("a take runs") << false << true << false;
    }

    void commitWaitsForTheCheckAndTheTake()
    {
        QFETCH(bool, checking);
        QFETCH(bool, busy);
        QFETCH(bool, handed);
        Field f(choosing(Backend::openai), {{Backend::openai, QStringLiteral("sk-old")}});
        f.cleanup.setChecking(checking);
        f.cleanup.setTakeInProgress(busy);
        f.model.setDraft(QStringLiteral("sk-new"));
        // Every edit away from the checked key is told, whether or not it can be checked now.
        QCOMPARE(f.cleanup.incomplete, QList<Backend>{Backend::openai});
        QCOMPARE(f.model.canCheck(), handed);
        f.model.commit();
        QCOMPARE(f.cleanup.saved.size(), handed ? 1 : 0);
        if (handed)
            QCOMPARE(f.cleanup.saved.constFirst(), qMakePair(QStringLiteral("sk-new"), Backend::openai));
        QCOMPARE(f.model.loaded(), handed ? QStringLiteral("sk-new") : QStringLiteral("sk-old"));
    }

    void aRejectedKeyGivesWayToTheStoredOne()
    {
        Field f(choosing(Backend::anthropic), {{Backend::anthropic, QStringLiteral("sk-good")}});
        f.model.setDraft(QStringLiteral("sk-typo"));
        f.model.commit();
        f.cleanup.setChecking(true);
        f.cleanup.setChecking(false);
        QVERIFY(QTest::qWaitFor([&] { return f.model.draft() == QStringLiteral("sk-good"); }));
        QCOMPARE(f.model.loaded(), QStringLiteral("sk-good"));

        // Typed again while the check ran: the user's text stays.
        f.model.setDraft(QStringLiteral("sk-second"));
        f.model.commit();
        f.cleanup.setChecking(true);
        f.model.setDraft(QStringLiteral("sk-third"));
        f.cleanup.setChecking(false);
        QTest::qWait(50);
        QCOMPARE(f.model.draft(), QStringLiteral("sk-third"));
    }

    void leavingAnEmptiedFieldKeepsTheKey()
    {
        Field f(choosing(Backend::groq), {{Backend::groq, QStringLiteral("gsk-saved")}});
        f.model.setDraft(QString());
        f.model.focusChanged(false);
        QVERIFY(f.model.removalPending());
        QVERIFY(f.cleanup.saved.isEmpty());
        // Leaving a field with another key in it hands that key over.
        f.model.setDraft(QStringLiteral("gsk-other"));
        QVERIFY(!f.model.removalPending());
        f.model.focusChanged(false);
        QCOMPARE(f.cleanup.saved, (QList<QPair<QString, Backend>>{{QStringLiteral("gsk-other"), Backend::groq}}));
        // "Remove" is the explicit removal: a blank key.
        f.model.removeKey();
        QCOMPARE(f.cleanup.saved.constLast(), qMakePair(QString(), Backend::groq));
    }

    void anUnreadableKeyringIsNotAnEmptyOne_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("keyring");
        QTest::newRow("no service") << int(SecretStore::Status::unavailable)
                                    << int(ApiKeyFieldModel::Keyring::unavailable);
        QTest::newRow("locked") << int(SecretStore::Status::failed) << int(ApiKeyFieldModel::Keyring::refused);
        QTest::newRow("no item") << int(SecretStore::Status::notFound) << int(ApiKeyFieldModel::Keyring::ready);
    }

    void anUnreadableKeyringIsNotAnEmptyOne()
    {
        QFETCH(int, status);
        QFETCH(int, keyring);
        HeldSettings settings(choosing(Backend::openai));
        FakeCleanupControl cleanup;
        auto store = std::make_shared<FakeSecretStore>();
        store->forcedStatus = SecretStore::Status(status);
        cleanup.keyring = store;
        cleanup.keys.insert(Backend::openai, QStringLiteral("sk-unread"));
        ApiKeyFieldModel model(settings, cleanup);
        model.load();
        QVERIFY(QTest::qWaitFor([&] { return model.keyring() != ApiKeyFieldModel::Keyring::reading; }));
        QCOMPARE(int(model.keyring()), keyring);
        const bool read = keyring == int(ApiKeyFieldModel::Keyring::ready);
        QCOMPARE(model.loaded(), read ? QStringLiteral("sk-unread") : QString());
    }
};

QTEST_GUILESS_MAIN(TestApiKeyFieldModel)
#include "test_api_key_field_model.moc"
