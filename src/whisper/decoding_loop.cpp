/*
 * Drives a whole transcription: run fixes the language, then encodes and decodes one window after
 * another until too little audio is left. Each result goes through addSegments, which both emits
 * the segments and decides how far the seek point moves, so timestamps steer the next window.
 * Positions are counted in 10 ms frames from the start of the audio and become seconds only when a
 * segment is stored. The text assembler and the random generator are shared by all windows, so
 * their order affects the output.
 */
#include "whisper/decoding_loop.h"

#include "whisper/decoding_backend.h"
#include "whisper/decoding_options.h"
#include "whisper/decoding_window.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper_engine_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// 160 samples at 16 kHz are one 10 ms mel frame.
constexpr int kHop = 160;
// One timestamp step is 0.02 s, which is two frames.
constexpr int kFramesPerTimestamp = 2;
constexpr double kSecondsPerFrame = 0.01;
// Less audio than this left: earlier text no longer conditions the last window.
constexpr int kContextMinimumFrames = 500;

} // namespace

WhisperDecodingLoop::WhisperDecodingLoop(WhisperDecodingBackend &backend, const WhisperTokenizer &tokenizer,
                                         const WhisperDecodingOptions &options, const std::atomic<bool> *cancel)
    : m_backend(backend)
    , m_tokenizer(tokenizer)
    , m_options(options)
    , m_cancel(cancel)
    , m_rng(static_cast<std::mt19937::result_type>(options.seed))
{
}

int WhisperDecodingLoop::contentFrames(std::size_t sampleCount)
{
    // Frames of the centred STFT whose window starts inside the audio: 1 + (n + 200 - 400) / 160,
    // rounding toward zero as integer division does.
    const long long n = static_cast<long long>(std::min<std::size_t>(sampleCount, std::numeric_limits<int>::max()));
    // Empty audio gives 1 + (-200 / 160) = 0, while 100 samples give 1 + 0 = 1. A full 30 s,
    // 480000 samples, gives 1 + 2998 = 2999 and so fits in one window.
    return static_cast<int>(std::max(0LL, 1 + (n - 200) / kHop));
}

void WhisperDecodingLoop::encode(int seek)
{
    // Checked before the early return, so a cancelled run stops here even when the window is
    // already encoded.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw WhisperEngineError(WhisperEngineError::Kind::cancelled, "The transcription was cancelled.");
    // Language detection and the first window both ask for frame 0; this keeps the encoder from
    // running twice.
    if (m_encodedSeek == seek)
        return;
    m_backend.encodeWindow(seek);
    m_encodedSeek = seek;
}

int WhisperDecodingLoop::detectLanguage(std::vector<double> *probabilities)
{
    encode(0);
    m_backend.resetDecoder();
    // The reference lasts until the next backend call, so everything below reads it before any
    // other decode.
    const std::vector<float> &logits = m_backend.decode({m_tokenizer.startOfTranscript()});
    ++m_steps;
    const int first = m_tokenizer.startOfTranscript() + 1;
    const int count = m_tokenizer.languageCount();
    double maxValue = -std::numeric_limits<double>::infinity();
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(first + i);
        const double value = index < logits.size() ? static_cast<double>(logits[index]) : -INFINITY;
        // NaN and -infinity never pass this comparison; if no language has a usable logit, best
        // stays -1 and English is taken.
        if (value > maxValue) {
            maxValue = value;
            best = first + i;
        }
    }
    if (best < 0)
        best = m_tokenizer.languageToken("en");
    if (probabilities) {
        probabilities->assign(static_cast<std::size_t>(count), 0.0);
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(first + i);
            // Exponentials are relative to the largest logit, so they stay at or below 1. If no
            // maximum was found the result is not finite and is stored as 0, leaving a list of
            // zeros that is not normalised.
            const double value = index < logits.size() ? std::exp(static_cast<double>(logits[index]) - maxValue) : 0.0;
            (*probabilities)[static_cast<std::size_t>(i)] = std::isfinite(value) ? value : 0.0;
            sum += (*probabilities)[static_cast<std::size_t>(i)];
        }
        if (sum > 0.0) {
            for (double &p : *probabilities)
                p /= sum;
        }
    }
    return best;
}

