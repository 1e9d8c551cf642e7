#pragma once

#include "whisper/ggml_type.h"

#include <cstdint>
#include <string>
#include <vector>

namespace whisper::fixture {

// Shape and content of a model file with seeded random weights. Defaults make a very small
// English-only model (full vocabulary, 64 wide, one layer each) that runs in milliseconds.
struct RandomModelRecipe {
    int nVocab = 51864; // 51864 English-only, 51865 multilingual, 51866 v3
    int nState = 64;
    int nHead = 1;
    int nAudioLayer = 1;
    int nTextLayer = 1;
    int nMels = 80;
    int nTextCtx = 448;
    GgmlType weightType = GgmlType::f16; // of the 2-D weight matrices
    int vocabEntries = -1; // entries written; -1: 50256 English-only, 50257 multilingual
    uint64_t seed = 1234;
};

// Published shapes: "tiny", "tiny.en", "base", "base.en", "small", "small.en", "medium",
// "medium.en", "large-v3", "large-v3-turbo". Unknown names give the default recipe.
RandomModelRecipe presetRecipe(const std::string &name);

// The whole file image. Same recipe, same bytes.
std::vector<uint8_t> makeRandomModel(const RandomModelRecipe &recipe);
bool writeRandomModel(const std::string &path, const RandomModelRecipe &recipe, std::string *error = nullptr);

// The vocabulary entries such a file holds (ids 0..255 are the single bytes in GPT-2 order,
// so " " is id 220; then English words, punctuation, numbers, some UTF-8, then fillers).
std::vector<std::string> randomModelVocabulary(const RandomModelRecipe &recipe);

// Slaney-style mel filters (sr 16000, n_fft 400), nMels rows of 201, as stored in model files.
std::vector<float> slaneyMelFilters(int nMels);

} // namespace whisper::fixture
