/*
 * Flattens a finished transcription by walking its segments in order, yielding either the joined
 * text or the token ids below the end-of-text id.
 */
#include "whisper/decoding_result.h"

std::string WhisperTranscription::text() const
{
    std::string out;
    for (const WhisperSegment &segment : segments)
        out += segment.text;
    return out;
}

std::vector<int> WhisperTranscription::textTokens(int endOfText) const
{
    std::vector<int> out;
    for (const WhisperSegment &segment : segments) {
        for (int token : segment.tokens) {
            if (token < endOfText)
                out.push_back(token);
        }
    }
    return out;
}
