// Runs against the real Secret Service (gnome-keyring) of the desktop test session.
#include "platform/linux/secret_service_store.h"
#include "settings/api_keys.h"
#include "support/task_probe.h"

#include <QProcess>
#include <QtTest>

using namespace std::chrono_literals;

class DesktopTestApiKeys : public QObject {
    Q_OBJECT

    SecretServiceStore m_store{15s};

    std::optional<QString> read(Backend backend)
    {
        return TaskProbe<std::optional<QString>>::result(ApiKeys::readAPIKey(m_store, backend));
    }
    bool store(std::optional<QString> key, Backend backend)
    {
        return TaskProbe<bool>::result(ApiKeys::storeAPIKey(m_store, std::move(key), backend));
    }

    // What another Secret Service client sees for the item.
    static QString lookedUp(const QString &account)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("app.vantelo.apikeys"),
                    QStringLiteral("user"), account});
        if (!tool.waitForFinished(10000))
            return QStringLiteral("<secret-tool hung>");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the desktop test session (scripts/desktop-session)");
        for (auto backend : {Backend::openrouter, Backend::openai, Backend::anthropic, Backend::groq})
            QVERIFY(store(std::nullopt, backend));
    }

    void storeReadReplaceDelete()
    {
        QCOMPARE(read(Backend::openai), std::nullopt);
        QVERIFY(store(QStringLiteral("sk-test-first\n"), Backend::openai));
        QCOMPARE(read(Backend::openai), std::optional(QStringLiteral("sk-test-first")));
        QCOMPARE(lookedUp(QStringLiteral("openai")), QStringLiteral("sk-test-first"));

        QVERIFY(store(QStringLiteral("sk-test-second"), Backend::openai));
        QCOMPARE(read(Backend::openai), std::optional(QStringLiteral("sk-test-second")));

        QVERIFY(store(QString(), Backend::openai));
        QCOMPARE(read(Backend::openai), std::nullopt);
        QVERIFY(store(std::nullopt, Backend::openai)); // deleting again still succeeds
    }

    void providersKeepSeparateKeys()
    {
        QVERIFY(store(QStringLiteral("key-openrouter"), Backend::openrouter));
        QVERIFY(store(QStringLiteral("key-groq"), Backend::groq));
        QVERIFY(store(QString::fromUtf8("clé-ключ-🔑"), Backend::anthropic));
        QCOMPARE(read(Backend::openrouter), std::optional(QStringLiteral("key-openrouter")));
        QCOMPARE(read(Backend::groq), std::optional(QStringLiteral("key-groq")));
        QCOMPARE(read(Backend::anthropic), std::optional(QString::fromUtf8("clé-ключ-🔑")));
        QCOMPARE(lookedUp(QStringLiteral("anthropic")), QString::fromUtf8("clé-ключ-🔑"));
        QCOMPARE(read(Backend::openai), std::nullopt);
    }

    void cleanupTestCase()
    {
        for (auto backend : {Backend::openrouter, Backend::openai, Backend::anthropic, Backend::groq})
            store(std::nullopt, backend);
    }
};

QTEST_GUILESS_MAIN(DesktopTestApiKeys)
#include "desktop_test_api_keys.moc"
