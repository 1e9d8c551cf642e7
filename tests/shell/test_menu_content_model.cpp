#include "shell/menu_content_model.h"

#include <QtTest>

class TestMenuContentModel : public QObject {
    Q_OBJECT

private slots:
    void statusAndHint_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("hint");
        QTest::newRow("off") << "off" << "Dictation is off" << "Check Setup & Permissions below";
        QTest::newRow("listening") << "listening" << "Ready" << "Hold F9 to dictate";
        QTest::newRow("recording") << "recording" << "Listening\u2026" << "Release to transcribe";
        QTest::newRow("working") << "working" << "Transcribing\u2026" << "On-device transcription";
        QTest::newRow("microphone") << "microphone" << "Microphone unavailable" << "Pick an input in Sound settings";
        QTest::newRow("other error outranks pause") << "error+pause" << "Model failed" << "Review the error above or open Dashboard Settings";
        QTest::newRow("paused cloud") << "pausedCloud" << "Ready" << "Raw dictation \u00b7 AI cleanup paused";
    }
    void statusAndHint()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, status);
        QFETCH(QString, hint);
        MenuSnapshot s;
        s.settings.hotkey = Hotkey::f9;
        if (scenario == QLatin1String("listening") || scenario == QLatin1String("pausedCloud"))
            s.isListening = true;
        if (scenario == QLatin1String("recording")) {
            s.isListening = true;
            s.isRecording = true;
        }
        if (scenario == QLatin1String("working"))
            s.isWorking = true;
        if (scenario == QLatin1String("microphone"))
            s.lastError = QStringLiteral("Microphone unavailable");
        if (scenario == QLatin1String("error+pause")) {
            s.lastError = QStringLiteral("Model failed");
            s.pausedUntil = QDateTime::currentDateTime();
        }
        if (scenario == QLatin1String("pausedCloud"))
            s.settings.pausedCloudBackend = Backend::anthropic;
        QCOMPARE(MenuContent::statusLine(s), status);
        QCOMPARE(MenuContent::hintLine(s), hint);
    }

    void pausedMenu()
    {
        MenuSnapshot s;
        s.pausedUntil = QDateTime(QDate(2025, 1, 10), QTime(14, 30));
        QVERIFY(MenuContent::statusLine(s).startsWith(QStringLiteral("Paused until ")));
        QCOMPARE(MenuContent::hintLine(s), QStringLiteral("Hotkey ignored while paused"));
        QVERIFY(!MenuContent::showsTurnOnDictation(s));
        QCOMPARE(MenuContent::pauseItemLabel(s), QStringLiteral("Resume"));
        s.pausedUntil.reset();
        QVERIFY(MenuContent::showsTurnOnDictation(s));
        QCOMPARE(MenuContent::pauseItemLabel(s), QStringLiteral("Pause for 1 hour"));
    }

    void titles()
    {
        Settings settings;
        QCOMPARE(MenuContent::modelTitle(settings), QStringLiteral("Model \u2014 Manage in Settings")); // base.en is no row
        settings.whisperModel = QStringLiteral("large-v3-v20240930");
        QCOMPARE(MenuContent::modelTitle(settings), QStringLiteral("Model \u2014 large-v3-v20240930"));

        settings.onDeviceRewrite = true;
        QCOMPARE(MenuContent::cleanupTitle(settings, false), QStringLiteral("Cleanup \u2014 On-device (unavailable)"));
        settings.setBackend(Backend::none);
        settings.pausedCloudBackend = Backend::anthropic;
        QCOMPARE(MenuContent::cleanupTitle(settings, false), QStringLiteral("Cleanup \u2014 Paused (Anthropic)"));
        MenuSnapshot s;
        s.settings = settings;
        QCOMPARE(MenuContent::pausedCleanupText(s), std::optional<QString>(QStringLiteral("AI cleanup paused \u2014 Anthropic")));

        settings.hotkey = Hotkey::rightControl;
        QVERIFY(!MenuContent::hotkeyTitle(settings).contains(QStringLiteral("(default)")));
        QVERIFY(MenuContent::hotkeyItemLabel(Hotkey::rightControl).endsWith(QStringLiteral("  (default)")));
        QVERIFY(!MenuContent::hotkeyItemLabel(Hotkey::fn).contains(QStringLiteral("default")));
        QCOMPARE(MenuContent::backendMenuOrder().size(), 7);
    }
};

QTEST_GUILESS_MAIN(TestMenuContentModel)
#include "test_menu_content_model.moc"
