#include "platform/linux/x11_active_window_history.h"

namespace {

// X server time is a 32-bit count of milliseconds that wraps around every 49.7 days.
bool notAfter(std::uint32_t time, std::uint32_t moment)
{
    return std::int32_t(time - moment) <= 0;
}

} // namespace

void X11ActiveWindowHistory::setInitial(unsigned long window)
{
    m_initial = window;
    m_initialDropped = false;
    m_changes.clear();
}

void X11ActiveWindowHistory::record(unsigned long serverTime, std::optional<unsigned long> window)
{
    m_changes.push_back({std::uint32_t(serverTime), window});
    while (m_changes.size() > kept) {
        m_changes.pop_front();
        m_initialDropped = true;
    }
}

std::optional<X11ActiveWindowHistory::Answer> X11ActiveWindowHistory::at(unsigned long serverTime) const
{
    const auto moment = std::uint32_t(serverTime);
    // The newest change at or before the moment names the window then.
    std::size_t later = 0; // index of the first change after the moment
    while (later < m_changes.size() && notAfter(m_changes[later].time, moment))
        ++later;
    Answer answer;
    if (later > 0)
        answer.window = m_changes[later - 1].window;
    else if (m_initialDropped || !m_initial)
        return std::nullopt;
    else
        answer.window = m_initial;
    if (!answer.window)
        return answer; // unknown then, so nothing is known to have stayed
    answer.unchangedSince = true;
    for (std::size_t i = later; i < m_changes.size(); ++i) {
        if (m_changes[i].window != answer.window)
            answer.unchangedSince = false;
    }
    return answer;
}
