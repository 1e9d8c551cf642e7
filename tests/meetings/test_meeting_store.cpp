// The meeting store's operations against a real library folder, a fake microphone feeding the
// real recorder, a fake clock and scripted recognizers.

#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "dictation/permissions.h"
#include "meeting_audio_fixtures.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "speech/speech_model_source.h"
#include "speech/speech_pipeline.h"
#include "speech/transcriber.h"
#include "speech/whisper_speech_engine.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/fake_permission_probe.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"
#include "support/whisper/random_model.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <deque>
#include <sys/stat.h>

using namespace MeetingAudioFixtures;
using namespace std::chrono_literals;

namespace {

// Answers each chunk with the next scripted text; an empty script answers "".
struct ScriptedRecognizer {
    // Taken from the front, one for each call that gets as far as answering. Calls that throw
    // leave the script as it was.
    std::deque<QString> answers;
    QList<qint64> chunkSizes;
    // Stays set once given, so every later answer throws as well until a test clears it.
    std::optional<QString> failWith;
    bool hang = false;
    // Wakes the most recent hung answer. A further hung call overwrites it, so only the last one
    // can be released by hand.
    std::function<void()> release;

    // A hung answer ends when the caller gives up on it (its token is cancelled).
    QCoro::Task<QString> answer(std::vector<float> samples, CancellationToken token = {})
    {
        // Noted before any waiting or failing, so the list counts the chunks that were asked for,
        // not those answered. Tests rely on this to see that a hung chunk has been reached.
        chunkSizes.append(qint64(samples.size()));
        // Read once per call: clearing the flag later lets new chunks through but does not free
        // one that already waits. That one needs its token cancelled or its waker called.
        if (hang) {
            CancellableWait wait(token);
            release = wait.waker();
            co_await wait;
        }
        if (failWith)
            throw std::runtime_error(failWith->toStdString());
        if (answers.empty())
            co_return QString();
        QString next = answers.front();
        answers.pop_front();
        co_return next;
    }
};

// The real engine, with a decoding budget small enough for random weights.
class ShortWhisperEngine : public SpeechEngine {
public:
    // Loads through the real engine and wraps the resulting pipeline, so everything but the
    // decoding options is the real path. The wrapper shares ownership of the inner pipeline and
    // keeps it alive as long as it is used itself.
    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override
    {
        struct Short : SpeechPipeline {
            std::shared_ptr<SpeechPipeline> inner;
            QStringList transcribe(const std::vector<float> &samples, const DecodingOptions &options,
                                   std::stop_token stop) override
            {
                // The options come in as a constant reference, so a copy is changed and the
                // caller's own settings stay as they were.
                DecodingOptions shorter = options;
                // Random weights give no sensible end of a text, so decoding could otherwise run
                // to its full length. With no fallbacks left, a poor result is not decoded again
                // at another temperature.
                shorter.sampleLength = 4;
                shorter.temperatureFallbackCount = 0;
                return inner->transcribe(samples, shorter, stop);
            }
        };
        auto pipeline = std::make_shared<Short>();
        pipeline->inner = m_engine.load(modelFile, stop);
        return pipeline;
    }

private:
    WhisperSpeechEngine m_engine;
};

// Stands in for a model download by answering at once with a file already on disk. Purging does
// nothing, so the fixture's file cannot be removed through this source.
class FileModelSource : public SpeechModelSource {
public:
    explicit FileModelSource(QString path)
        : m_path(std::move(path))
    {
    }
    QCoro::Task<QString> download(QString, DownloadProgress, CancellationToken) override { co_return m_path; }
    void purge(const QString &) override {}

private:
    QString m_path;
};

// Runs the event loop several times because work handled in one pass, such as a coroutine that
// resumes, can post the next step for another. It neither moves the fake clock nor waits for other
// threads; tests that depend on the library writer's thread wait with a probe or a retry instead.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Two kinds of time meet here. Polling, time limits and slow answers follow m_clock and advance
// only when a test moves it, while library writes happen on a real thread and need a real wait. A
// test that moves only one of them can stall.
class TestMeetingStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_store and therefore destroyed after it. The store holds a plain pointer to
    // this clock, so the order of these members matters.
    FakeClock m_clock;
    // Not owned: it points into the input that the recorder holds. It is null until a recording
    // opens the microphone, and is valid only as long as that input lives, so speak() belongs
    // between a start and the end of the recording.
    FakeAudioInput *m_mic = nullptr;
    std::shared_ptr<FakePermissionProbe> m_permissions;
    // Shared with the functions handed to the store, which hold their own copies. A test can put a
    // new recognizer here while an unfinished answer still uses the old one.
    std::shared_ptr<ScriptedRecognizer> m_recognizer;
    std::unique_ptr<MeetingStore> m_store;

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }
    QString libraryPath() const { return folder() + QStringLiteral("/meetings.json"); }

    // Besides the first setup, this plays quitting and starting again. The old store is destroyed
    // before the new one is built, so that what it still had to write is on disk when the new one
    // reads the library. Assigning without the reset would build the new store while the old one
    // was still alive.
    void makeStore(bool failingMic = false)
    {
        m_store.reset();
        auto recorder = std::make_unique<MeetingRecorder>(
            [this, failingMic] {
                // The format has to match speak(), which makes its tone for 48 kHz with one
                // channel. A different rate here would change the length of everything the tests
                // feed.
                auto input = std::make_unique<FakeAudioInput>(AudioInput::Format{48000, 1});
                if (failingMic)
                    input->failStarts(QStringLiteral("The device is busy."));
                m_mic = input.get();
                return input;
            },
            m_permissions);
        // The limit of 7200 s is counted on the fake clock, which lets
        // recordingLimitStopsTheMeeting pass two hours in an instant.
        m_store = std::make_unique<MeetingStore>(folder(), std::move(recorder), 7200s, &m_clock);
    }

    // Captures the shared recognizer rather than this, so a call that is still pending keeps what
    // it uses alive after the test has replaced m_recognizer.
    MeetingStore::TranscriptionFunction live()
    {
        auto recognizer = m_recognizer;
        return [recognizer](std::vector<float> samples, CancellationToken token) {
            return recognizer->answer(std::move(samples), std::move(token));
        };
    }

    // The same answers for saved audio, where the store also passes a language. It is ignored, so
    // one script serves live and imported audio alike.
    MeetingStore::Recognizer saved()
    {
        auto recognizer = m_recognizer;
        return [recognizer](std::vector<float> samples, QString, CancellationToken token) {
            return recognizer->answer(std::move(samples), std::move(token));
        };
    }

    // `seconds` of a 200 Hz tone at 48 kHz through the fake microphone.
    void speak(double seconds, float level = 0.1f)
    {
        // 4800 samples at 48 kHz are a tenth of a second, fed once for each tenth: speak(3.9)
        // feeds 39 blocks. Anything finer is cut off, so speak(4.55) would feed 45 blocks, or 4.5
        // seconds. The fake clock does not move meanwhile.
        const auto t = tone(4800, 200, level, 48000);
        for (int i = 0; i < int(seconds * 10); ++i)
            m_mic->feed(QList<float>(t.begin(), t.end()));
    }

    // The first settle lets pending work reach its wait on the clock, the advance ends that wait,
    // and the second settle runs what it woke. Advancing first could pass the moment before anyone
    // was waiting for it.
    void poll()
    {
        settle();
        m_clock.advance(500ms);
        settle();
    }

    // Starts with live transcription and settles, so that the loop is already waiting when the
    // test feeds sound. A QVERIFY that fails in a helper marks the test as failed but returns only
    // from the helper, so the caller still goes on.
    void start()
    {
        auto probe = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(probe->wait());
        settle();
    }

    // Polls while stopping, because the remaining audio is caught up in steps of the fake clock.
    // Ten polls allow five seconds of it; tests with slow or silent recognizers drive their own
    // loops with more time.
    void stop()
    {
        auto probe = TaskProbe<void>::watch(m_store->stopRecording());
        for (int i = 0; i < 10 && !probe->finished(); ++i)
            poll();
        QVERIFY(probe->wait());
    }

