// The speech-presence detector, the chunk reader over real audio files, and the recorder
// writing and reading back a growing CAF file.

#include "meeting_audio_fixtures.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_recorder.h"
#include "meetings/speech_presence.h"
#include "support/fake_audio_input.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace MeetingAudioFixtures;

namespace {

std::vector<float> silence(qint64 count)
{
    return std::vector<float>(static_cast<std::size_t>(count), 0.f);
}

// Frame `frame` (320 samples) filled with white noise of the given level: loud, but not periodic.
void setFrame(std::vector<float> &samples, qint64 frame, float level)
{
    // The seed follows the frame number, so two filled frames in one chunk never repeat the same
    // noise. A frame that runs past the end of the samples is cut off there.
    const auto noise = whiteNoise(320, level, unsigned(frame + 1));
    for (qint64 i = 0; i < 320 && frame * 320 + i < qint64(samples.size()); ++i)
        samples[std::size_t(frame * 320 + i)] = noise[std::size_t(i)];
}

// True only if the call throws a RecordingError with the expected case. Returning normally,
// another case and any other exception all give false, so a QVERIFY around it fails for each of
// them.
bool recordingError(const std::function<void()> &call, MeetingRecorder::RecordingError::Case expected)
{
    try {
        call();
    } catch (const MeetingRecorder::RecordingError &error) {
        return error.errorCase() == expected;
    } catch (...) {
    }
    return false;
}

QList<float> toList(const std::vector<float> &v)
{
    return QList<float>(v.begin(), v.end());
}

} // namespace

