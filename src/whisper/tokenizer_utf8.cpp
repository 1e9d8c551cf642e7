#include "whisper/tokenizer_utf8.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the sequence a lead byte starts, 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether byte may stand at position index (>= 1) of a sequence beginning with lead; the
// narrower second-byte ranges exclude overlong forms, surrogates and values above U+10FFFF.
bool validContinuation(unsigned char lead, int index, unsigned char byte)
{
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (index == 1) {
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        else if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    return byte >= low && byte <= high;
}

} // namespace

std::string WhisperUtf8Assembler::push(std::string_view bytes)
{
    m_pending.append(bytes);
    std::string out;
    std::size_t i = 0;
    const std::size_t size = m_pending.size();
    while (i < size) {
        const auto lead = static_cast<unsigned char>(m_pending[i]);
        const int length = sequenceLength(lead);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        int good = 1;
        while (
            good < length && i + static_cast<std::size_t>(good) < size
            && validContinuation(lead, good, static_cast<unsigned char>(m_pending[i + static_cast<std::size_t>(good)])))
            ++good;
        if (good == length) {
            out.append(m_pending, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else if (i + static_cast<std::size_t>(good) == size) {
            break; // a valid beginning; the rest may come with the next token
        } else {
            out += kReplacement; // the longest valid beginning becomes one replacement
            i += static_cast<std::size_t>(good);
        }
    }
    m_pending.erase(0, i);
    return out;
}

std::string WhisperUtf8Assembler::flush()
{
    std::string out;
    if (!m_pending.empty())
        out = kReplacement;
    m_pending.clear();
    return out;
}
