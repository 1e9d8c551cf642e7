#pragma once

#include <string_view>

// Bytes of text divided by the bytes zlib compresses it to (default level). Repetitive text,
// the mark of a decoder caught in a loop, compresses well and scores high; 0 for empty text.
float whisperCompressionRatio(std::string_view text);
