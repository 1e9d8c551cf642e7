#pragma once

#include <QtGlobal>

#include <vector>

struct soxr;

// Folds interleaved channels into one (their mean) and resamples that to another rate with
// soxr at high quality, keeping the filter's state from one buffer to the next, so that a
// stream converted buffer by buffer sounds as if converted whole. Used by one thread at a time.
class MonoResampler {
public:
    // Check isValid(): a rate or channel count below 1, or a resampler soxr cannot make,
    // leaves it unusable.
    MonoResampler(int inputRate, int inputChannels, int outputRate);
    ~MonoResampler();
    MonoResampler(const MonoResampler &) = delete;
    MonoResampler &operator=(const MonoResampler &) = delete;

    bool isValid() const { return m_valid; }
    int inputRate() const { return m_inputRate; }
    int inputChannels() const { return m_inputChannels; }
    int outputRate() const { return m_outputRate; }

    // Appends the converted audio of `frames` interleaved frames to `out`: every input frame is
    // taken, and everything the resampler can give out by now is given. False when soxr fails
    // (what it gave out before failing is kept).
    bool convert(const float *interleaved, qint64 frames, std::vector<float> &out);

    // Ends the stream: appends what the filter still holds, until it holds nothing, and makes
    // the resampler ready for a new stream. False when soxr fails.
    bool drain(std::vector<float> &out);

private:
    // Runs soxr over the folded input (none: flushing) until it gives out nothing more.
    bool process(const float *mono, std::size_t frames, std::vector<float> &out);

    int m_inputRate;
    int m_inputChannels;
    int m_outputRate;
    bool m_valid = false;
    soxr *m_soxr = nullptr; // none when the rates are equal
    std::vector<float> m_mono;
};
