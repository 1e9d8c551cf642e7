#pragma once

#include "whisper/decoding_backend.h"
#include "whisper/tokenizer.h"

#include <functional>
#include <string>
#include <vector>

// A decoding backend whose logits come from a test's script instead of a network: the script
// sees the window's seek frame and every token fed since the last reset, and fills the logits
// of the last one (all zero beforehand).
class ScriptedBackend : public WhisperDecodingBackend {
public:
    using Script = std::function<void(int seek, const std::vector<int> &history, std::vector<float> &logits)>;

    ScriptedBackend(int nVocab, Script script, int textContext = 448);

    void encodeWindow(int seekFrame) override;
    void resetDecoder() override;
    const std::vector<float> &decode(const std::vector<int> &tokens) override;
    int textContext() const override { return m_textContext; }
    // Only when allowTruncate is set, as a network's decoder cache would.
    bool truncate(int nPast) override;

    bool allowTruncate = false;
    std::vector<int> truncations; // every accepted truncate call

    std::vector<int> encodedSeeks; // every encodeWindow call
    std::vector<std::size_t> resets; // index into calls at every reset
    std::vector<std::vector<int>> calls; // tokens of every decode call
    int seek() const { return m_seek; }

private:
    int m_nVocab;
    Script m_script;
    int m_textContext;
    int m_seek = -1;
    std::vector<int> m_history;
    std::vector<float> m_logits;
};

// A vocabulary for decoding tests: every text id has a distinct entry "<id>" except the ones
// a test names: 220 is " ", and words(...) put given bytes at given ids.
std::vector<std::string> testVocabulary(int entries, const std::vector<std::pair<int, std::string>> &words = {});

// Tokens generated after the prompt (sot, language, task, no-timestamps) in a decoder history.
int generatedCount(const WhisperTokenizer &tokenizer, const std::vector<int> &history);

// Sets logits so that `token` is chosen with about the given log-probability (0 = certain)
// when every other entry is 0.
void favour(std::vector<float> &logits, int token, float logProb);
