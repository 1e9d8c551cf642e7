// One whole take on a real desktop: the hotkey pressed and released through XTest, audio from
// the session's virtual microphone, delivery by paste into a text field of another process,
// and the commit to history. Only speech recognition is scripted (no model files here); the
// cleanup provider, where used, is a real Ollama client talking to a local HTTP server.
#include "cleanup/cleanup_provider_factory.h"
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "platform/linux/linux_platform.h"
#include "platform/sound_server_status.h"
#include "settings/history_store.h"
#include "settings/usage_counters.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_test_keyboard.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/local_http_server.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Each test brings a text field of another process to the front, builds the app around a scripted
// speech engine, presses the hotkey, and then compares the field, the history and the controller's
// state. The engine is shared with the controller, so a test sets the words before the take and
// afterwards reads what audio arrived. init starts a new local HTTP server before every test, and
// makeController needs it because it builds the cleanup address from the server's port. cleanup
// takes the app down before that server and the temporary home.
class DesktopTestDictationTake : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppAssembly> m_assembly;
    // Borrowed from m_assembly and valid only while that lives, so cleanup clears it first.
    AppController *m_controller = nullptr;
    // Has this object as parent, yet is deleted after each test so that the next starts with no
    // recorded requests.
    LocalHttpServer *m_ollama = nullptr;

    void makeController(Settings settings)
    {
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        const QString ollama = QStringLiteral("http://127.0.0.1:%1").arg(m_ollama->port());
        // The address is captured by value, as the provider may be made after makeController has
        // returned. The lambda's own settings parameter hides the outer one, so it uses the
        // settings handed over at that time.
        services.makeCleanupProvider = [ollama](Settings settings) {
            CleanupDependencies dependencies;
            dependencies.ollamaBaseURL = ollama;
            return makeCleanupProvider(std::move(settings), std::move(dependencies));
        };
        m_assembly = std::make_unique<AppAssembly>(std::move(settings), std::move(services));
        m_controller = &m_assembly->controller();
    }

    static Settings plainSettings()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        return settings;
    }

    // What went where, for a failure message.
    QString describe(const TestTextField &field) const
    {
        QStringList notices;
        for (const auto &result : m_controller->lifecycle().pending)
            notices << result.notice + (result.completed ? QStringLiteral(" (delivered)") : QString());
        // The last arg call fills %4 and %5 together, so a percent sign in the error text is not
        // taken for a placeholder.
        return QStringLiteral("field '%1'; HUD state %2; %3 transcription(s); error '%4'; results: %5")
            .arg(field.text())
            .arg(int(m_controller->hud().model().state().kind))
            .arg(m_speech->transcriptions().size())
            .arg(m_controller->lastError().value_or(QString()), notices.join(QStringLiteral("; ")));
    }

