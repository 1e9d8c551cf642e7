/*
 * Moves a speech test along by hand: runs the event loop, polls conditions in real time, and feeds
 * a tone while the fake clock advances with it.
 */
#include "support/speech_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <cmath>

SpeechRig::SpeechRig()
{
    speech->setDefaultText(QStringLiteral("hello world"));
}

void SpeechRig::settle(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool SpeechRig::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested before the time, so one that already holds succeeds whatever the
        // time-out.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void SpeechRig::speak(double seconds)
{
    // Half a second gives 8000 samples and moves the clock by 500 ms.
    const int total = int(std::lround(seconds * 16000));
    QList<float> buffer;
    buffer.reserve(total);
    for (int i = 0; i < total; ++i)
        buffer.append(0.1f * float(std::sin(i * 0.05)));
    if (microphone)
        microphone->feed(buffer);
    clock.advance(std::chrono::milliseconds(std::lround(seconds * 1000)));
    settle();
}

std::function<std::unique_ptr<AudioInput>()> SpeechRig::microphoneMaker()
{
    return [this] {
        auto input = std::make_unique<FakeAudioInput>();
        // The caller owns the input; this pointer is good while that input lives.
        microphone = input.get();
        return input;
    };
}
