/*
 * Compresses the text once in memory and divides the two sizes; a zlib failure gives 0, like empty
 * text.
 */
#include "whisper/decoding_compression.h"

#include <vector>

#include <zlib.h>

float whisperCompressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    // compressBound is the worst case, so the buffer suffices; compress2 then sets size to the
    // bytes written.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> buffer(size);
    const int status = compress2(buffer.data(), &size, reinterpret_cast<const Bytef *>(text.data()),
                                 static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (status != Z_OK || size == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(text.size()) / static_cast<double>(size));
}
