/*
 * Decides which tokens one decoding step may produce and offers two ways to pick among them.
 * process repairs the raw values, writes -infinity over forbidden tokens and derives the
 * log-probabilities. That -infinity is the convention the functions share: the softmax preserves
 * it, and whisperArgmax and whisperSampleTopK pass it over and return -1 when nothing else is
 * left. The processor keeps no state between steps, so the caller passes the tokens generated so
 * far each time.
 */
#include "whisper/decoding_logits.h"

#include "whisper/decoding_options.h"
#include "whisper/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr double kSecondsPerTimestamp = 0.02;

// The largest value (NaN ignored), with independent lanes so the compiler can vectorise it;
// this runs over the whole vocabulary at every step.
float maxOf(const float *values, std::size_t count)
{
    // Sixteen running maxima advance side by side; the loop after them takes the remainder, and
    // the lanes are merged last. A NaN fails the comparison, so the old maximum stays. An empty
    // range gives -infinity.
    constexpr std::size_t kLanes = 16;
    float lanes[kLanes];
    std::fill(lanes, lanes + kLanes, kNegInf);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j)
            lanes[j] = values[i + j] > lanes[j] ? values[i + j] : lanes[j];
    }
    float best = kNegInf;
    for (; i < count; ++i)
        best = values[i] > best ? values[i] : best;
    for (float lane : lanes)
        best = lane > best ? lane : best;
    return best;
}

} // namespace

// Only a reference to the tokenizer is kept, so it must outlive the processor; the options are
// copied out here.
WhisperLogitProcessor::WhisperLogitProcessor(const WhisperTokenizer &tokenizer, const WhisperDecodingOptions &options)
    : m_tokenizer(tokenizer)
    , m_withoutTimestamps(options.withoutTimestamps)
    , m_suppressBlank(options.suppressBlank)
    , m_maxInitialTimestamp(-1)
{
    // Rounded because the division can land just below a whole step: 0.7f / 0.02 is about
    // 34.9999994, which truncation would turn into 34 instead of 35.
    if (options.maxInitialTimestamp && *options.maxInitialTimestamp >= 0.0f)
        m_maxInitialTimestamp = static_cast<int>(std::lround(*options.maxInitialTimestamp / kSecondsPerTimestamp));

    const WhisperTokenizer &t = tokenizer;
    m_alwaysSuppressed = {t.noTimestamps(), t.startOfTranscript(), t.noSpeech(), t.translate(),
                          t.transcribe(),   t.startOfPrev(),       t.startOfLm()};
    // Language tokens follow the start-of-transcript token directly, one id per language.
    for (int i = 0; i < t.languageCount(); ++i)
        m_alwaysSuppressed.push_back(t.startOfTranscript() + 1 + i);
    for (int token : options.suppressTokens) {
        if (token >= 0 && token < t.vocabularySize())
            m_alwaysSuppressed.push_back(token);
    }
}

void WhisperLogitProcessor::process(std::vector<float> &logits, const std::vector<int> &generated,
                                    std::vector<float> &logProbs) const
{
    // Entries beyond the tokenizer's vocabulary name no token, so they are cut before they can be
    // picked or take a share of the softmax.
    const auto vocab = static_cast<std::size_t>(m_tokenizer.vocabularySize());
    if (logits.size() > vocab)
        logits.resize(vocab);
    // Neither NaN nor +infinity may reach the softmax: it subtracts the maximum, and infinity
    // minus infinity is NaN, which would spread to the sum and so to the whole output.
    for (float &value : logits) {
        if (std::isnan(value))
            value = kNegInf;
        else if (value > std::numeric_limits<float>::max())
            value = std::numeric_limits<float>::max();
    }
    auto suppress = [&](int token) {
        if (token >= 0 && static_cast<std::size_t>(token) < logits.size())
            logits[static_cast<std::size_t>(token)] = kNegInf;
    };

    if (m_suppressBlank && generated.empty()) {
        suppress(m_tokenizer.endOfText());
        suppress(m_tokenizer.spaceToken());
    }
    for (int token : m_alwaysSuppressed)
        suppress(token);

    // Ids from begin upwards are timestamps; the index is clamped so that a shorter logits vector
    // leaves an empty timestamp range.
    const int begin = m_tokenizer.timestampBegin();
    const auto beginIndex = std::min(logits.size(), static_cast<std::size_t>(begin));
    if (m_withoutTimestamps) {
        std::fill(logits.begin() + static_cast<std::ptrdiff_t>(beginIndex), logits.end(), kNegInf);
        whisperLogSoftmax(logits, logProbs);
        return;
    }

    // The rules come before the softmax, so the comparison below weighs only timestamps that are
    // still allowed.
    suppressTimestampRules(logits, generated);
    whisperLogSoftmax(logits, logProbs);

    // When the timestamps together are more likely than any single text token, a timestamp
    // must come next.
    double maxText = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < beginIndex; ++i)
        maxText = std::max(maxText, static_cast<double>(logProbs[i]));
    double maxStamp = -std::numeric_limits<double>::infinity();
    for (std::size_t i = beginIndex; i < logProbs.size(); ++i)
        maxStamp = std::max(maxStamp, static_cast<double>(logProbs[i]));
    // With every timestamp suppressed, the subtraction below would be -infinity minus -infinity,
    // which is NaN.
    if (std::isinf(maxStamp))
        return;
    // The sum is taken relative to the largest term, so tiny probabilities do not underflow. For
    // example, timestamps at 0.2, 0.15 and 0.1 add up to 0.45 and beat a best text token at 0.4,
    // although none of them does so alone.
    double sum = 0.0;
    for (std::size_t i = beginIndex; i < logProbs.size(); ++i)
        sum += std::exp(static_cast<double>(logProbs[i]) - maxStamp);
    const double stampLogSum = maxStamp + std::log(sum);
    if (stampLogSum > maxText) {
        // Removing the lower ids changes the total, so the log-probabilities are computed again
        // and sum to 1 over the timestamps alone.
        std::fill(logits.begin(), logits.begin() + static_cast<std::ptrdiff_t>(beginIndex), kNegInf);
        whisperLogSoftmax(logits, logProbs);
    }
}

