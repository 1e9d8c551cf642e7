#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// The window manager's recent changes of the active window, as the root window's property
// notifications tell them: each with the X server's time stamp, and with the window it named
// when that could still be read. A notification read late, after a newer one, only says that
// the front changed: its window is unknown. Plain data, no X connection.
class X11ActiveWindowHistory {
public:
    // What is known about the front at a moment.
    struct Answer {
        std::optional<unsigned long> window; // absent: the front at that moment is unknown
        bool unchangedSince = false; // no other window, nor an unknown one, came to the front after
    };

    // The active window before any recorded change (when following began).
    void setInitial(unsigned long window);
    // One change, in the order the server sent them; `window` absent when a newer change had
    // come before it was read.
    void record(unsigned long serverTime, std::optional<unsigned long> window);

    // The front at `serverTime`; absent when the moment lies before what is kept.
    std::optional<Answer> at(unsigned long serverTime) const;

    static constexpr std::size_t kept = 64;

private:
    struct Change {
        std::uint32_t time;
        std::optional<unsigned long> window;
    };
    std::optional<unsigned long> m_initial;
    bool m_initialDropped = false;
    std::deque<Change> m_changes;
};