private slots:
    void initTestCase()
    {
        // A skip here skips every test in the class.
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        // The sound server is chosen before the platform services are installed; cleanupTestCase
        // switches back to the session's own.
        QVERIFY2(TestSoundServer::useTheRunsServer(), TestSoundServer::lastFailure().constData());
        installLinuxPlatformServices();
    }

    void cleanupTestCase()
    {
        QVERIFY2(TestSoundServer::useTheSessionsServer(), TestSoundServer::lastFailure().constData());
    }

    void init()
    {
        m_ollama = new LocalHttpServer(this);
        QVERIFY(m_ollama->listen());
    }

    void cleanup()
    {
        // The order matters: the app goes while the server it may call and the home folder it may
        // write to still exist. Qt Test runs this after a failed test too, so the next one never
        // starts with leftovers.
        m_controller = nullptr;
        m_assembly.reset();
        delete m_ollama;
        m_ollama = nullptr;
        m_home.clear();
    }

    void aTakeLandsInTheFocusedFieldAndIsCommitted()
    {
        TestTextField field;
        QVERIFY(field.show());
        // The field must be in front before the key goes down, since the words go to the
        // application in front at that moment.
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));

        makeController(plainSettings());
        m_speech->setSegments({QStringLiteral(" Hello from the desktop.")});
        QVERIFY(m_controller->startListening());

        HeldKeyTake::speakTone(*m_controller, 1.2);
        // The scripted segment starts with a space but the text expected in the field does not. If
        // it fails to arrive, the controller's state is logged first, because QFAIL leaves the
        // test at once.
        if (!field.waitForText(QStringLiteral("Hello from the desktop."), 10000)) {
            qWarning() << "rec" << m_controller->isRecording() << "work" << m_controller->isWorking() << "err"
                       << (m_controller->lastError() ? *m_controller->lastError() : QString()) << "tx"
                       << m_speech->transcriptions().size() << "hud" << int(m_controller->hud().model().state().kind)
                       << "pending" << m_controller->lifecycle().pending.size();
            for (const auto &p : m_controller->lifecycle().pending)
                qWarning() << p.notice << p.completed;
            QFAIL(qPrintable(field.text()));
        }
        // The text can show up in the field before the controller has finished, so history is read
        // only after the work ends.
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isWorking(), 5000);

        // The engine heard the take: at least the tone's length, and the tone's loudness.
        const auto transcriptions = m_speech->transcriptions();
        QCOMPARE(transcriptions.size(), 1);
        // The tone lasts 1.2 s and 1.1 s of samples is enough, which leaves 0.1 s for audio lost
        // at the edges. The peak check that follows rules out a take of the right length that
        // holds only silence.
        QVERIFY2(transcriptions[0].sampleCount >= std::size_t(1.1 * TestMicrophone::sampleRate),
                 qPrintable(QString::number(transcriptions[0].sampleCount)));
        QVERIFY2(transcriptions[0].peak > 0.3f, qPrintable(QString::number(transcriptions[0].peak)));

        // Committed once, and what was committed is what arrived.
        const HistoryStore &history = m_assembly->historyStore();
        QCOMPARE(history.entries().size(), 1);
        // Compared with the field's actual text rather than the script, so any change made on the
        // way must show in both places.
        QCOMPARE(history.entries()[0].text, field.text());
        QCOMPARE(m_controller->lastTranscript(), std::optional<QString>(field.text()));
        // A delivered take stays in the pending list, marked completed; the list is not expected
        // to be empty.
        QCOMPARE(m_controller->lifecycle().pending.size(), 1);
        QVERIFY(m_controller->lifecycle().pending[0].completed);
        QVERIFY(!m_controller->lastError());
        QVERIFY(m_controller->isListening());
    }

    void aCleanedTakeGoesThroughTheLocalModel()
    {
        // The reply differs from the scripted words, so its arrival in the field proves that the
        // text went through the model.
        m_ollama->setHandler([](const HttpRequest &) {
            const QJsonObject body{
                {"model", "llama3.2"}, {"response", "Hello from the desktop, tidied."}, {"done", true}};
            return HttpResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));

        Settings settings = plainSettings();
        settings.setBackend(Backend::ollama);
        makeController(settings);
        m_speech->setSegments({QStringLiteral(" hello from the desktop")});
        QVERIFY(m_controller->startListening());

        HeldKeyTake::speakTone(*m_controller, 1.0);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from the desktop, tidied."), 15000),
                 qPrintable(describe(field)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isWorking(), 5000);

        // One take makes exactly one request, and its prompt carries the words as they were
        // recognised.
        QCOMPARE(m_ollama->requests().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(m_ollama->requests()[0].body).object();
        QVERIFY2(sent.value("prompt").toString().contains(QStringLiteral("hello from the desktop")),
                 m_ollama->requests()[0].body.constData());
        QCOMPARE(m_assembly->historyStore().entries().size(), 1);
        // History keeps the tidied text that was delivered, not the raw transcript.
        QCOMPARE(m_assembly->historyStore().entries()[0].text, field.text());
    }

    // The sound server going away while the key is held ends the take, types nothing, and leaves
    // the app running; the take and every take while it is away say that the sound server is not
    // running. Once it is back, however long it was away, the very next take lands.
    void theSoundServerGoingAwayMidTakeSaysSoAndTheNextTakeLands_data()
    {
        QTest::addColumn<int>("awayMs");
        // The rows depend on the kind of sound server: short absences for PipeWire, up to 30 s for
        // the other kind.
        if (TestSoundServer::isPipeWire()) {
            QTest::newRow("restarted") << 0;
            QTest::newRow("back after 5 s") << 5000;
        } else {
            QTest::newRow("back after 1 s") << 1000;
            QTest::newRow("back after 10 s") << 10000;
            QTest::newRow("back after 30 s") << 30000;
        }
    }

    void theSoundServerGoingAwayMidTakeSaysSoAndTheNextTakeLands()
    {
        QFETCH(int, awayMs);
        if (!TestSoundServer::available())
            QSKIP("no sound server of this session's own to stop");
        // A failed check returns from the test early, so the destructor makes sure the server is
        // started again for whatever runs next. On success it calls start once more after the
        // explicit start below.
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
        makeController(plainSettings());
        m_speech->setSegments({QStringLiteral(" Back again.")});
        QVERIFY(m_controller->startListening());
        const HUDControllerState noServer
            = HUDControllerState::failure(HUDControllerState::HUDError::microphone,
                                          QStringLiteral("Sound server not running \u2014 dictation stopped."));

        // X11 keycodes are the Linux input codes plus 8, so a code of 97 becomes 105.
        const int key = hotkeyKeyCode(m_controller->settings().hotkey) + 8;
        // Pressed and released by hand instead of through speakTone, because the server has to
        // stop while the key is down.
        QVERIFY(X11TestKeyboard::press(key));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isRecording(), 5000);
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(0.5)));
        QVERIFY(microphone.waitUntilPlayed());
        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QElapsedTimer away;
        // Time away counts from here, so the checks and the second take below are part of it.
        away.start();
        // The key is still held, so recording must end because the server went, not because of a
        // release.
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRecording(), 10000);
        QVERIFY(X11TestKeyboard::release(key));
        QCOMPARE(m_controller->lastError(), std::optional<QString>(QStringLiteral("Sound server not running")));
        QCOMPARE(m_controller->hud().model().state(), noServer);
        // Gives work wrongly started by the release time to show before the checks that nothing
        // was transcribed or typed.
        QTest::qWait(200);
        QVERIFY(!m_controller->isWorking());
        QCOMPARE(m_speech->transcriptions().size(), 0);
        QCOMPARE(field.text(), QString());

        // A take while it is away says the same, and records nothing.
        m_controller->hud().show(HUDControllerState::hidden());
        QVERIFY(X11TestKeyboard::press(key));
        // The HUD was hidden just before this press, so a match comes from the second take and not
        // from the first message still showing.
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->hud().model().state(), noServer, 10000);
        QVERIFY(X11TestKeyboard::release(key));
        QVERIFY(!m_controller->isRecording());
        QCOMPARE(m_controller->lastError(), std::optional<QString>(QStringLiteral("Sound server not running")));
        QVERIFY(!SoundServerStatus::live()->isRunning());

        // Waits only for what is left: with 1000 ms asked and 400 ms gone it waits 600 ms, and
        // with 1300 ms gone, or 0 asked, it goes straight on.
        QTest::qWait(std::max(0, awayMs - int(away.elapsed())));
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        // Listening is not started again: the same controller must recover by itself, on the first
        // take after the server returns.
        HeldKeyTake::speakTone(*m_controller, 1.0);
        QVERIFY2(field.waitForText(QStringLiteral("Back again."), 10000), qPrintable(describe(field)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isWorking(), 5000);
        // Only the last take is in history; the two that failed left no entry.
        QCOMPARE(m_assembly->historyStore().entries().size(), 1);
        // The error may clear a little after the work ends, so this waits instead of checking
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->lastError(), std::nullopt, 5000);
        QVERIFY(SoundServerStatus::live()->isRunning());
    }
};

QTEST_MAIN(DesktopTestDictationTake)
#include "desktop_test_dictation_take.moc"
