// Meeting work cut short by a kill (SIGKILL), finished when the library is read at the next start:
// a deletion killed right after the library was written loses its audio file too, an import
// killed while copying leaves no copy, and a recording the program never stopped gets its length
// from its audio and a transcript marked incomplete. Nothing the store did not make is touched.
// And a recording ended by a logout (SIGTERM, the program's orderly quit): its length and a
// transcript that stops short of its audio marked as such. The killed program is this test
// itself, started again as a child.
#include "core/async/task_handle.h"
#include "meetings/meeting_library_recovery.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_operations.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/settings.h"
#include "shell/orderly_quit.h"
#include "speech/transcriber.h"
#include "support/fake_audio_input.h"
#include "support/file_bytes.h"
#include "support/meetings_harness.h"
#include "support/speech_rig.h"
#include "support/task_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kChildFlag = QStringLiteral("--meetings-child");

std::unique_ptr<MeetingStore> makeStore(const QString &folder)
{
    auto recorder = std::make_unique<MeetingRecorder>([] { return std::make_unique<FakeAudioInput>(); });
    return std::make_unique<MeetingStore>(folder, std::move(recorder), std::chrono::seconds(7200));
}

MeetingRecord meeting(const QString &title, const QString &extension, double duration = 12.5)
{
    MeetingRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    r.createdAt = QDateTime::currentDateTimeUtc();
    r.duration = duration;
    r.transcript = QStringLiteral("[00:00:00] Hello.");
    r.audioFilename = r.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
    return r;
}

QString generatedName(const QString &extension)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

[[noreturn]] void holdUntilKilled()
{
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Deletes the first meeting and stops right after the library without it is on disk.
int deleteAndHold(const QString &folder)
{
    auto store = makeStore(folder);
    if (!QTest::qWaitFor([&] { return !store->isLoading(); }, 30000))
        return 2;
    store->libraryWriter().setWriteFunction([](const QString &path, const QByteArray &bytes) {
        MeetingLibraryWriter::writeAtomically(path, bytes);
        holdUntilKilled();
    });
    TaskProbe<void>::watch(store->deleteMeeting(store->meetings().first()))->wait(60000);
    return 1; // never reached: the write holds until the kill
}

// Records three seconds with a transcript line on disk, and stops there, never stopped.
int recordAndHold(const QString &folder)
{
    auto store = makeStore(folder);
    const AudioInput::Format format{16000, 1};
    if (!TaskProbe<void>::watch(store->startRecording({}, format))->wait(30000) || !store->isRecording())
        return 2;
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(double(i) * 2.0 * M_PI * 440.0 / 16000.0));
    for (int second = 0; second < 3; ++second)
        store->recorder().writeBuffer(tone.data(), qsizetype(tone.size()), format);
    QList<MeetingRecord> records = store->meetings();
    records.first().transcript = QStringLiteral("[00:00:00] So far we agreed");
    if (!TaskProbe<void>::watch(store->saveLibrary(records))->wait(30000))
        return 3;
    holdUntilKilled();
}

// Records a meeting with its live transcript through the program's own parts (the meeting
// operations over a transcriber on a speech engine): two chunks heard, then, as `when` says, the
// engine busy with the third while recording goes on, or busy while the stop catches up, or
// failed. Then it runs as the program does until a signal quits it, and its parts go in the
// program's order: the transcriber (with dictation) before the library.
int recordUntilQuit(const QString &folder, const QString &when)
{
    SpeechRig rig;
    OrderlyQuit quit(std::chrono::seconds(5));
    auto transcriber = std::make_unique<Transcriber>(Settings().whisperModel, *rig.speech, *rig.models);
    auto store = std::make_unique<MeetingStore>(folder, std::make_unique<MeetingRecorder>(rig.microphoneMaker()),
                                                std::chrono::seconds(7200), &rig.clock);
    FakeMeetingDictation dictation;
    auto operations = std::make_unique<MeetingOperations>(*store, *transcriber, dictation);
    rig.speech->queueText(QStringLiteral("We agreed on the budget."));
    rig.speech->queueText(QStringLiteral("Next is hiring."));
    if (when == QLatin1String("failed"))
        rig.speech->queueError(std::make_exception_ptr(std::runtime_error("The speech model stopped.")));
    else
        rig.speech->queueText(QStringLiteral("Never heard."), true);
    if (!TaskProbe<void>::watch(operations->startMeeting())->wait(30000) || !store->isRecording())
        return 2;
    const auto lines = [&] { return store->meetings().first().transcript.count(QLatin1Char('\n')) + 1; };
    rig.speak(5);
    if (!SpeechRig::waitFor([&] { return !store->meetings().first().transcript.isEmpty(); }, 30000))
        return 3;
    rig.speak(5);
    if (!SpeechRig::waitFor([&] { return lines() == 2; }, 30000))
        return 4;
    rig.speak(30);
    const bool engineBusy = SpeechRig::waitFor(
        [&] { return when == QLatin1String("failed") ? store->liveTranscriptionFailed() : rig.speech->held() == 1; },
        30000);
    if (!engineBusy)
        return 5;
    if (when == QLatin1String("catching up")) {
        startTask([&store](CancellationToken) -> QCoro::Task<> { co_await store->stopRecording(); });
        if (!SpeechRig::waitFor([&] { return store->isFinalizing(); }, 30000))
            return 6;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    return quit.run([] { return QCoreApplication::exec(); },
                    [&] {
                        operations.reset();
                        transcriber.reset();
                        store.reset();
                        rig.speech->open();
                    });
}

} // namespace

