#pragma once

#include <memory>

class QAudioSink;

// Qt 6.4's PulseAudio output can still call into a sink from the sound server's thread after
// the sink has stopped: when its buffer runs dry it asks the server to drain the stream with
// the sink's own address as the answer's target, and stopping does not cancel that question.
// A sink deleted before the answer comes is written to after it is gone. So a stopped sink is
// never deleted while the program runs: it is kept, closed and idle, until the process ends
// (its stream on the sound server is gone already; what stays is a small object per playback).
namespace RetiredAudioSinks {

// Drops every connection of `sink`'s signals, stops it and keeps it for the process's life.
// Main thread only.
void keep(std::unique_ptr<QAudioSink> sink);

// How many sinks are kept so far.
int count();

} // namespace RetiredAudioSinks
