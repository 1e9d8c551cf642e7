#pragma once

// The engine's numerical interface. Typical use:
//
//   std::string error;
//   auto model = whisper::WhisperModel::load(path, &error);    // null + error on a bad file
//   whisper::ThreadPool pool;                                    // default thread count
//   whisper::Mel mel = whisper::computeMel(pcm, n, model->melFilters(), pool);
//   auto enc = whisper::Encoder::encode(*model, mel, seekFrame, pool, &cancel);   // null if cancelled
//   whisper::DecoderSession session(*model, pool);
//   session.setEncoderOutput(enc);
//   session.step(promptTokens, logits);                          // logits of the last token
//   session.step({&next, 1}, logits);                            // one token at a time after that

#include "whisper/decoder_session.h"
#include "whisper/encoder.h"
#include "whisper/ggml_type.h"
#include "whisper/hparams.h"
#include "whisper/large_allocation.h"
#include "whisper/mel.h"
#include "whisper/tensor.h"
#include "whisper/thread_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace whisper {

struct ModelWeights;
struct EncoderScratch;

// A loaded model file. Weights stay in their file type inside one buffer holding the file
// image; nothing is expanded at load. Immutable after load, so it can be shared by threads.
class WhisperModel {
public:
    // Reads and validates a model file. On failure returns null and sets *error (if given)
    // to a one-line reason; never crashes or allocates more than the file size on bad input.
    static std::unique_ptr<WhisperModel> load(const std::string &path, std::string *error);
    // The same from a file image in memory.
    static std::unique_ptr<WhisperModel> loadFromBytes(std::vector<uint8_t> bytes, std::string *error);
    ~WhisperModel();

    const Hparams &hparams() const { return m_hparams; }
    bool isMultilingual() const { return m_hparams.isMultilingual(); }
    // Type of the 2-D weight matrices (f32, f16 or a quantised type).
    GgmlType weightType() const { return m_weightType; }
    const MelFilters &melFilters() const { return m_filters; }
    // Vocabulary entries as stored: raw bytes (not necessarily UTF-8), index = token id.
    // May hold fewer than n_vocab entries; ids past the end (the special tokens) have none.
    const std::vector<std::string> &vocabulary() const { return m_vocab; }
    size_t fileSize() const { return m_size; }

    // Every tensor record, by name (file order kept).
    const std::vector<Tensor> &tensors() const { return m_tensors; }
    const Tensor *tensor(const std::string &name) const;
    // The weights bound to their roles, for the encoder and decoder.
    const ModelWeights &weights() const { return *m_weights; }

    // Working memory for encoding this model's windows (used by Encoder).
    EncoderScratch &encoderScratch() const { return *m_scratch; }

private:
    WhisperModel();
    bool parse(std::string *error);
    bool alignTensorData();

    // Tensor data starts on cache-line boundaries; the image keeps room at its end for moving
    // every tensor there (a few thousand tensors at most, far above any Whisper model's count).
    static constexpr size_t kTensorAlignment = 64;
    static constexpr size_t kAlignmentSlack = kTensorAlignment * 4097;

    std::unique_ptr<uint8_t[], FreeDeleter> m_image;
    size_t m_size = 0;
    Hparams m_hparams;
    GgmlType m_weightType = GgmlType::f16;
    MelFilters m_filters;
    std::vector<std::string> m_vocab;
    std::vector<Tensor> m_tensors;
    std::unordered_map<std::string, size_t> m_index;
    std::unique_ptr<ModelWeights> m_weights;
    std::unique_ptr<EncoderScratch> m_scratch;
};

} // namespace whisper
