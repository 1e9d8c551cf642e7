/*
 * Checks that enum cases and their raw texts map to each other exactly, and that Settings keeps
 * the on-device backend apart from the stored one.
 */
#include "cleanup/rewrite_failure.h"
#include "platform/hotkey.h"
#include "settings/backend.h"
#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QtTest>

class TestRawValue : public QObject {
    Q_OBJECT

private slots:
    void roundTripsEveryCase()
    {
        for (auto h : allCases<Hotkey>())
            QCOMPARE(fromRaw<Hotkey>(toRaw(h)), std::optional<Hotkey>(h));
        for (auto b : allCases<Backend>())
            QCOMPARE(fromRaw<Backend>(toRaw(b)), std::optional<Backend>(b));
        for (auto f : allCases<RewriteFailure>())
            QCOMPARE(fromRaw<RewriteFailure>(toRaw(f)), std::optional<RewriteFailure>(f));
        // The loops above see only what allCases lists, so fixed counts are needed to notice a
        // case missing from it. They change with the enums.
        QCOMPARE(allCases<Hotkey>().size(), std::size_t(14));
        QCOMPARE(allCases<RewriteFailure>().size(), std::size_t(16));
    }

    void rejectsOtherTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("case differs") << "OpenAI";
        QTest::newRow("empty") << "";
        // Nothing is trimmed before the lookup.
        QTest::newRow("trailing space") << "openai ";
        QTest::newRow("display name") << "Right Control";
    }
    void rejectsOtherTexts()
    {
        QFETCH(QString, raw);
        QVERIFY(!fromRaw<Backend>(raw));
        QVERIFY(!fromRaw<Hotkey>(raw));
        QVERIFY(!fromRaw<RewriteMode>(raw));
    }

    void styleDefaultKeepsItsRawValue()
    {
        // The underscore is there only because `default` is a C++ keyword; it must not reach the
        // raw text.
        QCOMPARE(toRaw(Settings::Style::default_), QStringLiteral("default"));
        QCOMPARE(fromRaw<Settings::Style>(u"default"), std::optional(Settings::Style::default_));
    }

    void backendSetterKeepsOnDeviceOutOfStorage()
    {
        Settings s;
        // On-device is held as a flag beside a stored backend of none, and backend() puts the two
        // together.
        s.setBackend(Backend::onDevice);
        QCOMPARE(s.storedBackend, Backend::none);
        QVERIFY(s.onDeviceRewrite);
        QCOMPARE(s.backend(), Backend::onDevice);
        // Choosing another backend has to clear the flag, or backend() would go on answering
        // onDevice.
        s.setBackend(Backend::none);
        QVERIFY(!s.onDeviceRewrite);
        QCOMPARE(s.backend(), Backend::none);
    }
};

QTEST_GUILESS_MAIN(TestRawValue)
#include "test_raw_value.moc"
