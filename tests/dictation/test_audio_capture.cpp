/*
 * Checks audio capture end to end without real hardware: each test hands an AudioCapture a fake
 * device, keeps a reference to that device, and drives it by feeding buffers or forcing failures.
 * What comes back is read through stop(), currentSamples(), failure() and the level and failure
 * callbacks. The reference must be taken before the unique_ptr is moved into the capture, since
 * the local pointer is null afterwards. No test spins an event loop, so callbacks are expected to
 * have run by the time the fake's call returns.
 */
#include "dictation/audio_capture.h"

#include "support/fake_audio_input.h"

#include <QtTest>

#include <cmath>

namespace {

// A capture over a fake device, with every failure it told.
struct ToldCapture {
    // Declaration order matters here, because members are initialised in that order: the device is
    // created, `input` binds to it, and only then does `capture` take the pointer. With `input`
    // declared last it would dereference a null pointer.
    std::unique_ptr<FakeAudioInput> owned = std::make_unique<FakeAudioInput>();
    FakeAudioInput &input = *owned;
    AudioCapture capture{std::move(owned)};
    QStringList failures;

    // The callback holds `this`, so the object has to stay where it was built for as long as the
    // capture can report.
    ToldCapture()
    {
        capture.setOnFailure([this](const QString &words) { failures << words; });
    }
};

} // namespace

// QtTest runs the private slots as tests, while the static helpers above them are not slots and so
// are not run. Every test builds its own capture, so none depends on another's state.
class TestAudioCapture : public QObject {
    Q_OBJECT

private:
    // Samples are interleaved, with the same value in every channel of a frame, so averaging the
    // channels into mono leaves the level unchanged.
    static QList<float> sine(int rate, int channels, int frames, double frequency = 440.0)
    {
        QList<float> data;
        data.reserve(frames * channels);
        for (int i = 0; i < frames; ++i) {
            const float value = float(0.5 * std::sin(2 * M_PI * frequency * i / rate));
            for (int c = 0; c < channels; ++c)
                data << value;
        }
        return data;
    }

