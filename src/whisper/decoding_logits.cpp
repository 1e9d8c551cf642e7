#include "whisper/decoding_logits.h"

#include "whisper/decoding_options.h"
#include "whisper/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr double kSecondsPerTimestamp = 0.02;

} // namespace

WhisperLogitProcessor::WhisperLogitProcessor(const WhisperTokenizer& tokenizer, const WhisperDecodingOptions& options)
    : m_tokenizer(tokenizer)
    , m_withoutTimestamps(options.withoutTimestamps)
    , m_suppressBlank(options.suppressBlank)
    , m_maxInitialTimestamp(-1)
{
    if (options.maxInitialTimestamp && *options.maxInitialTimestamp >= 0.0f)
        m_maxInitialTimestamp = static_cast<int>(std::lround(*options.maxInitialTimestamp / kSecondsPerTimestamp));

    const WhisperTokenizer& t = tokenizer;
    m_alwaysSuppressed = {t.noTimestamps(), t.startOfTranscript(), t.noSpeech(), t.translate(),
                          t.transcribe(),   t.startOfPrev(),       t.startOfLm()};
    for (int i = 0; i < t.languageCount(); ++i)
        m_alwaysSuppressed.push_back(t.startOfTranscript() + 1 + i);
    for (int token : options.suppressTokens) {
        if (token >= 0 && token < t.vocabularySize())
            m_alwaysSuppressed.push_back(token);
    }
}

void WhisperLogitProcessor::process(std::vector<float>& logits, const std::vector<int>& generated,
                                    std::vector<float>& logProbs) const
{
    const auto vocab = static_cast<std::size_t>(m_tokenizer.vocabularySize());
    if (logits.size() > vocab)
        logits.resize(vocab);
    for (float& value : logits) {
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

    const int begin = m_tokenizer.timestampBegin();
    const auto beginIndex = std::min(logits.size(), static_cast<std::size_t>(begin));
    if (m_withoutTimestamps) {
        std::fill(logits.begin() + static_cast<std::ptrdiff_t>(beginIndex), logits.end(), kNegInf);
        whisperLogSoftmax(logits, logProbs);
        return;
    }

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
    if (std::isinf(maxStamp))
        return;
    double sum = 0.0;
    for (std::size_t i = beginIndex; i < logProbs.size(); ++i)
        sum += std::exp(static_cast<double>(logProbs[i]) - maxStamp);
    const double stampLogSum = maxStamp + std::log(sum);
    if (stampLogSum > maxText) {
        std::fill(logits.begin(), logits.begin() + static_cast<std::ptrdiff_t>(beginIndex), kNegInf);
        whisperLogSoftmax(logits, logProbs);
    }
}

void WhisperLogitProcessor::suppressTimestampRules(std::vector<float>& logits, const std::vector<int>& generated) const
{
    const int begin = m_tokenizer.timestampBegin();
    const int eot = m_tokenizer.endOfText();
    const auto size = static_cast<int>(logits.size());
    auto fill = [&](int from, int to) {  // [from, to)
        from = std::clamp(from, 0, size);
        to = std::clamp(to, 0, size);
        if (from < to)
            std::fill(logits.begin() + from, logits.begin() + to, kNegInf);
    };

    // Timestamps come in pairs: after a closing timestamp and the next opening one, text must
    // follow; after a lone timestamp only another timestamp or the end may follow.
    if (!generated.empty() && m_tokenizer.isTimestamp(generated.back())) {
        const bool penultimateIsStamp =
            generated.size() < 2 || m_tokenizer.isTimestamp(generated[generated.size() - 2]);
        if (penultimateIsStamp)
            fill(begin, size);
        else
            fill(0, eot);
    }

    if (generated.empty() && m_maxInitialTimestamp >= 0)
        fill(begin + m_maxInitialTimestamp + 1, size);

    // Time never runs backwards within a window; the same time again is allowed.
    for (auto it = generated.rbegin(); it != generated.rend(); ++it) {
        if (m_tokenizer.isTimestamp(*it)) {
            fill(begin, *it);
            break;
        }
    }
}

void whisperLogSoftmax(const std::vector<float>& logits, std::vector<float>& out)
{
    out.resize(logits.size());
    float maxValue = kNegInf;
    for (float value : logits) {
        if (value > maxValue)
            maxValue = value;
    }
    if (std::isinf(maxValue) && maxValue < 0) {
        std::fill(out.begin(), out.end(), kNegInf);
        return;
    }
    double sum = 0.0;
    for (float value : logits)
        sum += std::exp(static_cast<double>(value) - static_cast<double>(maxValue));
    const float logSum = static_cast<float>(std::log(sum));
    for (std::size_t i = 0; i < logits.size(); ++i)
        out[i] = std::isinf(logits[i]) && logits[i] < 0 ? kNegInf : logits[i] - maxValue - logSum;
}

int whisperArgmax(const float* values, std::size_t count)
{
    int best = -1;
    float bestValue = kNegInf;
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] > bestValue) {
            bestValue = values[i];
            best = static_cast<int>(i);
        }
    }
    return best;
}

int whisperSampleTopK(const std::vector<float>& logits, int topK, float temperature, std::mt19937& rng)
{
    const int k = std::max(1, topK);
    // (value, id) pairs of the k best, kept sorted best first.
    std::vector<std::pair<float, int>> best;
    best.reserve(static_cast<std::size_t>(k) + 1);
    for (std::size_t i = 0; i < logits.size(); ++i) {
        const float value = logits[i];
        if (!(value > kNegInf))
            continue;
        if (static_cast<int>(best.size()) == k && value <= best.back().first)
            continue;
        auto at = std::find_if(best.begin(), best.end(), [&](const auto& entry) { return value > entry.first; });
        best.insert(at, {value, static_cast<int>(i)});
        if (static_cast<int>(best.size()) > k)
            best.pop_back();
    }
    if (best.empty())
        return -1;
    const double scale = temperature > 0.0f ? 1.0 / static_cast<double>(temperature) : 1.0;
    std::vector<double> weights;
    weights.reserve(best.size());
    for (const auto& entry : best)
        weights.push_back(std::exp((static_cast<double>(entry.first) - static_cast<double>(best.front().first)) * scale));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return best[static_cast<std::size_t>(pick(rng))].second;
}