private slots:
    // Runs before every test. The folder is emptied first, so the new store finds no library from
    // an earlier test, and the permissions exist before makeStore(), which hands that pointer to
    // the recorder.
    void init()
    {
        QDir(folder()).removeRecursively();
        m_permissions = std::make_shared<FakePermissionProbe>();
        m_permissions->grantAll();
        m_recognizer = std::make_shared<ScriptedRecognizer>();
        makeStore();
    }

    // Destroys the store here rather than in the next init(), so its last writes land before the
    // folder is emptied for the next test.
    void cleanup() { m_store.reset(); }

    // Under the C locale a new meeting is titled with the short date and the time without seconds.
    void titleOfANewMeeting()
    {
        // The default locale belongs to the whole process. It is changed only around the start,
        // where the title is made, and put back before any check in this test could return early.
        const QLocale previous;
        QLocale::setDefault(QLocale::c());
        start();
        QLocale::setDefault(previous);
        // Nothing has moved the fake clock since the start, so this is the very time the title was
        // made from, turned into local time.
        const QDateTime local = m_clock.now().toLocalTime();
        QCOMPARE(m_store->meetings().at(0).title,
                 QStringLiteral("Meeting ") + QLocale::c().toString(local, QStringLiteral("d MMM yyyy HH:mm")));
    }

    void recordingWithLiveTranscriptAndNotes()
    {
        start();
        QVERIFY(m_store->isRecording());
        QVERIFY(m_store->isTranscribing());
        QCOMPARE(m_store->meetings().size(), 1);
        const MeetingRecord created = m_store->meetings()[0];
        QCOMPARE(*m_store->activeMeetingID(), created.id);
        QVERIFY(created.title.startsWith(QStringLiteral("Meeting ")));
        QCOMPARE(created.audioFilename, created.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf"));
        QCOMPARE(created.duration, 0.0);
        QCOMPARE(created.titleWasEdited, false);
        const QString audio = m_store->audioFilePath(created);
        // The audio file exists as soon as the recording has started, before any sound was fed.
        QVERIFY(QFileInfo::exists(audio));
        struct stat info {};
        ::stat(QFile::encodeName(audio).constData(), &info);
        // Readable and writable by the owner alone: a recorded meeting must not be open to other
        // accounts on the machine.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Listening — transcript updates every few seconds"));

        // 3.9 s: not yet a chunk.
        speak(3.9);
        poll();
        QVERIFY(m_recognizer->chunkSizes.isEmpty());

        // The three answers cover three rules: surrounding spaces are trimmed, a blank answer
        // makes no line, and the one after it still gets the right time.
        m_recognizer->answers = {QStringLiteral("  We agreed to ship on Friday.  "), QStringLiteral(" "),
                                 QStringLiteral("The budget is tight.")};
        // 3.9 and 1.2 seconds make 5.1. The chunk handed over is 5 seconds long, or 80000 samples,
        // since recognition gets 16 kHz while the microphone runs at 48 kHz. The last tenth waits
        // for the next chunk.
        speak(1.2);
        poll();
        QCOMPARE(m_recognizer->chunkSizes, QList<qint64>{80000});
        QCOMPARE(m_store->meetings()[0].transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday."));

        // A rename while recording survives the next chunk's save.
        MeetingRecord renamed = m_store->meetings()[0];
        // updateMeeting replaces the record while the live loop is still adding to it. If the loop
        // saved a copy taken earlier, the next line would bring the old title back.
        renamed.title = QStringLiteral("Launch sync");
        m_store->updateMeeting(renamed);

        speak(4.5); // white-space answer: no line
        poll();
        // The chunk before ended near 9.6 seconds: 5 from the first, then 4.6 with the leftover
        // tenth. This one therefore starts there and is stamped 00:00:09, rounded down. The blank
        // answer added no line but still moved the position on.
        speak(4.5);
        poll();
        QCOMPARE(m_recognizer->chunkSizes.size(), 3);
        QCOMPARE(m_store->meetings()[0].transcript,
                 QStringLiteral("[00:00:00] We agreed to ship on Friday.\n[00:00:09] The budget is tight."));

        // Too short for a chunk while recording. Only the catch-up after the stop hands it over,
        // which makes the fourth entry in chunkSizes; the script is empty by then, so it adds no
        // line.
        speak(0.7);
        stop();
        QVERIFY(!m_store->isRecording() && !m_store->isTranscribing() && !m_store->isFinalizing());
        QVERIFY(!m_store->activeMeetingID());
        QVERIFY(!m_store->transcriptionStatus());
        const MeetingRecord done = m_store->meetings()[0];
        // The pieces add up to 14.8 seconds. The last 0.7 are part of the length even though they
        // produced no text.
        QVERIFY2(std::abs(done.duration - (3.9 + 1.2 + 4.5 + 4.5 + 0.7)) < 0.02,
                 qPrintable(QString::number(done.duration)));
        QCOMPARE(m_recognizer->chunkSizes.size(), 4); // the rest, caught up after the stop
        QCOMPARE(done.title, QStringLiteral("Launch sync"));
        // Renaming through updateMeeting marked the title as the user's own, which is why the
        // notes made at the stop did not replace it.
        QVERIFY(done.titleWasEdited);
        // The notes are grouped by kind, not by time: the agreement was said first but stands
        // under Decisions, after the Overview.
        QCOMPARE(done.generatedNotes,
                 QStringLiteral("## Overview\n- The budget is tight.\n\n## Decisions\n- We agreed to ship on Friday."));
        QCOMPARE(*m_store->notesCompletionMessage(), QStringLiteral("Notes updated."));
        QCOMPARE(*m_store->notesCompletionID(), done.id);

        // Persisted: a new store reads the same library.
        makeStore();
        QCOMPARE(m_store->meetings()[0], done);
    }

    void quietAudioIsNotTranscribed()
    {
        start();
        QStringList statuses;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this,
                [&] { statuses << m_store->transcriptionStatus().value_or(QString()); });
        // A level of zero gives pure silence. The status has to tell of it, and the samples must
        // not be sent to the recognizer, which could make up words for silence.
        speak(4.2, 0.0f);
        poll();
        QVERIFY(m_recognizer->chunkSizes.isEmpty());
        QCOMPARE(statuses.first(), QStringLiteral("Listening — microphone audio is quiet"));
        stop();
        // Without a transcript there is nothing to summarize, so the stop makes no notes and
        // reports neither success nor an update.
        QVERIFY(m_store->meetings()[0].transcript.isEmpty());
        QVERIFY(m_store->meetings()[0].generatedNotes.isEmpty());
        QVERIFY(!m_store->notesCompletionMessage());
    }

    void pauseAndResumeLeaveNoGap()
    {
        start();
        speak(2);
        m_store->pause();
        QVERIFY(m_store->isPaused());
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Paused — microphone audio is not saved"));
        // Spoken while paused and therefore dropped. The final length of 4.5 seconds is 2 before
        // the pause plus 2.5 after it.
        speak(3);
        // A repeated pause has no effect of its own: the single resume that follows ends it. The
        // second resume below is harmless in the same way.
        m_store->pause();
        m_store->resume();
        QVERIFY(!m_store->isPaused());
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Listening — transcript updates every few seconds"));
        m_store->resume();
        speak(2.5);
        // Neither 2 nor 2.5 seconds make a chunk alone. Joined across the pause they do, giving
        // about 72000 samples, which is 4.5 times 16000.
        m_recognizer->answers = {QStringLiteral("Second part starts here.")};
        poll();
        stop();
        QVERIFY2(std::abs(m_store->meetings()[0].duration - 4.5) < 0.06,
                 qPrintable(QString::number(m_store->meetings()[0].duration)));
        // Dropping the converter at the pause loses only what the resampler held (tens of ms).
        QVERIFY2(std::abs(m_recognizer->chunkSizes.first() - 72000) < 1000,
                 qPrintable(QString::number(m_recognizer->chunkSizes.first())));
    }

    void recordingWithoutLiveTranscription()
    {
        // Without a transcription function the store only records. There is no transcribing state
        // and no status text, yet stopping must finish just the same.
        auto probe = TaskProbe<void>::watch(m_store->startRecording());
        QVERIFY(probe->wait());
        QVERIFY(m_store->isRecording());
        QVERIFY(!m_store->isTranscribing());
        QVERIFY(!m_store->transcriptionStatus());
        speak(1);
        stop();
        QVERIFY(std::abs(m_store->meetings()[0].duration - 1.0) < 0.02);
    }

    void startIsRefusedWhileBusyOrDamaged()
    {
        start();
        const int count = int(m_store->meetings().size());
        QSignalSpy errors(m_store.get(), &MeetingStore::errorMessageChanged);
        auto again = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(again->wait());
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("Finish the current meeting operation first."));
        // The refused start must not leave a second record beside the running one.
        QCOMPARE(int(m_store->meetings().size()), count);
        // The same refusal again is announced again.
        const int announced = int(errors.count());
        // Showing the same text twice changes no value, so a signal sent only on change would stay
        // silent the second time and the user would see no reaction. Exactly one more signal is
        // expected.
        QVERIFY(announced >= 1);
        auto third = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(third->wait());
        QCOMPARE(int(errors.count()), announced + 1);
        stop();

        // The store goes before the file is overwritten; otherwise its last write could replace
        // the damaged content this part needs.
        m_store.reset();
        putFile(libraryPath(), "not json");
        makeStore();
        auto damaged = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(damaged->wait());
        QCOMPARE(*m_store->errorMessage(),
                 QStringLiteral("Meeting library could not be loaded. No changes were made."));
        // A damaged library is noticed before the microphone permission is asked for, so the user
        // is not prompted for a recording that cannot take place.
        QCOMPARE(m_permissions->requests.size(), qsizetype(0));
        // The unreadable file is left byte for byte as it was, so its content can still be
        // rescued.
        QCOMPARE(fileContents(libraryPath()), QByteArray("not json"));
    }

    void deniedMicrophoneMakesNoRecord()
    {
        m_permissions->answers[Permission::microphone] = PermissionStatus::denied;
        auto probe = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(probe->wait());
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("Microphone access is required to record a meeting."));
        QVERIFY(!m_store->transcriptionStatus());
        // Permission is settled before a record is made, so there is none to take back here. A
        // microphone that fails later is a different case, tested next.
        QVERIFY(m_store->meetings().isEmpty());
        QVERIFY(!m_store->operationBusy() && !m_store->isRecording());
    }

    void failedMicrophoneLeavesNoRecord()
    {
        // Permission is granted but opening the device fails. By then the new record may already
        // be saved, so the store has to take it out again.
        makeStore(true);
        auto probe = TaskProbe<void>::watch(m_store->startRecording(live()));
        QVERIFY(probe->wait());
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("The device is busy."));
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Recording failed: The device is busy."));
        QVERIFY(m_store->meetings().isEmpty());
        // The library file remains as the trace of that save and removal. No audio file may be
        // left beside it, because no record would refer to it.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("meetings.json")});
        QVERIFY(!m_store->isRecording() && !m_store->operationBusy());
    }

    void liveFailureKeepsRecordingAndSkipsNotes()
    {
        start();
        // Set after the start, so the failure strikes a running transcription. The 4.5 seconds
        // that follow are enough for a chunk to be asked for.
        m_recognizer->failWith = QStringLiteral("The speech model is not loaded.");
        speak(4.5);
        poll();
        QCOMPARE(
            *m_store->transcriptionStatus(),
            QStringLiteral(
                "Live transcription failed: The speech model is not loaded. Audio is saved; retry after stopping."));
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("The speech model is not loaded."));
        QVERIFY(!m_store->isTranscribing());
        QVERIFY(m_store->isRecording());
        speak(1);
        // Pausing and resuming normally set their own status. After a failure they must leave the
        // text alone, as it tells the user that a retry is needed.
        m_store->pause();
        QVERIFY(m_store->transcriptionStatus()->startsWith(QStringLiteral("Live transcription failed")));
        m_store->resume();
        stop();
        // The second of speech fed after the failure is part of the 5.5 seconds: losing the
        // transcript does not cost any audio.
        QVERIFY(std::abs(m_store->meetings()[0].duration - 5.5) < 0.06);
        QVERIFY(m_store->transcriptionStatus()->startsWith(QStringLiteral("Live transcription failed")));
        // Notes from a transcript that broke off would look complete, so none are attempted, and
        // that is not reported as an error of the notes either.
        QVERIFY(!m_store->notesCompletionMessage() && !m_store->notesError());
    }

    // Quitting (the store goes) while the live transcript follows the recording, or catches up
    // after its stop, ends the transcript short of the audio: the meeting keeps its length and is
    // marked incomplete, as after a crash, so that transcribing the saved audio completes it. A
    // meeting whose stop had caught up is complete.
    void quittingMarksACutLiveTranscriptIncomplete_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("while recording") << QStringLiteral("recording") << true;
        QTest::newRow("while catching up after the stop") << QStringLiteral("catching up") << true;
        QTest::newRow("after the stop") << QStringLiteral("stopped") << false;
    }

    void quittingMarksACutLiveTranscriptIncomplete()
    {
        QFETCH(QString, when);
        QFETCH(bool, incomplete);
        start();
        // A single answer is scripted. In the stopped row the second chunk gets an empty text,
        // which adds no line but still counts as transcribed.
        m_recognizer->answers = {QStringLiteral("The first part.")};
        speak(4.5);
        poll();
        QCOMPARE(m_store->meetings()[0].transcript, QStringLiteral("[00:00:00] The first part."));
        // Only the catching up row hangs. The flag is raised after the first chunk was answered,
        // so it is the second one that gets stuck.
        m_recognizer->hang = when == QLatin1String("catching up");
        speak(4.5);
        // Declared outside the branch so that the probe still watches the stop when the store is
        // destroyed in the middle of it.
        std::shared_ptr<TaskProbe<void>> stopping;
        if (when == QLatin1String("catching up")) {
            stopping = TaskProbe<void>::watch(m_store->stopRecording());
            poll();
            QVERIFY(m_store->isFinalizing());
            // Two sizes but one line: the second chunk has been handed over and its answer is
            // outstanding, which is exactly where the quit must strike.
            QCOMPARE(m_recognizer->chunkSizes.size(), 2);
        } else if (when == QLatin1String("stopped")) {
            stop();
        }

        makeStore(); // the old store goes as at quit; the new one reads what it left
        const MeetingRecord kept = m_store->meetings()[0];
        // Twice 4.5 seconds. The length covers the audio that was recorded, including the part the
        // transcript does not reach.
        QVERIFY2(std::abs(kept.duration - 9.0) < 0.02, qPrintable(QString::number(kept.duration)));
        QVERIFY(kept.transcript.startsWith(QStringLiteral("[00:00:00] The first part.")));
        QCOMPARE(kept.transcriptIncomplete, incomplete);
    }

    void stopDoesNotWaitForeverForAHungRecognizer()
    {
        start();
        m_recognizer->hang = true;
        speak(4.5);
        poll();
        QCOMPARE(m_recognizer->chunkSizes.size(), 1);
        // The stop has to wait for the chunk in progress, because its text belongs to the meeting.
        // The checks that follow show it waiting before the clock reaches the limit.
        auto stopping = TaskProbe<void>::watch(m_store->stopRecording());
        settle();
        QVERIFY(m_store->isFinalizing());
        QVERIFY(!stopping->finished());
        // Thirty seconds without an answer end the wait. One jump is enough here, since this
        // recognizer never gave any answer that would have started the count again.
        m_clock.advance(30s);
        QVERIFY(stopping->wait());
        QVERIFY(!m_store->isFinalizing() && !m_store->isTranscribing() && !m_store->activeMeetingID());
        QVERIFY(m_store->transcriptionStatus()->startsWith(QStringLiteral("Live transcription failed: ")));
        // The late answer is dropped.
        m_recognizer->answers = {QStringLiteral("Too late.")};
        // Calls the waker kept from the hung answer, although the stop has ended long before. The
        // text must neither appear in the finished meeting nor disturb the store.
        m_recognizer->release();
        settle();
        QVERIFY(m_store->meetings()[0].transcript.isEmpty());
    }

    void slowRecognizerThatKeepsAnsweringIsWaitedFor()
    {
        // Twice slower than real time: 10 s of clock for every 5 s chunk, 40 s recorded.
        int answered = 0;
        // The coroutine gets the clock as a plain pointer. The counter can be captured by
        // reference because the stop is awaited to its end below, so no answer outlives this
        // function.
        FakeClock *clock = &m_clock;
        MeetingStore::TranscriptionFunction slow
            = [clock, &answered](std::vector<float>, CancellationToken) -> QCoro::Task<QString> {
            auto sleep = clock->sleep(10s);
            co_await sleep;
            co_return QStringLiteral("Line %1.").arg(++answered);
        };
        QVERIFY(TaskProbe<void>::watch(m_store->startRecording(slow))->wait());
        settle();
        // The speech is fed without moving the clock, so the transcription is left almost entirely
        // to the catch-up: eight chunks of 5 seconds.
        speak(40);
        QStringList statuses;
        QList<double> percents;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this, [&] {
            statuses << m_store->transcriptionStatus().value_or(QString());
            // The value -1 takes the place of a missing percentage. At the start it would fail the
            // check against zero, and later it would break the rising order.
            if (m_store->transcriptionStatus().value_or(QString()).startsWith(QStringLiteral("Catching up")))
                percents << m_store->transcriptionPercent().value_or(-1);
        });
        auto stopping = TaskProbe<void>::watch(m_store->stopRecording());
        // Four steps of 2.5 seconds pass for each answer. Eight answers take about 80 seconds, or
        // some 32 steps, so 200 leaves ample room while still ending if the stop hangs.
        for (int i = 0; i < 200 && !stopping->finished(); ++i) {
            settle();
            m_clock.advance(2500ms);
        }
        QVERIFY(stopping->wait());
        QCOMPARE(answered, 8); // more than 30 s of catching up, every chunk answered
        const MeetingRecord done = m_store->meetings()[0];
        // Seven line breaks separate eight lines. The last is stamped 00:00:35, where the eighth
        // chunk of 5 seconds begins.
        QCOMPARE(done.transcript.count(QLatin1Char('\n')), 7);
        QVERIFY(done.transcript.endsWith(QStringLiteral("[00:00:35] Line 8.")));
        QVERIFY(!done.generatedNotes.isEmpty() || m_store->notesCompletionMessage());
        QVERIFY(!m_store->transcriptionStatus());
        QVERIFY(!statuses.filter(QStringLiteral("did not answer")).size());
        // The catch-up shows how far it has come.
        const QRegularExpression progress(
            QStringLiteral("^Catching up on saved audio — (\\d\\d:\\d\\d) of 00:(39|40)$"));
        QStringList shown;
        for (const QString &status : std::as_const(statuses)) {
            if (const auto match = progress.match(status); match.hasMatch())
                shown << match.captured(1);
        }
        // 00:20 is the mark after four of the eight chunks. The pattern accepts a total of 39 or
        // 40 seconds, so audio that ends slightly short and is rounded down still matches.
        QVERIFY2(shown.size() >= 4 && shown.contains(QStringLiteral("00:20")), qPrintable(statuses.join(u'|')));
        // … also as a share a screen reader presents as a progress bar's value, never going back.
        QVERIFY(!percents.isEmpty());
        QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
        QVERIFY(percents.first() >= 0 && percents.last() <= 100 && percents.last() > 40);
        // The finished record must be on disk when the stop returns, not just in memory.
        makeStore();
        QCOMPARE(m_store->meetings()[0], done);
    }

    // While recording, a recognizer slower than speech leaves the live transcript behind the
    // audio: the status says by how much, and says nothing of it once it has caught up.
    void aLiveTranscriptBehindTheRecordingSaysHowFar()
    {
        // Ten seconds of clock for every chunk of four to five seconds.
        int answered = 0;
        FakeClock *clock = &m_clock;
        MeetingStore::TranscriptionFunction slow
            = [clock, &answered](std::vector<float>, CancellationToken) -> QCoro::Task<QString> {
            auto sleep = clock->sleep(10s);
            co_await sleep;
            co_return QStringLiteral("Line %1.").arg(++answered);
        };
        QVERIFY(TaskProbe<void>::watch(m_store->startRecording(slow))->wait());
        settle();
        QStringList statuses;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this,
                [&] { statuses << m_store->transcriptionStatus().value_or(QString()); });
        // A minute spoken as it happens.
        for (int second = 0; second < 60; ++second) {
            // Sound and clock advance together here, unlike in the other tests. The second of
            // clock is split in two so that the loop gets its turn at every half second.
            speak(1);
            settle();
            m_clock.advance(500ms);
            settle();
            m_clock.advance(500ms);
            settle();
        }
        const QRegularExpression behind(QStringLiteral("^Transcribing live audio — (\\d\\d):(\\d\\d) behind$"));
        // The gaps in seconds: a status of 00:25 behind gives 25. Minutes are counted too, so the
        // values can be compared directly.
        QList<int> shown;
        for (const QString &status : std::as_const(statuses)) {
            if (const auto match = behind.match(status); match.hasMatch())
                shown << match.captured(1).toInt() * 60 + match.captured(2).toInt();
        }
        QVERIFY2(shown.size() >= 2, qPrintable(statuses.join(u'|')));
        // The gap grows by about five seconds a chunk, and is never more than what was recorded.
        QVERIFY2(shown.first() >= 10 && shown.last() > shown.first() && shown.last() <= 60,
                 qPrintable(statuses.join(u'|')));
        // Being far behind is no failure: the recording goes on and the audio simply waits.
        QVERIFY(m_store->isRecording());
        // Silence while the recognizer catches up: once nothing waits, the status no longer
        // tells of a gap.
        statuses.clear();
        // Forty steps add 100 seconds to the minute already passed. At 10 seconds a chunk, even
        // fifteen chunks of 4 seconds need only 150 of these 160 seconds.
        for (int i = 0; i < 40; ++i) {
            m_clock.advance(2500ms);
            settle();
        }
        QVERIFY2(!statuses.isEmpty()
                     && statuses.last() == QStringLiteral("Listening — transcript updates every few seconds"),
                 qPrintable(statuses.join(u'|')));
        auto stopping = TaskProbe<void>::watch(m_store->stopRecording());
        for (int i = 0; i < 100 && !stopping->finished(); ++i) {
            settle();
            m_clock.advance(2500ms);
        }
        QVERIFY(stopping->wait());
        // A transcript that was late but reached the end of the audio is complete and must not
        // carry the mark of one that was cut off.
        QVERIFY(!m_store->meetings()[0].transcriptIncomplete);
    }

    void recognizerThatStopsAnsweringMidCatchUpIsBounded()
    {
        // Shared with the answer that never comes, which outlives this test.
        auto answered = std::make_shared<int>(0);
        FakeClock *clock = &m_clock;
        // Its third answer never comes; it ends only when the store gives up on it.
        MeetingStore::TranscriptionFunction stalling
            = [clock, answered](std::vector<float>, CancellationToken token) -> QCoro::Task<QString> {
            // Two chunks have been answered by then, so this is the third call. It waits on its
            // token alone, and no movement of the clock can end it.
            if (*answered == 2) {
                CancellableWait never(token);
                co_await never;
            }
            auto sleep = clock->sleep(10s);
            co_await sleep;
            co_return QStringLiteral("Line %1.").arg(++*answered);
        };
        QVERIFY(TaskProbe<void>::watch(m_store->startRecording(stalling))->wait());
        settle();
        speak(40);
        // The time limit is measured from here on the fake clock, which the feeding of 40 seconds
        // has not moved.
        const QDateTime stoppedAt = m_clock.now();
        std::optional<QDateTime> gaveUpAt;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this, [&] {
            if (m_store->transcriptionStatus().value_or(QString()).contains(QStringLiteral("did not answer")))
                gaveUpAt = m_clock.now();
        });
        auto stopping = TaskProbe<void>::watch(m_store->stopRecording());
        // Ends as soon as the store has given up, so gaveUpAt is not pushed further by later time
        // steps.
        for (int i = 0; i < 200 && !gaveUpAt; ++i) {
            settle();
            m_clock.advance(2500ms);
        }
        QVERIFY(stopping->wait());
        QCOMPARE(*answered, 2);
        // Two answers (20 s), then 30 s without one: given up after about 50 s, not at 30 s.
        QVERIFY(gaveUpAt);
        // Ten and ten seconds for the two answers, then thirty of silence make 50. Up to 55 is
        // accepted since the clock moves in steps of 2.5 seconds. A limit counted from the stop
        // itself would give 30 and fail.
        const qint64 waited = stoppedAt.secsTo(*gaveUpAt);
        QVERIFY2(waited >= 50 && waited <= 55, qPrintable(QString::number(waited)));
        QVERIFY(m_store->transcriptionStatus()->contains(QStringLiteral("did not answer in time")));
        // One line break means two lines: what was recognized before the silence is kept.
        QCOMPARE(m_store->meetings()[0].transcript.count(QLatin1Char('\n')), 1);
        QVERIFY(!m_store->isFinalizing());
    }

    void pausedStatusStaysWhileTheLoopRuns()
    {
        start();
        m_recognizer->answers = {QStringLiteral("Before the pause.")};
        speak(4.5); // a whole chunk still to transcribe when the pause comes
        m_store->pause();
        // Connected after the pause, so the pause's own status is not collected. Anything in this
        // list would come from the loop writing over it.
        QStringList statuses;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this,
                [&] { statuses << m_store->transcriptionStatus().value_or(QString()); });
        for (int i = 0; i < 4; ++i)
            poll();
        // The chunk recorded before the pause is still transcribed during it. The work goes on
        // quietly, and only the status stays put.
        QCOMPARE(m_recognizer->chunkSizes.size(), 1);
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Paused — microphone audio is not saved"));
        QVERIFY2(statuses.isEmpty(), qPrintable(statuses.join(u'|')));
        m_store->resume();
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Listening — transcript updates every few seconds"));
        stop();
    }

    void recordingLimitStopsTheMeeting()
    {
        QVERIFY(TaskProbe<void>::watch(m_store->startRecording())->wait());
        settle();
        speak(1);
        // One second short of the 7200 s that makeStore() gives. The limit follows the clock, not
        // the sound: only one second of speech is ever fed.
        m_clock.advance(7199s);
        settle();
        QVERIFY(m_store->isRecording());
        // Reaches the limit exactly. Nothing in this test calls stop(), so the store has to end
        // the recording by itself.
        m_clock.advance(1s);
        for (int i = 0; i < 5; ++i)
            poll();
        QVERIFY(!m_store->isRecording());
        // Finishing waits for the library's write on the writer's thread.
        QTRY_VERIFY(!m_store->isFinalizing());
        QVERIFY(std::abs(m_store->meetings()[0].duration - 1.0) < 0.02);
    }

    void deletionDuringRecording()
    {
        MeetingRecord other;
        other.id = QUuid::createUuid();
        other.createdAt = m_clock.now();
        other.audioFilename = QStringLiteral("other.caf");
        TaskProbe<void>::result(m_store->saveLibrary({other}));
        // A single byte serves as the audio file, so the deletion has a real file to deal with.
        putFile(m_store->audioFilePath(other), "x");

        auto probe = TaskProbe<void>::watch(m_store->startRecording());
        QVERIFY(probe->wait());
        // The new recording stands at index 0, ahead of the record saved before it.
        const MeetingRecord active = m_store->meetings()[0];
        // The meeting being recorded cannot be deleted, since the recorder still writes to its
        // file. The refusal is thrown to the caller, and result() passes it on.
        QVERIFY_THROWS_EXCEPTION(MeetingError, TaskProbe<void>::result(m_store->deleteMeeting(active)));
        TaskProbe<void>::result(m_store->deleteMeeting(other)); // no live transcription: allowed
        QCOMPARE(m_store->meetings().size(), 1);
        stop();
    }

    void importCopiesAndTranscribes()
    {
        const QString source = m_dir.filePath(QStringLiteral("Team sync.WAV"));
        // 65 s: a tone, except silence from 30 s to 60 s.
        QVERIFY(writeWav(source, 16000, 1, 16000 * 65, [](qint64 f, int) {
            // Zero between 30 and 60 seconds makes the second chunk entirely silent, while the
            // first and the last hold the tone.
            return f >= 16000 * 30 && f < 16000 * 60 ? 0.f : float(0.2 * std::sin(2 * M_PI * 200 * double(f) / 16000));
        }));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY(!imported->failed());
        const MeetingRecord record = *imported->value();
        QCOMPARE(record.title, QStringLiteral("Team sync"));
        QCOMPARE(record.duration, 65.0);
        // The file's name is kept when the notes are made.
        QCOMPARE(record.titleWasEdited, true);
        // The copy is named after the record's id, and the suffix is put in lower case: .WAV
        // becomes .wav.
        QCOMPARE(record.audioFilename, record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
        // The file is copied as it is, not converted; conversion for the recognizer happens only
        // when the audio is read.
        QCOMPARE(fileContents(m_store->audioFilePath(record)), fileContents(source));
        struct stat info {};
        ::stat(QFile::encodeName(m_store->audioFilePath(record)).constData(), &info);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(m_store->meetings().last(), record);

        // Two answers for three chunks: the silent one takes none from the script.
        m_recognizer->answers = {QStringLiteral("We agreed to ship on Friday."), QStringLiteral("Who owns QA?")};
        auto transcribed = TaskProbe<void>::watch(m_store->transcribeImported(record, saved(), QStringLiteral("en")));
        QVERIFY(transcribed->wait());
        QVERIFY(!transcribed->failed());
        // 480000 samples are 30 seconds at 16 kHz, and 80000 are the 5 seconds at the end.
        QCOMPARE(m_recognizer->chunkSizes, (QList<qint64>{480000, 80000})); // the quiet chunk was skipped
        const MeetingRecord done = *m_store->meeting(record.id);
        // The second line is stamped 00:01:00, not 00:00:30: a skipped chunk still counts toward
        // the position.
        QCOMPARE(done.transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday.\n[00:01:00] Who owns QA?"));
        QCOMPARE(done.generatedNotes,
                 QStringLiteral("## Decisions\n- We agreed to ship on Friday.\n\n## Open questions\n- Who owns QA?"));
        QCOMPARE(done.title, QStringLiteral("Team sync"));
        QVERIFY(!m_store->isTranscribing() && !m_store->isFinalizing());
    }

    void importTranscriptIsWrittenOffTheMainThreadAndCoalesced()
    {
        // Five minutes: ten chunks, each with a line.
        const QString source = m_dir.filePath(QStringLiteral("Long call.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 300,
                         [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
        // Counted under a lock because the write function runs on the writer's thread while the
        // test reads from its own.
        struct Writes {
            QMutex lock;
            int onWorker = 0;
            int onMain = 0;
        };
        auto writes = std::make_shared<Writes>();
        QThread *main = QThread::currentThread();
        // With an hour's delay no timer writes during the test. Every write counted below was
        // therefore asked for by a flush.
        m_store->libraryWriter().setDelay(1h); // only the flushes write
        m_store->libraryWriter().setWriteFunction([writes, main](const QString &path, const QByteArray &bytes) {
            {
                QMutexLocker locked(&writes->lock);
                ++(QThread::currentThread() == main ? writes->onMain : writes->onWorker);
            }
            // The real write still takes place, since the last check compares the file. It runs
            // outside the inner block, so the lock is not held during disk work.
            MeetingLibraryWriter::writeAtomically(path, bytes);
        });
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY(!imported->failed());
        // The record is marked incomplete from the import on, so a quit before the first line
        // already leaves it recognizable as unfinished.
        QVERIFY(imported->value()->transcriptIncomplete);
        for (int i = 1; i <= 10; ++i)
            m_recognizer->answers.push_back(QStringLiteral("Point number %1 was agreed.").arg(i));
        QStringList statuses;
        connect(m_store.get(), &MeetingStore::transcriptionStatusChanged, this, [&] {
            // The status is cleared at the end. Leaving that out keeps the last entry as the final
            // count of parts.
            if (m_store->transcriptionStatus())
                statuses << *m_store->transcriptionStatus();
        });
        auto transcribed
            = TaskProbe<void>::watch(m_store->transcribeImported(*imported->value(), saved(), QStringLiteral("en")));
        QVERIFY(transcribed->wait());
        QCOMPARE(transcribed->errorText(), QString());
        QCOMPARE(m_recognizer->chunkSizes.size(), 10);
        QCOMPARE(statuses.first(), QStringLiteral("Transcribing audio: 0 of 10 parts done"));
        QCOMPARE(statuses.last(), QStringLiteral("Transcribing audio: 10 of 10 parts done"));
        QVERIFY(!m_store->transcriptionStatus());
        const MeetingRecord done = *m_store->meeting(imported->value()->id);
        QCOMPARE(done.transcript.count(QLatin1Char('\n')), 9);
        QVERIFY(!done.transcriptIncomplete);
        // The import, the finished transcript and the notes: three writes, all on the worker,
        // not one per chunk.
        QVERIFY2(writes->onWorker == 3 && writes->onMain == 0,
                 qPrintable(QStringLiteral("%1 %2").arg(writes->onWorker).arg(writes->onMain)));
        // Few writes must not mean lost lines: the file has to equal the library in memory.
        QCOMPARE(fileContents(libraryPath()), MeetingRecord::encodeLibrary(m_store->meetings()));
    }

    void interruptedImportIsMarkedIncompleteAndTranscribesAgain()
    {
        const QString source = m_dir.filePath(QStringLiteral("Board.wav"));
        // 150 seconds make five chunks of 30, so a break in the third leaves two lines and a clear
        // remainder.
        QVERIFY(writeWav(source, 16000, 1, 16000 * 150,
                         [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        const MeetingRecord record = *imported->value();

        // Cancelled in the third of five chunks: the first two lines stay, marked as partial.
        CancellationSource cancel;
        // The size list doubles as a call counter: two entries mean that the third chunk is being
        // asked for now.
        auto counted = m_recognizer;
        // The lambda is mutable because it calls cancel() on its own copy of the source. The
        // copies share their state, so the token passed to the store sees it.
        MeetingStore::Recognizer cancelling = [counted, cancel](std::vector<float> samples, QString,
                                                                CancellationToken) mutable -> QCoro::Task<QString> {
            if (counted->chunkSizes.size() == 2)
                cancel.cancel();
            co_return co_await counted->answer(std::move(samples));
        };
        // The third text is answered even though the cancel came first. It is missing from the
        // expected transcript, so a text that arrives after a cancel is discarded.
        m_recognizer->answers = {QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")};
        auto cancelled = TaskProbe<void>::watch(
            m_store->transcribeImported(record, cancelling, QStringLiteral("en"), cancel.token()));
        QVERIFY(cancelled->wait());
        QVERIFY(cancelled->failedWith<CancelledError>());
        QVERIFY(!m_store->isTranscribing() && !m_store->transcriptionStatus());
        MeetingRecord partial = *m_store->meeting(record.id);
        QCOMPARE(partial.transcript, QStringLiteral("[00:00:00] One.\n[00:00:30] Two."));
        QVERIFY(partial.transcriptIncomplete);
        makeStore(); // as stored
        QCOMPARE(*m_store->meeting(record.id), partial);

        // Quitting in the middle keeps what was done, marked the same way.
        m_recognizer = std::make_shared<ScriptedRecognizer>();
        // A fresh recognizer starts its list at zero, which the count in the next function depends
        // on.
        m_recognizer->answers = {QStringLiteral("Alpha."), QStringLiteral("Beta.")};
        auto hanging = m_recognizer;
        MeetingStore::Recognizer quitting
            = [hanging](std::vector<float> samples, QString, CancellationToken token) -> QCoro::Task<QString> {
            // The first two calls answer normally and the third hangs, so the store is destroyed
            // with two new lines ready but the work unfinished.
            hanging->hang = hanging->chunkSizes.size() == 2;
            co_return co_await hanging->answer(std::move(samples), std::move(token));
        };
        auto running = TaskProbe<void>::watch(m_store->retranscribe(partial, quitting, QStringLiteral("en")));
        QVERIFY(QTest::qWaitFor([&] { return m_recognizer->chunkSizes.size() == 3; }));
        makeStore();
        QCOMPARE(*m_store->meeting(record.id), partial); // a re-transcription replaces only when it ends

        // Transcribing again completes it.
        m_recognizer->hang = false;
        // Five texts for the five chunks. They include the words that were already there, because
        // transcribing again starts from the beginning of the audio and not from where it stopped.
        m_recognizer->answers = {QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three."),
                                 QStringLiteral("Four."), QStringLiteral("Five.")};
        QVERIFY(TaskProbe<void>::watch(m_store->retranscribe(partial, saved(), QStringLiteral("en")))->wait());
        const MeetingRecord whole = *m_store->meeting(record.id);
        QCOMPARE(whole.transcript.count(QLatin1Char('\n')), 4);
        QVERIFY(!whole.transcriptIncomplete);
        makeStore();
        QCOMPARE(*m_store->meeting(record.id), whole);
    }

    void quittingDuringAnImportKeepsTheLinesSoFar()
    {
        const QString source = m_dir.filePath(QStringLiteral("Quit.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 120,
                         [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        const QUuid id = imported->value()->id;
        // Rules out a write by the timer. The lines then exist only in memory, and just the
        // destruction of the store can bring them to disk.
        m_store->libraryWriter().setDelay(1h);
        m_recognizer->answers = {QStringLiteral("First."), QStringLiteral("Second.")};
        auto hanging = m_recognizer;
        MeetingStore::Recognizer quitting
            = [hanging](std::vector<float> samples, QString, CancellationToken token) -> QCoro::Task<QString> {
            hanging->hang = hanging->chunkSizes.size() == 2;
            co_return co_await hanging->answer(std::move(samples), std::move(token));
        };
        auto running
            = TaskProbe<void>::watch(m_store->transcribeImported(*imported->value(), quitting, QStringLiteral("en")));
        // The third chunk being asked for means that the first two lines are in the record.
        QVERIFY(QTest::qWaitFor([&] { return m_recognizer->chunkSizes.size() == 3; }));
        // Shows that the lines are really unsaved at this point. Without it the test could pass
        // through an earlier write and prove nothing about quitting.
        QVERIFY(m_store->libraryWriter().hasPending());
        makeStore();
        const MeetingRecord kept = *m_store->meeting(id);
        // Unlike a repeated transcription, a first one has nothing older to protect, so its
        // partial lines are kept.
        QCOMPARE(kept.transcript, QStringLiteral("[00:00:00] First.\n[00:00:30] Second."));
        QVERIFY(kept.transcriptIncomplete);
    }

    void failedBackgroundWriteIsReportedAndTriedAgain()
    {
        MeetingRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = m_clock.now();
        r.audioFilename = QStringLiteral("x.caf");
        TaskProbe<void>::result(m_store->saveLibrary({r}));
        const QByteArray before = fileContents(libraryPath());
        // Read by the writer's thread and changed by the test, so it is atomic. It is shared
        // because the write function may still hold it when the test ends.
        auto failing = std::make_shared<std::atomic<bool>>(true);
        m_store->libraryWriter().setWriteFunction([failing](const QString &path, const QByteArray &bytes) {
            // Fails as a full disk would, before anything is written.
            if (failing->load())
                throw PosixError(ENOSPC);
            MeetingLibraryWriter::writeAtomically(path, bytes);
        });
        QList<MeetingRecord> changed = m_store->meetings();
        changed[0].transcript = QStringLiteral("[00:00:00] Kept.");
        // Takes the new list into memory and leaves the writing for later, so this call cannot
        // report the full disk. The flush that follows does.
        m_store->keepLibrary(changed);
        auto flushed = TaskProbe<void>::watch(m_store->flushLibrary());
        QVERIFY(flushed->wait());
        QVERIFY(flushed->failedWith<PosixError>());
        // The caller has its exception already; the store's own message may arrive a little later,
        // so it is waited for.
        QVERIFY(QTest::qWaitFor([&] { return m_store->errorMessage().has_value(); }));
        // The failed attempt must leave the previous library whole on disk, while the unsaved one
        // stays pending in memory.
        QCOMPARE(fileContents(libraryPath()), before);
        QVERIFY(m_store->libraryWriter().hasPending());

        failing->store(false);
        // No new change is handed over here: the flush writes what the failed attempt left
        // pending.
        QVERIFY(TaskProbe<void>::watch(m_store->flushLibrary())->wait());
        QCOMPARE(fileContents(libraryPath()), MeetingRecord::encodeLibrary(changed));
    }

    void importCanBeCancelledWhileCopying()
    {
        const QString source = m_dir.filePath(QStringLiteral("Big.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 120));
        const QStringList files = QDir(folder()).entryList(QDir::Files);
        CancellationSource cancel;
        // Cancelled before the import starts, so the outcome does not depend on how fast the file
        // would be copied.
        cancel.cancel();
        auto cancelled = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source, cancel.token()));
        QVERIFY(cancelled->wait());
        QVERIFY(cancelled->failedWith<CancelledError>());
        QVERIFY(m_store->meetings().isEmpty());
        // The folder is compared with its earlier listing, so a copy left half done would be
        // noticed.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), files);
        QVERIFY(!m_store->operationBusy());
    }

    void importWithoutExtensionAndUnreadableImports()
    {
        const QString bare = m_dir.filePath(QStringLiteral("recording"));
        // 800 samples at 8 kHz last 0.1 seconds. With no suffix to go by, the content alone must
        // show that this is audio, and the copy gets the suffix .audio.
        QVERIFY(writeWav(bare, 8000, 1, 800));
        auto ok = TaskProbe<MeetingRecord>::watch(m_store->importAudio(bare));
        QVERIFY(ok->wait());
        QVERIFY(ok->value()->audioFilename.endsWith(QStringLiteral(".audio")));
        QCOMPARE(ok->value()->duration, 0.1);

        const int before = int(m_store->meetings().size());
        const QStringList files = QDir(folder()).entryList(QDir::Files);
        // Two kinds of unusable file: text that is no audio, and, for the empty entry, a WAV file
        // with no samples in it. Both have to give the same message.
        for (const QByteArray &bytes : {QByteArray("not audio"), QByteArray()}) {
            const QString bad = m_dir.filePath(QStringLiteral("bad.m4a"));
            if (bytes.isEmpty())
                QVERIFY(writeWav(bad, 16000, 1, 0));
            else
                putFile(bad, bytes);
            auto failed = TaskProbe<MeetingRecord>::watch(m_store->importAudio(bad));
            QVERIFY(failed->wait());
            QVERIFY(failed->failed());
            QCOMPARE(*m_store->errorMessage(), QStringLiteral("This audio file could not be opened."));
            QCOMPARE(int(m_store->meetings().size()), before);
            // The copy made for the import has to be gone again after the failure, not just the
            // record.
            QCOMPARE(QDir(folder()).entryList(QDir::Files), files);
            QVERIFY(!m_store->operationBusy());
        }
    }

    void importIsRefusedWhileRecording()
    {
        auto probe = TaskProbe<void>::watch(m_store->startRecording());
        QVERIFY(probe->wait());
        const QString source = m_dir.filePath(QStringLiteral("a.wav"));
        QVERIFY(writeWav(source, 16000, 1, 1600));
        auto refused = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(refused->wait());
        // This refusal is thrown to the caller and sets no message in the store, unlike a refused
        // startRecording(), which reports through errorMessage().
        QVERIFY(refused->failedWith<MeetingError>());
        QVERIFY(!m_store->errorMessage());
        stop();
    }

    void retranscriptionRestoresThePreviousTranscriptOnFailure()
    {
        const QString source = m_dir.filePath(QStringLiteral("call.backup.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 40,
                         [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        MeetingRecord record = *imported->value();
        // Only the last suffix is taken off, so the inner dot of the name stays in the title.
        QCOMPARE(record.title, QStringLiteral("call.backup"));
        m_recognizer->answers = {QStringLiteral("The budget is tight."), QStringLiteral("We agreed to ship.")};
        QVERIFY(TaskProbe<void>::watch(m_store->transcribeImported(record, saved(), QStringLiteral("en")))->wait());
        const MeetingRecord first = *m_store->meeting(record.id);
        QVERIFY(!first.generatedNotes.isEmpty());

        // The same words again: notes stay until the automatic notes run (and find nothing new).
        m_recognizer->answers = {QStringLiteral("The budget is tight."), QStringLiteral("We agreed to ship.")};
        // The record passed is the copy from the import, which has no transcript. The checks
        // against first below therefore show that the store restores what the library held, not
        // what the caller gave it.
        QVERIFY(TaskProbe<void>::watch(m_store->retranscribe(record, saved(), QStringLiteral("en")))->wait());
        QCOMPARE(*m_store->notesCompletionMessage(),
                 QStringLiteral("Notes unchanged — the existing notes are already up to date."));

        // A failure in the second chunk puts the old transcript back.
        m_recognizer->answers = {QStringLiteral("Different words now.")};
        // Emptied because the next function counts the entries to find the second chunk, and the
        // earlier runs have left theirs behind.
        m_recognizer->chunkSizes.clear();
        auto failing = m_recognizer;
        MeetingStore::Recognizer flaky
            = [failing](std::vector<float> samples, QString, CancellationToken) -> QCoro::Task<QString> {
            // 40 seconds make two chunks. The first is answered with new words, so there is a
            // changed text to throw away when the second fails.
            if (failing->chunkSizes.size() == 1)
                throw std::runtime_error("Recognizer crashed.");
            co_return co_await failing->answer(std::move(samples));
        };
        auto failed = TaskProbe<void>::watch(m_store->retranscribe(record, flaky, QStringLiteral("en")));
        QVERIFY(failed->wait());
        QVERIFY(failed->failed());
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("Recognizer crashed."));
        QCOMPARE(*m_store->meeting(record.id), first);
        QVERIFY(!m_store->isTranscribing() && !m_store->isFinalizing());

        // Cancelling does the same.
        CancellationSource cancel;
        MeetingStore::Recognizer cancelling
            = [cancel](std::vector<float>, QString, CancellationToken) mutable -> QCoro::Task<QString> {
            cancel.cancel();
            co_return QStringLiteral("Other words.");
        };
        auto cancelled
            = TaskProbe<void>::watch(m_store->retranscribe(record, cancelling, QStringLiteral("en"), cancel.token()));
        QVERIFY(cancelled->wait());
        QVERIFY(cancelled->failedWith<CancelledError>());
        // The store does record a message for a cancel. That it is no error to show the user is
        // decided by its caller, the meeting operations.
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("The operation was cancelled."));
        QCOMPARE(*m_store->meeting(record.id), first);
    }

    void missingAudioAfterACrashLoadsAndReportsMissingFile()
    {
        // A crash between saving a new record and starting the recorder leaves a record without audio.
        MeetingRecord orphan;
        orphan.id = QUuid::createUuid();
        orphan.title = QStringLiteral("Meeting");
        orphan.createdAt = m_clock.now();
        // The same naming as for a real recording, so the record looks exactly like one that lost
        // its file.
        orphan.audioFilename = orphan.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
        TaskProbe<void>::result(m_store->saveLibrary({orphan}));
        makeStore();
        // A missing audio file concerns one meeting. It must not make the whole library count as
        // damaged, which would block new recordings.
        QVERIFY(!m_store->loadFailure());
        QCOMPARE(m_store->meetings(), QList<MeetingRecord>{orphan});
        auto retry = TaskProbe<void>::watch(m_store->retranscribe(orphan, saved(), QStringLiteral("en")));
        QVERIFY(retry->wait());
        QVERIFY(retry->failed());
        QCOMPARE(m_store->errorMessage(), QStringLiteral("The audio file could not be found."));
        QVERIFY(!m_store->isTranscribing());
    }

    void manualNotesOutcomes()
    {
        MeetingRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = m_clock.now();
        r.title = QStringLiteral("Original");
        r.audioFilename = QStringLiteral("x.caf");
        // Spaces and a line break only, which counts as having no transcript.
        r.transcript = QStringLiteral(" \n ");
        TaskProbe<void>::result(m_store->saveLibrary({r}));

        auto blank = TaskProbe<void>::watch(m_store->generateNotes(r.id));
        QVERIFY(blank->wait());
        QVERIFY(blank->failedWith<MeetingError>());
        QCOMPARE(
            *m_store->notesError(),
            QStringLiteral("Notes failed: This meeting has no transcript to summarize. Try creating the notes again."));
        // The failure is tied to the meeting's id, so it can be shown at the right one.
        QCOMPARE(*m_store->notesFailureID(), r.id);
        QVERIFY(!m_store->notesGenerationID() && !m_store->notesGenerationStatus());

        QList<MeetingRecord> list = m_store->meetings();
        // There are words this time, but only short replies. This is a different failure from the
        // empty transcript and has its own message.
        list[0].transcript = QStringLiteral("[00:00:01] Okay. Yes.");
        TaskProbe<void>::result(m_store->saveLibrary(list));
        auto nothing = TaskProbe<void>::watch(m_store->generateNotes(r.id));
        QVERIFY(nothing->wait());
        QCOMPARE(*m_store->notesError(),
                 QStringLiteral("Notes failed: No meaningful notes could be generated from this transcript. Try "
                                "creating the notes again."));

        list[0].transcript = QStringLiteral("[00:00:01] The launch budget is tight.");
        TaskProbe<void>::result(m_store->saveLibrary(list));
        QStringList statuses;
        QList<double> percents;
        // Connected after the two failures, so the lists hold only the steps of the run that
        // succeeds.
        connect(m_store.get(), &MeetingStore::notesGenerationStatusChanged, this, [&] {
            if (m_store->notesGenerationStatus())
                statuses << *m_store->notesGenerationStatus();
            if (m_store->notesGenerationPercent())
                percents << *m_store->notesGenerationPercent();
        });
        auto made = TaskProbe<void>::watch(m_store->generateNotes(r.id));
        QVERIFY(made->wait());
        QVERIFY(!made->failed());
        QCOMPARE(statuses,
                 (QStringList{QStringLiteral("Generating notes: 0/1 parts"),
                              QStringLiteral("Generating notes: 1/1 parts")}));
        QCOMPARE(percents, (QList<double>{0.0, 100.0})); // the same, as a progress bar's value
        QVERIFY(!m_store->notesGenerationPercent());
        QVERIFY(!m_store->notesError() && !m_store->notesFailureID());
        QCOMPARE(*m_store->notesCompletionMessage(), QStringLiteral("Notes updated."));
        // The title was not marked as edited, so it is replaced by words from the transcript.
        // editedTitleIsKeptByNotes covers the opposite case.
        QCOMPARE(m_store->meetings()[0].title, QStringLiteral("Budget Launch Tight"));
        const QByteArray bytes = fileContents(libraryPath());
        // Removing the file shows that unchanged notes are still followed by a save: the file has
        // to come back with the same bytes.
        QFile::remove(libraryPath());
        auto again = TaskProbe<void>::watch(m_store->generateNotes(r.id));
        QVERIFY(again->wait());
        QCOMPARE(*m_store->notesCompletionMessage(),
                 QStringLiteral("Notes unchanged — the existing notes are already up to date."));
        QCOMPARE(fileContents(libraryPath()), bytes);

        // Refusals publish nothing.
        auto automatic = TaskProbe<void>::watch(m_store->generateNotes(r.id, {}, true));
        // Both requests here are refused with an exception. The completion message of the previous
        // run has to stay, because neither of them got to work.
        QVERIFY(automatic->wait());
        QVERIFY(automatic->failedWith<MeetingError>());
        auto missing = TaskProbe<void>::watch(m_store->generateNotes(QUuid::createUuid()));
        QVERIFY(missing->wait());
        QVERIFY(missing->failedWith<MeetingError>());
        QCOMPARE(*m_store->notesCompletionMessage(),
                 QStringLiteral("Notes unchanged — the existing notes are already up to date."));
    }

    void importRunsTheRealEngineEndToEnd()
    {
        const QString model = m_dir.filePath(QStringLiteral("random-model.bin"));
        std::string error;
        // The weights are random, so nothing is downloaded and no particular words can be
        // expected. What is tested is that the parts fit together.
        QVERIFY2(whisper::fixture::writeRandomModel(QFile::encodeName(model).toStdString(), {}, &error), error.c_str());
        ShortWhisperEngine engine;
        FileModelSource source(model);
        // The engine and the source are handed in as objects declared before it, so they are
        // destroyed after the transcriber that uses them.
        Transcriber transcriber(QStringLiteral("tiny-test"), engine, source);

        const QString audio = m_dir.filePath(QStringLiteral("Standup.wav"));
        // Stereo at 44.1 kHz, so the audio has to be mixed down and resampled on its way to the
        // engine. The changing pitch and the level of 0.3 keep it from being skipped as silence.
        QVERIFY(writeWav(audio, 44100, 2, 44100 * 35, [](qint64 f, int) {
            return float(0.3 * std::sin(2 * M_PI * (300 + double(f % 44100) / 200) * double(f) / 44100));
        }));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(audio));
        QVERIFY(imported->wait());
        QVERIFY(!imported->failed());
        auto transcribed = TaskProbe<void>::watch(m_store->transcribeImported(
            *imported->value(), MeetingStore::recognizer(transcriber), QStringLiteral("en")));
        // Running the real model takes far longer than the scripted answers, so up to two minutes
        // are allowed.
        QVERIFY(transcribed->wait(120000));
        QCOMPARE(transcribed->errorText(), QString());
        QVERIFY(!m_store->isTranscribing() && !m_store->isFinalizing());
        // Random weights say anything or nothing; every line they produce is stamped at a chunk start.
        const MeetingRecord done = *m_store->meeting(imported->value()->id);
        // 35 seconds have two chunk starts, 0 and 30. If the model gave no text at all, this loop
        // has nothing to check.
        for (const QString &line : done.transcript.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(QStringLiteral("[00:00:00] ")) || line.startsWith(QStringLiteral("[00:00:30] ")),
                     qPrintable(line));
        // Covers the case without any text: a loaded pipeline shows that the real engine was in
        // fact used.
        QVERIFY(transcriber.hasLoadedPipeline());
    }

    void editedTitleIsKeptByNotes()
    {
        MeetingRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = m_clock.now();
        r.title = QStringLiteral("Mine");
        // The one difference that matters from the record in manualNotesOutcomes, whose title was
        // replaced by Budget Launch Tight for the same sentence.
        r.titleWasEdited = true;
        r.audioFilename = QStringLiteral("x.caf");
        r.transcript = QStringLiteral("The launch budget is tight.");
        TaskProbe<void>::result(m_store->saveLibrary({r}));
        QVERIFY(TaskProbe<void>::watch(m_store->generateNotes(r.id))->wait());
        QCOMPARE(m_store->meetings()[0].title, QStringLiteral("Mine"));
        // Confirms that notes were made, since a run that failed would have kept the title as
        // well.
        QVERIFY(!m_store->meetings()[0].generatedNotes.isEmpty());
    }
};

// Needs only an event loop, no display, as the recordings come from the fake microphone and from
// files.
QTEST_GUILESS_MAIN(TestMeetingStore)
#include "test_meeting_store.moc"
