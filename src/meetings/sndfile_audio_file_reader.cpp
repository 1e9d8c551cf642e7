/*
 * Reads audio through libsndfile as interleaved floats: open() wraps the handle in a reader, whose
 * constructor takes the rate, channels and frame count from what libsndfile reported, and the
 * destructor closes the handle.
 */
#include "meetings/sndfile_audio_file_reader.h"

#include "meetings/meeting_audio_chunks.h"

#include <QFile>

std::unique_ptr<SndfileAudioFileReader> SndfileAudioFileReader::open(const QString &path)
{
    SF_INFO info{};
    SNDFILE *handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (handle)
        return std::unique_ptr<SndfileAudioFileReader>(new SndfileAudioFileReader(handle, info));
    if (sf_error(nullptr) == SF_ERR_SYSTEM)
        throw AudioFileError(QString::fromUtf8(sf_strerror(nullptr)));
    return nullptr;
}

SndfileAudioFileReader::SndfileAudioFileReader(SNDFILE *handle, const SF_INFO &info)
    : m_handle(handle)
{
    m_sampleRate = info.samplerate;
    m_channels = info.channels;
    m_frames = qint64(info.frames);
}

SndfileAudioFileReader::~SndfileAudioFileReader()
{
    sf_close(m_handle);
}

qint64 SndfileAudioFileReader::read(float *into, qint64 frames)
{
    const sf_count_t got = sf_readf_float(m_handle, into, frames);
    // Zero frames with no error set is the ordinary end of the file; zero with an error set is a
    // failed read.
    if (got < 0 || (got == 0 && sf_error(m_handle) != SF_ERR_NO_ERROR))
        throw AudioFileError(QString::fromUtf8(sf_strerror(m_handle)));
    return got;
}
