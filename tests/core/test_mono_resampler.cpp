/*
 * Feeds made-up tones through MonoResampler and checks that interleaved input comes out as 16 kHz
 * mono with the right length, level and timing. A stream is a run of convert() calls that append
 * to one vector, closed by drain(), which hands over what the filter still holds. The other tests
 * cover settings it has to refuse and output that already contains samples.
 */
#include "core/audio/mono_resampler.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kOutputRate = 16000;
// Far below half of the lowest input rate used here, 8000 Hz, so every conversion can carry it.
constexpr double kToneHz = 440;

// The tone at `rate`, `seconds` long, spread over `channels` so that only their mean is the
// tone: each channel carries its own constant offset, and the offsets sum to zero.
std::vector<float> interleavedTone(int rate, int channels, double seconds)
{
    // Rounded because the product need not be whole: 11025 * 1.5 = 16537.5 gives 16538 frames.
    const auto frames = std::size_t(std::lround(rate * seconds));
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double tone = 0.5 * std::sin(2 * std::numbers::pi * kToneHz * double(frame) / rate);
        for (int channel = 0; channel < channels; ++channel) {
            // Two channels get -0.1 and +0.1, three get -0.2, 0 and +0.2. Taking one channel
            // instead of the mean would thus show up as a constant error.
            const double offset = channels == 1 ? 0 : 0.2 * (channel - (channels - 1) / 2.0);
            out[frame * std::size_t(channels) + std::size_t(channel)] = float(tone + offset);
        }
    }
    return out;
}

} // namespace

class TestMonoResampler : public QObject {
    Q_OBJECT

private slots:
    void convertsAStreamBufferByBuffer_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bufferFrames");
        QTest::newRow("48 kHz stereo, 10 ms buffers") << 48000 << 2 << 480;
        QTest::newRow("44.1 kHz stereo, odd buffers") << 44100 << 2 << 441;
        QTest::newRow("44.1 kHz mono") << 44100 << 1 << 1024;
        // 333 frames make about 241.6 output samples, so the fraction has to carry over from one
        // buffer to the next.
        QTest::newRow("22.05 kHz mono, odd buffers") << 22050 << 1 << 333;
        QTest::newRow("11.025 kHz 5.1") << 11025 << 6 << 100;
        QTest::newRow("96 kHz stereo, large buffers") << 96000 << 2 << 4096;
        // The hardest case for kept state: 12000 calls with a single frame each.
        QTest::newRow("8 kHz up, one frame a buffer") << 8000 << 1 << 1;
        QTest::newRow("8 kHz up, all in one buffer") << 8000 << 1 << 12000;
        QTest::newRow("48 kHz, all in one buffer") << 48000 << 1 << 72000;
        QTest::newRow("32 kHz three channels") << 32000 << 3 << 960;
        QTest::newRow("16 kHz stereo: folded only") << 16000 << 2 << 256;
        QTest::newRow("16 kHz mono: unchanged") << 16000 << 1 << 1000;
    }
    void convertsAStreamBufferByBuffer()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bufferFrames);
        const double seconds = 1.5;
        const std::vector<float> input = interleavedTone(rate, channels, seconds);
        const qint64 inputFrames = qint64(input.size()) / channels;

        MonoResampler resampler(rate, channels, kOutputRate);
        QVERIFY(resampler.isValid());
        QCOMPARE(resampler.inputRate(), rate);
        QCOMPARE(resampler.inputChannels(), channels);

        // Twice through the same resampler: a drained one starts a new stream afresh.
        for (int stream = 0; stream < 2; ++stream) {
            std::vector<float> out;
            for (qint64 at = 0; at < inputFrames; at += bufferFrames) {
                // The last buffer is usually short: 66150 frames in buffers of 1024 leave 614.
                const qint64 frames = std::min<qint64>(bufferFrames, inputFrames - at);
                // The pointer moves by samples, frames times channels, while the count passed is
                // in frames.
                QVERIFY(resampler.convert(input.data() + at * channels, frames, out));
            }
            const std::size_t beforeDrain = out.size();
            QVERIFY(resampler.drain(out));
            const std::size_t drained = out.size();
            QVERIFY(resampler.drain(out));
            QCOMPARE(out.size(), drained); // nothing left behind after one drain

            // Seldom whole: 16538 frames at 11025 Hz come to about 24000.7 samples, hence the
            // tolerance of one.
            const double expected = double(inputFrames) * kOutputRate / rate;
            QVERIFY2(std::abs(double(out.size()) - expected) <= 1,
                     qPrintable(QStringLiteral("%1 samples for %2 expected").arg(out.size()).arg(expected)));
            if (rate != kOutputRate)
                QVERIFY2(beforeDrain < out.size(), "the filter's tail comes only with the drain");

            // The mean of the channels, the tone, in time with the input: away from the two
            // ends, where the filter rings, every sample is the tone at its own instant.
            double worst = 0;
            // 320 samples, or 20 ms, are left out at each end.
            const auto margin = std::size_t(kOutputRate / 50);
            // Written as a sum because the sizes are unsigned: out.size() - margin would wrap
            // round for a short output.
            for (std::size_t i = margin; i + margin < out.size(); ++i) {
                // The tone is worked out from the output index, so a delay counts as an error too.
                // One sample late would be off by up to about 0.09, far above the limit.
                const double tone = 0.5 * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kOutputRate);
                worst = std::max(worst, std::abs(double(out[i]) - tone));
            }
            // At equal rates only float rounding can differ, so the limit is much tighter than for
            // a filtered stream.
            QVERIFY2(worst < (rate == kOutputRate ? 1e-6 : 2e-3), qPrintable(QString::number(worst)));
        }
    }

    void takesNothingItCannotMake_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("outputRate");
        QTest::newRow("no rate") << 0 << 2 << kOutputRate;
        QTest::newRow("negative rate") << -48000 << 2 << kOutputRate;
        QTest::newRow("no channels") << 48000 << 0 << kOutputRate;
        QTest::newRow("no output rate") << 48000 << 1 << 0;
    }
    void takesNothingItCannotMake()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, outputRate);
        MonoResampler resampler(rate, channels, outputRate);
        QVERIFY(!resampler.isValid());
        const float frame[2] = {0.1f, 0.2f};
        std::vector<float> out;
        // An unusable resampler fails on both calls and leaves the output as it was.
        QVERIFY(!resampler.convert(frame, 1, out));
        QVERIFY(!resampler.drain(out));
        QVERIFY(out.empty());
    }

    void appendsToWhatIsThere()
    {
        // Input and output rates are equal, so the samples appear at once and no drain is needed.
        MonoResampler resampler(16000, 2, kOutputRate);
        std::vector<float> out{7.0f};
        // Two stereo frames with the means (0.2 + 0.4) / 2 = 0.3 and (-1 + 0) / 2 = -0.5.
        const float frames[4] = {0.2f, 0.4f, -1.0f, 0.0f};
        QVERIFY(resampler.convert(frames, 2, out));
        // An empty buffer succeeds and adds nothing.
        QVERIFY(resampler.convert(frames, 0, out));
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(out[0], 7.0f);
        QCOMPARE(out[1], 0.3f);
        QCOMPARE(out[2], -0.5f);
    }
};

QTEST_GUILESS_MAIN(TestMonoResampler)
#include "test_mono_resampler.moc"
