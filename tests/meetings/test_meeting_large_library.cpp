// A 200-meeting library of hour-long transcripts on real files: it loads whole, and every
// operation that changes it (an edit, a deletion, notes, a recording's start and stop, an
// import's transcript) writes "meetings.json" on the writer's thread, never on the main one,
// and leaves on disk what it published.

#include "meeting_audio_fixtures.h"
#include "meeting_library_fixture.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Where the library's writes ran.
struct WriteThreads {
    // The write function takes this lock on whichever thread performs a write, and the test body
    // takes it on the main thread when it reads the counts.
    QMutex lock;
    int onMain = 0;
    int onWorker = 0;
};

} // namespace

// The fixture library is encoded once, and init() puts those same bytes back on disk before each
// test, so a test may damage, edit or delete freely. Tests that need a different start call
// makeStore() again, which replaces the store that init() made.
class TestMeetingLargeLibrary : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The store holds a pointer to this clock. Members are destroyed in reverse order, so
    // declaring the clock before m_store keeps it alive for as long as the store.
    FakeClock m_clock;
    QList<MeetingRecord> m_library;
    QByteArray m_libraryBytes;
    std::unique_ptr<MeetingStore> m_store;
    // Replaced for each store, so the counts cover that store alone. The write function holds its
    // own reference and can still count after this member points elsewhere.
    std::shared_ptr<WriteThreads> m_writes;

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }
    QString libraryPath() const { return folder() + QStringLiteral("/meetings.json"); }

    // With waitForLoad false the caller gets the store while its library is still being read. The
    // counting write function is installed in both cases, after any waiting.
    void makeStore(bool waitForLoad = true)
    {
        // The old store must be gone before the new one opens the same folder. Assigning over it
        // directly would construct the second store while the first still existed.
        m_store.reset();
        auto recorder = std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); });
        m_store = std::make_unique<MeetingStore>(folder(), std::move(recorder), 7200s, &m_clock);
        if (waitForLoad)
            QVERIFY(QTest::qWaitFor([this] { return !m_store->isLoading(); }, 60000));
        auto writes = m_writes = std::make_shared<WriteThreads>();
        QThread *main = QThread::currentThread();
        // The main thread is captured as a pointer value, because currentThread() inside the
        // function names the thread that runs the write. The real atomic write still follows, so
        // the checks on the file's contents stay meaningful.
        m_store->libraryWriter().setWriteFunction([writes, main](const QString &path, const QByteArray &bytes) {
            {
                // The inner block frees the lock before the file is written, so a slow write never
                // holds up a reader of the counts.
                QMutexLocker locked(&writes->lock);
                ++(QThread::currentThread() == main ? writes->onMain : writes->onWorker);
            }
            MeetingLibraryWriter::writeAtomically(path, bytes);
        });
    }

    // What the store shows is what a restart reads.
    bool diskMatchesStore() const
    {
        // Compares decoded records in order, not bytes. A file that cannot be decoded makes
        // decodeLibrary() throw instead of giving false.
        return MeetingRecord::decodeLibrary(fileContents(libraryPath())) == m_store->meetings();
    }