int WhisperDecodingLoop::languageTokenFor()
{
    // -1 means that the model has no language tokens; run then keeps "en".
    if (!m_tokenizer.multilingual())
        return -1;
    const bool detect = !m_options.language || m_options.language->empty() || *m_options.language == "auto";
    if (detect)
        return detectLanguage();
    const int token = m_tokenizer.languageToken(*m_options.language);
    if (token < 0)
        throw WhisperEngineError(WhisperEngineError::Kind::options,
                                 "The speech model does not know the language \"" + *m_options.language + "\".");
    return token;
}

WhisperTranscription WhisperDecodingLoop::run(std::size_t sampleCount)
{
    WhisperTranscription out;
    const int totalFrames = contentFrames(sampleCount);
    out.language = "en";
    if (totalFrames < kMinimumFrames) {
        // Nothing to decode, so nothing to detect; a given language is still checked.
        const bool given = m_options.language && !m_options.language->empty() && *m_options.language != "auto";
        if (m_tokenizer.multilingual() && given)
            out.language = m_tokenizer.languageCode(languageTokenFor());
        return out;
    }

    // Fixed 30 s steps would cut words at every window boundary; timestamps let each window
    // end after its last complete segment and the next one resume there.
    if (m_options.withoutTimestamps && m_options.timestampsForLongAudio && totalFrames > kWindowFrames)
        m_options.withoutTimestamps = false;

    const int languageToken = languageTokenFor();
    if (languageToken >= 0)
        out.language = m_tokenizer.languageCode(languageToken);

    // Built after the timestamp switch above, so that the decoder and addSegments work from the
    // same setting.
    WhisperWindowDecoder decoder(m_backend, m_tokenizer, m_options, m_rng, m_cancel);
    // Half the text context less one position may go to earlier text: 448 positions give 223
    // tokens.
    const int maxContext = std::max(0, m_backend.textContext() / 2 - 1);
    std::vector<int> past;
    int seek = 0;
    // Every pass moves seek forward by at least one frame, which is what ends the loop.
    while (totalFrames - seek >= kMinimumFrames) {
        const int remaining = totalFrames - seek;
        const int windowFrames = std::min(kWindowFrames, remaining);
        encode(seek);

        WhisperWindowRequest request;
        request.languageToken = languageToken;
        request.framesRemaining = remaining;
        if (m_options.conditionOnPreviousText && remaining >= kContextMinimumFrames && !past.empty()) {
            // The newest tokens are kept when there are too many: with 300 in past and a limit of
            // 223, the first 77 are left out.
            const auto take = std::min(past.size(), static_cast<std::size_t>(maxContext));
            request.context.assign(past.end() - static_cast<std::ptrdiff_t>(take), past.end());
        }

        const WhisperWindowResult result = decoder.decode(request);
        ++m_windows;
        // The first attempt is not a fallback, so a window accepted at once adds 0.
        m_fallbacks += result.attempts - 1;
        m_steps += result.steps;

        // A silent window adds neither segments nor context and is skipped whole.
        if (result.silent) {
            seek += windowFrames;
            continue;
        }
        const int delta = addSegments(result, seek, windowFrames, totalFrames, out);
        if (result.temperature >= 0.5f)
            past.clear(); // text sampled that hot is a poor guide beyond its own window
        past.insert(past.end(), result.tokens.begin(), result.tokens.end());
        // A timestamp close to the window's start could give a tiny step; at least one frame is
        // always taken.
        seek += std::max(1, delta);
    }

    // Bytes still held by the assembler after the last token belong to the end of the text, so
    // they join the last segment.
    const std::string rest = m_text.flush();
    if (!rest.empty() && !out.segments.empty())
        out.segments.back().text += rest;
    return out;
}

void WhisperDecodingLoop::addSegment(WhisperTranscription &out, const WhisperWindowResult &result,
                                     std::vector<int> tokens, int startFrame, int endFrame, int totalFrames)
{
    WhisperSegment segment;
    // The assembler is not reset between segments, so segments must be added in spoken order for
    // split characters to join correctly.
    for (int token : tokens)
        segment.text += m_text.push(m_tokenizer.bytes(token));
    // Times never reach past the end of the audio.
    endFrame = std::min(endFrame, totalFrames);
    // Clamped after the end, so that start never exceeds it. With 2999 frames in total, an end at
    // frame 3000 becomes 2999, or 29.99 s.
    startFrame = std::min(startFrame, endFrame);
    segment.start = startFrame * kSecondsPerFrame;
    segment.end = endFrame * kSecondsPerFrame;
    segment.tokens = std::move(tokens);
    segment.temperature = result.temperature;
    segment.avgLogProb = result.avgLogProb;
    segment.compressionRatio = result.compressionRatio;
    segment.noSpeechProb = result.noSpeechProb;
    out.segments.push_back(std::move(segment));
}