    // Feeds `seconds` of audio in 1024-frame buffers.
    static void feedSeconds(FakeAudioInput &input, int rate, int channels, double seconds)
    {
        const int total = int(rate * seconds);
        const QList<float> all = sine(rate, channels, total);
        // The last buffer may be short: 1.5 s at 48 kHz is 72000 frames, which makes 70 full
        // buffers and one of 320.
        for (int frame = 0; frame < total; frame += 1024) {
            const int count = std::min(1024, total - frame);
            // Offsets count samples rather than frames, hence the factor of `channels`: in stereo,
            // frame 1024 begins at index 2048.
            input.feed(all.mid(qsizetype(frame) * channels, qsizetype(count) * channels));
        }
    }

private slots:
    // The rows cover a whole-number ratio with a downmix (3:1), a fractional ratio (2.75625:1),
    // and input already at the target rate.
    void convertsToSixteenKilohertzMono_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("48 kHz stereo") << 48000 << 2;
        QTest::newRow("44.1 kHz mono") << 44100 << 1;
        QTest::newRow("16 kHz mono") << 16000 << 1;
    }

    void convertsToSixteenKilohertzMono()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        auto owned = std::make_unique<FakeAudioInput>(AudioInput::Format{rate, channels});
        FakeAudioInput &input = *owned;
        AudioCapture capture(std::move(owned));
        capture.start();
        feedSeconds(input, rate, channels, 1.5);
        const QList<float> samples = capture.stop();
        // 1.5 s at 16 kHz is 24000 samples. Resampled takes may differ by up to 16 samples, but
        // input already at that rate must keep its exact count.
        if (rate == 16000)
            QCOMPARE(samples.size(), 24000); // unchanged in count
        else
            QVERIFY2(std::abs(samples.size() - 24000) <= 16, qPrintable(QString::number(samples.size())));
        // The tone survives: its level is that of a 0.5 sine.
        double sum = 0;
        // Leaves out 2000 samples (0.125 s) at each end, so edge effects of the conversion don't
        // disturb the level. The divisor below matches the size - 4000 samples summed, and a sine
        // of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.3536.
        for (qsizetype i = 2000; i < samples.size() - 2000; ++i)
            sum += double(samples[i]) * samples[i];
        QVERIFY(std::abs(std::sqrt(sum / double(samples.size() - 4000)) - 0.3536) < 0.01);
    }

    void secondStartDoesNothingAndStopWithoutStartIsEmpty()
    {
        auto owned = std::make_unique<FakeAudioInput>();
        FakeAudioInput &input = *owned;
        AudioCapture capture(std::move(owned));
        QVERIFY(capture.stop().isEmpty());
        capture.start();
        input.feed(QList<float>(1000, 0.1f));
        // Comes after a feed on purpose: a start that began a new take would lose the 1000 samples
        // checked below.
        capture.start();
        QCOMPARE(input.startCount(), 1);
        QCOMPARE(capture.currentSamples().size(), 1000);
        QCOMPARE(capture.stop().size(), 1000);
        // Stopping again returns nothing and keeps the last take's samples.
        QVERIFY(capture.stop().isEmpty());
        QCOMPARE(capture.currentSamples().size(), 1000);
    }

    void currentSamplesAreCopies()
    {
        auto owned = std::make_unique<FakeAudioInput>();
        FakeAudioInput &input = *owned;
        AudioCapture capture(std::move(owned));
        capture.start();
        input.feed(QList<float>(100, 0.2f));
        // Taken mid-recording; it must still hold 100 samples after the second feed and after a
        // new take begins.
        const QList<float> first = capture.currentSamples();
        input.feed(QList<float>(100, 0.2f));
        QCOMPARE(first.size(), 100);
        QCOMPARE(capture.currentSamples().size(), 200);
        capture.stop();
        // The next take starts empty.
        capture.start();
        QVERIFY(capture.currentSamples().isEmpty());
        QCOMPARE(first.size(), 100);
    }

    void levelIsRootMeanSquarePerBuffer()
    {
        auto owned = std::make_unique<FakeAudioInput>();
        FakeAudioInput &input = *owned;
        AudioCapture capture(std::move(owned));
        QList<float> levels;
        capture.setOnLevel([&](float level) { levels << level; });
        capture.start();
        input.feed(QList<float>(512, 0.0f));
        input.feed(QList<float>(512, 0.5f));
        // An empty buffer has no mean to take, so it must produce no level: three feeds, two
        // levels.
        input.feed({});
        capture.stop();
        QCOMPARE(levels.size(), 2);
        QCOMPARE(levels[0], 0.0f);
        QVERIFY(std::abs(levels[1] - 0.5f) < 1e-6);
    }

    void failedStartReportsAndNextStartWorks()
    {
        auto owned = std::make_unique<FakeAudioInput>();
        FakeAudioInput &input = *owned;
        AudioCapture capture(std::move(owned));
        input.failStarts(QStringLiteral("Device busy"));
        try {
            capture.start();
            QFAIL("start should fail");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Device busy"));
        }
        // A failed start must leave both the capture and the device stopped, or the retry below
        // would not be a fresh start.
        QVERIFY(!capture.isRunning());
        QVERIFY(!input.isRunning());
        input.failStarts({});
        capture.start();
        QVERIFY(capture.isRunning());
        input.feed(QList<float>(10, 0.1f));
        QCOMPARE(capture.stop().size(), 10);
    }

    // The device opens after start() returned; a failure then ends the recording and is told
    // once, with the device's words or a plain one.
    void aFailureWhileOpeningEndsTheRecording_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reported");
        QTest::newRow("device's words") << QStringLiteral("Device busy") << QStringLiteral("Device busy");
        QTest::newRow("no words") << QString() << QStringLiteral("The microphone did not start.");
    }

    void aFailureWhileOpeningEndsTheRecording()
    {
        QFETCH(QString, error);
        QFETCH(QString, reported);
        ToldCapture c;
        // Keeps the device in its opening state after start() returns; the capture already counts
        // as running then.
        c.input.holdOpens(true);
        c.capture.start();
        QVERIFY(c.capture.isRunning());
        QVERIFY(c.input.isOpening());
        c.input.failOpening(error);
        QCOMPARE(c.failures, QStringList{reported});
        QVERIFY(!c.capture.isRunning());
        QVERIFY(c.capture.stop().isEmpty());

        c.input.holdOpens(false);
        c.capture.start();
        c.input.feed(QList<float>(10, 0.1f));
        QCOMPARE(c.capture.stop().size(), 10);
        // Still one: neither the stop() after the failure nor the following good take reported
        // anything more.
        QCOMPARE(c.failures.size(), 1);
    }

    // A take released while its device still opens learns later that it never had one; once
    // the next take has started, that failure is no news.
    void aFailureToOpenAfterTheStopIsToldForTheLatestTakeOnly()
    {
        ToldCapture c;
        c.input.holdOpens(true);
        c.capture.start();
        // Stopping before the device has opened gives an empty take, and the failure arrives only
        // afterwards.
        QVERIFY(c.capture.stop().isEmpty());
        c.input.failOpening(QStringLiteral("Device busy"));
        QCOMPARE(c.failures, QStringList{QStringLiteral("Device busy")});
        QVERIFY(!c.capture.isRunning());
    }

    // A device lost while recording: told at once, the recording has ended; found by the stop,
    // the stop says why the take ended.
    void aDeviceLostWhileRecordingEndsTheTake()
    {
        ToldCapture c;
        c.capture.start();
        c.input.feed(QList<float>(10, 0.1f));
        c.input.loseDevice(QStringLiteral("gone"));
        QCOMPARE(c.failures, QStringList{QStringLiteral("gone")});
        QVERIFY(!c.capture.isRunning());

        c.capture.start();
        c.input.feed(QList<float>(10, 0.1f));
        // With `false` the loss is not announced, so the callback stays silent and the reason is
        // available from failure() after stop().
        c.input.loseDevice(QStringLiteral("gone at the stop"), false);
        c.capture.stop();
        QCOMPARE(c.capture.failure(), std::optional<QString>(QStringLiteral("gone at the stop")));
        QCOMPARE(c.failures.size(), 1);

        // Starting a new take clears the previous reason, and a normal stop leaves it unset.
        c.capture.start();
        QCOMPARE(c.capture.failure(), std::nullopt);
        c.capture.stop();
        QCOMPARE(c.capture.failure(), std::nullopt);
    }

    void withoutMicrophoneStartFails()
    {
        AudioCapture capture;
        QVERIFY_THROWS_EXCEPTION(AudioCaptureError, capture.start());
        QVERIFY(!capture.isRunning());
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAudioCapture)
#include "test_audio_capture.moc"
