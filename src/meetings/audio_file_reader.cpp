#include "meetings/audio_file_reader.h"

#include "meetings/ffmpeg_audio_file_reader.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_error.h"
#include "meetings/sndfile_audio_file_reader.h"

#include <QFileInfo>

std::unique_ptr<AudioFileReader> AudioFileReader::open(const QString &path)
{
    // The decoders' own words for a file that is not there ("System error", "No such file")
    // tell a user nothing they can act on.
    if (!QFileInfo::exists(path))
        throw AudioFileError(QStringLiteral("The audio file could not be found."));
    std::unique_ptr<AudioFileReader> reader = SndfileAudioFileReader::open(path);
    if (!reader)
        reader = FfmpegAudioFileReader::open(path);
    if (reader->frames() <= 0 || reader->channels() <= 0 || reader->sampleRate() <= 0)
        throw MeetingError(MeetingError::invalidAudio);
    return reader;
}
