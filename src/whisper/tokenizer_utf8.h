#pragma once

#include <string>
#include <string_view>

// Joins token bytes into valid UTF-8 pieces. A character split across tokens (or across
// segments) is held back until its last byte arrives, so no piece ever ends inside one;
// bytes that can never form a character become U+FFFD.
class WhisperUtf8Assembler {
public:
    // Appends bytes and returns every complete character that is now available.
    std::string push(std::string_view bytes);
    // Returns what is held back, as U+FFFD for each incomplete sequence; the assembler is empty after.
    std::string flush();
    // Whether bytes are held back waiting for the rest of a character.
    bool pending() const { return !m_pending.empty(); }

private:
    std::string m_pending;
};
