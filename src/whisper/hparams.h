#pragma once

#include <cstdint>

namespace whisper {

// The eleven header integers of a model file, in file order.
struct Hparams {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0; // encoder positions (1500 = 30 s)
    int32_t nAudioState = 0; // encoder width
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0; // decoder positions (448)
    int32_t nTextState = 0; // equals nAudioState
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0; // as stored: base type + 1000 * quantisation version

    bool isMultilingual() const { return nVocab >= 51865; }
};

} // namespace whisper
