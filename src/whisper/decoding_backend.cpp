/*
 * Splits the prompt after `row`, so that each decode call ends at a wanted position; rowLogits is
 * copied before the second call invalidates the reference.
 */
#include "whisper/decoding_backend.h"

void WhisperDecodingBackend::decodePrompt(const std::vector<int> &tokens, int row, std::vector<float> &rowLogits,
                                          std::vector<float> &lastLogits)
{
    const auto split = tokens.begin() + row + 1;
    rowLogits = decode(std::vector<int>(tokens.begin(), split));
    if (split == tokens.end())
        lastLogits = rowLogits;
    else
        lastLogits = decode(std::vector<int>(split, tokens.end()));
}
