/*
 * Derives the whole special-token layout from the vocabulary size and translates between ids,
 * language codes, raw bytes and readable names. The constructor fixes the language count,
 * end-of-text and start-of-transcript ids, and the other special ids are offsets from those. It
 * rejects sizes whose language count would overrun the language table, so later lookups can index
 * that table directly.
 */
#include "whisper/tokenizer.h"

#include <stdexcept>

namespace {

constexpr int kTextTokens = 50256; // byte-level BPE entries shared by every model
constexpr int kLanguageBase = 51765; // vocabulary size minus languages of an English-only file

} // namespace

const std::vector<std::string_view> &WhisperTokenizer::languageTable()
{
    // Order is significant: an entry's index is its token's offset from the first language id. A
    // model with 99 languages leaves out the last entry, "yue".
    static const std::vector<std::string_view> table = {
        "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv",  "it", "id",
        "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur",  "hr", "bg",
        "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et",  "mk", "br",
        "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn",  "yo", "so",
        "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk",  "nn", "mt",
        "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
    };
    return table;
}

WhisperTokenizer::WhisperTokenizer(int nVocab, std::vector<std::string> entries)
    : m_nVocab(nVocab)
    , m_multilingual(nVocab >= kMultilingualVocabulary)
    , m_entries(std::move(entries))
{
    // 51864 - 51765 gives 99, 51865 - 51765 - 1 also gives 99, and 51866 gives 100.
    m_languageCount = nVocab - kLanguageBase - (m_multilingual ? 1 : 0);
    // The English-only layout has no language tokens but still reserves the 99 slots, so the
    // formula holds for it as well; anything smaller cannot be a Whisper vocabulary.
    if (nVocab < kLanguageBase + 99 || m_languageCount > static_cast<int>(languageTable().size()))
        throw std::invalid_argument("vocabulary size " + std::to_string(nVocab) + " is not a Whisper vocabulary");
    // A multilingual vocabulary has one more text token, so end-of-text moves from 50256 to 50257
    // and every later id shifts with it.
    m_eot = kTextTokens + (m_multilingual ? 1 : 0);
    m_sot = m_eot + 1;
    if (static_cast<int>(m_entries.size()) > nVocab)
        m_entries.resize(static_cast<std::size_t>(nVocab));
    // Stops below end-of-text so that only a text token can match; the first match wins.
    for (std::size_t i = 0; i < m_entries.size() && i < static_cast<std::size_t>(m_eot); ++i) {
        if (m_entries[i] == " ") {
            m_space = static_cast<int>(i);
            break;
        }
    }
}

int WhisperTokenizer::timestampEnd() const
{
    // For 51865 tokens, timestamps begin at 50364 and the last is 51864, exactly the final id.
    const int last = timestampBegin() + kTimestampCount - 1;
    return last < m_nVocab ? last : m_nVocab - 1;
}

int WhisperTokenizer::languageToken(std::string_view code) const
{
    // English-only models answer for "en" alone, although isLanguage accepts all 99 reserved ids.
    if (!m_multilingual)
        return code == "en" ? m_sot + 1 : -1;
    const auto &table = languageTable();
    for (int i = 0; i < m_languageCount; ++i) {
        if (table[static_cast<std::size_t>(i)] == code)
            return m_sot + 1 + i;
    }
    return -1;
}

std::string WhisperTokenizer::languageCode(int token) const
{
    if (!isLanguage(token))
        return {};
    return std::string(languageTable()[static_cast<std::size_t>(token - m_sot - 1)]);
}

std::string_view WhisperTokenizer::bytes(int token) const
{
    // The entry list may be shorter than the text range, so both limits are checked. The returned
    // view points into m_entries and must not outlive this tokenizer.
    if (!isText(token) || static_cast<std::size_t>(token) >= m_entries.size())
        return {};
    return m_entries[static_cast<std::size_t>(token)];
}

std::string WhisperTokenizer::displayName(int token) const
{
    if (token < 0 || token >= m_nVocab)
        return "[_INVALID_" + std::to_string(token) + "]";
    if (isText(token))
        return std::string(bytes(token));
    if (token == m_eot)
        return "[_EOT_]";
    if (token == m_sot)
        return "[_SOT_]";
    if (isLanguage(token))
        return "[_LANG_" + languageCode(token) + "]";
    if (token == translate())
        return "[_TRANSLATE_]";
    if (token == transcribe())
        return "[_TRANSCRIBE_]";
    if (token == startOfLm())
        return "[_SOLM_]";
    if (token == startOfPrev())
        return "[_PREV_]";
    if (token == noSpeech())
        return "[_NOSP_]";
    if (token == noTimestamps())
        return "[_NOT_]";
    if (token == timestampBegin())
        return "[_BEG_]";
    // Only ids past timestampBegin() get here, numbered in 20 ms steps: with 51865 tokens, 50376
    // becomes "[_TT_12]", or 0.24 s.
    return "[_TT_" + std::to_string(token - timestampBegin()) + "]";
}
