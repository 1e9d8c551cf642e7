#pragma once

#include "core/async/cancellation_token.h"
#include "meetings/meeting_audio_chunks.h"

#include <QString>

#include <functional>

// Brings the audio file a user chose into the meeting library. Runs on a worker thread.
namespace MeetingImportCopy {

// Refuses at once what is not a regular file (a named pipe, a device, a folder, a socket: opening
// one could wait for ever), checks that the source is audio, copies it byte for byte into the new
// file `destinationPath` (created here with mode 0600, never over an existing file), then decodes
// the copy to its end. The length returned is that of the audio that arrived, whatever the
// source's header claims and however the source changed during the copy.
//
// `afterBlock` is told the bytes copied so far after every block. Throws AudioFileError,
// MeetingError::invalidAudio, PosixError, or CancelledError once `token` is cancelled (checked
// between blocks). The destination is removed when anything fails after it was created; one that
// could not be created (it exists) is left alone and fails with EIO.
MeetingAudioChunks::Info copy(const QString &sourcePath, const QString &destinationPath, const CancellationToken &token,
                              const std::function<void(qint64 copied)> &afterBlock = {});

} // namespace MeetingImportCopy
