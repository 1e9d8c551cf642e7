// The meeting work the window asks for (start, notes, import, transcribe again): refusals while
// conflicting work runs, the transcriber lent with the language dictation reports, and the
// error texts, with a real library in a temporary data folder and no dictation controller.

#include "meeting_audio_fixtures.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_store.h"
#include "support/file_bytes.h"
#include "support/meetings_harness.h"
#include "support/task_probe.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// True when the task finished within the probe's wait and threw nothing. An operation that reports
// its trouble through the dictation error still counts as finished, so tests that expect a message
// check h.dictation.error separately.
bool run(QCoro::Task<> task)
{
    auto probe = TaskProbe<void>::watch(std::move(task));
    return probe->wait() && !probe->failed();
}

// Writes a mono 16 kHz sine wave and returns its path. The length in frames is seconds times
// 16000, so 35 seconds becomes 560000 frames. The amplitude of 0.2 matters, because silent parts
// would never reach the recognizer.
QString speechFile(const QString &folder, const QString &name, double seconds)
{
    const QString path = folder + QLatin1Char('/') + name;
    MeetingAudioFixtures::writeWav(path, 16000, 1, qint64(seconds * 16000),
                                   [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 12)); });
    return path;
}

// Builds a record without saving it: the caller puts it into the library with saveLibrary. No file
// named a.caf is written here, so the record serves tests that stop before any audio is read.
MeetingRecord storedMeeting(MeetingsHarness &h, const QString &transcript)
{
    MeetingRecord r;
    r.id = QUuid::createUuid();
    r.createdAt = h.clock.now();
    r.audioFilename = QStringLiteral("a.caf");
    r.transcript = transcript;
    return r;
}

} // namespace

// Works through the harness, where h-> reaches the operations under test and h.store() the library
// they act on. Each test makes its own harness, so no library, clock or queued answer passes from
// one test to the next.
class TestMeetingOperations : public QObject {
    Q_OBJECT

private slots:
    void startLendsTheTranscriberAndClearsTheError()
    {
        MeetingsHarness h;
        h.dictation.error = QStringLiteral("An earlier failure.");
        h.speech->setDefaultText(QStringLiteral("We agreed to ship on Friday."));
        QSignalSpy operation(&h.operations(), &MeetingOperations::meetingOperationChanged);
        QVERIFY(run(h->startMeeting()));
        // Two signals, with the flag down afterwards: the operation covers only the start, going
        // up and down again, while the recording itself goes on in the store.
        QCOMPARE(operation.count(), 2);
        QVERIFY(!h->meetingOperation());
        QVERIFY(!h.dictation.error);
        MeetingStore &store = h.store();
        QVERIFY(store.isRecording());
        QVERIFY(store.isTranscribing());

        // Feeding samples alone transcribes nothing. Five seconds are enough for a chunk, and
        // moving the fake clock by half a second lets the live loop notice them.
        h.speak(5);
        h.clock.advance(500ms);
        QVERIFY(MeetingsHarness::waitFor([&] { return !store.meetings()[0].transcript.isEmpty(); }));
        QCOMPARE(store.meetings()[0].transcript, QStringLiteral("[00:00:00] We agreed to ship on Friday."));

        auto stopping = TaskProbe<void>::watch(store.stopRecording());
        // The stop also depends on the fake clock, so time is moved while it runs. Twenty steps of
        // 500 ms allow ten seconds; a stop that needs more fails at the wait below instead of
        // looping on.
        for (int i = 0; i < 20 && !stopping->finished(); ++i) {
            MeetingsHarness::settle();
            h.clock.advance(500ms);
        }
        QVERIFY(stopping->wait());
    }

