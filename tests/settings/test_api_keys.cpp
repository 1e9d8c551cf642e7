#include "settings/api_keys.h"
#include "support/fake_secret_store.h"
#include "support/task_probe.h"

#include <QtTest>

namespace {

QStringList *g_messages = nullptr;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_messages)
        g_messages->append(message);
}

const QString kService = QStringLiteral("app.vantelo.apikeys");

} // namespace

class TestApiKeys : public QObject {
    Q_OBJECT

    std::optional<QString> read(FakeSecretStore &store, Backend backend)
    {
        return runToEnd(ApiKeys::readAPIKey(store, backend));
    }
    bool store(FakeSecretStore &store, std::optional<QString> key, Backend backend)
    {
        return runToEnd(ApiKeys::storeAPIKey(store, std::move(key), backend));
    }

private slots:
    void storesUnderTheServiceAndTheProvidersRawValue()
    {
        FakeSecretStore secrets;
        QVERIFY(store(secrets, QStringLiteral("sk-or-1"), Backend::openrouter));
        QVERIFY(store(secrets, QStringLiteral("sk-ant-2"), Backend::anthropic));
        QCOMPARE(secrets.items.value({kService, "openrouter"}), QByteArray("sk-or-1"));
        QCOMPARE(secrets.items.value({kService, "anthropic"}), QByteArray("sk-ant-2"));
        QCOMPARE(read(secrets, Backend::openrouter), std::optional(QStringLiteral("sk-or-1")));
        QCOMPARE(read(secrets, Backend::groq), std::nullopt);
        // Replacing keeps one item per provider.
        QVERIFY(store(secrets, QStringLiteral("sk-or-3"), Backend::openrouter));
        QCOMPARE(secrets.items.size(), 2);
        QCOMPARE(read(secrets, Backend::openrouter), std::optional(QStringLiteral("sk-or-3")));
        QCOMPARE(read(secrets, Backend::anthropic), std::optional(QStringLiteral("sk-ant-2")));
    }

    void emptyOrAbsentKeyDeletes()
    {
        FakeSecretStore secrets;
        QVERIFY(store(secrets, QStringLiteral("k"), Backend::openai));
        QVERIFY(store(secrets, QString(), Backend::openai));
        QVERIFY(secrets.items.isEmpty());
        QVERIFY(store(secrets, std::nullopt, Backend::openai)); // nothing to delete is fine
        QVERIFY(store(secrets, QStringLiteral(" \n\t"), Backend::openai));
        QCOMPARE(read(secrets, Backend::openai), std::nullopt);
    }

    void keysAreCleanedOrRefused_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "sk-123" << true << "sk-123";
        QTest::newRow("pasted with a line break") << "  sk-123\r\n" << true << "sk-123";
        QTest::newRow("non-breaking spaces around") << QString::fromUtf8("\u00a0sk-123\u2003") << true << "sk-123";
        QTest::newRow("non-ASCII kept as UTF-8")
            << QString::fromUtf8("clé-ключ-🔑") << true << QString::fromUtf8("clé-ключ-🔑");
        QTest::newRow("inner space kept") << "sk 123" << true << "sk 123";
        QTest::newRow("line break inside") << "sk-1\nsk-2" << false << QString();
        QTest::newRow("tab inside") << "sk-1\tx" << false << QString();
        QTest::newRow("escape inside") << QStringLiteral("sk\x1b[0m") << false << QString();
    }
    void keysAreCleanedOrRefused()
    {
        QFETCH(QString, input);
        QFETCH(bool, stored);
        QFETCH(QString, expected);
        FakeSecretStore secrets;
        QVERIFY(store(secrets, QStringLiteral("previous"), Backend::groq));
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg, "the API key of groq was not stored: it contains a control character");
        QCOMPARE(store(secrets, input, Backend::groq), stored);
        QCOMPARE(bool(ApiKeys::keyProblem(input)), !stored);
        QCOMPARE(read(secrets, Backend::groq), std::optional(stored ? expected : QStringLiteral("previous")));
        if (stored)
            QCOMPARE(secrets.items.value({kService, "groq"}), expected.toUtf8());
    }

    void unavailableStoreReadsAbsentAndWritesFalse_data()
    {
        QTest::addColumn<SecretStore::Status>("status");
        QTest::newRow("no Secret Service") << SecretStore::Status::unavailable;
        QTest::newRow("refused") << SecretStore::Status::failed;
    }
    void unavailableStoreReadsAbsentAndWritesFalse()
    {
        QFETCH(SecretStore::Status, status);
        FakeSecretStore secrets;
        secrets.items.insert({kService, "openai"}, "sk-present");
        secrets.forcedStatus = status;
        QCOMPARE(read(secrets, Backend::openai), std::nullopt);
        QVERIFY(!store(secrets, QStringLiteral("sk-new"), Backend::openai));
        QVERIFY(!store(secrets, QString(), Backend::openai));
    }

    void nonUtf8SecretReadsAbsent()
    {
        FakeSecretStore secrets;
        secrets.items.insert({kService, "openai"}, QByteArray("\xff\xfe bad", 6));
        QTest::ignoreMessage(QtWarningMsg, "the stored API key of openai is not UTF-8 text; it is ignored");
        QCOMPARE(read(secrets, Backend::openai), std::nullopt);
    }

    void keysNeverReachTheLog()
    {
        QStringList messages;
        g_messages = &messages;
        const auto previous = qInstallMessageHandler(capture);
        FakeSecretStore secrets;
        store(secrets, QStringLiteral("sk-SECRET-1\nx"), Backend::openai);
        secrets.items.insert({kService, "groq"}, QByteArray("sk-SECRET-2\xff"));
        read(secrets, Backend::groq);
        secrets.forcedStatus = SecretStore::Status::unavailable;
        store(secrets, QStringLiteral("sk-SECRET-3"), Backend::openai);
        qInstallMessageHandler(previous);
        g_messages = nullptr;
        QVERIFY(!messages.isEmpty());
        for (const QString &message : std::as_const(messages))
            QVERIFY2(!message.contains(QStringLiteral("SECRET")), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestApiKeys)
#include "test_api_keys.moc"