private slots:
    void initTestCase()
    {
        m_library = MeetingLibraryFixture::meetings();
        m_libraryBytes = MeetingRecord::encodeLibrary(m_library);
    }

    // The order matters: the store starts reading its folder when it is constructed, so the
    // library and the audio files must be in place before makeStore().
    void init()
    {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        putFile(libraryPath(), m_libraryBytes);
        // Five bytes of text stand for each recording. They give a deletion a file to remove, and
        // nothing in these tests decodes them.
        for (const MeetingRecord &record : m_library)
            putFile(folder() + QLatin1Char('/') + record.audioFilename, "audio");
        makeStore();
    }

    void cleanup() { m_store.reset(); }

    // Read on a worker: meanwhile the store is empty and refuses every change, so that nothing
    // can be written over the library; then it is published whole.
    void theWholeLibraryLoads()
    {
        // Guards the premise of the test: a fixture that shrank would load too quickly to show the
        // loading state.
        QVERIFY2(m_libraryBytes.size() > 8'000'000, QByteArray::number(m_libraryBytes.size()).constData());
        // init() left a store that has finished loading, so a new one is made and caught before
        // its load is published.
        makeStore(false);
        QVERIFY(m_store->isLoading());
        QVERIFY(m_store->meetings().isEmpty());
        QSignalSpy published(m_store.get(), &MeetingStore::meetingsChanged);
        // A refused start ends its task normally and speaks through errorMessage(), while the
        // refused import below fails its task with a MeetingError.
        TaskProbe<void>::result(m_store->startRecording({}, AudioInput::Format{16000, 1}));
        QCOMPARE(*m_store->errorMessage(), MeetingError::description(MeetingError::busy));
        QVERIFY(!m_store->isRecording());
        auto importing
            = TaskProbe<MeetingRecord>::watch(m_store->importAudio(m_dir.filePath(QStringLiteral("any.wav"))));
        QVERIFY(importing->wait());
        QVERIFY(importing->failedWith<MeetingError>());
        // The load may already have been published while the probes above ran the event loop.
        // wait() counts only signals that arrive after it is called, so a count of one is accepted
        // as well.
        QVERIFY(published.wait(60000) || published.count() == 1);
        QVERIFY(!m_store->isLoading());
        QCOMPARE(published.count(), 1);
        QCOMPARE(fileContents(libraryPath()), m_libraryBytes);
        QVERIFY(!m_store->loadFailure());
        QCOMPARE(m_store->meetings().size(), MeetingLibraryFixture::meetingCount);
        QCOMPARE(m_store->meetings(), m_library);
    }

    // A large library that turns out damaged is kept as it is and refuses every change.
    void aDamagedLargeLibraryIsKept()
    {
        QByteArray damaged = m_libraryBytes;
        // Drops the closing bracket of the array. Each record is still complete, yet the text is
        // no longer valid JSON, so nothing may be salvaged from it.
        damaged.chop(1);
        putFile(libraryPath(), damaged);
        makeStore();
        QVERIFY(m_store->loadFailure());
        QVERIFY(m_store->meetings().isEmpty());
        QCOMPARE(*m_store->errorMessage(),
                 QStringLiteral("Meeting library could not be loaded: The data couldn't be read because it isn't in "
                                "the correct format."));
        TaskProbe<void>::result(m_store->startRecording({}, AudioInput::Format{16000, 1}));
        QVERIFY(!m_store->isRecording());
        // Destroying the store first means the comparison also covers anything written during its
        // shutdown.
        m_store.reset();
        QCOMPARE(fileContents(libraryPath()), damaged);
    }

    void changesAreWrittenOffTheMainThread_data()
    {
        // The number picks the case in the switch of the test below.
        QTest::addColumn<int>("operation");
        QTest::newRow("title and notes edit") << 0;
        QTest::newRow("deletion") << 1;
        QTest::newRow("generated notes") << 2;
        QTest::newRow("recording start and stop") << 3;
        QTest::newRow("import and its transcript") << 4;
    }

    void changesAreWrittenOffTheMainThread()
    {
        QFETCH(int, operation);
        const MeetingRecord target = m_library[7];
        switch (operation) {
        case 0: {
            // Starts from a copy of the stored record, because an edit must carry the same id,
            // creation date and audio file name to be accepted.
            MeetingRecord edit = target;
            edit.title = QStringLiteral("Quarterly planning");
            edit.notes = QStringLiteral("Bring the numbers.");
            TaskProbe<void>::result(m_store->updateMeeting(edit));
            QCOMPARE(m_store->meeting(target.id)->title, edit.title);
            break;
        }
        case 1: {
            const QString audio = m_store->audioFilePath(target);
            TaskProbe<void>::result(m_store->deleteMeeting(target));
            QVERIFY(!m_store->meeting(target.id));
            QVERIFY(!QFileInfo::exists(audio));
            QCOMPARE(m_store->meetings().size(), MeetingLibraryFixture::meetingCount - 1);
            break;
        }
        case 2: {
            // Allows two minutes, as the notes are made from an hour-long transcript.
            TaskProbe<void>::result(m_store->generateNotes(target.id), 120000);
            QCOMPARE(*m_store->notesCompletionMessage(), QStringLiteral("Notes updated."));
            QVERIFY(m_store->meeting(target.id)->generatedNotes != target.generatedNotes);
            break;
        }
        case 3: {
            TaskProbe<void>::result(m_store->startRecording({}, AudioInput::Format{16000, 1}));
            QVERIFY(m_store->isRecording());
            QCOMPARE(m_store->meetings().size(), MeetingLibraryFixture::meetingCount + 1);
            // The new record was on disk before the recording was reported started.
            QCOMPARE(MeetingRecord::decodeLibrary(fileContents(libraryPath())).size(),
                     MeetingLibraryFixture::meetingCount + 1);
            // Two seconds pass on the fake clock at once, without any real waiting.
            m_clock.advance(2s);
            TaskProbe<void>::result(m_store->stopRecording());
            QVERIFY(!m_store->isRecording());
            break;
        }
        case 4: {
            const QString source = m_dir.filePath(QStringLiteral("Call.wav"));
            // 16000 * 60 frames at 16000 Hz make one minute of mono sound. The phase grows by 0.1
            // radian a frame, or 1600 radians a second, which is a tone of about 255 Hz at a fifth
            // of full scale.
            QVERIFY(MeetingAudioFixtures::writeWav(
                source, 16000, 1, 16000 * 60, [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
            const MeetingRecord record = TaskProbe<MeetingRecord>::result(m_store->importAudio(source));
            int line = 0;
            // The recognizer numbers its answers, so the count tells how many pieces of audio it
            // was given. It refers to the local line, which is sound because result() waits for
            // the transcription to end before the scope does.
            MeetingStore::Recognizer recognizer
                = [&line](std::vector<float>, QString, CancellationToken) -> QCoro::Task<QString> {
                co_return QStringLiteral("Point number %1 was agreed.").arg(++line);
            };
            TaskProbe<void>::result(m_store->transcribeImported(record, recognizer, QStringLiteral("en")));
            // At least two calls show that the minute was handed over in several pieces. The check
            // below then looks for the last piece's sentence in the stored transcript.
            QVERIFY(line >= 2);
            const MeetingRecord done = *m_store->meeting(record.id);
            QVERIFY(!done.transcriptIncomplete);
            QVERIFY(done.transcript.contains(QStringLiteral("Point number %1 was agreed.").arg(line)));
            break;
        }
        }
        // No flush comes first: each operation was awaited, and its write must be finished by the
        // time its task is.
        QVERIFY(diskMatchesStore());
        QMutexLocker locked(&m_writes->lock);
        QCOMPARE(m_writes->onMain, 0);
        QVERIFY(m_writes->onWorker >= 1);
    }

    // An edit whose write fails is said and taken back, so that the library shows what the disk
    // holds; a deletion whose write fails puts the meeting back where it was and keeps its audio;
    // notes and a recording's start fail as a whole.
    void failedWritesLoseNothing()
    {
        // Read on the thread that writes and changed from the test, hence atomic. It is shared
        // because the store, and the function inside it, outlive this test body until cleanup().
        auto failing = std::make_shared<std::atomic<bool>>(true);
        m_store->libraryWriter().setWriteFunction([failing](const QString &path, const QByteArray &bytes) {
            if (failing->load())
                throw PosixError(ENOSPC);
            MeetingLibraryWriter::writeAtomically(path, bytes);
        });
        const QString full = meetingErrorDescription(PosixError(ENOSPC));

        MeetingRecord edit = m_library[3];
        edit.title = QStringLiteral("Renamed while the disk is full");
        // watch() keeps the failure for inspection, where result() would throw it out of the test.
        auto editing = TaskProbe<void>::watch(m_store->updateMeeting(edit));
        QVERIFY(editing->wait());
        QVERIFY(editing->failedWith<PosixError>());
        // The task may fail a moment before the message is set, so the message is waited for.
        QVERIFY(QTest::qWaitFor([&] { return m_store->errorMessage().has_value(); }));
        QCOMPARE(*m_store->errorMessage(), full);
        QCOMPARE(*m_store->meeting(edit.id), m_library[3]);
        QCOMPARE(fileContents(libraryPath()), m_libraryBytes);

        const MeetingRecord doomed = m_library[5];
        auto deleting = TaskProbe<void>::watch(m_store->deleteMeeting(doomed));
        QVERIFY(!m_store->meeting(doomed.id)); // gone from view at once
        QVERIFY(deleting->wait());
        QVERIFY(deleting->failedWith<PosixError>());
        QCOMPARE(m_store->meetings().size(), MeetingLibraryFixture::meetingCount);
        // The index matters as much as the id: a meeting appended at the end would pass the size
        // check but change the order of the library.
        QCOMPARE(m_store->meetings()[5].id, doomed.id);
        QVERIFY(QFileInfo::exists(m_store->audioFilePath(doomed)));
        QCOMPARE(m_store->meetings(), m_library);
        QCOMPARE(fileContents(libraryPath()), m_libraryBytes);

        // Notes that could not be saved are not shown as made.
        auto notes = TaskProbe<void>::watch(m_store->generateNotes(m_library[8].id));
        QVERIFY(notes->wait(120000));
        QVERIFY(notes->failedWith<PosixError>());
        QCOMPARE(
            *m_store->notesError(),
            joinDescription(QStringLiteral("Notes failed: "), full, QStringLiteral("Try creating the notes again.")));
        QCOMPARE(m_store->meetings(), m_library);

        // A recording whose record could not be saved does not start, and leaves no record.
        TaskProbe<void>::result(m_store->startRecording({}, AudioInput::Format{16000, 1}));
        // The failed start does not throw. It is told through transcriptionStatus(), and the
        // record added for it is taken out again.
        QVERIFY(!m_store->isRecording());
        QCOMPARE(*m_store->transcriptionStatus(), QStringLiteral("Recording failed: ") + full);
        QCOMPARE(m_store->meetings(), m_library);
        QCOMPARE(fileContents(libraryPath()), m_libraryBytes);

        // Once the disk has room, the same edit and deletion go through.
        failing->store(false);
        // The same two requests are repeated on the same store, which shows that the failures left
        // nothing behind that blocks a later change.
        TaskProbe<void>::result(m_store->updateMeeting(edit));
        TaskProbe<void>::result(m_store->deleteMeeting(doomed));
        QVERIFY(diskMatchesStore());
        QCOMPARE(m_store->meeting(edit.id)->title, edit.title);
        QVERIFY(!QFileInfo::exists(m_store->audioFilePath(doomed)));
    }
};

// Runs with a core application only: the waits and queued signals need an event loop, but no
// window.
QTEST_GUILESS_MAIN(TestMeetingLargeLibrary)
#include "test_meeting_large_library.moc"
