#include "whisper/encoder.h"

#include <stdexcept>

namespace whisper {

std::shared_ptr<const EncoderOutput> Encoder::encode(const WhisperModel&, const Mel&, int, ThreadPool&, const std::atomic<bool>*)
{
    throw std::logic_error("encoder not built yet");
}

} // namespace whisper
