// The controller's meeting operations: their refusals, the transcriber lent to the library and
// the error texts, with a real library in the harness's data folder.

#include "../meetings/meeting_audio_fixtures.h"
#include "dictation/app_controller.h"
#include "dictation/meeting_work.h"
#include "meetings/meeting_store.h"
#include "settings/data_folder.h"
#include "support/controller_harness.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// True when the task ended without an exception. A refused or failed meeting operation still gives
// true, since the controller reports it through its error texts instead of throwing; callers have
// to check those or the library.
bool run(QCoro::Task<> task)
{
    // The probe takes over the task. wait() comes first because failed() has no meaning until the
    // task has ended, and a timeout already makes the result false.
    auto probe = TaskProbe<void>::watch(std::move(task));
    return probe->wait() && !probe->failed();
}

// Writes a mono WAV at 16 kHz and returns its path; 35 seconds make 560000 frames. The content is
// a steady tone of about 212 Hz, since the words come from the fake speech engine and not from the
// sound.
QString speechFile(const QString &folder, const QString &name, double seconds)
{
    const QString path = folder + QLatin1Char('/') + name;
    MeetingAudioFixtures::writeWav(path, 16000, 1, qint64(seconds * 16000),
                                   [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 12)); });
    return path;
}

} // namespace

// Each test builds its own harness and so its own library. Operations go through the controller's
// meetingOperations(), and the results are read from the store.
class TestAppControllerMeetings : public QObject {
    Q_OBJECT

private slots:
    // Follows one meeting from start to notes: the transcriber is lent, push-to-talk is held off,
    // live text appears, a second start does nothing, and stopping writes the notes.
    void startMeetingLendsTheTranscriber()
    {
        ControllerHarness h;
        // Connected before the start, so that it sees the operation being set as well as cleared;
        // hence at least two signals, with none left running afterwards.
        QSignalSpy operation(&h->meetingOperations(), &MeetingWork::meetingOperationChanged);
        h.speech->setDefaultText(QStringLiteral("We agreed to ship on Friday."));
        QVERIFY(run(h->meetingOperations().startMeeting()));
        QVERIFY(operation.count() >= 2);
        QVERIFY(!h->meetingOperations().meetingOperation());
        MeetingStore &store = h.meetingStore();
        QVERIFY(store.isRecording());
        QVERIFY(store.isTranscribing());
        QCOMPARE(store.directory(), DataFolder::storageDirectory() + QStringLiteral("/Meetings"));

        // Push-to-talk waits while the meeting records.
        QVERIFY(h->startListening());
        h.press();
        QVERIFY(!h->isRecording());

        const QList<float> tone = [] {
            const auto t = MeetingAudioFixtures::tone(1600, 200, 0.1);
            return QList<float>(t.begin(), t.end());
        }();
        // All the audio goes in before the clock moves. The fake clock stands still by itself, so
        // the 500 ms step after the loop is what lets a timed wait end.
        for (int i = 0; i < 50; ++i)
            h.microphone->feed(tone);
        h.clock.advance(500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return !store.meetings()[0].transcript.isEmpty(); }));
        QCOMPARE(store.meetings()[0].transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday."));

        // A second start is refused silently.
        QVERIFY(run(h->meetingOperations().startMeeting()));
        // run() succeeded although the start was refused, so the unchanged count is the actual
        // check.
        QCOMPARE(store.meetings().size(), 1);

        // Watched instead of awaited, because stopping has waits on the fake clock and would never
        // finish if nobody moved it. Each round lets pending work run and then advances 500 ms, up
        // to 10 s in all, leaving early once the task is done.
        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        for (int i = 0; i < 20 && !stopping->finished(); ++i) {
            ControllerHarness::settle();
            h.clock.advance(500ms);
        }
        QVERIFY(stopping->wait());
        QCOMPARE(store.meetings()[0].generatedNotes, QStringLiteral("## Decisions\n- We agreed to ship on Friday."));
    }

    // The reverse of the case above: a take in progress keeps a meeting from starting, and the
    // refusal must not leave an empty record in the library.
    void startMeetingIsRefusedDuringATake()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        h.press();
        QVERIFY(h->isRecording());
        QVERIFY(run(h->meetingOperations().startMeeting()));
        QVERIFY(!h.meetingStore().isRecording());
        QVERIFY(h.meetingStore().meetings().isEmpty());
        h.release();
    }

    // Takes a notes request through three failures and then a success. They differ in who reports
    // them: the controller for a busy library or a missing meeting, the library itself for an
    // empty transcript.
    void notesRequests()
    {
        ControllerHarness h;
        MeetingStore &store = h.meetingStore();
        MeetingRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = h.clock.now();
        r.audioFilename = QStringLiteral("a.caf");
        // Blanks only, which has to count as no transcript. The second record is a copy that
        // differs in its id alone.
        r.transcript = QStringLiteral("   ");
        MeetingRecord other = r;
        other.id = QUuid::createUuid();
        TaskProbe<void>::result(store.saveLibrary({r, other}));

        const QString refusal = QStringLiteral(
            "Notes could not start while another meeting operation is running. Retry when it finishes.");
        // Makes the library look busy with the other meeting. The refusal must be tied to r, the
        // meeting that was asked for, and not to the one being worked on.
        store.setNotesGenerationID(other.id);
        QVERIFY(run(h->meetingOperations().createMeetingNotes(r.id)));
        QCOMPARE(h->meetingOperations().notesRequestErrorID(), std::optional<QUuid>(r.id));
        QCOMPARE(h->meetingOperations().notesRequestError(), std::optional<QString>(refusal));
        // Cleared by hand, as no real generation is running that would do it; left set, it would
        // get the next request refused too.
        store.setNotesGenerationID(std::nullopt);

        // The library reports this failure itself: only lastError is added.
        QVERIFY(run(h->meetingOperations().createMeetingNotes(r.id)));
        // Also shows that a new request drops the refusal left by the previous one.
        QVERIFY(!h->meetingOperations().notesRequestError());
        QCOMPARE(h->lastError(),
                 std::optional<QString>(QStringLiteral("This meeting has no transcript to summarize.")));
        QCOMPARE(store.notesFailureID(), std::optional<QUuid>(r.id));

        // A guard failure of the library is reported by the controller.
        QVERIFY(run(h->meetingOperations().createMeetingNotes(QUuid::createUuid())));
        QCOMPARE(h->meetingOperations().notesRequestError(),
                 std::optional<QString>(QStringLiteral(
                     "Notes failed: This meeting or its audio file is missing. Try creating the notes again.")));

        // Edits a copy and saves the whole list back. Index 0 is r, which was saved first.
        QList<MeetingRecord> list = store.meetings();
        list[0].transcript = QStringLiteral("[00:00:00] We agreed to ship on Friday.");
        TaskProbe<void>::result(store.saveLibrary(list));
        QVERIFY(run(h->meetingOperations().createMeetingNotes(r.id)));
        QVERIFY(!h->meetingOperations().notesRequestError());
        QCOMPARE(store.meetings()[0].generatedNotes, QStringLiteral("## Decisions\n- We agreed to ship on Friday."));
    }

    // Covers import and retranscription with good and bad input. A file that cannot be read adds
    // no meeting, while a failed transcription never costs one that is already stored.
    void importAndRetranscribe()
    {
        ControllerHarness h;
        h.speech->setDefaultText(QStringLiteral("The budget is tight."));
        MeetingStore &store = h.meetingStore();
        QTemporaryDir sources;

        const QString bad = sources.filePath(QStringLiteral("broken.flac"));
        // The extension is an audio one but the bytes are not, so the import gets as far as
        // opening the file before it fails.
        putFile(bad, "not audio");
        QVERIFY(run(h->meetingOperations().importMeeting(bad)));
        QVERIFY(!h->meetingOperations().meetingOperation());
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("This audio file could not be opened.")));
        QVERIFY(store.meetings().isEmpty());

        // 35 seconds are more than one 30-second stretch, so the fake engine is asked twice: for 0
        // to 30 s and for the remaining 5 s. That gives the same sentence at 00:00:00 and at
        // 00:00:30.
        QVERIFY(
            run(h->meetingOperations().importMeeting(speechFile(sources.path(), QStringLiteral("Planning.wav"), 35))));
        QVERIFY(!h->meetingOperations().meetingOperation());
        QCOMPARE(store.meetings().size(), 1);
        // Kept by value, so the whole record can be compared after the failed retranscription.
        const MeetingRecord imported = store.meetings()[0];
        QCOMPARE(imported.transcript,
                 QStringLiteral("[00:00:00] The budget is tight.\n[00:00:30] The budget is tight."));
        QCOMPARE(imported.generatedNotes, QStringLiteral("## Overview\n- The budget is tight."));

        // The failed run must leave the old transcript and notes as they were, and must give back
        // both the operation slot and the transcriber. Otherwise the calls that follow would be
        // refused.
        h.speech->queueError(std::make_exception_ptr(std::runtime_error("The speech model failed.")));
        QVERIFY(run(h->meetingOperations().retranscribeMeeting(imported.id)));
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("The speech model failed.")));
        QCOMPARE(store.meetings()[0], imported);
        QVERIFY(!h->meetingOperations().meetingOperation() && !store.isTranscribing());

        QVERIFY(run(h->meetingOperations().retranscribeMeeting(QUuid::createUuid())));
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("This meeting or its audio file is missing.")));

        // An import whose transcription fails keeps the meeting.
        h.speech->queueError(std::make_exception_ptr(std::runtime_error("The speech model failed.")));
        QVERIFY(run(h->meetingOperations().importMeeting(speechFile(sources.path(), QStringLiteral("Second.wav"), 2))));
        QCOMPARE(store.meetings().size(), 2);
        // The newest meeting comes first.
        QCOMPARE(store.meetings()[0].title, QStringLiteral("Second"));
        QCOMPARE(store.meetings()[1].id, imported.id);
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral("The speech model failed.")));
    }
};

// Needs no display: microphone and speech engine are fakes, and the application object is a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestAppControllerMeetings)
#include "test_app_controller_meetings.moc"
