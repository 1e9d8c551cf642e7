// Logout, shutdown and `kill` (SIGTERM) end the application as its Quit does: the delegate is
// launched on a fresh data folder, the signal comes at a chosen moment, and what the program
// should have kept is read back from the files it left. Only speech recognition is scripted.
#include "cleanup/cleanup_provider_factory.h"
#include "dictation/app_controller.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/ui/meetings_view.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "shell/app_assembly.h"
#include "shell/orderly_quit.h"
#include "shell/ui/app_delegate.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/local_app_endpoints.h"
#include "support/local_http_server.h"
#include "support/scripted_speech_engine.h"
#include "support/task_probe.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

QJsonDocument readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

} // namespace

class DesktopTestQuitOnSignal : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    LocalHttpServer *m_web = nullptr;
    LocalHttpServer *m_ollama = nullptr;
    std::unique_ptr<PortalDesktopAppearance> m_appearance;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppDelegate> m_app;

    // With the scripted engine unless another is given; cleanup, when on, by a real Ollama client
    // talking to the local server.
    void launch(std::shared_ptr<SpeechEngine> engine = {}, bool cleanup = false)
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        settings.hotkey = Hotkey::rightControl;
        if (cleanup)
            settings.setBackend(Backend::ollama);
        settings.save();
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = engine ? engine : m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        const QString ollama = QStringLiteral("http://127.0.0.1:%1").arg(m_ollama->port());
        services.makeCleanupProvider = [ollama](Settings settings) {
            CleanupDependencies dependencies;
            dependencies.ollamaBaseURL = ollama;
            return makeCleanupProvider(std::move(settings), std::move(dependencies));
        };
        m_app = std::make_unique<AppDelegate>(m_appearance.get(), std::move(services));
        m_app->launch();
    }

    // A text field of another program in front, as the take's destination.
    void showField(TestTextField &field)
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_app->controller().isListening(), 10000);
        // Without a tray the launch opens the dashboard; the field comes in front of it.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow(), 10000);
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));
    }

    // Starts a meeting through the controller, as Record does, and records a second of tone.
    void recordTone(MeetingStore &store)
    {
        TestMicrophone drain;
        drain.play(TestMicrophone::silence(0.2));
        auto starting = TaskProbe<void>::watch(m_app->controller().meetingOperations().startMeeting());
        QVERIFY(starting->wait());
        QVERIFY2(store.isRecording(), qPrintable(store.errorMessage().value_or(QString())));
        QVERIFY(drain.waitUntilPlayed());
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.5)));
        QVERIFY(microphone.waitUntilPlayed());
        QTRY_VERIFY_WITH_TIMEOUT(store.recorder().framesWritten() >= 16000, 10000);
    }

    // SIGTERM now, and the program's own way to the end from there (as the program's entry
    // wires it); false when the event loop did not end on it. `whileFinishing` runs as the
    // program begins to finish the take under way.
    bool terminate(const std::function<void()> &beforeTheDelegate = {},
                   const std::function<void()> &whileFinishing = {})
    {
        OrderlyQuit quit(std::chrono::seconds(20));
        ::raise(SIGTERM);
        bool ended = false;
        quit.run(
            [&] {
                const int code = QApplication::exec();
                ended = true;
                return code;
            },
            [&](std::chrono::steady_clock::time_point until) {
                if (whileFinishing)
                    whileFinishing();
                m_app->controller().finishTakeBeforeQuit(until);
            },
            [&] {
                if (beforeTheDelegate)
                    beforeTheDelegate();
                m_app.reset();
            });
        return ended;
    }

    QJsonArray history() const { return readJson(m_home.dataFolder() + QStringLiteral("/history.json")).array(); }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        m_web = new LocalHttpServer(this);
        QVERIFY(LocalAppEndpoints::serveFrom(*m_web));
        m_ollama = new LocalHttpServer(this);
        QVERIFY(m_ollama->listen());
        installLinuxPlatformServices();
        m_appearance = std::make_unique<PortalDesktopAppearance>();
    }

    void cleanup()
    {
        m_app.reset();
        m_home.clear();
    }

    // The text landed a moment ago: the take is in the history file.
    void aTakeThatJustLandedIsKept()
    {
        launch();
        m_speech->setSegments({QStringLiteral(" Kept at logout.")});
        TestTextField field;
        showField(field);
        if (QTest::currentTestFailed())
            return;

        HeldKeyTake::speak(m_app->controller(), TestMicrophone::tone(1.0), 1200);
        QVERIFY(field.waitForText(QStringLiteral("Kept at logout."), 10000));

        QVERIFY(terminate());
        QVERIFY2(!history().isEmpty(), "history.json has no take");
        QVERIFY(QJsonDocument(history()).toJson().contains("Kept at logout."));
    }

    // A take still being transcribed, or cleaned up, when the signal comes is finished before the
    // program goes: its words land in the field and enter the history. A cleanup that does not
    // answer in time gives way to the raw words.
    void aTakeUnderWayLandsBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("cleanup");
        QTest::addColumn<bool>("cleanupAnswers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("still transcribing") << false << false << QStringLiteral("Finished at logout.");
        QTest::newRow("still cleaning up") << true << true << QStringLiteral("Finished at logout, tidied.");
        QTest::newRow("a cleanup that never answers") << true << false << QStringLiteral("Finished at logout.");
    }

    void aTakeUnderWayLandsBeforeTheEnd()
    {
        QFETCH(bool, cleanup);
        QFETCH(bool, cleanupAnswers);
        QFETCH(QString, expected);
        m_ollama->setHandler([cleanupAnswers](const HttpRequest &) {
            HttpResponse response = HttpResponse::json(
                QJsonDocument(
                    QJsonObject{{"model", "llama3.2"}, {"response", "Finished at logout, tidied."}, {"done", true}})
                    .toJson(QJsonDocument::Compact));
            // Answered well after the quit began, or never.
            response.delay = std::chrono::milliseconds(1000);
            response.neverAnswer = !cleanupAnswers;
            return response;
        });
        const qsizetype requestsBefore = m_ollama->requests().size();
        auto engine = std::make_shared<GatedSpeechEngine>();
        engine->queueText(QStringLiteral(" Finished at logout."), true);
        launch(engine, cleanup);
        TestTextField field;
        showField(field);
        if (QTest::currentTestFailed())
            return;

        HeldKeyTake::speak(m_app->controller(), TestMicrophone::tone(1.0), 1200);
        QTRY_VERIFY_WITH_TIMEOUT(engine->held() == 1, 10000);
        QVERIFY(m_app->controller().isWorking());

        // The transcription answers only once the program has begun to quit.
        QVERIFY(terminate({}, [engine] { QTimer::singleShot(500, [engine] { engine->open(); }); }));
        QCOMPARE(field.text(), expected);
        QVERIFY2(QJsonDocument(history()).toJson().contains(expected.toUtf8()),
                 QJsonDocument(history()).toJson().constData());
        const auto cleanups = std::count_if(
            m_ollama->requests().cbegin() + requestsBefore, m_ollama->requests().cend(),
            [](const HttpRequest &request) { return request.path() == QLatin1String("/api/generate"); });
        QCOMPARE(cleanups, cleanup ? 1 : 0);
    }

    // A meeting being recorded keeps its audio's length; its live transcript, cut short before the
    // audio's end, is marked incomplete as after a crash, so that transcribing it completes it.
    void aRecordingKeepsItsLength()
    {
        launch();
        MeetingStore &store = m_app->assembly().meetingStore();
        recordTone(store);
        QVERIFY(store.isTranscribing());
        QVERIFY(terminate());
        const QJsonArray meetings = readJson(m_home.dataFolder() + QStringLiteral("/Meetings/meetings.json")).array();
        QCOMPARE(meetings.size(), 1);
        const QJsonObject meeting = meetings.first().toObject();
        const double duration = meeting.value(QStringLiteral("duration")).toDouble();
        QVERIFY2(duration >= 1.0, qPrintable(QString::number(duration)));
        QCOMPARE(meeting.value(QStringLiteral("transcriptIncomplete")), QJsonValue(true));
    }

    // A title typed into the meetings window and not saved yet is kept.
    void anUnsavedTitleIsKept()
    {
        launch();
        MeetingStore &store = m_app->assembly().meetingStore();
        recordTone(store);
        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        QVERIFY(stopping->wait(20000));

        // The meetings window as the dashboard hosts it, with a title typed into the field.
        auto *view = new MeetingsView(m_app->controller().meetingOperations(), store, m_appearance.get(),
                                      MeetingsViewServices::live());
        view->resize(1000, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        auto *title = view->findChild<QLineEdit *>(QStringLiteral("titleField"));
        QVERIFY(title);
        QTRY_VERIFY(title->isEnabled());
        title->setFocus();
        title->selectAll();
        // As typing does: an edit of the field, which the window keeps as a draft until saved.
        title->insert(QStringLiteral("Quarterly plan"));
        QCOMPARE(title->text(), QStringLiteral("Quarterly plan"));

        QVERIFY(terminate([view] { delete view; }));
        const QJsonArray meetings = readJson(m_home.dataFolder() + QStringLiteral("/Meetings/meetings.json")).array();
        QCOMPARE(meetings.size(), 1);
        QCOMPARE(meetings.first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Quarterly plan"));
    }
};

QTEST_MAIN(DesktopTestQuitOnSignal)
#include "desktop_test_quit_on_signal.moc"
