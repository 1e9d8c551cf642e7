#pragma once

#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

// Plays samples into the session's virtual microphone: the FIFO behind PulseAudio's pipe
// source ($VANTELO_TEST_MIC_FIFO, float32le, 16 kHz mono). A child process writes them and
// gives up after a while, so a reader that never comes cannot hang a test.
class TestMicrophone {
public:
    static constexpr int sampleRate = 16000;

    // Whether this session has the virtual microphone.
    static bool available();
    // `seconds` of a sine tone.
    static QList<float> tone(double seconds, double frequency = 300.0, float amplitude = 0.5f);
    static QList<float> silence(double seconds);

    // Starts writing; false when there is no microphone or the writer did not start.
    bool play(const QList<float> &samples);
    // Waits until everything was written (the source has read it); false on time-out.
    bool waitUntilPlayed(int timeoutMs = 12000);
    // Plays `samples` while a take's key is held: returns once they were played and `holdMs`
    // passed since the call; false when they could not be played.
    static bool playWhileHolding(const QList<float> &samples, int holdMs);

    // A recording opens its stream a moment after it is started, and what the pipe source reads
    // before then need not reach it: plays short silences until `hearing` says the stream
    // receives them, so that what is played next reaches it whole. False on time-out.
    static bool waitUntilHeard(const std::function<bool()> &hearing, int timeoutMs = 15000);

private:
    QTemporaryDir m_dir;
    QProcess m_writer;
};