    // Every operation that would collide with running work is refused without a trace.
    void refusals_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("operation");
        // Three kinds of running work against three requests give nine rows, named for example
        // "take refuses import".
        for (const char *busy : {"take", "operation", "recording"}) {
            for (const char *operation : {"start", "import", "retranscribe"})
                QTest::newRow(qPrintable(QStringLiteral("%1 refuses %2").arg(busy, operation))) << busy << operation;
        }
    }

    void refusals()
    {
        QFETCH(QString, busy);
        QFETCH(QString, operation);
        MeetingsHarness h;
        QTemporaryDir sources;
        // The record is saved before the busy state is set, so the retranscribe rows ask for a
        // meeting that exists and are refused for being busy, not for an unknown id. It also gives
        // the later comparison something to find changed.
        const MeetingRecord stored = storedMeeting(h, QString());
        TaskProbe<void>::result(h.store().saveLibrary({stored}));
        if (busy == QLatin1String("take"))
            h.dictation.takeActive = true;
        else if (busy == QLatin1String("operation"))
            h->setMeetingOperation(true);
        else
            h.store().setRecording(true);

        QSignalSpy operationSpy(&h.operations(), &MeetingOperations::meetingOperationChanged);
        // Taken as a baseline, so that the check after the request shows the recognizer was not
        // asked even once by the refused operation.
        const int recognitions = h.speech->transcriptions();
        if (operation == QLatin1String("start"))
            QVERIFY(run(h->startMeeting()));
        else if (operation == QLatin1String("import"))
            QVERIFY(run(h->importMeeting(speechFile(sources.path(), QStringLiteral("Talk.wav"), 2))));
        else
            QVERIFY(run(h->retranscribeMeeting(stored.id)));
        QCOMPARE(operationSpy.count(), 0);
        QCOMPARE(h.store().meetings().size(), 1);
        QCOMPARE(h.store().meetings()[0], stored);
        QCOMPARE(h.speech->transcriptions(), recognitions);
        // A refusal is silent: besides leaving the library and the operation flag alone, it must
        // not set a dictation error.
        QCOMPARE(h.dictation.errorsSet, 0);
        QVERIFY(!h->canCancelMeetingTranscription());
        // The recording rows raised this flag by hand with no recorder behind it, so it is lowered
        // again before the harness is torn down.
        h.store().setRecording(false);
    }

    void notesRequests()
    {
        MeetingsHarness h;
        MeetingStore &store = h.store();
        // Three spaces, not an empty string: a transcript of white space has to count as no
        // transcript at all.
        const MeetingRecord r = storedMeeting(h, QStringLiteral("   "));
        MeetingRecord other = storedMeeting(h, QString());
        TaskProbe<void>::result(store.saveLibrary({r, other}));

        // Refused while the library makes other notes; a take of dictation does not matter.
        h.dictation.takeActive = true;
        // Naming the other meeting makes the library look busy with its notes, so the request for
        // r is refused and the error is tied to r's id, not to the meeting being worked on.
        store.setNotesGenerationID(other.id);
        QSignalSpy requestErrors(&h.operations(), &MeetingOperations::notesRequestErrorChanged);
        QVERIFY(run(h->createMeetingNotes(r.id)));
        QCOMPARE(requestErrors.count(), 1);
        QCOMPARE(h->notesRequestErrorID(), std::optional<QUuid>(r.id));
        QCOMPARE(h->notesRequestError(),
                 std::optional<QString>(QStringLiteral(
                     "Notes could not start while another meeting operation is running. Retry when it finishes.")));
        store.setNotesGenerationID(std::nullopt);

        // The library reports this failure itself: only dictation's error is added.
        QVERIFY(run(h->createMeetingNotes(r.id)));
        // The new request also cleared the refusal left by the previous one, so an old message
        // does not stay beside a newer outcome.
        QVERIFY(!h->notesRequestError());
        QCOMPARE(h.dictation.error,
                 std::optional<QString>(QStringLiteral("This meeting has no transcript to summarize.")));
        QCOMPARE(store.notesFailureID(), std::optional<QUuid>(r.id));

        // A guard failure of the library is told by the request.
        QVERIFY(run(h->createMeetingNotes(QUuid::createUuid())));
        QCOMPARE(h->notesRequestError(),
                 std::optional<QString>(QStringLiteral(
                     "Notes failed: This meeting or its audio file is missing. Try creating the notes again.")));

        // The saved order was r, then other, so index 0 is r. Only its transcript changes, which
        // turns the same request from a failure into a success.
        QList<MeetingRecord> list = store.meetings();
        list[0].transcript = QStringLiteral("[00:00:00] We agreed to ship on Friday.");
        TaskProbe<void>::result(store.saveLibrary(list));
        QVERIFY(run(h->createMeetingNotes(r.id)));
        QVERIFY(!h->notesRequestError());
        QCOMPARE(store.meetings()[0].generatedNotes, QStringLiteral("## Decisions\n- We agreed to ship on Friday."));
    }

    void importAndRetranscribe()
    {
        MeetingsHarness h;
        h.speech->setDefaultText(QStringLiteral("The budget is tight."));
        MeetingStore &store = h.store();
        QTemporaryDir sources;

        const QString bad = sources.filePath(QStringLiteral("broken.flac"));
        // The suffix is that of an audio format but the content is plain text, so the failure
        // comes from opening the file. No record may remain and the operation flag must be down
        // again.
        putFile(bad, "not audio");
        QVERIFY(run(h->importMeeting(bad)));
        QVERIFY(!h->meetingOperation());
        QCOMPARE(h.dictation.error, std::optional<QString>(QStringLiteral("This audio file could not be opened.")));
        QVERIFY(store.meetings().isEmpty());

        // 35 seconds are cut into 30 and 5, so the default text is given twice, stamped 00:00:00
        // and 00:00:30. The notes below hold that repeated sentence once.
        QVERIFY(run(h->importMeeting(speechFile(sources.path(), QStringLiteral("Planning.wav"), 35))));
        QVERIFY(!h->meetingOperation());
        QVERIFY(!h->canCancelMeetingTranscription());
        QCOMPARE(store.meetings().size(), 1);
        const MeetingRecord imported = store.meetings()[0];
        QCOMPARE(imported.transcript,
                 QStringLiteral("[00:00:00] The budget is tight.\n[00:00:30] The budget is tight."));
        QCOMPARE(imported.generatedNotes, QStringLiteral("## Overview\n- The budget is tight."));

        // The queued error hits the first chunk of the new transcription. The whole record is
        // compared afterwards, so losing the old transcript or the notes would both show.
        h.speech->queueError(std::make_exception_ptr(std::runtime_error("The speech model failed.")));
        QVERIFY(run(h->retranscribeMeeting(imported.id)));
        QCOMPARE(h.dictation.error, std::optional<QString>(QStringLiteral("The speech model failed.")));
        QCOMPARE(store.meetings()[0], imported);
        QVERIFY(!h->meetingOperation() && !store.isTranscribing());

        QVERIFY(run(h->retranscribeMeeting(QUuid::createUuid())));
        QCOMPARE(h.dictation.error,
                 std::optional<QString>(QStringLiteral("This meeting or its audio file is missing.")));
    }

    // A cancel the user asked for stops the work and is no error to report.
    void cancelledTranscriptionIsNoError()
    {
        MeetingsHarness h;
        // 65 seconds make three chunks. The first text is answered at once; the second is queued
        // with true, which holds it back so that the cancel arrives at a known point.
        h.speech->queueText(QStringLiteral("First part."));
        h.speech->queueText(QStringLiteral("Second part."), true);
        QTemporaryDir sources;
        auto importing
            = TaskProbe<void>::watch(h->importMeeting(speechFile(sources.path(), QStringLiteral("Long.wav"), 65)));
        // Waiting for the held answer ensures the cancel falls into running recognition.
        // Cancelling earlier could hit the copying of the file instead, where no record would have
        // to remain.
        QVERIFY(MeetingsHarness::waitFor([&] { return h.speech->held() == 1; }));
        QVERIFY(h->meetingOperation());
        QVERIFY(h->canCancelMeetingTranscription());
        h->cancelMeetingTranscription();
        QVERIFY(importing->wait());
        QVERIFY(!h->meetingOperation());
        QVERIFY(!h.dictation.error);
        // Cancelling the transcription does not undo the import: the meeting stays with its audio
        // and is marked incomplete, so it can be transcribed again.
        QCOMPARE(h.store().meetings().size(), 1);
        QVERIFY(h.store().meetings()[0].transcriptIncomplete);
        h.speech->open();
    }
};

// Runs the test slots under a QCoreApplication, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMeetingOperations)
#include "test_meeting_operations.moc"
