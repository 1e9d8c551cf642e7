#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Token ids of a Whisper vocabulary and their bytes. The special tokens follow the text
// tokens in a fixed order whose offsets depend only on the vocabulary size: English-only
// models (51864) have no language slot for end-of-text, multilingual ones (51865) have 99
// languages, large-v3 (51866) has 100.
class WhisperTokenizer {
public:
    static constexpr int kMultilingualVocabulary = 51865;
    static constexpr int kTimestampCount = 1501; // 0.00 s to 30.00 s in 20 ms steps

    // entries: the vocabulary block of the file (index = token id), any count up to nVocab.
    // Throws std::invalid_argument when nVocab cannot hold the special tokens.
    WhisperTokenizer(int nVocab, std::vector<std::string> entries);

    int vocabularySize() const { return m_nVocab; }
    bool multilingual() const { return m_multilingual; }
    int languageCount() const { return m_languageCount; }

    int endOfText() const { return m_eot; }
    int startOfTranscript() const { return m_sot; }
    int translate() const { return m_sot + m_languageCount + 1; }
    int transcribe() const { return translate() + 1; }
    int startOfLm() const { return translate() + 2; }
    int startOfPrev() const { return translate() + 3; }
    int noSpeech() const { return translate() + 4; }
    int noTimestamps() const { return translate() + 5; }
    int timestampBegin() const { return translate() + 6; }
    // The last id a timestamp may have in this vocabulary.
    int timestampEnd() const;

    bool isText(int token) const { return token >= 0 && token < m_eot; }
    bool isTimestamp(int token) const { return token >= timestampBegin() && token < m_nVocab; }
    bool isLanguage(int token) const { return token > m_sot && token <= m_sot + m_languageCount; }

    // Token of language code ("en", "de", ...), or -1 when the model does not know it.
    int languageToken(std::string_view code) const;
    // Code of a language token, or empty.
    std::string languageCode(int token) const;
    // All language codes in token order (the first languageCount() of the table).
    static const std::vector<std::string_view> &languageTable();

    // The raw bytes of a text token (possibly part of a UTF-8 character); empty for ids
    // without an entry and for special tokens.
    std::string_view bytes(int token) const;
    // A readable name: the bytes of text tokens, "[_SOT_]", "[_TT_12]" and so on for specials.
    std::string displayName(int token) const;
    // The id of the text token " " (a lone space), or -1 when the file has none.
    int spaceToken() const { return m_space; }

private:
    int m_nVocab;
    bool m_multilingual;
    int m_languageCount;
    int m_eot;
    int m_sot;
    int m_space = -1;
    std::vector<std::string> m_entries;
};
