/*
 * Turns one encoded audio window into tokens, trying again at a higher temperature when the result
 * looks unreliable. decode runs one attempt per listed temperature and stops at the first that
 * needsFallback accepts, otherwise keeping the last. An attempt feeds the prompt, then repeatedly
 * processes the logits, picks a token and feeds it back until end of text, a closing timestamp or
 * the token limit. Attempts in a window share the cached prompt logits, which decode clears first
 * because two windows can have equal prompts but different audio.
 */
#include "whisper/decoding_window.h"

#include "whisper/decoding_backend.h"
#include "whisper/decoding_compression.h"
#include "whisper/decoding_options.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper_engine_error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kFramesPerTimestamp = 2; // a timestamp step is 20 ms, a mel frame 10 ms
constexpr int kWindowFrames = 3000; // 30 s
constexpr int kEndMarginFrames = 10; // 100 ms
// From this temperature upwards an attempt is prompted without the earlier text.
constexpr float kConditioningMaxTemperature = 0.5f;

} // namespace

// The backend, tokenizer, options, generator and cancel flag are held by reference or pointer, so
// they must outlive the decoder.
WhisperWindowDecoder::WhisperWindowDecoder(WhisperDecodingBackend &backend, const WhisperTokenizer &tokenizer,
                                           const WhisperDecodingOptions &options, std::mt19937 &rng,
                                           const std::atomic<bool> *cancel)
    : m_backend(backend)
    , m_tokenizer(tokenizer)
    , m_options(options)
    , m_rng(rng)
    , m_cancel(cancel)
    , m_processor(tokenizer, options)
{
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag
// publishes no other data.
void WhisperWindowDecoder::checkCancel() const
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw WhisperEngineError(WhisperEngineError::Kind::cancelled, "The transcription was cancelled.");
}

std::vector<float> WhisperWindowDecoder::temperatures() const
{
    std::vector<float> out{m_options.temperature};
    const float step = m_options.temperatureIncrementOnFallback;
    // Without a positive step every retry would repeat or lower the temperature, so only the first
    // attempt remains.
    if (step <= 0.0f)
        return out;
    for (int i = 1; i <= m_options.temperatureFallbackCount; ++i) {
        // Computed from the start each time so that 0.2 * 5 lands on 1.0 and is kept.
        const float t = m_options.temperature + step * static_cast<float>(i);
        // The small tolerance keeps a value that rounding puts just above 1. Starting at 0.2 with
        // step 0.2 gives 0.2, 0.4, 0.6, 0.8 and 1.0, and 1.2 ends the list.
        if (t > 1.0f + 1e-4f)
            break;
        out.push_back(t);
    }
    return out;
}

std::vector<int> WhisperWindowDecoder::prompt(const WhisperWindowRequest &request, float temperature) const
{
    std::vector<int> out;
    // A hot retry drops the context, so its prompt differs from the cached one and has to be fed
    // again.
    if (m_options.conditionOnPreviousText && !request.context.empty() && temperature < kConditioningMaxTemperature) {
        out.push_back(m_tokenizer.startOfPrev());
        out.insert(out.end(), request.context.begin(), request.context.end());
    }
    out.push_back(m_tokenizer.startOfTranscript());
    if (m_tokenizer.multilingual()) {
        out.push_back(request.languageToken >= 0 ? request.languageToken : m_tokenizer.languageToken("en"));
        out.push_back(m_options.task == WhisperDecodingOptions::Task::translate ? m_tokenizer.translate()
                                                                                : m_tokenizer.transcribe());
    }
    if (m_options.withoutTimestamps)
        out.push_back(m_tokenizer.noTimestamps());
    return out;
}

