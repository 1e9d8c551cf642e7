#pragma once

#include <QString>

#include <optional>

// A WAV file's header says how many bytes of audio it holds. A writer killed before it finished,
// or a tool that never updated the header, leaves one that claims less than the audio that
// follows it, and decoders play only what the header claims.
namespace WavDataLength {

// For a RIFF WAVE file whose audio runs on past its data chunk's claimed end (the bytes after it
// are no chunks): the seconds of audio from the data chunk's start to the end of the file. None
// for any other file, and for one whose header is right.
std::optional<double> secondsBeyondHeader(const QString &path);

} // namespace WavDataLength