void WhisperLogitProcessor::suppressTimestampRules(std::vector<float> &logits, const std::vector<int> &generated) const
{
    const int begin = m_tokenizer.timestampBegin();
    const int eot = m_tokenizer.endOfText();
    const auto size = static_cast<int>(logits.size());
    auto fill = [&](int from, int to) { // [from, to)
        from = std::clamp(from, 0, size);
        to = std::clamp(to, 0, size);
        if (from < to)
            std::fill(logits.begin() + from, logits.begin() + to, kNegInf);
    };

    // Timestamps come in pairs: after a closing timestamp and the next opening one, text must
    // follow; after a lone timestamp only another timestamp or the end may follow.
    if (!generated.empty() && m_tokenizer.isTimestamp(generated.back())) {
        // A timestamp that is the only token so far counts as the second of a pair: it opens the
        // first segment, so text must follow. After [text, stamp] the other branch blocks the ids
        // below end of text and leaves that token and the timestamps.
        const bool penultimateIsStamp
            = generated.size() < 2 || m_tokenizer.isTimestamp(generated[generated.size() - 2]);
        if (penultimateIsStamp)
            fill(begin, size);
        else
            fill(0, eot);
    }

    // With a limit of 1.0 s the index is 50, so begin + 50 is still allowed and begin + 51 is the
    // first blocked id.
    if (generated.empty() && m_maxInitialTimestamp >= 0)
        fill(begin + m_maxInitialTimestamp + 1, size);

    // Time never runs backwards within a window; the same time again is allowed.
    for (auto it = generated.rbegin(); it != generated.rend(); ++it) {
        if (m_tokenizer.isTimestamp(*it)) {
            // The upper bound is exclusive, which is what keeps the same time available. The
            // latest timestamp is enough, since earlier ones were held to the same order.
            fill(begin, *it);
            break;
        }
    }
}

void whisperLogSoftmax(const std::vector<float> &logits, std::vector<float> &out)
{
    out.resize(logits.size());
    const float maxValue = maxOf(logits.data(), logits.size());
    // Without a finite maximum the subtraction would give NaN, so the output is filled directly;
    // an empty input also ends here.
    if (std::isinf(maxValue) && maxValue < 0) {
        std::fill(out.begin(), out.end(), kNegInf);
        return;
    }
    // Single-precision exponentials (every term is at most 1) summed in blocks, the blocks in
    // double: as precise as the float result needs, and several times faster than double exp.
    double sum = 0.0;
    const std::size_t size = logits.size();
    for (std::size_t start = 0; start < size; start += 256) {
        const std::size_t end = std::min(size, start + 256);
        float block = 0.0f;
        for (std::size_t i = start; i < end; ++i)
            block += std::exp(logits[i] - maxValue);
        sum += block;
    }
    // -infinity minus a finite number stays -infinity, so suppressed entries need no branch.
    const float shift = maxValue + static_cast<float>(std::log(sum));
    for (std::size_t i = 0; i < size; ++i)
        out[i] = logits[i] - shift;
}

int whisperArgmax(const float *values, std::size_t count)
{
    // Finding the value first and its index second keeps the costly pass vectorisable; the forward
    // scan then gives ties to the lowest index.
    const float best = maxOf(values, count);
    if (!(best > kNegInf))
        return -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] == best)
            return static_cast<int>(i);
    }
    return -1;
}

int whisperSampleTopK(const std::vector<float> &logits, int topK, float temperature, std::mt19937 &rng)
{
    const int k = std::max(1, topK);
    // (value, id) pairs of the k best, kept sorted best first.
    std::vector<std::pair<float, int>> best;
    best.reserve(static_cast<std::size_t>(k) + 1);
    for (std::size_t i = 0; i < logits.size(); ++i) {
        const float value = logits[i];
        if (!(value > kNegInf))
            continue;
        // Once k entries are held, a value equal to the worst is refused, so the lower id keeps
        // its place.
        if (static_cast<int>(best.size()) == k && value <= best.back().first)
            continue;
        // The strict comparison inserts equal values after earlier ones. With k = 2 and logits {1,
        // 3, 3}, the list ends as ids 1 and 2, and id 0 drops out.
        auto at = std::find_if(best.begin(), best.end(), [&](const auto &entry) { return value > entry.first; });
        best.insert(at, {value, static_cast<int>(i)});
        if (static_cast<int>(best.size()) > k)
            best.pop_back();
    }
    if (best.empty())
        return -1;
    // Weights are relative to the best entry, whose weight is 1, so the exponential cannot
    // overflow. Logits 2 and 1 at temperature 0.5 weigh 1 and about 0.135, which the distribution
    // normalises to about 0.88 and 0.12.
    const double scale = temperature > 0.0f ? 1.0 / static_cast<double>(temperature) : 1.0;
    std::vector<double> weights;
    weights.reserve(best.size());
    for (const auto &entry : best)
        weights.push_back(
            std::exp((static_cast<double>(entry.first) - static_cast<double>(best.front().first)) * scale));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return best[static_cast<std::size_t>(pick(rng))].second;
}
