/*
 * Generates float samples and feeds them to a FIFO through a child process. play() stores the
 * samples in a temporary file and starts the writer, and waitUntilPlayed() collects its result.
 * playWhileHolding() and waitUntilHeard() run that pair on an object of their own.
 */
#include "test_microphone.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>

bool TestMicrophone::available()
{
    return !qEnvironmentVariableIsEmpty("VANTELO_TEST_MIC_FIFO");
}

QList<float> TestMicrophone::tone(double seconds, double frequency, float amplitude)
{
    // Rounded, since a product just under a whole number would otherwise lose a sample; 0.05 s
    // gives 800.
    const int count = int(std::lround(seconds * sampleRate));
    QList<float> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i)
        samples << float(amplitude * std::cos(2 * std::numbers::pi * frequency * i / sampleRate));
    return samples;
}

QList<float> TestMicrophone::silence(double seconds)
{
    return QList<float>(int(std::lround(seconds * sampleRate)), 0.0f);
}

bool TestMicrophone::play(const QList<float> &samples)
{
    const QString fifo = qEnvironmentVariable("VANTELO_TEST_MIC_FIFO");
    if (fifo.isEmpty() || !m_dir.isValid())
        return false;
    QFile file(m_dir.filePath(QStringLiteral("audio.raw")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = samples.size() * qsizetype(sizeof(float));
    if (file.write(reinterpret_cast<const char *>(samples.constData()), bytes) != bytes)
        return false;
    // Closing flushes the buffered samples, so the child reads the whole file.
    file.close();
    // Opening a FIFO for writing blocks until a reader opens it; `timeout` ends that after 10 s
    // with a non-zero exit code. The paths travel as $0 and $1, so they need no quoting within the
    // command.
    m_writer.start(QStringLiteral("timeout"),
                   {QStringLiteral("10"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("cat \"$0\" > \"$1\""), file.fileName(), fifo});
    return m_writer.waitForStarted(2000);
}

bool TestMicrophone::waitUntilPlayed(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so its result is read
    // directly.
    if (m_writer.state() == QProcess::NotRunning)
        return m_writer.exitStatus() == QProcess::NormalExit && m_writer.exitCode() == 0;
    return m_writer.waitForFinished(timeoutMs) && m_writer.exitCode() == 0;
}

bool TestMicrophone::playWhileHolding(const QList<float> &samples, int holdMs)
{
    TestMicrophone microphone;
    QElapsedTimer held;
    held.start();
    if (!microphone.play(samples) || !microphone.waitUntilPlayed())
        return false;
    // Playing counts towards the hold: of 1000 ms with 300 used, 700 remain.
    QTest::qWait(std::max(0, holdMs - int(held.elapsed())));
    return true;
}

bool TestMicrophone::waitUntilHeard(const std::function<bool()> &hearing, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        TestMicrophone primer;
        if (!primer.play(silence(0.05)) || !primer.waitUntilPlayed(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
        if (QTest::qWaitFor(hearing, 200))
            return true;
    }
    return hearing();
}