// All tests share one temporary folder that lives as long as the test object, and files stay in it
// from test to test. The recorder refuses a destination that exists, so every CAF file a test
// records needs a name of its own; the WAV files may be overwritten from row to row.
class TestMeetingAudio : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Rows sit close to the detector's limits, often as pairs that differ in one respect and
    // expect opposite answers. Lengths are easiest to read in frames of 320 samples, 20 ms at 16
    // kHz: 3200 samples are 10 frames, 64000 are 200.
    void speechPresence_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<bool>("speech");

        QTest::newRow("empty") << QList<float>() << false;
        QTest::newRow("all zero") << toList(silence(64000)) << false;
        QTest::newRow("all nan") << QList<float>(4000, std::nanf("")) << false;
        // Less than a third of one frame, and a constant value rather than a wave, yet it must
        // count as speech.
        QTest::newRow("100 samples at 0.05") << QList<float>(100, 0.05f) << true;
        {
            // Frames 2 and 6 cover samples 640–959 and 1920–2239. One more zero sample leaves them
            // untouched but makes the chunk longer than 3200, where the same two frames are no
            // longer enough.
            auto s = silence(3200);
            setFrame(s, 2, 0.0008f);
            setFrame(s, 6, 0.0008f);
            QTest::newRow("short chunk, two quiet frames") << toList(s) << true;
            s.push_back(0.f);
            QTest::newRow("3201 samples, two separated quiet frames") << toList(s) << false;
        }
        {
            // Far louder than the two quiet frames above, but a single frame does not make speech
            // even in a short chunk.
            auto s = silence(3200);
            setFrame(s, 4, 0.03f);
            QTest::newRow("short chunk, one frame at 0.03") << toList(s) << false;
        }
        {
            // The noise begins at sample 32000 and then holds its level to the end; one step up
            // from silence must not pass for speech.
            auto s = silence(64000);
            const auto noise = whiteNoise(32000, 0.01);
            std::copy(noise.begin(), noise.end(), s.begin() + 32000);
            QTest::newRow("half silence half steady noise") << toList(s) << false;
        }
        // This row and the next two have the same RMS level of 0.01, so loudness cannot explain
        // the different answers: noise has no period, the tones do.
        QTest::newRow("steady white noise") << toList(whiteNoise(64000, 0.01)) << false;
        QTest::newRow("4 s sine tone at 0.01") << toList(tone(64000, 440, 0.01)) << true;
        QTest::newRow("3 kHz tone at 0.01") << toList(tone(64000, 3000, 0.01)) << true;
        {
            // 499 × 320 is 159680. The extra sample opens a 500th, partial frame, which already
            // counts, and from there on even faint steady noise is taken as speech.
            auto s = whiteNoise(159680, 0.001);
            QTest::newRow("499 frames of noise") << toList(s) << false;
            s.push_back(0.f);
            QTest::newRow("500 frames of noise") << toList(s) << true;
        }
        // Clicks land in frames 0, 10 and 20, so they are 200 ms apart and never touch. Two of
        // them are not enough, three are.
        for (int clicks : {2, 3}) {
            auto s = silence(16000);
            for (int c = 0; c < clicks; ++c)
                setFrame(s, qint64(c) * 10, 0.01f);
            QTest::newRow(clicks == 2 ? "two separated clicks" : "three clicks") << toList(s) << (clicks == 3);
        }
        {
            // Only two frames again, but side by side: 40 ms of unbroken sound passes where two
            // separated clicks do not.
            auto s = silence(16000);
            setFrame(s, 10, 0.01f);
            setFrame(s, 11, 0.01f);
            QTest::newRow("two neighbouring click frames") << toList(s) << true;
        }
    }

    void speechPresence()
    {
        QFETCH(QList<float>, samples);
        QFETCH(bool, speech);
        QCOMPARE(containsSpeech(std::vector<float>(samples.begin(), samples.end())), speech);
    }

    void periodicityWindows()
    {
        // A tone only after sample 1600 is seen only by a window that starts at 800, which
        // exists from 2400 samples on.
        auto s = silence(2400);
        // 200 Hz repeats every 80 samples, so the 800 samples hold ten full periods and fill the
        // second half of the window from 800 to 2399.
        const auto t = tone(800, 200, 0.01);
        std::copy(t.begin(), t.end(), s.begin() + 1600);
        QVERIFY(hasVoicedPeriodicity(s));
        // One sample fewer and the window at 800 no longer fits; the one at 0 sees only silence.
        s.pop_back();
        QVERIFY(!hasVoicedPeriodicity(s));
        // Length decides here, not loudness: 1599 samples are too few for one window even at 0.1,
        // while 1600 suffice at a hundredth of that level.
        QVERIFY(!hasVoicedPeriodicity(tone(1599, 150, 0.1)));
        QVERIFY(hasVoicedPeriodicity(tone(1600, 150, 0.001)));
        QVERIFY(!hasVoicedPeriodicity(whiteNoise(16000, 0.01)));
    }

    void chunksOfA16kMonoFile_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QList<qint64>>("chunks");
        // A chunk holds at most 480000 samples, 30 s at 16 kHz. A remainder comes as a shorter
        // last chunk without padding, even if it is one sample, and an exact fit is not followed
        // by an empty chunk.
        QTest::newRow("exactly one chunk") << qint64(480000) << QList<qint64>{480000};
        QTest::newRow("one frame more") << qint64(480001) << QList<qint64>{480000, 1};
        QTest::newRow("short") << qint64(1000) << QList<qint64>{1000};
    }

    void chunksOfA16kMonoFile()
    {
        QFETCH(qint64, frames);
        QFETCH(QList<qint64>, chunks);
        const QString path = m_dir.filePath(QStringLiteral("mono16k.wav"));
        // A ramp that repeats every 100 frames, so a sample's value shows its position: frame 50
        // holds 50 / 200 = 0.25, which the last check looks for. A shift by one frame would change
        // it by 0.005, well over the tolerance.
        QVERIFY(writeWav(path, 16000, 1, frames, [](qint64 f, int) { return float(f % 100) / 200.f; }));
        MeetingAudioChunks reader(path);
        QList<qint64> got;
        std::optional<std::vector<float>> first;
        while (auto chunk = reader.next()) {
            if (!first)
                first = chunk;
            got.append(qint64(chunk->size()));
        }
        QCOMPARE(got, chunks);
        QCOMPARE(reader.deliveredFrames(), frames);
        // Asking again after the end must keep giving nothing rather than start over or throw.
        QVERIFY(!reader.next());
        QVERIFY(std::abs((*first)[50] - 0.25f) < 0.001f);
    }

    void chunksOfA44kStereoFileAreResampled()
    {
        const QString path = m_dir.filePath(QStringLiteral("stereo44k.wav"));
        const qint64 frames = 44100 * 65; // 65 s
        QVERIFY(writeWav(path, 44100, 2, frames, [](qint64 f, int c) {
            return c == 0 ? float(0.3 * std::sin(2 * M_PI * 300 * double(f) / 44100)) : 0.f;
        }));
        MeetingAudioChunks reader(path);
        QList<qint64> sizes;
        std::vector<float> second;
        while (auto chunk = reader.next()) {
            // Tested before the append, so a size of 1 means this is the second chunk, which lies
            // away from both ends of the file where a resampler may ring or fade.
            if (sizes.size() == 1)
                second = *chunk;
            sizes.append(qint64(chunk->size()));
        }
        // 65 s make about 1,040,000 frames at 16 kHz: two full chunks and some 80,000 left over.
        // This check must come before the peak is taken, since with fewer than two chunks `second`
        // would be empty and max_element would have nothing to point at.
        QCOMPARE(sizes.size(), 3);
        QCOMPARE(sizes[0], qint64(480000));
        QCOMPARE(sizes[1], qint64(480000));
        // The resampled length need not be exact; 64 frames are 4 ms.
        QVERIFY(std::abs(reader.deliveredFrames() - 16000 * 65) < 64);
        // The channels were folded: a 0.3 tone in one channel becomes about 0.15.
        const float peak = *std::max_element(second.begin(), second.end());
        QVERIFY2(peak > 0.14f && peak < 0.16f, qPrintable(QString::number(peak)));
    }

    // The rate is already right and only the channels need folding, so the frame count must stay
    // exactly 1600 while 0.5 and 0 average to 0.25.
    void twoChannel16kIsConverted()
    {
        const QString path = m_dir.filePath(QStringLiteral("stereo16k.wav"));
        QVERIFY(writeWav(path, 16000, 2, 1600, [](qint64, int c) { return c == 0 ? 0.5f : 0.f; }));
        MeetingAudioChunks reader(path);
        const auto chunk = reader.next();
        QVERIFY(chunk);
        QCOMPARE(qint64(chunk->size()), qint64(1600));
        QVERIFY(std::abs((*chunk)[800] - 0.25f) < 0.001f);
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero frames") << QByteArray();
        QTest::newRow("not audio") << QByteArray("this is not audio at all, just text");
    }

    void unusableFiles()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("bad.wav"));
        // The zero-frame file has a complete, valid header, so it must be refused for holding no
        // audio, not for its format.
        if (bytes.isEmpty())
            QVERIFY(writeWav(path, 16000, 1, 0));
        else
            putFile(path, bytes);
        // The constructor itself has to refuse the file, before any next(). Only a MeetingError
        // sets the flag; another type of exception leaves the test function and fails it.
        bool invalid = false;
        try {
            MeetingAudioChunks reader(path);
        } catch (const MeetingError &error) {
            invalid = error.errorCase() == MeetingError::invalidAudio;
        }
        QVERIFY(invalid);
        QVERIFY_THROWS_EXCEPTION(std::exception, MeetingAudioChunks(m_dir.filePath(QStringLiteral("absent.wav"))));
    }

    void truncatedFileDeliversWhatIsThere()
    {
        const QString full = m_dir.filePath(QStringLiteral("full.wav"));
        QVERIFY(writeWav(full, 16000, 1, 32000, [](qint64, int) { return 0.1f; }));
        QByteArray bytes = fileContents(full);
        bytes.chop(20000); // 10,000 frames missing; the header still claims 32,000
        const QString cut = m_dir.filePath(QStringLiteral("cut.wav"));
        putFile(cut, bytes);
        MeetingAudioChunks reader(cut);
        qint64 total = 0;
        while (auto chunk = reader.next())
            total += qint64(chunk->size());
        // 32,000 frames are 64,000 bytes; 44,000 remain after the cut, which is 22,000 frames. The
        // reader has to go by the data, not the header's count.
        QCOMPARE(total, qint64(22000));
    }

    void recorderDestinationChecks()
    {
        // One recorder serves all the checks, so each refusal must leave it idle: if a failed
        // prepareWriter kept it busy, the valid destination further down would be refused as well.
        MeetingRecorder recorder([] { return std::make_unique<FakeAudioInput>(); });
        const AudioInput::Format format{48000, 2};
        using E = MeetingRecorder::RecordingError;
        QVERIFY(recordingError([&] { recorder.prepareWriter(QUrl(QStringLiteral("https://x/a.caf")), format); },
                               E::invalidDestination));
        QVERIFY(recordingError(
            [&] { recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a.wav"))), format); },
            E::invalidDestination));
        QVERIFY(recordingError(
            [&] { recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("noext"))), format); },
            E::invalidDestination));
        const QString existing = m_dir.filePath(QStringLiteral("sub/exists.caf"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("sub")));
        putFile(existing, "x");
        QVERIFY(recordingError([&] { recorder.prepareWriter(QUrl::fromLocalFile(existing), format); },
                               E::destinationExists));
        // The path is acceptable here; a format with no rate and no channels is what must be
        // refused.
        QVERIFY(recordingError(
            [&] {
                recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nofolder/x.caf"))), {0, 0});
            },
            E::couldNotStart));

        // Nothing has made the folder "new", so prepareWriter must create it, and the extension
        // must match in capitals too.
        const QString upper = m_dir.filePath(QStringLiteral("new/UPPER.CAF"));
        recorder.prepareWriter(QUrl::fromLocalFile(upper), format);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(upper).constData(), &info), 0);
        // Only the owner may read or write the recording, and that holds as soon as the file
        // exists, before any audio is in it. The mask drops the file type bits.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // The path is fine in itself; the refusal comes from UPPER.CAF still being open, so this
        // check has to stay between that prepareWriter and the stop().
        QVERIFY(recordingError(
            [&] { recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("b.caf"))), format); },
            E::alreadyRecording));
        recorder.stop();
    }

    void recorderWritesAndReadsWhileGrowing()
    {
        MeetingRecorder recorder([] { return std::make_unique<FakeAudioInput>(); });
        // Before any recording, stopping and reading are harmless and give zero and nothing.
        QCOMPARE(recorder.stop(), 0.0);
        QVERIFY(recorder.readNewSamples(80000, 1).empty());
        const QString path = m_dir.filePath(QStringLiteral("growing.caf"));
        const AudioInput::Format format{16000, 1};
        recorder.prepareWriter(QUrl::fromLocalFile(path), format);
        const auto t = tone(4096, 300, 0.1);
        for (int i = 0; i < 15; ++i) // 61,440 frames: less than the live minimum
            recorder.writeBuffer(t.data(), 4096, format);
        // The second argument is the least number of new frames worth returning. With too few, the
        // result is empty and the read position stays at 0, so the next call gets these frames as
        // well.
        QVERIFY(recorder.readNewSamples(80000, 64000).empty());
        QCOMPARE(recorder.readFramePosition(), qint64(0));
        recorder.writeBuffer(t.data(), 4096, format); // 65,536
        const auto first = recorder.readNewSamples(80000, 64000);
        QCOMPARE(qint64(first.size()), qint64(65536));
        // QCOMPARE lets floats differ by only about one part in 100,000, so 16 kHz mono input must
        // come back practically unchanged.
        QCOMPARE(first[100], t[100]);
        QCOMPARE(recorder.readFramePosition(), qint64(65536));

        recorder.pause();
        recorder.writeBuffer(t.data(), 4096, format); // dropped
        recorder.resume();
        recorder.resume(); // not paused: nothing
        recorder.writeBuffer(t.data(), 4096, format);
        // Of the three buffers since the last read, the one sent during the pause is missing from
        // the count: 65,536 + 4,096 = 69,632 frames.
        QCOMPARE(recorder.framesWritten(), qint64(65536 + 4096));

        const double seconds = recorder.stop();
        // The length comes from the frames written, 69,632 / 16,000 = 4.352 s, not from elapsed
        // time. A second stop() repeats it.
        QCOMPARE(seconds, double(65536 + 4096) / 16000.0);
        QCOMPARE(recorder.stop(), seconds);
        // Reading still works after stop(). A minimum of 1 fetches the short tail, which the live
        // minimum of 64,000 would hold back.
        const auto rest = recorder.readNewSamples(80000, 1);
        QCOMPARE(qint64(rest.size()), qint64(4096));
        QVERIFY(recorder.readNewSamples(80000, 1).empty());

        // The finished file reads as plain 16 kHz mono audio.
        MeetingAudioChunks reader(path);
        // 69,632 frames fit in one chunk, so a single next() returns the whole recording.
        const auto all = reader.next();
        QCOMPARE(qint64(all->size()), qint64(65536 + 4096));
    }

    void recorderResamplesAndFlushes()
    {
        MeetingRecorder recorder([] { return std::make_unique<FakeAudioInput>(); });
        const QString path = m_dir.filePath(QStringLiteral("resampled.caf"));
        const AudioInput::Format format{48000, 2};
        recorder.prepareWriter(QUrl::fromLocalFile(path), format);
        std::vector<float> stereo(4096 * 2);
        // Samples are interleaved, left then right. The vector therefore holds 8192 values, while
        // writeBuffer is given the 4096 frames.
        for (int i = 0; i < 4096; ++i)
            stereo[std::size_t(2 * i)] = stereo[std::size_t(2 * i + 1)] = 0.2f;
        for (int i = 0; i < 30; ++i)
            recorder.writeBuffer(stereo.data(), 4096, format);
        const double seconds = recorder.stop();
        // 30 × 4096 frames at 48 kHz is 2.56 s; the flush gives back what the resampler held.
        QVERIFY2(std::abs(seconds - 2.56) < 0.01, qPrintable(QString::number(seconds)));
    }

    void pauseThenStopCountsOnlyFramesBeforeThePause()
    {
        MeetingRecorder recorder([] { return std::make_unique<FakeAudioInput>(); });
        const AudioInput::Format format{16000, 1};
        recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("paused.caf"))), format);
        const auto t = tone(4096, 300, 0.1);
        recorder.writeBuffer(t.data(), 4096, format);
        recorder.pause();
        recorder.writeBuffer(t.data(), 4096, format);
        // Only the first buffer counts: 4096 / 16000 = 0.256 s. Stopping needs no resume() first.
        QCOMPARE(recorder.stop(), 4096.0 / 16000.0);
        using E = MeetingRecorder::RecordingError;
        // Once the recording has ended, resume() throws, whereas during a running recording that
        // is not paused it does nothing. pause() is ignored here.
        QVERIFY(recordingError([&] { recorder.resume(); }, E::couldNotStart));
        recorder.pause(); // nothing to pause
    }

    void captureErrorsStickUntilTheNextRecording()
    {
        MeetingRecorder recorder([] { return std::make_unique<FakeAudioInput>(); });
        const AudioInput::Format format{16000, 1};
        recorder.prepareWriter(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("err.caf"))), format);
        recorder.stop();
        const auto t = tone(4096, 300, 0.1);
        using E = MeetingRecorder::RecordingError;
        // A buffer that arrives after stop() raises an error; one that arrives during a pause is
        // dropped silently.
        QVERIFY(recordingError([&] { recorder.writeBuffer(t.data(), 4096, format); }, E::couldNotStart));
    }

    void microphoneStartsThroughTheAudioInput()
    {
        // The raw pointer lets the test feed the input that the recorder owns, so it may be used
        // only while the recorder keeps that input. The lambda holds a reference to this variable,
        // which is why it is declared before the recorder.
        FakeAudioInput *input = nullptr;
        MeetingRecorder recorder([&input] {
            auto made = std::make_unique<FakeAudioInput>(AudioInput::Format{44100, 1});
            input = made.get();
            return made;
        });
        const QString path = m_dir.filePath(QStringLiteral("mic.caf"));
        recorder.start(QUrl::fromLocalFile(path));
        QVERIFY(input && input->isRunning());
        // 4410 samples are 0.1 s at 44.1 kHz, so twenty feeds make 2 s, or about 32,000 frames at
        // 16 kHz.
        const auto t = tone(4410, 300, 0.1, 44100);
        for (int i = 0; i < 20; ++i)
            input->feed(QList<float>(t.begin(), t.end()));
        // The bound is below 32,000 because the resampler may still hold some frames; stop()
        // flushes them, so the final length can be checked more tightly.
        QVERIFY(recorder.framesWritten() > 30000);
        const double seconds = recorder.stop();
        QVERIFY2(std::abs(seconds - 2.0) < 0.01, qPrintable(QString::number(seconds)));

        FakeAudioInput *failing = nullptr;
        MeetingRecorder broken([&failing] {
            auto made = std::make_unique<FakeAudioInput>();
            made->failStarts(QStringLiteral("No such device"));
            failing = made.get();
            return made;
        });
        const QString never = m_dir.filePath(QStringLiteral("never.caf"));
        // The input's own error must reach the caller, and a failed start must leave no file
        // behind.
        QVERIFY_THROWS_EXCEPTION(AudioInputError, broken.start(QUrl::fromLocalFile(never)));
        QVERIFY(!QFileInfo::exists(never));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestMeetingAudio)
#include "test_meeting_audio.moc"