class TestMeetingInterruptedWork : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }
    QString library() const { return folder() + QStringLiteral("/meetings.json"); }

    // Runs the child's `operation` on the folder and kills it where it holds.
    void killAtHold(const QString &operation)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {kChildFlag, operation, folder()});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(60000))
            said += child.readAll();
        QCOMPARE(said, QByteArray("held\n"));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    // Runs the child's recording until it holds, then ends it with `signal`, as a logout does.
    void signalAtHold(const QString &operation, int signal)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {kChildFlag, operation, folder()});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray said;
        while (!said.contains('\n') && child.waitForReadyRead(60000))
            said += child.readAll();
        QCOMPARE(said, QByteArray("held\n"));
        QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

private slots:
    void init()
    {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
    }

    void generatedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("generated");
        QTest::newRow("recording") << "0F8FAD5B-D9CB-469F-A165-70867728950E.caf" << true;
        QTest::newRow("import") << "0F8FAD5B-D9CB-469F-A165-70867728950E.m4a" << true;
        QTest::newRow("import without extension") << "0F8FAD5B-D9CB-469F-A165-70867728950E.audio" << true;
        QTest::newRow("lower case") << "0f8fad5b-d9cb-469f-a165-70867728950e.caf" << false;
        QTest::newRow("no extension") << "0F8FAD5B-D9CB-469F-A165-70867728950E" << false;
        QTest::newRow("two extensions") << "0F8FAD5B-D9CB-469F-A165-70867728950E.caf.bak" << false;
        QTest::newRow("braces") << "{0F8FAD5B-D9CB-469F-A165-70867728950E}.caf" << false;
        QTest::newRow("user's name") << "Interview with Anna.caf" << false;
        QTest::newRow("the library") << "meetings.json" << false;
    }
    void generatedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, generated);
        QCOMPARE(MeetingLibraryRecovery::isGeneratedAudioName(name), generated);
    }

    // "Delete meeting and audio" killed right after the library write: the audio goes at the
    // next start, also when the library is large enough to be read on a worker. An import's copy
    // that no meeting names goes too; the user's own files, links and the other meetings' audio
    // stay.
    void anInterruptedDeletionIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("library read at once") << false;
        QTest::newRow("library read on a worker") << true;
    }
    void anInterruptedDeletionIsFinishedAtTheNextStart()
    {
        QFETCH(bool, large);
        const MeetingRecord doomed = meeting(QStringLiteral("Doomed"), QStringLiteral("caf"));
        MeetingRecord kept = meeting(QStringLiteral("Kept"), QStringLiteral("m4a"));
        if (large)
            kept.notes = QString(int(MeetingStore::readAtOnceLimit), QLatin1Char('n'));
        MeetingLibraryWriter::writeAtomically(library(), MeetingRecord::encodeLibrary({doomed, kept}));
        const QString audio = folder() + QLatin1Char('/') + doomed.audioFilename;
        putFile(audio, QByteArray(4096, 'a'));
        putFile(folder() + QLatin1Char('/') + kept.audioFilename, QByteArray(4096, 'k'));
        const QString partialImport = generatedName(QStringLiteral("mp3"));
        putFile(folder() + QLatin1Char('/') + partialImport, QByteArray(1000, 'p'));
        const QStringList usersFiles{QStringLiteral("Interview with Anna.caf"), QStringLiteral("notes.txt"),
                                     QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                     generatedName(QStringLiteral("caf")).toLower(),
                                     QStringLiteral("meetings.json.backup")};
        for (const QString &name : usersFiles)
            putFile(folder() + QLatin1Char('/') + name, QByteArray("mine"));
        QTemporaryDir elsewhere;
        putFile(elsewhere.filePath(QStringLiteral("song.caf")), QByteArray("outside"));
        const QString link = generatedName(QStringLiteral("caf"));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("song.caf")), folder() + QLatin1Char('/') + link));

        killAtHold(QStringLiteral("delete"));
        // The moment of the kill: the library no longer names the meeting, its audio is still there.
        QCOMPARE(MeetingRecord::decodeLibrary(fileContents(library())).size(), 1);
        QVERIFY(QFile::exists(audio));

        auto store = makeStore(folder());
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), 30000);
        QVERIFY(!store->loadFailure());
        QCOMPARE(store->meetings().size(), 1);
        QCOMPARE(store->meetings().first().id, kept.id);
        QVERIFY(!QFile::exists(audio));
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + partialImport));
        QCOMPARE(fileContents(folder() + QLatin1Char('/') + kept.audioFilename), QByteArray(4096, 'k'));
        for (const QString &name : usersFiles)
            QCOMPARE(fileContents(folder() + QLatin1Char('/') + name), QByteArray("mine"));
        QVERIFY(QFileInfo(folder() + QLatin1Char('/') + link).isSymLink());
        QCOMPARE(fileContents(elsewhere.filePath(QStringLiteral("song.caf"))), QByteArray("outside"));
    }

    // A library that cannot be read names nothing: no audio file is taken for unused.
    void anUnreadableLibraryRemovesNothing()
    {
        putFile(library(), QByteArray("[{"));
        const QString audio = folder() + QLatin1Char('/') + generatedName(QStringLiteral("caf"));
        putFile(audio, QByteArray("audio"));
        auto store = makeStore(folder());
        QVERIFY(store->loadFailure());
        QVERIFY(QFile::exists(audio));
        QCOMPARE(fileContents(library()), QByteArray("[{"));
    }

    // A recording ended by a kill: at the next start it has the length of its audio and its live
    // transcript is marked incomplete, on screen and on disk.
    void aRecordingEndedByAKillIsClosedAtTheNextStart()
    {
        MeetingLibraryWriter::writeAtomically(library(), MeetingRecord::encodeLibrary({}));
        killAtHold(QStringLiteral("record"));
        const QList<MeetingRecord> onDisk = MeetingRecord::decodeLibrary(fileContents(library()));
        QCOMPARE(onDisk.size(), 1);
        QCOMPARE(onDisk.first().duration, 0.0);
        QVERIFY(!onDisk.first().transcriptIncomplete);

        {
            auto store = makeStore(folder());
            QCOMPARE(store->meetings().size(), 1);
            const MeetingRecord record = store->meetings().first();
            QVERIFY2(std::abs(record.duration - 3.0) < 0.01, qPrintable(QString::number(record.duration)));
            QVERIFY(record.transcriptIncomplete);
            QCOMPARE(record.transcript, QStringLiteral("[00:00:00] So far we agreed"));
        }
        const QList<MeetingRecord> repaired = MeetingRecord::decodeLibrary(fileContents(library()));
        QVERIFY(std::abs(repaired.first().duration - 3.0) < 0.01);
        QVERIFY(repaired.first().transcriptIncomplete);
    }


    // A logout (SIGTERM) ends a recording whose live transcript is behind its audio: while the
    // speech engine is still on a chunk, while the stop catches up, or after the live transcript
    // failed. The meeting keeps its length and the lines made so far, and its transcript is
    // marked incomplete, as after a kill, so that transcribing the saved audio completes it.
    void aLogoutMarksATranscriptShortOfItsAudio_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("signal");
        QTest::newRow("while recording") << QStringLiteral("recording") << SIGTERM;
        QTest::newRow("while the stop catches up") << QStringLiteral("catching up") << SIGTERM;
        QTest::newRow("after the live transcript failed") << QStringLiteral("failed") << SIGTERM;
        QTest::newRow("hang-up while recording") << QStringLiteral("recording") << SIGHUP;
    }
    void aLogoutMarksATranscriptShortOfItsAudio()
    {
        QFETCH(QString, when);
        QFETCH(int, signal);
        MeetingLibraryWriter::writeAtomically(library(), MeetingRecord::encodeLibrary({}));
        signalAtHold(QStringLiteral("quit-") + when, signal);
        const QList<MeetingRecord> onDisk = MeetingRecord::decodeLibrary(fileContents(library()));
        QCOMPARE(onDisk.size(), 1);
        const MeetingRecord record = onDisk.first();
        QVERIFY2(std::abs(record.duration - 40.0) < 0.01, qPrintable(QString::number(record.duration)));
        QCOMPARE(record.transcript, QStringLiteral("[00:00:00] We agreed on the budget.\n[00:00:05] Next is hiring."));
        QVERIFY(record.transcriptIncomplete);
        QVERIFY(!record.recordingIncomplete);
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == kChildFlag) {
        QCoreApplication app(argc, argv);
        const QString operation = QString::fromLocal8Bit(argv[2]);
        const QString folder = QString::fromLocal8Bit(argv[3]);
        if (operation.startsWith(QLatin1String("quit-")))
            return recordUntilQuit(folder, operation.mid(5));
        return operation == QLatin1String("delete") ? deleteAndHold(folder) : recordAndHold(folder);
    }
    QCoreApplication app(argc, argv);
    TestMeetingInterruptedWork test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_meeting_interrupted_work.moc"
