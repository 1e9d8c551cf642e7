// A meeting recorded through the session's virtual microphone (a PulseAudio pipe source): the
// CAF file grows while recording, a live chunk reaches the recognizer, pause and resume leave no
// gap, and the stopped file plays back at the recorded length.

#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "support/desktop/test_microphone.h"
#include "support/task_probe.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class DesktopTestMeetingRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        installLinuxPlatformServices();
    }

    void recordsLiveThroughTheMicrophone()
    {
        QTemporaryDir dir;
        auto recorder = std::make_unique<MeetingRecorder>(PlatformServices::live().makeAudioInput,
                                                          PlatformServices::live().permissions);
        MeetingStore store(dir.filePath(QStringLiteral("Meetings")), std::move(recorder), std::chrono::seconds(7200));

        QList<qint64> chunks;
        MeetingStore::TranscriptionFunction transcribe = [&chunks](std::vector<float> samples) -> QCoro::Task<QString> {
            chunks.append(qint64(samples.size()));
            co_return QStringLiteral("We agreed to ship on Friday.");
        };
        // Whatever an earlier recorder left queued in the pipe goes first.
        TestMicrophone drain;
        drain.play(TestMicrophone::silence(0.2));

        auto starting = TaskProbe<void>::watch(store.startRecording(transcribe));
        QVERIFY(starting->wait());
        QVERIFY2(store.isRecording(), qPrintable(store.errorMessage().value_or(QString())));
        const MeetingRecord meeting = store.meetings().first();
        const QString audio = store.audioFilePath(meeting);

        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(5.0)));
        QVERIFY(microphone.waitUntilPlayed());
        QVERIFY(QTest::qWaitFor([&] { return !chunks.isEmpty(); }, 8000));
        QVERIFY(chunks.first() >= 64000 && chunks.first() <= 80000);
        QVERIFY(QFileInfo(audio).size() > 4 * 16000 * 4);
        QVERIFY(QTest::qWaitFor([&] { return !store.meetings().first().transcript.isEmpty(); }, 3000));
        QCOMPARE(store.meetings().first().transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday."));

        // Paused audio is not kept.
        const qint64 beforePause = store.recorder().framesWritten();
        store.pause();
        QVERIFY(microphone.play(TestMicrophone::tone(2.0, 500)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(300);
        QVERIFY(store.recorder().framesWritten() - beforePause < 16000 / 2);
        store.resume();
        QVERIFY(microphone.play(TestMicrophone::tone(1.0)));
        QVERIFY(microphone.waitUntilPlayed());
        QTest::qWait(500);

        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        QVERIFY(stopping->wait(20000));
        const MeetingRecord done = store.meetings().first();
        // About 6 s of tone were kept (plus whatever silence the pipe fed around them).
        QVERIFY2(done.duration > 5.5 && done.duration < 9.0, qPrintable(QString::number(done.duration)));
        QVERIFY(!done.generatedNotes.isEmpty());

        // The file plays back at the recorded length.
        MeetingAudioChunks reader(audio);
        while (reader.next()) {
        }
        QCOMPARE(double(reader.deliveredFrames()) / 16000.0, done.duration);
    }
};

QTEST_MAIN(DesktopTestMeetingRecording)
#include "desktop_test_meeting_recording.moc"
