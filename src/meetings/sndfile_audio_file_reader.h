#pragma once

#include "meetings/audio_file_reader.h"

#include <sndfile.h>

// The formats libsndfile knows, read with their exact length.
class SndfileAudioFileReader final : public AudioFileReader {
public:
    // None when libsndfile does not know the format; throws AudioFileError when the system
    // cannot open the file.
    static std::unique_ptr<SndfileAudioFileReader> open(const QString &path);
    ~SndfileAudioFileReader() override;

    qint64 read(float *into, qint64 frames) override;

private:
    explicit SndfileAudioFileReader(SNDFILE *handle, const SF_INFO &info);

    SNDFILE *m_handle = nullptr;
};
