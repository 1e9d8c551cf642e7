/*
 * Writes named clock readings to standard error, with mark checking a cached switch first.
 */
#include "core/timeline.h"

#include <QtGlobal>

#include <chrono>
#include <cstdio>

namespace Timeline {

bool enabled()
{
    // Read at the first call; later environment changes go unseen.
    static const bool on = qEnvironmentVariableIsSet("VANTELO_TIMELINE");
    return on;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void mark(const char *event)
{
    if (!enabled())
        return;
    std::fprintf(stderr, "vantelo-timeline %s %.3f\n", event, nowMs());
    std::fflush(stderr);
}

} // namespace Timeline
