// The meetings window on a real X11 desktop: a meeting recorded from the window through the
// session's virtual microphone, stopped, its transcript and notes shown, exported, played
// through the sound server and deleted. Only speech recognition is scripted (no model files
// here). Screenshots of the main states are saved in the build folder for review.
#include "dictation/app_controller.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_audio_fixtures.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_consent_dialog.h"
#include "meetings/ui/meetings_view.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/retired_audio_sinks.h"
#include "settings/defaults_file.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/x11_test_pointer.h"
#include "support/fake_secret_store.h"
#include "support/file_bytes.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_speech_engine.h"
#include "support/task_probe.h"
#include "support/temporary_home.h"
#include "support/ui/layout_audit.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>


class DesktopTestMeetingsWindow : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::shared_ptr<ScriptedSpeechEngine> m_speech = std::make_shared<ScriptedSpeechEngine>();
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr;
    std::unique_ptr<MeetingsWindow> m_window;
    QTemporaryDir m_out;

    MeetingsView &view() { return m_window->view(); }
    MeetingStore &store() { return m_assembly->meetingStore(); }

    // A click of the real pointer in the middle of a widget.
    static bool click(QWidget *widget)
    {
        if (!widget || !widget->isVisible() || !widget->isEnabled())
            return false;
        // Scrolled into view first, as a user would.
        for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(parent)) {
                scroll->ensureWidgetVisible(widget, 10, 40);
                QCoreApplication::processEvents();
                break;
            }
        }
        return X11TestPointer::click(widget->mapToGlobal(widget->rect().center()));
    }

    QPushButton *button(const QString &name) { return view().findChild<QPushButton *>(name); }

    // The whole window as the user sees it, in the build folder, and every layout fault it shows
    // (its minimum size is the widget test's: a window manager resizes in its own time).
    void screenshot(const QString &name)
    {
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
        QDir().mkpath(folder);
        QVERIFY(m_window->grab().save(folder + QStringLiteral("/meetings-") + name + QStringLiteral(".png")));
        LayoutAudit::Options options;
        options.minimumSize = false;
        options.focus = true;
        VERIFY_LAYOUT_WITH(m_window.get(), QStringLiteral("meetings-desktop-") + name, options);
    }

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = m_speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        m_assembly = std::make_unique<AppAssembly>(ControllerHarness::defaultSettings(), std::move(services));
        m_controller = &m_assembly->controller();
        m_speech->setSegments(
            {QStringLiteral(" We decided to ship the beta on Friday. Anna will send the release notes.")});
        m_window = std::make_unique<MeetingsWindow>(m_controller->meetingOperations(), store());
        m_window->move(0, 0);
        m_window->showAndRaise();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(m_window->isActiveWindow());
        // A pipe-source microphone that nobody read holds some audio back: let it go first.
        TestMicrophone drain;
        QVERIFY(drain.play(TestMicrophone::silence(0.5)));
        drain.waitUntilPlayed(3000);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_controller = nullptr;
        m_assembly.reset();
    }

    void recordStopReadExportPlayDelete()
    {
        QVERIFY(view().findChild<QWidget *>(QStringLiteral("placeholder"))->isVisible());
        screenshot(QStringLiteral("1-empty"));
        if (QTest::currentTestFailed())
            return;

        // Consent first, from the Record button.
        QVERIFY(click(button(QStringLiteral("recordMeeting"))));
        QTRY_VERIFY(view().consentDialog());
        auto *consent = qobject_cast<MeetingsConsentDialog *>(view().consentDialog());
        QTRY_VERIFY(consent->isActiveWindow() || consent->isVisible());
        QTest::qWait(200);
        {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
            QDir().mkpath(folder);
            const QRect frame = m_window->frameGeometry().united(consent->frameGeometry());
            QVERIFY(QGuiApplication::primaryScreen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(folder + QStringLiteral("/meetings-2-consent.png")));
        }
        QVERIFY(click(consent->startButton()));
        QTRY_VERIFY_WITH_TIMEOUT(store().isRecording(), 10000);
        QTRY_VERIFY(view().state().selectedID() == store().activeMeetingID());
        QVERIFY(!view().consentDialog());
        const QUuid id = *store().activeMeetingID();

        // Five seconds of voice-like sound through the virtual microphone.
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(5.0, 220.0, 0.4)));
        QVERIFY(microphone.waitUntilPlayed(20000));
        auto *elapsed = view()
                            .findChild<QWidget *>(QStringLiteral("elapsed"))
                            ->findChild<QLabel *>(QStringLiteral("elapsedText"));
        QTRY_VERIFY_WITH_TIMEOUT(elapsed->text().startsWith(QStringLiteral("Recording \u00B7 "))
                                     && elapsed->text() != QStringLiteral("Recording \u00B7 00:00"),
                                 5000);
        // The live transcript shows the first chunk while the recording goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!store().meeting(id)->transcript.isEmpty(), 15000);
        QTRY_VERIFY(view().findChild<QWidget *>(QStringLiteral("liveConversation"))->isVisible());
        screenshot(QStringLiteral("3-recording"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY(click(button(QStringLiteral("stopRecording"))));
        QTRY_VERIFY_WITH_TIMEOUT(!store().isRecording() && !store().isFinalizing() && !store().activeMeetingID(),
                                 30000);
        const MeetingRecord record = *store().meeting(id);
        QVERIFY2(record.transcript.contains(QStringLiteral("ship the beta on Friday")), qPrintable(record.transcript));
        QVERIFY(record.duration >= 4.0);
        // The window is redrawn on the next turn of the event loop.
        QTRY_VERIFY(!view().findChild<QWidget *>(QStringLiteral("liveConversation"))->isVisible());
        QVERIFY2(!record.generatedNotes.trimmed().isEmpty() || store().notesCompletionID() == id,
                 qPrintable(store().notesError().value_or(QString())));
        QTest::qWait(100);
        screenshot(QStringLiteral("4-notes"));
        if (QTest::currentTestFailed())
            return;

        // Title and private notes typed, then saved.
        auto *title = view().findChild<QLineEdit *>(QStringLiteral("titleField"));
        title->setFocus();
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Beta release"));
        QTest::keyClicks(view().findChild<QPlainTextEdit *>(QStringLiteral("notesEditor")),
                         QStringLiteral("Ask about QA."));
        QTRY_VERIFY(button(QStringLiteral("saveChanges"))->isVisible());
        QVERIFY(click(button(QStringLiteral("saveChanges"))));
        QTRY_COMPARE(store().meeting(id)->title, QStringLiteral("Beta release"));
        QCOMPARE(store().meeting(id)->notes, QStringLiteral("Ask about QA."));

        // Export the Markdown notes.
        if (!store().meeting(id)->generatedNotes.trimmed().isEmpty()) {
            const QString target = m_out.filePath(QStringLiteral("beta.md"));
            // The chooser stays with the window after this block: it holds nothing of it.
            auto proposed = std::make_shared<QString>();
            view().chooseExportFile = [proposed, target](const QString &name, bool) {
                *proposed = name;
                return target;
            };
            view().findChild<QMenu *>(QStringLiteral("shareMenu"))->actions().at(3)->trigger();
            QTRY_VERIFY(QFile::exists(target));
            QCOMPARE(*proposed, QStringLiteral("Beta release.md"));
            QVERIFY(fileContents(target).startsWith("# Beta release\n\n"));
        }

        // Play the recording through the sound server to its end.
        const int sinksKept = RetiredAudioSinks::count();
        QVERIFY(click(button(QStringLiteral("recordingDetailsToggle"))));
        QTRY_VERIFY(button(QStringLiteral("playAudio"))->isVisible());
        QVERIFY(click(button(QStringLiteral("playAudio"))));
        QTRY_COMPARE(button(QStringLiteral("playAudio"))->text(), QStringLiteral("Stop audio"));
        QVERIFY(!view().state().alertMessage());
        screenshot(QStringLiteral("5-details-playing"));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(button(QStringLiteral("playAudio"))->text(), QStringLiteral("Play audio"), 20000);
        // The output that played it is kept, stopped: the sound server's thread may still answer
        // the drain it asked for when its buffer ran dry, and must not find it deleted.
        QCOMPARE(RetiredAudioSinks::count(), sinksKept + 1);

        // Delete it, confirmed.
        QVERIFY(click(button(QStringLiteral("deleteMeeting"))));
        QTRY_VERIFY(view().deleteDialog());
        QTest::qWait(200);
        QVERIFY(click(view().deleteDialog()->findChild<QPushButton *>(QStringLiteral("confirmDelete"))));
        QTRY_VERIFY(store().meetings().isEmpty());
        QVERIFY(!view().state().alertMessage());
        QTRY_VERIFY(view().findChild<QWidget *>(QStringLiteral("placeholder"))->isVisible());
    }

    // A stop whose catch-up the speech model does not finish in time (a busy machine) gives the
    // live transcription up and ends the meeting with its audio; the window stays usable, and the
    // meeting can be transcribed again and deleted.
    void aStopWhoseCatchUpIsCutByItsLimit()
    {
        store().setLiveDrainLimitForTesting(std::chrono::milliseconds(1));
        QTRY_VERIFY(!m_controller->meetingOperations().meetingOperation() && !store().isBusy()
                    && !store().operationBusy() && !store().notesGenerationID() && !store().activeMeetingID());
        auto starting = TaskProbe<void>::watch(m_controller->meetingOperations().startMeeting());
        QVERIFY(starting->wait(20000));
        QVERIFY2(store().isRecording(),
                 qPrintable(store().errorMessage().value_or(QStringLiteral("no error"))
                            + m_controller->lastError().value_or(QString())));
        const QUuid id = *store().activeMeetingID();
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(6.0, 220.0, 0.4)));
        QVERIFY(microphone.waitUntilPlayed(20000));
        QTRY_VERIFY_WITH_TIMEOUT(store().recorder().framesWritten() >= 16000 * 5, 10000);
        // The window is redrawn on a later turn of the event loop than the store's change.
        QPushButton *stop = button(QStringLiteral("stopRecording"));
        QTRY_VERIFY2(stop->isVisible() && stop->isEnabled(),
                     qPrintable(QStringLiteral("recording: %1, error: %2")
                                    .arg(store().isRecording())
                                    .arg(store().errorMessage().value_or(QStringLiteral("none")))));
        QVERIFY(click(stop));
        QTRY_VERIFY_WITH_TIMEOUT(!store().isRecording() && !store().isFinalizing() && !store().activeMeetingID(),
                                 30000);
        store().setLiveDrainLimitForTesting(MeetingStore::liveDrainLimit);
        QVERIFY(store().meeting(id)->duration >= 5.0);
        QTest::qWait(500); // late answers of the given-up transcription come and are dropped
        QTRY_VERIFY(!m_controller->meetingOperations().meetingOperation());

        auto again = TaskProbe<void>::watch(m_controller->meetingOperations().retranscribeMeeting(id));
        QVERIFY(again->wait(30000));
        QVERIFY2(store().meeting(id)->transcript.contains(QStringLiteral("ship the beta on Friday")),
                 qPrintable(store().meeting(id)->transcript));
        QVERIFY(!store().meeting(id)->transcriptIncomplete);
        auto deleting = TaskProbe<void>::watch(store().deleteMeeting(*store().meeting(id)));
        QVERIFY(deleting->wait(10000));
        QTRY_VERIFY(store().meetings().isEmpty());
    }

    // A named pipe (as a stalled network share would) chosen for import: it is refused at once
    // with the reason, the window stays usable, and nothing is left waiting on it that would
    // hold up quitting (the program's end waits for every worker).
    void importOfANamedPipeIsRefusedAndQuitIsNotHeld()
    {
        const QString pipe = m_out.filePath(QStringLiteral("pipe.wav"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        view().chooseImportFile = [pipe] { return pipe; };
        const qsizetype before = store().meetings().size();
        QTRY_VERIFY(button(QStringLiteral("importAudio"))->isEnabled());
        QVERIFY(click(button(QStringLiteral("importAudio"))));
        QTRY_VERIFY_WITH_TIMEOUT(view().state().alertMessage().has_value(), 10000);
        QCOMPARE(*view().state().alertMessage(),
                 QStringLiteral("\u201Cpipe.wav\u201D is a named pipe, not a file. Only audio files can be imported."));
        QVERIFY(!m_controller->meetingOperations().meetingOperation());
        QCOMPARE(store().meetings().size(), before);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        view().state().alert().dismiss();
        QTRY_VERIFY(button(QStringLiteral("importAudio"))->isEnabled());
        QVERIFY(button(QStringLiteral("recordMeeting"))->isEnabled());
    }

    // An imported stereo WAV at another rate plays through the sound server, and the program
    // ends while it still plays: the window and the controller go, then the process exits
    // (a crash there fails this test).
    void importPlayAndQuitWhilePlaying()
    {
        const QString wav = m_out.filePath(QStringLiteral("standup.wav"));
        QVERIFY(MeetingAudioFixtures::writeWav(wav, 44100, 2, 44100 * 30, [](qint64 frame, int) {
            return float(0.2 * std::sin(2 * M_PI * 330.0 * double(frame) / 44100.0));
        }));
        view().chooseImportFile = [wav] { return wav; };
        QVERIFY(store().meetings().isEmpty());
        QTRY_VERIFY(button(QStringLiteral("importAudio"))->isEnabled());
        QVERIFY(click(button(QStringLiteral("importAudio"))));
        QTRY_COMPARE_WITH_TIMEOUT(store().meetings().size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->meetingOperations().meetingOperation() && !store().isTranscribing()
                                     && !store().notesGenerationID(),
                                 30000);
        QTRY_VERIFY(view().state().selectedID() == store().meetings().constFirst().id);
        QTRY_VERIFY(store().meetings().constFirst().transcript.contains(QStringLiteral("ship the beta")));
        QTest::qWait(300); // the detail has taken its new size

        QVERIFY(click(button(QStringLiteral("recordingDetailsToggle"))));
        QTRY_VERIFY(button(QStringLiteral("playAudio"))->isVisible());
        QVERIFY(click(button(QStringLiteral("playAudio"))));
        QTRY_COMPARE(button(QStringLiteral("playAudio"))->text(), QStringLiteral("Stop audio"));
        QTest::qWait(500);
        QVERIFY(!view().state().alertMessage());
        QCOMPARE(button(QStringLiteral("playAudio"))->text(), QStringLiteral("Stop audio"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    DesktopTestMeetingsWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "desktop_test_meetings_window.moc"
