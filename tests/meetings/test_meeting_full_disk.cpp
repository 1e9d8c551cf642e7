// A meeting recorded onto a disk that cannot take more of its audio: a small tmpfs that fills up
// (mounted in this program's own mount namespace), or a file size limit. The recording stops where
// its file stops, keeps that length, is marked as cut short and says why in words a user
// understands; the transcript covers the audio that was saved. Real files, the real recorder on a
// fake microphone, a fake clock and a scripted recognizer.
#include "meeting_audio_fixtures.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/file_size_limit.h"
#include "support/own_mounts.h"
#include "support/task_probe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>


using namespace std::chrono_literals;

namespace {

std::optional<QString> s_ownMounts;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The frames a CAF file holds, as a reader finds them.
qint64 framesIn(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return qint64(info.frames);
}

} // namespace

class TestMeetingFullDisk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeClock m_clock;
    FakeAudioInput *m_mic = nullptr;
    std::unique_ptr<MeetingStore> m_store;
    int m_answered = 0;

    void makeStore(const QString &folder)
    {
        m_store.reset();
        auto recorder = std::make_unique<MeetingRecorder>([this] {
            auto input = std::make_unique<FakeAudioInput>(AudioInput::Format{48000, 1});
            m_mic = input.get();
            return input;
        });
        m_store = std::make_unique<MeetingStore>(folder, std::move(recorder), 7200s, &m_clock);
    }

    MeetingStore::TranscriptionFunction live()
    {
        return [this](std::vector<float>, CancellationToken) -> QCoro::Task<QString> {
            co_return QStringLiteral("Line %1.").arg(++m_answered);
        };
    }

    void poll()
    {
        settle();
        m_clock.advance(500ms);
        settle();
    }

private slots:
    void init() { m_answered = 0; }

    void cleanup()
    {
        m_store.reset();
        OwnMounts::unmount(m_dir.filePath(QStringLiteral("disk")));
    }

    // The recording's file cannot grow past a point: the recording ends there by itself, with
    // the length its file holds (not the time spoken), marked as cut short on screen and on
    // disk, and the alert tells the disk's reason and how much was saved, however the library
    // fares on the same disk.
    void aRecordingWhoseFileCannotGrowStopsWhereItsFileStops_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("said");
        QTest::newRow("a full disk") << QStringLiteral("disk")
                                     << QStringLiteral("The disk is full; the recording was saved up to %1");
        QTest::newRow("a file size limit")
            << QStringLiteral("file size")
            << QStringLiteral("The recording could not be written (File too large); it was saved up to %1");
    }
    void aRecordingWhoseFileCannotGrowStopsWhereItsFileStops()
    {
        QFETCH(QString, limit);
        QFETCH(QString, said);
        const QString disk = m_dir.filePath(limit);
        QVERIFY(QDir().mkpath(disk));
        // What the test frees at the end, once the recording has filled the disk.
        const QString filler = disk + QStringLiteral("/filler");
        std::optional<FileSizeLimit> sizeLimit;
        if (limit == QLatin1String("disk")) {
            if (s_ownMounts)
                QSKIP(qPrintable(*s_ownMounts));
            if (const auto failure = OwnMounts::mountSmallDisk(disk, 1024 * 1024))
                QSKIP(qPrintable(*failure));
            QFile space(filler);
            QVERIFY(space.open(QIODevice::WriteOnly));
            QCOMPARE(space.write(QByteArray(64 * 1024, 'f')), 64 * 1024);
        }
        const QString folder = disk + QStringLiteral("/Meetings");
        makeStore(folder);
        QVERIFY(TaskProbe<void>::watch(m_store->startRecording(live()))->wait());
        settle();
        QVERIFY(m_store->isRecording());
        const QString audio = m_store->audioFilePath(m_store->meetings().first());
        if (limit == QLatin1String("file size"))
            sizeLimit.emplace(700 * 1024);

        // Forty seconds spoken; the file holds less than twenty of them.
        const auto t = MeetingAudioFixtures::tone(4800, 200, 0.1, 48000);
        for (int tenth = 0; tenth < 400 && m_store->isRecording(); ++tenth) {
            m_mic->feed(QList<float>(t.begin(), t.end()));
            if (tenth % 10 == 9)
                poll();
        }
        // The stop catches up on the saved audio and writes notes (on a worker) before it ends.
        for (int i = 0; i < 2000 && (m_store->isRecording() || m_store->isFinalizing()); ++i) {
            poll();
            QTest::qWait(5);
        }
        QVERIFY(!m_store->isRecording());
        QVERIFY(!m_store->isFinalizing());

        const qint64 frames = framesIn(audio);
        QVERIFY2(frames > 5 * 16000 && frames < 20 * 16000, qPrintable(QString::number(frames)));
        const MeetingRecord stopped = m_store->meetings().first();
        QCOMPARE(qint64(std::llround(stopped.duration * 16000)), frames);
        QVERIFY(stopped.recordingIncomplete);
        QCOMPARE(*m_store->errorMessage(), said.arg(MeetingFormatting::formatMeetingDuration(stopped.duration)));
        // The transcript covers the audio that was saved, to its end.
        QVERIFY(!stopped.transcriptIncomplete);
        QCOMPARE(stopped.transcript.count(QLatin1Char('\n')) + 1, m_answered);
        const QStringList lines = stopped.transcript.split(QLatin1Char('\n'));
        const QRegularExpression stamp(QStringLiteral("^\\[00:00:(\\d\\d)\\] Line \\d+\\.$"));
        const auto last = stamp.match(lines.last());
        QVERIFY2(last.hasMatch(), qPrintable(lines.last()));
        QVERIFY(last.captured(1).toInt() <= stopped.duration && last.captured(1).toInt() + 5 >= stopped.duration);

        // Once there is room again, what was shown goes to disk (at the latest when the program
        // ends), and it is what the next start reads.
        sizeLimit.reset();
        QFile::remove(filler);
        makeStore(folder);
        const MeetingRecord kept = m_store->meetings().first();
        QCOMPARE(kept.duration, stopped.duration);
        QVERIFY(kept.recordingIncomplete);
        QCOMPARE(kept.transcript, stopped.transcript);
        QCOMPARE(framesIn(audio), frames);
    }

    // The mark is a member of its own in "meetings.json", written only when set: a library of
    // meetings that were not cut short reads the same as before, and a reader that does not know
    // the member still loads the file.
    void theCutShortMarkIsAnOptionalMember()
    {
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("Standup");
        record.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
        record.duration = 22.72;
        record.audioFilename = QStringLiteral("A.caf");
        const QByteArray whole = MeetingRecord::encodeLibrary({record});
        QVERIFY(!whole.contains("recordingIncomplete"));
        record.recordingIncomplete = true;
        const QByteArray cut = MeetingRecord::encodeLibrary({record});
        QVERIFY(cut.contains("\"recordingIncomplete\":true"));
        QCOMPARE(MeetingRecord::decodeLibrary(cut).first(), record);
        QVERIFY(!MeetingRecord::decodeLibrary(whole).first().recordingIncomplete);
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: every thread of the program must see the small disk.
    s_ownMounts = OwnMounts::enter();
    QCoreApplication app(argc, argv);
    TestMeetingFullDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_meeting_full_disk.moc"
