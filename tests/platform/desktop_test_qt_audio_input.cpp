#include "dictation/audio_capture.h"
#include "platform/linux/qt_audio_input.h"

#include <QtTest>

#include <cmath>

class DesktopTestQtAudioInput : public QObject {
    Q_OBJECT

private:
    // Writes float samples into the microphone FIFO from a child process that gives up after
    // a while, so a reader that never comes cannot hang the test.
    static bool feedMicrophone(const QList<float> &samples, QProcess &writer, QTemporaryDir &dir)
    {
        const QString fifo = qEnvironmentVariable("VANTELO_TEST_MIC_FIFO");
        QFile file(dir.filePath(QStringLiteral("audio.raw")));
        if (fifo.isEmpty() || !file.open(QIODevice::WriteOnly))
            return false;
        file.write(reinterpret_cast<const char *>(samples.constData()), samples.size() * qsizetype(sizeof(float)));
        file.close();
        writer.start(QStringLiteral("timeout"), {QStringLiteral("10"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                 QStringLiteral("cat \"$0\" > \"$1\""), file.fileName(), fifo});
        return writer.waitForStarted(2000);
    }

private slots:
    void knownAudioComesOutAtSixteenKilohertzWithItsLength()
    {
        if (qEnvironmentVariableIsEmpty("VANTELO_TEST_MIC_FIFO"))
            QSKIP("no test microphone in this session");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // 0.3 s of silence, exactly one second of a tone, 0.3 s of silence.
        constexpr int rate = 16000;
        QList<float> audio(int(0.3 * rate), 0.0f);
        for (int i = 0; i < rate; ++i)
            audio << float(0.5 * std::cos(2 * M_PI * 300.0 * i / rate));
        audio << QList<float>(int(0.3 * rate), 0.0f);

        AudioCapture capture(std::make_unique<QtAudioInput>());
        float loudest = 0;
        std::mutex levelLock;
        capture.setOnLevel([&](float level) {
            std::lock_guard guard(levelLock);
            loudest = std::max(loudest, level);
        });
        capture.start();
        QProcess writer;
        QVERIFY(feedMicrophone(audio, writer, dir));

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
            return first >= 0 && now.size() - last > 2000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toneHasPassed(), 10000);
        const QList<float> samples = capture.stop();
        writer.waitForFinished(12000);

        const auto [first, last] = toneBounds(samples);
        QVERIFY(first >= 0);
        QVERIFY2(std::abs((last - first + 1) - rate) <= 2, qPrintable(QString::number(last - first + 1)));
        QVERIFY(std::abs(samples[first] - 0.5f) < 1e-3f);
        {
            std::lock_guard guard(levelLock);
            QVERIFY2(loudest > 0.1f, qPrintable(QString::number(loudest)));
        }
        QVERIFY(!capture.isRunning());
    }

    void aStopAndAStartAgainWork()
    {
        if (qEnvironmentVariableIsEmpty("VANTELO_TEST_MIC_FIFO"))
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