int WhisperDecodingLoop::addSegments(const WhisperWindowResult &result, int seek, int windowFrames, int totalFrames,
                                     WhisperTranscription &out)
{
    const std::vector<int> &tokens = result.tokens;
    // A list holding only timestamps or other special tokens yields no segment.
    auto hasText = [&](const std::vector<int> &list) {
        return std::any_of(list.begin(), list.end(), [&](int t) { return m_tokenizer.isText(t); });
    };

    if (m_options.withoutTimestamps) {
        if (hasText(tokens))
            addSegment(out, result, tokens, seek, seek + windowFrames, totalFrames);
        return windowFrames;
    }

    const int begin = m_tokenizer.timestampBegin();
    // With seek at 3000, the token begin + 50 is frame 3000 + 2 * 50 = 3100, or 31 s into the
    // audio.
    auto frameOf = [&](int stamp) { return seek + kFramesPerTimestamp * (stamp - begin); };

    // Where the next window starts: after the last complete segment. A window that ended by
    // itself with text and one closing timestamp was fully transcribed, so the whole window is
    // skipped; one cut short at the sample length resumes after its last timestamp.
    int lastStamp = -1;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (m_tokenizer.isTimestamp(*it)) {
            lastStamp = *it;
            break;
        }
    }
    const std::size_t n = tokens.size();
    const bool endsWithSingleStamp = !result.reachedLimit && n >= 2 && m_tokenizer.isTimestamp(tokens[n - 1])
        && !m_tokenizer.isTimestamp(tokens[n - 2]);
    int delta = windowFrames;
    // For [begin, text, begin + 200] the window is skipped whole if it ended by itself, but moves
    // on by only 400 frames, 4 s, if it was cut at the limit. A last timestamp equal to begin
    // would give no progress, so it leaves the full window in place.
    if (lastStamp > begin && !endsWithSingleStamp)
        delta = std::min(windowFrames, kFramesPerTimestamp * (lastStamp - begin));

    // Must come before the next line, which reads tokens[0].
    if (tokens.empty())
        return delta;
    // A window that does not open with a timestamp starts at the likeliest one recorded for its
    // first token.
    int start = frameOf(m_tokenizer.isTimestamp(tokens[0]) ? tokens[0] : result.likelyTimestamps[0]);
    std::vector<int> gathered;
    std::size_t i = 0;
    // For [begin, A, begin + 100, begin + 100, B, begin + 200] the first pass through a closing
    // timestamp emits A from 0 to 200 frames after seek; the repeated stamp opens the next
    // segment, and B runs from 200 to 400.
    while (i < n) {
        const int token = tokens[i];
        gathered.push_back(token);
        // Any timestamp after the first closes the text gathered so far.
        if (!m_tokenizer.isTimestamp(token) || token <= begin) {
            ++i;
            continue;
        }
        const bool emitted = hasText(gathered);
        if (emitted)
            addSegment(out, result, gathered, start, frameOf(token), totalFrames);
        // Of consecutive timestamps the last opens the next segment.
        std::size_t last = i;
        while (last + 1 < n && m_tokenizer.isTimestamp(tokens[last + 1]))
            ++last;
        start = frameOf(tokens[last]);
        gathered.clear();
        // A lone closing timestamp already belongs to the emitted segment, so it is not repeated
        // in the next one. It is carried over only when nothing was emitted or when a further
        // timestamp followed it.
        if (!emitted || last > i)
            gathered.push_back(tokens[last]);
        i = last + 1;
    }
    // For [begin, text] no later timestamp has shortened delta, so the text runs to the end of the
    // window.
    if (hasText(gathered))
        addSegment(out, result, gathered, start, seek + delta, totalFrames);
    return delta;
}
