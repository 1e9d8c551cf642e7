/*
 * Plays known audio into a test microphone and checks what AudioCapture delivers through a
 * QtAudioInput: the number of samples, their amplitude, the reported level and the running state.
 * Where audio is played, capture starts first, and the checks poll currentSamples() until enough
 * has arrived. Each test is skipped when the session has no test microphone.
 */
#include "dictation/audio_capture.h"
#include "platform/linux/qt_audio_input.h"
#include "support/desktop/test_microphone.h"

#include <QtTest>

#include <cmath>

class DesktopTestQtAudioInput : public QObject {
    Q_OBJECT

private slots:
    void knownAudioComesOutAtSixteenKilohertzWithItsLength()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");

        // 0.3 s of silence, exactly one second of a tone, 0.3 s of silence.
        constexpr int rate = TestMicrophone::sampleRate;
        const QList<float> audio =
            TestMicrophone::silence(0.3) + TestMicrophone::tone(1.0) + TestMicrophone::silence(0.3);

        AudioCapture capture(std::make_unique<QtAudioInput>());
        float loudest = 0;
        // The level callback may run on another thread than the test, so loudest is written and
        // read only under this lock.
        std::mutex levelLock;
        capture.setOnLevel([&](float level) {
            std::lock_guard guard(levelLock);
            loudest = std::max(loudest, level);
        });
        capture.start();
        TestMicrophone microphone;
        QVERIFY(microphone.play(audio));

        // Gives the first and last index whose magnitude exceeds 0.001, or -1 twice for pure
        // silence. Zero crossings inside the tone do no harm, since only the outermost hits count.
        const auto toneBounds = [&](const QList<float> &samples) {
            qsizetype first = -1;
            qsizetype last = -1;
            for (qsizetype i = 0; i < samples.size(); ++i) {
                if (std::abs(samples[i]) > 1e-3f) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            }
            return std::pair{first, last};
        };
        // Wait until the tone has passed and some of the silence after it has arrived.
        const auto toneHasPassed = [&] {
            const QList<float> now = capture.currentSamples();
            const auto [first, last] = toneBounds(now);
            // At 16 kHz, 2000 samples are 0.125 s, well within the 4800 samples of closing
            // silence.
            return first >= 0 && now.size() - last > 2000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toneHasPassed(), 10000);
        const QList<float> samples = capture.stop();
        QVERIFY(microphone.waitUntilPlayed());

        const auto [first, last] = toneBounds(samples);
        QVERIFY(first >= 0);
        // Both bounds are inclusive, hence the + 1: a tone from index 4800 to 20799 counts as
        // 16000.
        QVERIFY2(std::abs((last - first + 1) - rate) <= 2, qPrintable(QString::number(last - first + 1)));
        QVERIFY(std::abs(samples[first] - 0.5f) < 1e-3f);
        {
            std::lock_guard guard(levelLock);
            QVERIFY2(loudest > 0.1f, qPrintable(QString::number(loudest)));
        }
        QVERIFY(!capture.isRunning());
    }

    // The device opens on the audio thread after start() returned: a take released before it
    // has opened, and an input dropped while it opens, leave the microphone usable.
    void aStopOrTheEndWhileOpeningLeavesTheMicrophoneUsable()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        {
            // Destroyed at the end of this scope without a stop(), right after start().
            AudioCapture dropped(std::make_unique<QtAudioInput>());
            dropped.start();
        }
        AudioCapture capture(std::make_unique<QtAudioInput>());
        capture.start();
        capture.stop();
        capture.start();
        QVERIFY(capture.isRunning());
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(0.6)));
        // The tone alone gives 9600 samples at 16 kHz, enough to pass 8000.
        QTRY_VERIFY_WITH_TIMEOUT(capture.currentSamples().size() > 8000, 10000);
        QVERIFY(!capture.stop().isEmpty());
        QVERIFY(microphone.waitUntilPlayed());
    }

    void aStopAndAStartAgainWork()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        AudioCapture capture(std::make_unique<QtAudioInput>());
        capture.start();
        capture.stop();
        capture.start();
        QVERIFY(capture.isRunning());
        capture.stop();
    }
};

QTEST_MAIN(DesktopTestQtAudioInput)
#include "desktop_test_qt_audio_input.moc"
