// A meeting recorded through the session's virtual microphone (a PulseAudio pipe source): the
// CAF file grows while recording, a live chunk reaches the recognizer, pause and resume leave no
// gap, and the stopped file plays back at the recorded length.
//
// The pipe source hands over whatever is written to it in a burst, and the sound server and the
// audio thread pass it on as quickly as the machine lets them: so the test waits for the
// microphone's own buffers to have carried each tone before it pauses or stops, rather than for
// a while.

#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"
#include "support/task_probe.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Everything the live microphone handed to the recorder, in order; the recorder has written a
// buffer by the time it shows here.
class HeardSamples {
public:
    void append(const float *data, qsizetype count)
    {
        std::lock_guard guard(m_lock);
        m_samples.insert(m_samples.end(), data, data + count);
    }
    std::vector<float> samples() const
    {
        std::lock_guard guard(m_lock);
        return m_samples;
    }

private:
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
};

class ListenedInput : public AudioInput {
public:
    ListenedInput(std::unique_ptr<AudioInput> input, std::shared_ptr<HeardSamples> heard)
        : m_input(std::move(input))
        , m_heard(std::move(heard))
    {
    }
    StartResult start(BufferHandler handler, FailureHandler failed) override
    {
        return m_input->start(
            [handler = std::move(handler), heard = m_heard](const float *data, qsizetype frames, Format format) {
                handler(data, frames, format);
                heard->append(data, frames * format.channelCount);
            },
            std::move(failed));
    }
    void stop() override { m_input->stop(); }

private:
    std::unique_ptr<AudioInput> m_input;
    std::shared_ptr<HeardSamples> m_heard;
};

// Where `part` ends inside `whole`, sample for sample, searching from `from`; -1 when it is not
// there (yet).
qsizetype endOf(const std::vector<float> &whole, const QList<float> &part, qsizetype from = 0)
{
    if (from < 0 || from > qsizetype(whole.size()))
        return -1;
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    const auto found = std::search(whole.begin() + from, whole.end(), part.begin(), part.end(), same);
    return found == whole.end() ? -1 : qsizetype(found - whole.begin()) + part.size();
}

} // namespace

class DesktopTestMeetingRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY2(TestSoundServer::useTheRunsServer(), TestSoundServer::lastFailure().constData());
        installLinuxPlatformServices();
    }

    void cleanupTestCase()
    {
        QVERIFY2(TestSoundServer::useTheSessionsServer(), TestSoundServer::lastFailure().constData());
    }

    void recordsLiveThroughTheMicrophone()
    {
        QTemporaryDir dir;
        const auto heard = std::make_shared<HeardSamples>();
        auto recorder = std::make_unique<MeetingRecorder>(
            [heard] { return std::make_unique<ListenedInput>(PlatformServices::live().makeAudioInput(), heard); },
            PlatformServices::live().permissions);
        MeetingStore store(dir.filePath(QStringLiteral("Meetings")), std::move(recorder), std::chrono::seconds(7200));

        QList<qint64> chunks;
        MeetingStore::TranscriptionFunction transcribe
            = [&chunks](std::vector<float> samples, CancellationToken) -> QCoro::Task<QString> {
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
        // The silence is queued whole before the tone, so that the two writers never interleave.
        QVERIFY(drain.waitUntilPlayed());

        TestMicrophone microphone;
        const QList<float> before = TestMicrophone::tone(5.0);
        QVERIFY(microphone.play(before));
        QVERIFY(microphone.waitUntilPlayed());
        QVERIFY2(QTest::qWaitFor([&] { return !chunks.isEmpty(); }, 8000),
                 qPrintable(QStringLiteral("heard %1 samples; %2")
                                .arg(heard->samples().size())
                                .arg(store.transcriptionStatus().value_or(QString()))));
        QVERIFY(chunks.first() >= 64000 && chunks.first() <= 80000);
        QVERIFY(QFileInfo(audio).size() > 4 * 16000 * 4);
        QVERIFY(QTest::qWaitFor([&] { return !store.meetings().first().transcript.isEmpty(); }, 3000));
        QCOMPARE(store.meetings().first().transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday."));

        // The whole first tone has come through the microphone before the pause.
        qsizetype beforeHeard = -1;
        QVERIFY(QTest::qWaitFor([&] { return (beforeHeard = endOf(heard->samples(), before)) >= 0; }, 20000));

        // Paused audio is not kept.
        const qint64 beforePause = store.recorder().framesWritten();
        store.pause();
        const QList<float> paused = TestMicrophone::tone(2.0, 500);
        QVERIFY(microphone.play(paused));
        QVERIFY(microphone.waitUntilPlayed());
        qsizetype pausedHeard = -1;
        QVERIFY(
            QTest::qWaitFor([&] { return (pausedHeard = endOf(heard->samples(), paused, beforeHeard)) >= 0; }, 20000));
        QCOMPARE(store.recorder().framesWritten(), beforePause);
        store.resume();
        const QList<float> after = TestMicrophone::tone(1.0);
        QVERIFY(microphone.play(after));
        QVERIFY(microphone.waitUntilPlayed());
        QVERIFY(QTest::qWaitFor([&] { return endOf(heard->samples(), after, pausedHeard) >= 0; }, 20000));

        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        QVERIFY(stopping->wait(20000));
        const MeetingRecord done = store.meetings().first();
        // About 6 s of tone were kept (plus whatever the pipe still held from before the start).
        QVERIFY2(done.duration > 5.5 && done.duration < 9.0, qPrintable(QString::number(done.duration)));
        QVERIFY(!done.generatedNotes.isEmpty());

        // The file plays back at the recorded length, and ends in the tones played while recording,
        // sample for sample: the one after the resume follows the one before the pause directly.
        MeetingAudioChunks reader(audio);
        std::vector<float> played;
        while (const auto chunk = reader.next())
            played.insert(played.end(), chunk->begin(), chunk->end());
        QCOMPARE(double(reader.deliveredFrames()) / 16000.0, done.duration);
        const QList<float> kept = before + after;
        QVERIFY(qsizetype(played.size()) >= kept.size());
        QCOMPARE(endOf(played, kept, qsizetype(played.size()) - kept.size()), qsizetype(played.size()));
        // Nothing the microphone handed over while recording was lost, and nothing else was added.
        const std::vector<float> all = heard->samples();
        std::vector<float> recorded(all.begin(), all.begin() + beforeHeard);
        recorded.insert(recorded.end(), all.begin() + pausedHeard, all.end());
        QCOMPARE(played.size(), recorded.size());
        QVERIFY(std::memcmp(played.data(), recorded.data(), played.size() * sizeof(float)) == 0);
    }

    // The sound server going away mid-recording stops the recording with the alert's reason;
    // the meeting keeps its audio and its length, and the program goes on. Once the server is
    // back, a recording records again.
    void theSoundServerGoingAwayStopsTheRecordingAndKeepsItsAudio()
    {
        if (!TestSoundServer::available())
            QSKIP("no sound server of this session's own to stop");
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        QTemporaryDir dir;
        MeetingStore store(dir.filePath(QStringLiteral("Meetings")), std::make_unique<MeetingRecorder>(),
                           std::chrono::seconds(7200));
        auto starting = TaskProbe<void>::watch(store.startRecording({}));
        QVERIFY(starting->wait());
        QVERIFY2(store.isRecording(), qPrintable(store.errorMessage().value_or(QString())));
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.0)));
        QVERIFY(microphone.waitUntilPlayed());
        QTRY_VERIFY_WITH_TIMEOUT(store.recorder().framesWritten() >= 16000, 10000);

        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRecording() && !store.isFinalizing(), 10000);
        QCOMPARE(store.errorMessage(),
                 std::optional<QString>(
                     MeetingRecorder::RecordingError::description(MeetingRecorder::RecordingError::captureFailed)));
        const MeetingRecord kept = store.meetings().first();
        QVERIFY2(kept.duration >= 1.0, qPrintable(QString::number(kept.duration)));
        MeetingAudioChunks reader(store.audioFilePath(kept));
        while (reader.next()) {}
        QCOMPARE(double(reader.deliveredFrames()) / 16000.0, kept.duration);

        // Started again as soon as the server is back, the recording records.
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        auto again = TaskProbe<void>::watch(store.startRecording({}));
        QVERIFY(again->wait());
        QVERIFY2(store.isRecording(), qPrintable(store.errorMessage().value_or(QString())));
        TestMicrophone more;
        QVERIFY(more.play(TestMicrophone::tone(1.0)));
        QVERIFY(more.waitUntilPlayed());
        QTRY_VERIFY_WITH_TIMEOUT(store.recorder().framesWritten() >= 16000, 10000);
        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        QVERIFY(stopping->wait(20000));
    }
};

QTEST_MAIN(DesktopTestMeetingRecording)
#include "desktop_test_meeting_recording.moc"
