/*
 * Replaces the network in decoding tests with a script. A decode call appends its tokens to a
 * running history, zeroes the logits and lets the script fill them from the seek frame and that
 * history. Encoding a window or resetting the decoder empties the history, and an accepted
 * truncate shortens it. The helpers below let a script count what has been generated and turn a
 * wanted probability into a logit.
 */
#include "support/whisper/scripted_backend.h"

#include <cmath>

ScriptedBackend::ScriptedBackend(int nVocab, Script script, int textContext)
    : m_nVocab(nVocab)
    , m_script(std::move(script))
    , m_textContext(textContext)
{
}

void ScriptedBackend::encodeWindow(int seekFrame)
{
    encodedSeeks.push_back(seekFrame);
    m_seek = seekFrame;
    m_history.clear();
}

void ScriptedBackend::resetDecoder()
{
    m_history.clear();
    resets.push_back(calls.size());
}

bool ScriptedBackend::truncate(int nPast)
{
    // The size check also keeps resize from padding the history with zero tokens. A refused call
    // changes nothing and is not logged.
    if (!allowTruncate || nPast < 0 || static_cast<std::size_t>(nPast) > m_history.size())
        return false;
    m_history.resize(static_cast<std::size_t>(nPast));
    truncations.push_back(nPast);
    return true;
}

const std::vector<float> &ScriptedBackend::decode(const std::vector<int> &tokens)
{
    calls.push_back(tokens);
    m_history.insert(m_history.end(), tokens.begin(), tokens.end());
    m_logits.assign(static_cast<std::size_t>(m_nVocab), 0.0f);
    m_script(m_seek, m_history, m_logits);
    return m_logits;
}

std::vector<std::string> testVocabulary(int entries, const std::vector<std::pair<int, std::string>> &words)
{
    std::vector<std::string> out(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        std::string &entry = out[static_cast<std::size_t>(i)];
        entry.push_back('<');
        entry.append(std::to_string(i));
        entry.push_back('>');
    }
    if (entries > 220)
        out[220].assign(1, ' ');
    for (const auto &[id, bytes] : words) {
        if (id >= 0 && id < entries)
            out[static_cast<std::size_t>(id)] = bytes;
    }
    return out;
}

int generatedCount(const WhisperTokenizer &tokenizer, const std::vector<int> &history)
{
    std::size_t end = history.size();
    // The search runs backwards, so tokens before the last start token are not counted. Without a
    // start token the result is 0.
    for (std::size_t i = history.size(); i-- > 0;) {
        if (history[i] == tokenizer.startOfTranscript()) {
            end = i + 1;
            break;
        }
    }
    while (end < history.size()
           && (tokenizer.isLanguage(history[end]) || history[end] == tokenizer.transcribe()
               || history[end] == tokenizer.translate() || history[end] == tokenizer.noTimestamps()))
        ++end;
    return static_cast<int>(history.size() - end);
}

void favour(std::vector<float> &logits, int token, float logProb)
{
    // With n - 1 others at 0: lp = x - ln(e^x + n - 1), so e^x = (n - 1) e^lp / (1 - e^lp).
    const double others = static_cast<double>(logits.size()) - 1.0;
    const double p = std::exp(static_cast<double>(logProb));
    // p = 1 would divide by zero, so 60 stands for certainty. With 101 logits and p = 0.5, x =
    // ln(100), about 4.6.
    const double x = p >= 1.0 ? 60.0 : std::log(others * p / (1.0 - p));
    logits[static_cast<std::size_t>(token)] = static_cast<float>(x);
}
