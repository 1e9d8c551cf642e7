/*
 * Turns raw samples into a normalised log-mel spectrogram. computeMel pads the audio, then worker
 * jobs take 64 frames each through window, FFT, power spectrum and filter bank. The cosine, sine
 * and window tables are built once and only read afterwards, so the jobs share them without locks.
 * Normalisation needs the maximum over all frames and therefore runs after the parallel part has
 * finished.
 */
#include "whisper/mel.h"

#include "whisper/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace whisper {

namespace {

// A real input has a mirrored spectrum, so 201 of the 400 bins hold everything.
constexpr int kBins = kFftSize / 2 + 1;
constexpr float kFloor = -10.0f; // log10(1e-10), the value of a silent frame

// Single-precision twiddles and window, the way the reference front end computes them.
struct Tables {
    float cosTable[kFftSize];
    float sinTable[kFftSize];
    float hann[kFftSize];
    Tables()
    {
        for (int i = 0; i < kFftSize; ++i) {
            const float a = 2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(kFftSize);
            cosTable[i] = std::cos(a);
            sinTable[i] = std::sin(a);
            // Dividing by 400, not 399, makes the window periodic: hann[0] is 0 and hann[200] is
            // 1.
            hann[i] = 0.5f * (1.0f - std::cos(a));
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// Recursive radix-2 split down to an odd length (25 for 400), which gets a plain DFT.
// `in` is real with stride `stride`; out receives n complex values.
void fft(const float *in, int n, int stride, std::complex<float> *out, std::complex<float> *scratch)
{
    const Tables &t = tables();
    // The tables cover one turn in 400 steps, so a length of 25 uses each 16th entry.
    const int step = kFftSize / n;
    if (n % 2 == 1) {
        for (int k = 0; k < n; ++k) {
            float re = 0.0f, im = 0.0f;
            for (int j = 0; j < n; ++j) {
                // Reducing k * j modulo n keeps the index inside one turn: 24 * 24 = 576 gives 1,
                // hence entry 16.
                const int idx = (k * j) % n * step;
                const float v = in[j * stride];
                re += v * t.cosTable[idx];
                im -= v * t.sinTable[idx];
            }
            out[k] = {re, im};
        }
        return;
    }
    const int half = n / 2;
    std::complex<float> *even = scratch;
    std::complex<float> *odd = scratch + half;
    // Both halves may reuse the memory past n, because the first call has finished with it when
    // the second starts. out must not overlap scratch, as the loop below still reads even and odd
    // while writing out.
    fft(in, half, stride * 2, even, scratch + n);
    fft(in + stride, half, stride * 2, odd, scratch + n);
    for (int k = 0; k < half; ++k) {
        const int idx = k * step;
        const std::complex<float> w(t.cosTable[idx], -t.sinTable[idx]);
        const std::complex<float> o = w * odd[k];
        out[k] = even[k] + o;
        out[k + half] = even[k] - o;
    }
}

} // namespace

Mel computeMel(const float *samples, size_t count, const MelFilters &filters, ThreadPool &pool)
{
    if (filters.nFft != kBins || filters.nMel <= 0 || filters.data.size() != static_cast<size_t>(filters.nMel) * kBins)
        throw std::invalid_argument("mel filters must have 201 bins per band");
    if (count > static_cast<size_t>(1) << 31)
        throw std::invalid_argument("audio too long");
    const int n = static_cast<int>(count);

    // Reflected start, the samples, then 30 s plus half a window of zeros.
    const int pad = kFftSize / 2;
    std::vector<float> padded(static_cast<size_t>(pad) + count + kChunkSamples + pad, 0.0f);
    // The mirror skips sample 0 itself: samples[1] lands at index 199 and samples[200] at index 0.
    // Inputs too short for that get zeros.
    for (int k = 1; k <= pad; ++k)
        padded[static_cast<size_t>(pad - k)] = k < n ? samples[k] : 0.0f;
    std::copy(samples, samples + count, padded.begin() + pad);

    Mel mel;
    mel.nMel = filters.nMel;
    mel.nLen = (n + kChunkSamples) / kHopLength;
    mel.nLenOrg = 1 + (n + pad - kFftSize) / kHopLength;
    mel.data.assign(static_cast<size_t>(mel.nMel) * mel.nLen, kFloor);

    // Frames starting past the audio see only zeros and keep the floor value.
    const int active = std::min(mel.nLen, (n + pad) / kHopLength + 1);
    const Tables &t = tables();
    const int chunk = 64;
    // Each job writes its own frame columns of mel.data, so no two workers touch the same element.
    pool.parallelFor((active + chunk - 1) / chunk, [&](int item, int) {
        float frame[kFftSize];
        float power[kBins];
        std::complex<float> spectrum[kFftSize];
        // The recursion uses 400 + 200 + 100 + 50 = 750 of these values.
        std::complex<float> scratch[kFftSize * 4];
        const int f1 = std::min(active, (item + 1) * chunk);
        for (int f = item * chunk; f < f1; ++f) {
            const float *src = padded.data() + static_cast<size_t>(f) * kHopLength;
            for (int i = 0; i < kFftSize; ++i)
                frame[i] = src[i] * t.hann[i];
            fft(frame, kFftSize, 1, spectrum, scratch);
            for (int k = 0; k < kBins; ++k)
                power[k] = spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag();
            for (int m = 0; m < mel.nMel; ++m) {
                const float *w = filters.data.data() + static_cast<size_t>(m) * kBins;
                double sum = 0.0;
                int k = 0;
                // Four products are summed in float before joining the double, so regrouping them
                // changes the rounding. Of 201 bins, one is left for the second loop.
                for (; k + 4 <= kBins; k += 4)
                    sum += w[k] * power[k] + w[k + 1] * power[k + 1] + w[k + 2] * power[k + 2]
                        + w[k + 3] * power[k + 3];
                for (; k < kBins; ++k)
                    sum += w[k] * power[k];
                mel.data[static_cast<size_t>(m) * mel.nLen + f] = static_cast<float>(std::log10(std::max(sum, 1e-10)));
            }
        }
    });

    float mx = -1e20f;
    for (float v : mel.data)
        mx = std::max(mx, v);
    // Values are cut to 8 decades below the peak, then scaled: a peak of 0 gives a range of -1 to
    // 1, and pure silence (-10 everywhere) gives -1.5.
    const float lo = mx - 8.0f;
    for (float &v : mel.data)
        v = (std::max(v, lo) + 4.0f) / 4.0f;
    return mel;
}

} // namespace whisper
