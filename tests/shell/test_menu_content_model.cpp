/*
 * Fills MenuSnapshot and Settings values by hand and compares the texts and row counts that
 * MenuContent derives from them, with no menu drawn. In the table test a scenario word travels
 * from the data row to a chain of conditions that sets the snapshot's fields, and that one
 * snapshot then gives both the status line and the hint. The other tests change their values step
 * by step, so later checks rest on what earlier lines set.
 */
#include "shell/menu_content_model.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_problem.h"

#include <QtTest>

class TestMenuContentModel : public QObject {
    Q_OBJECT

private slots:
    void statusAndHint_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("hint");
        // No condition in the test matches "off", so this row shows what a snapshot gives when
        // only its hotkey is set.
        QTest::newRow("off") << "off"
                             << "Dictation is off"
                             << "Check Setup & Permissions below";
        QTest::newRow("listening") << "listening"
                                   << "Ready"
                                   << "Hold F9 to dictate";
        QTest::newRow("recording") << "recording"
                                   << "Listening\u2026"
                                   << "Release to transcribe";
        QTest::newRow("working") << "working"
                                 << "Transcribing\u2026"
                                 << "On-device transcription";
        QTest::newRow("microphone") << "microphone"
                                    << "Microphone unavailable"
                                    << "Pick an input in Sound settings";
        // Both an error and a pause are set. If the pause came first, the status would begin with
        // "Paused until" and the error would go unseen.
        QTest::newRow("other error outranks pause") << "error+pause"
                                                    << "Model failed"
                                                    << "Review the error above or open Dashboard Settings";
        QTest::newRow("paused cloud") << "pausedCloud"
                                      << "Ready"
                                      << "Raw dictation \u00b7 AI cleanup paused";
        QTest::newRow("side of the key") << "rightControl"
                                         << "Ready"
                                         << "Hold Right Ctrl to dictate";
        QTest::newRow("no sound server") << "noServer"
                                         << "Sound server not running"
                                         << "Dictation resumes once it is back";
        // The snapshot also holds "Microphone unavailable" here; neither that text nor its hint
        // about Sound settings may show.
        QTest::newRow("no sound server outranks a take's error") << "noServer+error"
                                                                 << "Sound server not running"
                                                                 << "Dictation resumes once it is back";
        QTest::newRow("a take found no sound server") << "takeFoundNoServer"
                                                      << "Sound server not running"
                                                      << "Dictation resumes once it is back";
        // Listening is on in this row, so without the key problem it would read "Ready" and name a
        // key to hold.
        QTest::newRow("the desktop's shortcut has no key") << "noKey"
                                                           << "No push-to-talk key works yet"
                                                           << "Desktop Support below says how to set one";
        QTest::newRow("recording outranks a key gone") << "noKey+recording"
                                                       << "Listening\u2026"
                                                       << "Release to transcribe";
        QTest::newRow("model not downloaded")
            << "model"
            << "Speech model \"base.en\" not downloaded: Host x not found"
            << "Retry under Model, choose another model, or place the file (see README)";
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
        // Listening stays false here and in the microphone case: work under way and errors are
        // shown ahead of "Dictation is off".
        if (scenario == QLatin1String("working"))
            s.isWorking = true;
        if (scenario == QLatin1String("microphone"))
            s.lastError = QStringLiteral("Microphone unavailable");
        if (scenario == QLatin1String("error+pause")) {
            s.lastError = QStringLiteral("Model failed");
            s.pausedUntil = QDateTime::currentDateTime();
        }
        // The prefix takes in "noServer" and "noServer+error", and the suffix check adds the error
        // for the second alone. "takeFoundNoServer" does not start this way and has its own
        // branch.
        if (scenario.startsWith(QLatin1String("noServer"))) {
            s.isListening = true;
            s.soundServerRunning = false;
            if (scenario.endsWith(QLatin1String("error")))
                s.lastError = QStringLiteral("Microphone unavailable");
        }
        if (scenario == QLatin1String("takeFoundNoServer")) {
            s.isListening = true;
            // soundServerRunning keeps its default, so the error's text alone has to bring up the
            // server's own hint instead of the general "Review the error above".
            s.lastError = QStringLiteral("Sound server not running");
        }
        if (scenario == QLatin1String("pausedCloud"))
            s.settings.pausedCloudBackend = Backend::anthropic;
        if (scenario == QLatin1String("rightControl")) {
            s.isListening = true;
            s.settings.hotkey = Hotkey::rightControl;
        }
        if (scenario.startsWith(QLatin1String("noKey"))) {
            s.isListening = true;
            // False for "noKey" and true for "noKey+recording"; the key problem is set in both, so
            // the recording flag alone makes the difference between the two rows.
            s.isRecording = scenario.endsWith(QLatin1String("recording"));
            // The reason itself appears in neither expected line: its presence selects a fixed
            // status, and the hint sends the reader on to Desktop Support.
            s.keyProblem = QStringLiteral("F11 is already a shortcut of something else on this desktop.");
        }
        if (scenario == QLatin1String("model")) {
            s.isListening = true;
            // The stored error is the shortened line, not the exception's message: "The speech
            // model "base.en" could not be downloaded: Host x not found" becomes "Speech model
            // "base.en" not downloaded: Host x not found". make_exception_ptr supplies the
            // exception without a throw and catch.
            s.lastError = SpeechModelProblem::statusLine(
                QStringLiteral("base.en"),
                std::make_exception_ptr(SpeechEngineError(
                    SpeechEngineError::Kind::network,
                    QStringLiteral("The speech model \"base.en\" could not be downloaded: Host x not found"))));
        }
        QCOMPARE(MenuContent::statusLine(s), status);
        QCOMPARE(MenuContent::hintLine(s), hint);
    }

    void pausedMenu()
    {
        MenuSnapshot s;
        // The moment has already passed, yet the menu must still say it is paused: the state
        // follows from the value being present, not from a comparison with the clock.
        s.pausedUntil = QDateTime(QDate(2025, 1, 10), QTime(14, 30));
        QVERIFY(MenuContent::statusLine(s).startsWith(QStringLiteral("Paused until ")));
        QCOMPARE(MenuContent::hintLine(s), QStringLiteral("Hotkey ignored while paused"));
        QVERIFY(!MenuContent::showsTurnOnDictation(s));
        QCOMPARE(MenuContent::pauseItemLabel(s), QStringLiteral("Resume"));
        // The same snapshot without a pause counts as off, since listening was never set; that is
        // why the item for turning dictation on appears now.
        s.pausedUntil.reset();
        QVERIFY(MenuContent::showsTurnOnDictation(s));
        QCOMPARE(MenuContent::pauseItemLabel(s), QStringLiteral("Pause for 1 hour"));
    }

    // Hours and minutes in every locale, also those whose short style has seconds (C).
    void pausedUntilHasNoSeconds_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << "C"
                           << "Paused until 14:30";
        QTest::newRow("en_US") << "en_US"
                               << "Paused until 2:30\u202fPM";
        QTest::newRow("de_DE") << "de_DE"
                               << "Paused until 14:30";
    }
    void pausedUntilHasNoSeconds()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // A default-constructed QLocale is the current default, kept here so that it can be put
        // back.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        MenuSnapshot s;
        // The 58 seconds show up both mistakes: a format with seconds would give 14:30:58, and
        // rounding would give 14:31 instead of 14:30.
        s.pausedUntil = QDateTime(QDate(2025, 1, 10), QTime(14, 30, 58));
        const QString line = MenuContent::statusLine(s);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed locale to the tests that follow.
        QLocale::setDefault(before);
        // Locales differ in the space before AM/PM (narrow no-break or plain).
        QCOMPARE(QString(line).replace(QChar(0x202f), QLatin1Char(' ')),
                 QString(expected).replace(QChar(0x202f), QLatin1Char(' ')));
    }

    void modelRowsAndTitle()
    {
        Settings settings; // "base.en", which is none of the fixed rows: listed first, checked by the menu
        const QList<SpeechModelRow> rows = MenuContent::speechModelRows(settings);
        // Four fixed rows plus one for the selected model, which is not among them.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.first().identifier, QStringLiteral("base.en"));
        QCOMPARE(rows.first().label, QStringLiteral("base.en \u2014 148 MB"));
        QCOMPARE(MenuContent::modelTitle(settings), QStringLiteral("Model \u2014 base.en"));
        QCOMPARE(MenuContent::modelTitle(settings, QStringLiteral("Downloading 42%")),
                 QStringLiteral("Model \u2014 base.en \u00b7 Downloading 42%"));
        // A finished model adds nothing to the title, whereas progress such as "Downloading 42%"
        // is appended after a dot.
        QCOMPARE(MenuContent::modelTitle(settings, QStringLiteral("Ready to transcribe")),
                 QStringLiteral("Model \u2014 base.en"));
        // An unknown name gets no row of its own, so the count falls from 5 to the 4 fixed rows,
        // and the title points to Settings instead of repeating the name.
        settings.whisperModel = QStringLiteral("custom-model"); // nothing this program knows
        QCOMPARE(MenuContent::speechModelRows(settings).size(), 4);
        QCOMPARE(MenuContent::modelTitle(settings), QStringLiteral("Model \u2014 Manage in Settings"));
        // Qt menus read a single ampersand as the mark of a shortcut letter; doubled, it is drawn
        // as one.
        QCOMPARE(MenuContent::literal(QStringLiteral("Setup & Permissions")), QStringLiteral("Setup && Permissions"));
    }

    void titles()
    {
        Settings settings;
        settings.whisperModel = QStringLiteral("large-v3-v20240930");
        // Four again, but for another reason than with the unknown name: this model is one of the
        // fixed rows, so no row is added and the title can name it.
        QCOMPARE(MenuContent::speechModelRows(settings).size(), 4);
        QCOMPARE(MenuContent::modelTitle(settings), QStringLiteral("Model \u2014 large-v3-v20240930"));

        settings.onDeviceRewrite = true;
        // The second argument is false in both cleanup checks. It marks the on-device choice as
        // unavailable, but leaves the title of a paused cloud backend as it is.
        QCOMPARE(MenuContent::cleanupTitle(settings, false), QStringLiteral("Cleanup \u2014 On-device (unavailable)"));
        settings.setBackend(Backend::none);
        settings.pausedCloudBackend = Backend::anthropic;
        QCOMPARE(MenuContent::cleanupTitle(settings, false), QStringLiteral("Cleanup \u2014 Paused (Anthropic)"));
        // Takes the settings as they are at this point, with no backend and Anthropic paused; the
        // hotkey change further down does not reach this copy.
        MenuSnapshot s;
        s.settings = settings;
        QCOMPARE(MenuContent::pausedCleanupText(s),
                 std::optional<QString>(QStringLiteral("AI cleanup paused \u2014 Anthropic")));

        settings.hotkey = Hotkey::rightControl;
        // The default key is marked in the list of choices but not in the title above it, so the
        // same key is checked in both places.
        QVERIFY(!MenuContent::hotkeyTitle(settings).contains(QStringLiteral("(default)")));
        QVERIFY(MenuContent::hotkeyItemLabel(Hotkey::rightControl).endsWith(QStringLiteral("  (default)")));
        QVERIFY(!MenuContent::hotkeyItemLabel(Hotkey::fn).contains(QStringLiteral("default")));
        QCOMPARE(MenuContent::backendMenuOrder().size(), 7);
    }
};

// Only texts are computed, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestMenuContentModel)
#include "test_menu_content_model.moc"
