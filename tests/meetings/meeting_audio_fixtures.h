/*
 * Makes known audio in memory for tests, as 16-bit WAV files or as float samples. writeWav asks a
 * callback for each sample and builds the whole file in one buffer through appendLE before it
 * opens the path. tone and whiteNoise take their level as RMS, not peak, so the two can be
 * compared at the same loudness.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

// Audio made in the test: 16-bit PCM WAV files and sample chunks.
namespace MeetingAudioFixtures {

// Lowest byte first, at most four bytes: 16000 in two bytes becomes 80 3E.
inline void appendLE(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A WAV file whose frame f, channel c holds sample(f, c) in -1 … 1.
inline bool writeWav(
    const QString &path, int rate, int channels, qint64 frames,
    const std::function<float(qint64, int)> &sample = [](qint64, int) { return 0.f; })
{
    // WAV size fields are 32 bits wide, so the samples and the 36 header bytes counted with them
    // must stay below 4 GiB.
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray out("RIFF");
    appendLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);
    appendLE(out, quint32(channels), 2);
    appendLE(out, quint32(rate), 4);
    appendLE(out, quint32(rate * channels * 2), 4);
    appendLE(out, quint32(channels * 2), 2);
    appendLE(out, 16, 2);
    out += "data";
    appendLE(out, dataBytes, 4);
    out.reserve(out.size() + qsizetype(dataBytes));
    for (qint64 f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const float s = std::clamp(sample(f, c), -1.f, 1.f);
            // 0.5 becomes 16384, bytes 00 40; -1 becomes -32767, so -32768 is never written.
            appendLE(out, quint32(quint16(qint16(std::lround(s * 32767.f)))), 2);
        }
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

inline std::vector<float> tone(qint64 count, double frequency, double level, double rate = 16000)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    // A sine's RMS is its peak divided by √2: level 0.1 peaks at about 0.141.
    const double amplitude = level * std::sqrt(2.0);
    for (qint64 i = 0; i < count; ++i)
        out[std::size_t(i)] = float(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
    return out;
}

inline std::vector<float> whiteNoise(qint64 count, double level, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<float> out(static_cast<std::size_t>(count));
    const double scale = level * std::sqrt(3.0); // RMS of a uniform -a … a is a/√3
    for (auto &s : out)
        s = float(uniform(random) * scale);
    return out;
}

} // namespace MeetingAudioFixtures
