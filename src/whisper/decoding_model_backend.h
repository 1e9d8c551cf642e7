/*
 * Declares the model-backed side of the decoding interface, which owns its decoder session and
 * buffers but borrows the model, thread pool, mel and cancel flag. The buffers are reused from
 * call to call, so results must be read or copied before the next decode.
 */
#pragma once

#include "whisper/decoder_session.h"
#include "whisper/decoding_backend.h"
#include "whisper/mel.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace whisper {
class ThreadPool;
class WhisperModel;
} // namespace whisper

// The decoding loop's view of the network: one model, one mel, one decoder session. Times the
// encoder and decoder and turns their failures into WhisperEngineError.
class WhisperModelBackend : public WhisperDecodingBackend {
public:
    // The arguments are held by reference or pointer and must outlive this object.
    WhisperModelBackend(const whisper::WhisperModel &model, whisper::ThreadPool &pool, const whisper::Mel &mel,
                        const std::atomic<bool> *cancel);

    void encodeWindow(int seekFrame) override;
    void resetDecoder() override;
    const std::vector<float> &decode(const std::vector<int> &tokens) override;
    int textContext() const override;
    void decodePrompt(const std::vector<int> &tokens, int row, std::vector<float> &rowLogits,
                      std::vector<float> &lastLogits) override;
    bool truncate(int nPast) override;

    // Both times and the call count add up over the object's life; resetDecoder does not clear
    // them.
    double encodeMs() const { return m_encodeMs; }
    double decodeMs() const { return m_decodeMs; }
    int decodeCalls() const { return m_decodeCalls; }

private:
    // Always throws, so the code after a failed call needs no return path.
    [[noreturn]] void cancelled() const;
    void step(const std::vector<int> &tokens, const std::vector<int> &rows);

    const whisper::WhisperModel &m_model;
    whisper::ThreadPool &m_pool;
    const whisper::Mel &m_mel;
    const std::atomic<bool> *m_cancel;
    whisper::DecoderSession m_session;
    std::vector<int32_t> m_tokens;
    // decode returns a reference to this buffer, and the next step overwrites it.
    std::vector<float> m_logits;
    double m_encodeMs = 0.0;
    double m_decodeMs = 0.0;
    int m_decodeCalls = 0;
};
