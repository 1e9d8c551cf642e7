#pragma once

// Moments of the program's life written to standard error when VANTELO_TIMELINE is set, for the
// start-up and key-latency benchmarks: one line "vantelo-timeline <event> <ms>" each, the time
// read from the monotonic clock that every process of this computer shares, so that a driver
// can set its own moments (the process started, the key went down) beside them.
namespace Timeline {

bool enabled();
// Any thread; does nothing unless enabled.
void mark(const char *event);
// The monotonic clock in milliseconds, as the lines give it.
double nowMs();

} // namespace Timeline
