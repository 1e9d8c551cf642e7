// Importing the audio a user has: files made here from one generated tone with FFmpeg's own
// encoders (the `ffmpeg` program of the test packages) are imported into a real meeting store
// and read back as 16 kHz mono; files that hold no usable audio are refused and change nothing.
#include "meeting_audio_fixtures.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_import_copy.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <sys/stat.h>

using namespace MeetingAudioFixtures;
using namespace std::chrono_literals;

namespace {

// The tone's length in seconds, against which the imported length is checked. At 44.1 kHz it makes
// 132300 frames, and read back at 16 kHz about 48000 samples.
constexpr double kSeconds = 3.0;
// A sine crosses zero twice a period, so one second of this tone has about 880 sign changes.
// importsAndReads() counts them to show that pitch and speed survived the import.
constexpr double kFrequency = 440.0;

} // namespace

// Most tests here follow one path: build a source file in m_dir, pass it to the store's
// importAudio(), wait on a TaskProbe, then check the record or the error message. The sources sit
// beside the meetings folder, not in it, so a listing of that folder shows just what the store
// left there. The tone is made once for the whole run, while the store and its folder are new for
// each row.
class TestMeetingImportFormats : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The store is given a pointer to this clock, so the clock is declared before m_store and
    // outlives it.
    FakeClock m_clock;
    std::unique_ptr<MeetingStore> m_store;
    QString m_tone; // 44.1 kHz stereo WAV, the source of every encoded file

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }

    // Runs `ffmpeg` with these arguments; the file it made, or a failed check.
    bool encode(const QStringList &arguments)
    {
        QProcess ffmpeg;
        // -y is needed because several rows write the same name, such as whole.m4a, into the
        // shared directory. With -nostdin ffmpeg cannot ask about overwriting and would fail
        // instead.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                 QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
                         + arguments);
        // waitForFinished() also returns false when the program could not start, so a missing
        // ffmpeg, a run over 60 seconds and a non-zero exit all end in the same failure.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                 "the ffmpeg program makes this test's files (scripts/install-deps --test)");
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        // The sample function ignores its channel argument, so left and right hold the same wave.
        // Folding them to mono by averaging therefore keeps the 0.3 amplitude that the level check
        // in importsAndReads() counts on.
        QVERIFY(writeWav(m_tone, 44100, 2, qint64(44100 * kSeconds), [](qint64 f, int) {
            return float(0.3 * std::sin(2 * M_PI * kFrequency * double(f) / 44100));
        }));
    }

    void init()
    {
        // The old folder goes before the store is built, because the store reads its library from
        // there. Without this, meetings of an earlier row would break the checks for an empty
        // list.
        QDir(folder()).removeRecursively();
        auto recorder = std::make_unique<MeetingRecorder>(
            [] {
                // The store needs a recorder to be built, but no test here starts a recording. The
                // fake input keeps a real microphone out of it.
                return std::make_unique<FakeAudioInput>(AudioInput::Format{48000, 1});
            },
            nullptr);
        m_store = std::make_unique<MeetingStore>(folder(), std::move(recorder), 7200s, &m_clock);
    }

    // Ends the store before the next init() deletes the folder under it.
    void cleanup() { m_store.reset(); }

    void importsAndReads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        // A placeholder for the path of the tone; importsAndReads() puts m_tone in its place
        // wherever it stands in the arguments.
        const QString tone = QStringLiteral("{tone}");
        // Puts the input in front of the codec words. The output path is not included: the test
        // appends it last, where ffmpeg expects it.
        auto audio = [&](std::initializer_list<const char *> codec) {
            QStringList arguments{QStringLiteral("-i"), tone};
            for (const char *word : codec)
                arguments << QString::fromLatin1(word);
            return arguments;
        };
        QTest::newRow("M4A (AAC)") << "Team sync.m4a" << audio({"-c:a", "aac", "-b:a", "96k"});
        QTest::newRow("AAC stream") << "call.aac" << audio({"-c:a", "aac", "-f", "adts"});
        // This row and the next give the encoder the same arguments. ffmpeg picks the container
        // from the extension of the output name, so the name column decides between WebM and Ogg.
        QTest::newRow("Opus in WebM") << "voice.webm" << audio({"-c:a", "libopus", "-b:a", "48k"});
        QTest::newRow("Opus in Ogg") << "voice.opus" << audio({"-c:a", "libopus", "-b:a", "48k"});
        QTest::newRow("MP3") << "memo.mp3" << audio({"-c:a", "libmp3lame", "-b:a", "96k"});
        QTest::newRow("Vorbis") << "talk.ogg" << audio({"-c:a", "libvorbis"});
        // Already in the format the chunks are read in, so this row covers a source that needs
        // neither resampling nor folding.
        QTest::newRow("FLAC mono 16 kHz") << "mono.flac" << audio({"-ac", "1", "-ar", "16000", "-c:a", "flac"});
        // Two inputs are joined: the generated picture is input 0 and the tone is input 1. The
        // -map options take the video from the first and the audio from the second, so the import
        // has to find an audio stream that shares its file with a picture.
        QTest::newRow("MP4 video with audio")
            << "screen recording.mp4"
            << QStringList{QStringLiteral("-f"),       QStringLiteral("lavfi"),
                           QStringLiteral("-i"),       QStringLiteral("testsrc=size=64x48:rate=10:duration=3"),
                           QStringLiteral("-i"),       tone,
                           QStringLiteral("-map"),     QStringLiteral("0:v"),
                           QStringLiteral("-map"),     QStringLiteral("1:a"),
                           QStringLiteral("-c:v"),     QStringLiteral("mpeg4"),
                           QStringLiteral("-c:a"),     QStringLiteral("aac"),
                           QStringLiteral("-shortest")};
    }

    // Each format imports with the source's length, is copied byte for byte, and is read as
    // 16 kHz mono chunks that hold the tone.
    void importsAndReads()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        const QString source = m_dir.filePath(name);
        encoding.replaceInStrings(QStringLiteral("{tone}"), m_tone);
        // The path goes to ffmpeg as one argument without a shell, so the spaces in names such as
        // "Team sync.m4a" need no quoting.
        QVERIFY(encode(encoding << source));

        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY2(!imported->failed(), qPrintable(m_store->errorMessage().value_or(QString())));
        const MeetingRecord record = *imported->value();
        // The title is the file name without its last extension: "Team sync.m4a" gives "Team
        // sync".
        QCOMPARE(record.title, QFileInfo(name).completeBaseName());
        // Lossy encoders work in fixed blocks and may pad the ends, so the length is compared
        // within 0.1 s. The sample count below has the same margin: 1600 samples at 16 kHz.
        QVERIFY2(std::abs(record.duration - kSeconds) < 0.1, qPrintable(QString::number(record.duration)));
        QVERIFY(record.audioFilename.endsWith(QLatin1Char('.') + QFileInfo(name).suffix()));
        QCOMPARE(fileContents(m_store->audioFilePath(record)), fileContents(source));

        MeetingAudioChunks chunks(m_store->audioFilePath(record));
        std::vector<float> samples;
        while (auto chunk = chunks.next())
            samples.insert(samples.end(), chunk->begin(), chunk->end());
        QVERIFY2(std::abs(double(samples.size()) - 16000 * kSeconds) < 1600,
                 qPrintable(QString::number(samples.size())));
        // In mono one frame is one sample, so the reader's own count must equal what was
        // collected.
        QCOMPARE(chunks.deliveredFrames(), qint64(samples.size()));
        // The middle second carries the tone at its level: both channels folded, not one lost.
        double energy = 0;
        int crossings = 0;
        // Samples 16000 to 31999 are the second second of three, away from encoder padding and the
        // fades at both ends. The length check above ensures more than 46400 samples, so the
        // indexes, including i - 1, stay in range.
        for (std::size_t i = 16000; i < 32000; ++i) {
            energy += double(samples[i]) * double(samples[i]);
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        }
        const double rms = std::sqrt(energy / 16000);
        // A sine of amplitude 0.3 has an RMS of 0.3 / √2, about 0.212. Adding both channels
        // without halving would give about 0.42, and halving with one channel lost about 0.11;
        // both fall outside the range.
        QVERIFY2(rms > 0.17 && rms < 0.25, qPrintable(QString::number(rms)));
        // The allowed 871 to 889 crossings correspond to roughly 435 to 445 Hz, so audio read at a
        // wrong sample rate fails here.
        QVERIFY2(std::abs(crossings - 2 * kFrequency) < 10, qPrintable(QString::number(crossings)));
    }

    void refusesWhatHoldsNoAudio_data()
    {
        QTest::addColumn<QString>("name");
        // Tells the test how to make the file; the name alone would not do, as two rows share the
        // kind "concat" under different extensions.
        QTest::addColumn<QString>("kind");
        QTest::newRow("video without audio") << "silent film.mp4"
                                             << "video";
        QTest::newRow("truncated M4A") << "cut.m4a"
                                       << "truncated";
        QTest::newRow("text renamed .m4a") << "notes.m4a"
                                           << "text";
        QTest::newRow("empty .webm") << "empty.webm"
                                     << "empty";
        // Lists that name audio kept elsewhere: the library would keep the list, not the audio.
        QTest::newRow("local HLS playlist") << "lecture.m3u8"
                                            << "hls";
        QTest::newRow("ffconcat list") << "parts.ffconcat"
                                       << "concat";
        QTest::newRow("concat list named .mp3") << "parts.mp3"
                                                << "concat";
    }

    // The clear message, no meeting added, nothing left in the meetings folder.
    void refusesWhatHoldsNoAudio()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString source = m_dir.filePath(name);
        if (kind == QLatin1String("video")) {
            QVERIFY(encode({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=64x48:rate=10:duration=2"), QStringLiteral("-c:v"),
                            QStringLiteral("mpeg4"), source}));
        } else if (kind == QLatin1String("truncated")) {
            // By default ffmpeg writes the index of an M4A after the audio, so the first half
            // lacks it and cannot be decoded. The "cut M4A" row further down moves the index to
            // the front, and its half can be imported.
            const QString whole = m_dir.filePath(QStringLiteral("whole.m4a"));
            QVERIFY(encode({QStringLiteral("-i"), m_tone, QStringLiteral("-c:a"), QStringLiteral("aac"), whole}));
            putFile(source, fileContents(whole).left(fileContents(whole).size() / 2));
        } else if (kind == QLatin1String("hls")) {
            // Writes the playlist at the source path and the audio as segments of about one second
            // beside it. The imported file itself is just text that names them.
            QVERIFY(encode({QStringLiteral("-i"), m_tone, QStringLiteral("-c:a"), QStringLiteral("aac"),
                            QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
                            QStringLiteral("1"), source}));
        } else if (kind == QLatin1String("concat")) {
            // Both entries name the existing tone by its full path, so the list is playable where
            // it lies. The refusal is thus about the kind of file, not about missing audio.
            putFile(source, "ffconcat version 1.0\nfile '" + m_tone.toUtf8() + "'\nfile '" + m_tone.toUtf8() + "'\n");
        } else if (kind == QLatin1String("text")) {
            putFile(source, QByteArray("Agenda\n- budget\n- hiring\n").repeated(40));
        } else {
            putFile(source, QByteArray());
        }
        // Puts an empty library on disk first, so that there are bytes to compare after the
        // refused import.
        TaskProbe<void>::result(m_store->saveLibrary({}));
        const QByteArray library = fileContents(folder() + QStringLiteral("/meetings.json"));

        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY(imported->failedWith<MeetingError>());
        QCOMPARE(*m_store->errorMessage(), QStringLiteral("This audio file could not be opened."));
        QVERIFY(m_store->meetings().isEmpty());
        QCOMPARE(fileContents(folder() + QStringLiteral("/meetings.json")), library);
        // A partly written copy would show up here as a second file.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("meetings.json")});
        // A refused import must also give up the store's busy state, not just report the error.
        QVERIFY(!m_store->operationBusy());
    }

    void storesTheLengthOfTheAudioThatArrives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        // These rows hold just the encoder options; the test adds the input before them and the
        // output after them.
        QTest::newRow("cut Opus in Ogg") << "cut.opus" << QStringList{"-c:a", "libopus", "-b:a", "48k"};
        QTest::newRow("cut Vorbis") << "cut.ogg" << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("cut MP3 with its length header")
            << "cut.mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "96k"};
        // +faststart moves the index to the front of the file, so it survives the cut and still
        // describes all ten seconds.
        QTest::newRow("cut M4A with its index in front")
            << "cut.m4a" << QStringList{"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"};
    }

    // A file cut in half keeps the header of the whole one: what is stored is the length of the
    // audio the library's copy holds, as its transcription will read it.
    void storesTheLengthOfTheAudioThatArrives()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        // Keeps the suffix of the row's name, since ffmpeg chooses the container by it.
        const QString whole = m_dir.filePath(QStringLiteral("whole.") + QFileInfo(name).suffix());
        const QString tenSeconds = m_dir.filePath(QStringLiteral("ten seconds.wav"));
        QVERIFY(writeWav(tenSeconds, 48000, 1, 48000 * 10, [](qint64 f, int) {
            return float(0.3 * std::sin(2 * M_PI * kFrequency * double(f) / 48000));
        }));
        QVERIFY(encode(QStringList{QStringLiteral("-i"), tenSeconds} + encoding + QStringList{whole}));
        const QByteArray bytes = fileContents(whole);
        const QString source = m_dir.filePath(name);
        putFile(source, bytes.left(bytes.size() / 2));

        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY2(!imported->failed(), qPrintable(m_store->errorMessage().value_or(QString())));
        const MeetingRecord record = *imported->value();
        MeetingAudioChunks chunks(m_store->audioFilePath(record));
        while (chunks.next()) {}
        const double decoded = double(chunks.deliveredFrames()) / 16000.0;
        // Half the bytes of ten seconds hold about five. The wide range allows for headers and
        // uneven bit rates, yet rules out a full-length or nearly empty result.
        QVERIFY2(decoded > 3 && decoded < 7, qPrintable(QString::number(decoded)));
        QVERIFY2(std::abs(record.duration - decoded) < 0.1,
                 qPrintable(QStringLiteral("stored %1 s, decoded %2 s").arg(record.duration).arg(decoded)));
        // The record handed back and the one in the store's list must agree on the length.
        QCOMPARE(m_store->meetings().constFirst().duration, record.duration);
    }

    // A WAV whose header counts less audio than follows it (a writer that never finished it) is
    // imported as every player plays it, at the header's length, and the user is told the file is
    // shorter than its data. Chunks after the audio are no such data.
    void aWavHeaderThatCountsLessThanItsDataIsTold_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("told");
        QTest::newRow("header says 2 s of 10 s") << "short header" << 2.0 << true;
        QTest::newRow("a list chunk after the audio") << "trailing chunk" << 10.0 << false;
        QTest::newRow("a right header") << "whole" << 10.0 << false;
    }
    void aWavHeaderThatCountsLessThanItsDataIsTold()
    {
        QFETCH(QString, shape);
        QFETCH(double, seconds);
        QFETCH(bool, told);
        const QString source = m_dir.filePath(QStringLiteral("interview.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 10, [](qint64 f, int) {
            return float(0.3 * std::sin(2 * M_PI * kFrequency * double(f) / 16000));
        }));
        QByteArray bytes = fileContents(source);
        if (shape == QLatin1String("short header")) {
            QByteArray claimed;
            // Two seconds of 16 kHz mono at 2 bytes a sample are 64000 bytes. They replace the
            // data size at offset 40 of the 44-byte header, while the ten seconds of samples stay
            // in place.
            appendLE(claimed, 16000 * 2 * 2, 4);
            bytes.replace(40, 4, claimed);
        } else if (shape == QLatin1String("trailing chunk")) {
            // The chunk size 0x0e is 14: INFO and ISFT take 4 bytes each, the inner size 4 and the
            // text 2. The length 18 adds the size field itself and must be given, because the
            // bytes contain zeros that would otherwise end the string.
            bytes += QByteArray("LIST") + QByteArray("\x0e\0\0\0INFOISFT\x02\0\0\0x\0", 18);
            QByteArray riffSize;
            // The RIFF size counts everything after its own first 8 bytes, so it has to grow with
            // the added chunk. The data size stays as it was, which keeps the header right about
            // the audio.
            appendLE(riffSize, quint32(bytes.size() - 8), 4);
            bytes.replace(4, 4, riffSize);
        }
        putFile(source, bytes);

        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY(!imported->failed());
        QVERIFY2(std::abs(imported->value()->duration - seconds) < 0.01,
                 qPrintable(QString::number(imported->value()->duration)));
        const QString message = m_store->errorMessage().value_or(QString());
        // The short header is a notice, not a failure: the import has succeeded above and the
        // store still carries a message.
        if (told) {
            QCOMPARE(message,
                     QStringLiteral("interview.wav is shorter than the audio it holds: its header says 00:02, "
                                    "but about 00:10 of audio follow. Only the first 00:02 were imported."));
        } else {
            QVERIFY2(message.isEmpty(), qPrintable(message));
        }
    }

    // A source that shrinks while it is copied: the copy holds what was there to read, and its
    // length is what is stored, not the length the source had when the import began.
    void aSourceThatShrinksDuringTheCopy()
    {
        const QString source = m_dir.filePath(QStringLiteral("shrinking.wav"));
        QVERIFY(writeWav(source, 16000, 1, 16000 * 100,
                         [](qint64 f, int) { return float(0.2 * std::sin(double(f) / 10)); }));
        const QString destination = m_dir.filePath(QStringLiteral("copy.wav"));
        const qint64 kept = 3 << 19; // 1.5 MiB: one block is copied, half of the next is there
        // The callback receives the number of bytes copied so far and cuts the source when exactly
        // 1 MiB is reached. If no report had that value, the source would keep its full size of
        // about 3.2 MB and the size check below would fail.
        const MeetingAudioChunks::Info info = MeetingImportCopy::copy(source, destination, {}, [&](qint64 copied) {
            if (copied == 1 << 20)
                QVERIFY(QFile::resize(source, kept));
        });
        QCOMPARE(QFileInfo(destination).size(), kept);
        QCOMPARE(info.sampleRate, 16000);
        // Without the 44-byte header and at 2 bytes a frame, 1572864 bytes leave 786410 frames,
        // about 49 s of the original 100.
        QCOMPARE(info.frames, (kept - 44) / 2);
        QFile::remove(destination);
    }

    // What is not a regular file is refused at once, before anything opens it: a named pipe would
    // hold the import (and the program's quit) until something writes to it.
    void refusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("named pipe")
            << "pipe.wav"
            << "\u201Cpipe.wav\u201D is a named pipe, not a file. Only audio files can be imported.";
        QTest::newRow("folder")
            << "Recordings.m4a"
            << "\u201CRecordings.m4a\u201D is a folder, not a file. Only audio files can be imported.";
    }

    void refusesWhatIsNotAFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString source = m_dir.filePath(name);
        // The extension picks the kind of source: .wav becomes a named pipe, the other row a
        // folder. Both names look like audio, so the name gives no reason to refuse them.
        if (name.endsWith(QStringLiteral(".wav")))
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(source));
        TaskProbe<void>::result(m_store->saveLibrary({}));

        // Nothing ever writes to the pipe, so an import that opened it for reading would block and
        // the wait would not succeed.
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(source));
        QVERIFY(imported->wait());
        QVERIFY(imported->failed());
        QCOMPARE(*m_store->errorMessage(), message);
        QVERIFY(m_store->meetings().isEmpty());
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("meetings.json")});
        QVERIFY(!m_store->operationBusy() && !m_store->isImporting());
        // No worker is left waiting on the source: quitting would wait for it.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    }
};

// Runs the tests under a QCoreApplication, which gives the store's tasks an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestMeetingImportFormats)
#include "test_meeting_import_formats.moc"