WhisperWindowResult WhisperWindowDecoder::decodeOnce(const WhisperWindowRequest &request, float temperature)
{
    checkCancel();
    WhisperWindowResult result;
    result.temperature = temperature;
    result.attempts = 1;

    const std::vector<int> tokens = prompt(request, temperature);
    std::vector<float> logits;
    // The truncation discards the tokens generated by the previous attempt, leaving just the
    // prompt in the decoder. If it is refused, the prompt is fed again below.
    if (!m_cachedPrompt.empty() && tokens == m_cachedPrompt && m_backend.truncate(static_cast<int>(tokens.size()))) {
        logits = m_cachedLogits;
        result.noSpeechProb = m_cachedNoSpeech;
    } else {
        // Cleared before the decoder is touched, so an exception from the backend cannot leave a
        // prompt recorded that the decoder no longer holds.
        m_cachedPrompt.clear();
        // The row wanted is that of start-of-transcript: index 0 without context, or 6 after the
        // previous-text marker and five context tokens.
        const auto sot = std::find(tokens.begin(), tokens.end(), m_tokenizer.startOfTranscript());
        m_backend.resetDecoder();
        m_backend.decodePrompt(tokens, static_cast<int>(sot - tokens.begin()), m_rowLogits, logits);
        ++result.steps;
        // The no-speech probability is read at the start-of-transcript position, from the raw logits.
        std::vector<float> probs;
        whisperLogSoftmax(m_rowLogits, probs);
        const auto nosp = static_cast<std::size_t>(m_tokenizer.noSpeech());
        result.noSpeechProb = nosp < probs.size() ? std::exp(probs[nosp]) : 0.0f;
        m_cachedPrompt = tokens;
        m_cachedLogits = logits;
        m_cachedNoSpeech = result.noSpeechProb;
    }

    // Prompt and generated tokens share the text context: with 448 positions and a 228-token
    // prompt, 220 remain. A prompt that fills it gives a limit of 0 and the loop is skipped.
    const int room = m_backend.textContext() - static_cast<int>(tokens.size());
    const int maxTokens = std::max(0, std::min(m_options.sampleLength, room));
    const bool timestamps = !m_options.withoutTimestamps;
    const int eot = m_tokenizer.endOfText();
    const int begin = m_tokenizer.timestampBegin();

    std::vector<float> logProbs;
    double sumLogProb = 0.0;
    int counted = 0;
    bool sawTimestamp = false;
    bool ended = false;
    while (static_cast<int>(result.tokens.size()) < maxTokens) {
        m_processor.process(logits, result.tokens, logProbs);
        int token = temperature > 0.0f ? whisperSampleTopK(logits, m_options.topK, temperature, m_rng)
                                       : whisperArgmax(logits.data(), logits.size());
        if (token < 0)
            token = eot; // nothing left to choose: end the window
        const float logProb
            = static_cast<std::size_t>(token) < logProbs.size() ? logProbs[static_cast<std::size_t>(token)] : 0.0f;
        if (counted == 0)
            result.firstTokenLogProb = logProb;
        // One infinite value would swamp the whole average, so it is left out of the sum, though
        // the token still counts in the divisor.
        if (std::isfinite(logProb))
            sumLogProb += logProb;
        // End of text is counted too: three kept tokens followed by it are averaged over four.
        ++counted;

        if (token == eot) {
            ended = true;
            // Without a timestamp the window gives no place to continue from; unless it
            // reaches the end of the audio, that is a failed attempt.
            if (timestamps && !sawTimestamp && request.framesRemaining > kWindowFrames)
                result.failed = true;
            break;
        }
        result.tokens.push_back(token);
        if (timestamps) {
            // Clamping keeps the pointer inside the vector when it is shorter than the first
            // timestamp id. The argmax over the tail is then an offset from that id.
            const std::size_t first = std::min(logProbs.size(), static_cast<std::size_t>(begin));
            const int likely = whisperArgmax(logProbs.data() + first, logProbs.size() - first);
            result.likelyTimestamps.push_back(likely >= 0 ? begin + likely : begin);
            if (m_tokenizer.isTimestamp(token)) {
                sawTimestamp = true;
                // A timestamp within 100 ms of the end of the audio finishes the window.
                if ((token - begin) * kFramesPerTimestamp + kEndMarginFrames >= request.framesRemaining) {
                    // With 400 frames left, timestamp step 195 gives 195 * 2 + 10 = 400 and stops
                    // here, while step 194 gives 398 and goes on.
                    ended = true;
                    break;
                }
            }
        }
        // The last permitted token is not fed back, since its logits would go unused and the step
        // could overrun the text context.
        if (static_cast<int>(result.tokens.size()) >= maxTokens)
            break;
        checkCancel();
        logits = m_backend.decode({token});
        ++result.steps;
    }

    if (!ended) {
        result.reachedLimit = true;
        if (timestamps) {
            // Keep the window up to its last timestamp; the next window resumes from there.
            auto last = std::find_if(result.tokens.rbegin(), result.tokens.rend(),
                                     [&](int t) { return m_tokenizer.isTimestamp(t); });
            if (last == result.tokens.rend()) {
                result.failed = true;
            } else {
                // The distance from the reverse end counts the tokens up to and including the last
                // timestamp: in [ts, a, b, ts, c] it is 4, so only c goes. Both vectors grew
                // together and must be cut together.
                const auto keep = static_cast<std::size_t>(result.tokens.rend() - last);
                result.tokens.resize(keep);
                result.likelyTimestamps.resize(keep);
            }
        }
    }

    // The average still covers tokens cut off above, whereas the compression ratio sees only the
    // kept ones.
    result.avgLogProb = counted > 0 ? static_cast<float>(sumLogProb / counted) : 0.0f;
    std::string text;
    for (int token : result.tokens)
        text += m_tokenizer.bytes(token);
    result.compressionRatio = whisperCompressionRatio(text);
    return result;
}

bool WhisperWindowDecoder::isSilent(const WhisperWindowResult &result) const
{
    // Both thresholds must be set and both crossed; leaving either unset turns silence detection
    // off.
    return m_options.noSpeechThreshold && result.noSpeechProb > *m_options.noSpeechThreshold
        && m_options.logProbThreshold && result.avgLogProb < *m_options.logProbThreshold;
}

bool WhisperWindowDecoder::needsFallback(const WhisperWindowResult &result) const
{
    // Silence is tested first because its low average would otherwise trigger the log-probability
    // retry below.
    if (isSilent(result))
        return false;
    if (result.failed)
        return true;
    if (m_options.compressionRatioThreshold && result.compressionRatio > *m_options.compressionRatioThreshold)
        return true;
    if (m_options.logProbThreshold && result.avgLogProb < *m_options.logProbThreshold)
        return true;
    if (m_options.firstTokenLogProbThreshold && result.firstTokenLogProb < *m_options.firstTokenLogProbThreshold)
        return true;
    return false;
}

WhisperWindowResult WhisperWindowDecoder::decode(const WhisperWindowRequest &request)
{
    m_cachedPrompt.clear(); // a new window: the decoder's cache holds another prompt
    const std::vector<float> temps = temperatures();
    WhisperWindowResult result;
    int attempts = 0;
    int steps = 0;
    for (std::size_t i = 0; i < temps.size(); ++i) {
        result = decodeOnce(request, temps[i]);
        ++attempts;
        steps += result.steps;
        if (!needsFallback(result))
            break;
    }
    // The kept result carries only its own counts, so they are replaced by the totals over all
    // attempts.
    result.attempts = attempts;
    result.steps = steps;
    result.silent = isSilent(result);
    return result;
}
