// Logout, shutdown and `kill` (SIGTERM) end the application as its Quit does: the delegate is
// launched on a fresh data folder, the signal comes at a chosen moment, and what the program
// should have kept is read back from the files it left. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/ui/meetings_view.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "shell/orderly_quit.h"
#include "shell/ui/app_delegate.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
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
    std::unique_ptr<PortalDesktopAppearance> m_appearance;
    std::shared_ptr<ScriptedSpeechEngine> m_speech;
    std::unique_ptr<AppDelegate> m_app;

    void launch()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        settings.hotkey = Hotkey::rightControl;
        settings.save();
        m_speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        m_app = std::make_unique<AppDelegate>(m_appearance.get(), std::move(services));
        m_app->launch();
    }

    // Starts a meeting through the controller, as Record does, and records a second of tone.
    void recordTone(MeetingStore &store)
    {
        TestMicrophone drain;
        drain.play(TestMicrophone::silence(0.2));
        auto starting = TaskProbe<void>::watch(m_app->controller().startMeeting());
        QVERIFY(starting->wait());
        QVERIFY2(store.isRecording(), qPrintable(store.errorMessage().value_or(QString())));
        QVERIFY(drain.waitUntilPlayed());
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.5)));
        QVERIFY(microphone.waitUntilPlayed());
        QTRY_VERIFY_WITH_TIMEOUT(store.recorder().framesWritten() >= 16000, 10000);
    }

    // SIGTERM now, and the program's own way to the end from there; false when the event loop
    // did not end on it.
    bool terminate(const std::function<void()> &beforeTheDelegate = {})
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
            [&] {
                if (beforeTheDelegate)
                    beforeTheDelegate();
                m_app.reset();
            });
        return ended;
    }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        m_web = new LocalHttpServer(this);
        QVERIFY(LocalAppEndpoints::serveFrom(*m_web));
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
        QTRY_VERIFY_WITH_TIMEOUT(m_app->controller().isListening(), 10000);
        // Without a tray the launch opens the dashboard; the field comes in front of it.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow(), 10000);
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY(X11Windows::isFrontmost(field.processId()));

        HeldKeyTake::speak(m_app->controller(), TestMicrophone::tone(1.0), 1200);
        QVERIFY(field.waitForText(QStringLiteral("Kept at logout."), 10000));

        QVERIFY(terminate());
        const QJsonArray history = readJson(m_home.dataFolder() + QStringLiteral("/history.json")).array();
        QVERIFY2(!history.isEmpty(), "history.json has no take");
        QVERIFY(QJsonDocument(history).toJson().contains("Kept at logout."));
    }

    // A meeting being recorded keeps its audio's length.
    void aRecordingKeepsItsLength()
    {
        launch();
        MeetingStore &store = m_app->controller().meetingStore();
        recordTone(store);
        QVERIFY(terminate());
        const QJsonArray meetings = readJson(m_home.dataFolder() + QStringLiteral("/Meetings/meetings.json")).array();
        QCOMPARE(meetings.size(), 1);
        const double duration = meetings.first().toObject().value(QStringLiteral("duration")).toDouble();
        QVERIFY2(duration >= 1.0, qPrintable(QString::number(duration)));
    }

    // A title typed into the meetings window and not saved yet is kept.
    void anUnsavedTitleIsKept()
    {
        launch();
        MeetingStore &store = m_app->controller().meetingStore();
        recordTone(store);
        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        QVERIFY(stopping->wait(20000));

        // The meetings window as the dashboard hosts it, with a title typed into the field.
        auto *view = new MeetingsView(m_app->controller(), store, m_appearance.get(), MeetingsViewServices::live());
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
        QCOMPARE(meetings.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Quarterly plan"));
    }
};

QTEST_MAIN(DesktopTestQuitOnSignal)
#include "desktop_test_quit_on_signal.moc"
