/*
 * Adapts the decoder module's C-style interface to the reader class the rest of the program uses.
 * open() loads the module, has it open the file and hands the resulting decoder to a reader
 * object, which passes each read() on to the module and closes the decoder when destroyed.
 * Failures come back in an error struct, which is turned into an exception on this side.
 */
#include "meetings/ffmpeg_audio_file_reader.h"

#include "core/logging.h"
#include "meetings/audio_decoder_module.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_error.h"

#include <QFile>

VNT_LOGGING_CATEGORY(lcAudioDecoder, "audiodecoder")

namespace {

// The module's error, as the same exception the readers in the program throw.
[[noreturn]] void throwError(const VntDecoderError &error)
{
    // The message may fill its array without a terminator, so its length is bounded by the array's
    // size.
    if (error.kind == VNT_DECODER_FILE_ERROR)
        throw AudioFileError(QString::fromUtf8(error.message, int(qstrnlen(error.message, sizeof error.message))));
    throw MeetingError(MeetingError::invalidAudio);
}

} // namespace

std::unique_ptr<FfmpegAudioFileReader> FfmpegAudioFileReader::open(const QString &path)
{
    QString why;
    const VntDecoderModule *module = AudioDecoderModule::load(&why);
    if (!module) {
        qCWarning(lcAudioDecoder, "the audio decoder module could not be loaded: %s", qPrintable(why));
        // Nothing is known of the file yet: the fault is the installation's, and the user's
        // file is not to blame for it.
        throw AudioFileError(QStringLiteral("Vantelo\u2019s audio decoder is missing or damaged, so this file cannot "
                                            "be opened. Reinstall Vantelo to import it."));
    }
    VntDecoderFormat format{};
    VntDecoderError error{};
    VntDecoder *decoder = module->open(QFile::encodeName(path).constData(), &format, &error);
    if (!decoder)
        throwError(error);
    // From here the reader owns the decoder, and its destructor closes it.
    std::unique_ptr<FfmpegAudioFileReader> reader(new FfmpegAudioFileReader(*module, decoder));
    reader->m_sampleRate = format.sampleRate;
    reader->m_channels = format.channels;
    reader->m_frames = format.frames;
    return reader;
}

FfmpegAudioFileReader::~FfmpegAudioFileReader()
{
    m_module.close(m_decoder);
}

qint64 FfmpegAudioFileReader::read(float *into, qint64 frames)
{
    VntDecoderError error{};
    const long long got = m_module.read(m_decoder, into, frames, &error);
    // Only a negative count is a failure; zero is passed on to the caller.
    if (got < 0)
        throwError(error);
    return qint64(got);
}
