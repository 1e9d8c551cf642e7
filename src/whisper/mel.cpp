#include "whisper/mel.h"

#include <stdexcept>

namespace whisper {

Mel computeMel(const float*, size_t, const MelFilters&, ThreadPool&)
{
    throw std::logic_error("mel not built yet");
}

} // namespace whisper
