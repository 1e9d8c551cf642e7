/*
 * Records the microphone into a mono float CAF file that can be read while it grows. Input buffers
 * pass through writeBuffer to writeLocked, which resamples them and appends them to the file;
 * readNewSamples opens the same file separately and keeps its own position. m_lock guards the
 * state both sides share, and the methods ending in Locked expect it to be held. A failed write is
 * kept in m_writeFailure and, during capture, also posted to the main thread; other capture errors
 * wait for readNewSamples to rethrow them.
 */
#include "meetings/meeting_recorder.h"

#include "core/audio/mono_resampler.h"
#include "dictation/permissions.h"
#include "meetings/meeting_error.h"
#include "platform/permission_probe.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Copies the library's text when it is built, so it must be thrown while the file is still open.
class SoundFileError : public std::runtime_error {
public:
    explicit SoundFileError(SNDFILE *file)
        : std::runtime_error(sf_strerror(file))
    {
    }
};

} // namespace

// The open CAF file. Its header is rewritten after every write, so that a second reader of the
// growing file sees every frame written so far.
struct MeetingRecorder::Writer {
    SNDFILE *file = nullptr;
    ~Writer()
    {
        if (file)
            sf_close(file);
    }
    // The frames that reached the file: all of them, or fewer with `code` set to the errno of the
    // write that failed (the disk's own reason, which the library's text would only call a
    // system error).
    qint64 write(const float *data, qint64 frames, int &code)
    {
        code = 0;
        if (frames <= 0)
            return 0;
        // A successful call does not clear errno, so an old value could pass for the reason of
        // this failure. EIO stands in when the library leaves none. If 200 of 480 frames fit on a
        // full disk, the result is 200 and `code` is ENOSPC.
        errno = 0;
        const sf_count_t written = sf_writef_float(file, data, frames);
        if (written != frames)
            code = errno ? errno : EIO;
        return std::max<qint64>(written, 0);
    }
};

namespace {

// A converter for audio in `format`, or none when it has no usable rate or channels.
std::unique_ptr<MonoResampler> makeConverter(AudioInput::Format format)
{
    auto converter
        = std::make_unique<MonoResampler>(format.sampleRate, format.channelCount, MeetingRecorder::sampleRate);
    if (!converter->isValid())
        return nullptr;
    return converter;
}

} // namespace

MeetingRecorder::RecordingError::RecordingError(Case errorCase)
    : m_case(errorCase)
    , m_what(description(errorCase).toUtf8())
{
}

QString MeetingRecorder::RecordingError::description(Case errorCase)
{
    switch (errorCase) {
    case microphoneAccessDenied:
        return QStringLiteral("Microphone access is required to record a meeting.");
    case alreadyRecording:
        return QStringLiteral("A meeting is already being recorded.");
    case invalidDestination:
        return QStringLiteral("The meeting recording needs a local CAF file destination.");
    case destinationExists:
        return QStringLiteral("The meeting recording destination already exists.");
    case couldNotStart:
        return QStringLiteral("The microphone could not start recording.");
    case captureFailed:
        return QStringLiteral("Audio capture failed; the recording saved so far is available.");
    }
    return {};
}

// Empty arguments fall back to the live platform services. The bare QObject belongs to the thread
// that runs this constructor, and queued messages arrive there, so the recorder has to be created
// on the main thread.
MeetingRecorder::MeetingRecorder(InputFactory makeInput, std::shared_ptr<PermissionProbe> permissions)
    : m_makeInput(makeInput ? std::move(makeInput) : PlatformServices::live().makeAudioInput)
    , m_permissions(permissions ? std::move(permissions) : PlatformServices::live().permissions)
    , m_mainThread(std::make_unique<QObject>())
{
}

// The input's callbacks hold a pointer to this object, so the input must be stopped before the
// members go.
MeetingRecorder::~MeetingRecorder()
{
    stop();
}

QCoro::Task<bool> MeetingRecorder::requestPermission()
{
    if (!m_permissions)
        co_return static_cast<bool>(m_makeInput);
    PermissionStatus status = m_permissions->status(Permission::microphone);
    // The status is read again right after the request, and one that is still undetermined counts
    // as not granted. start is more lenient and refuses only a denied one.
    if (status == PermissionStatus::undetermined) {
        m_permissions->request(Permission::microphone);
        status = m_permissions->status(Permission::microphone);
    }
    co_return status == PermissionStatus::granted;
}

// The first error is kept, being nearest to the cause. It stays until the next recording opens its
// file, so every readNewSamples call until then throws it.
void MeetingRecorder::storeCaptureError(std::exception_ptr error)
{
    std::lock_guard guard(m_lock);
    if (!m_captureError)
        m_captureError = std::move(error);
}

// Starts the input, opens the file in the format the input reports, writes the buffers held back
// meanwhile, and only then keeps the input as m_engine. A failure to start the input or open the
// file stops the input and drops those buffers.
void MeetingRecorder::start(const QUrl &destination)
{
    if (m_permissions && m_permissions->status(Permission::microphone) == PermissionStatus::denied)
        throw RecordingError(RecordingError::microphoneAccessDenied);
    {
        // Checked here so that a second start does not open the microphone. prepareWriter checks
        // again, since the lock is released in between.
        std::lock_guard guard(m_lock);
        if (m_writer)
            throw RecordingError(RecordingError::alreadyRecording);
    }
    std::unique_ptr<AudioInput> input = m_makeInput ? m_makeInput() : nullptr;
    if (!input)
        throw RecordingError(RecordingError::couldNotStart);

    // The input's format is known only once it runs: buffers that arrive before the file is
    // open are kept and written first.
    {
        // Set before the input starts, because its first buffer may arrive before start returns.
        std::lock_guard guard(m_lock);
        m_starting = true;
        m_early.clear();
    }
    const AudioInput::StartResult started = input->start(
        [this](const float *data, qsizetype frames, AudioInput::Format format) {
            {
                std::lock_guard guard(m_lock);
                if (m_starting) {
                    // The samples are copied for use after the callback has returned. At most 64
                    // buffers are held, the earliest ones; 480 frames of two channels take 960
                    // floats.
                    if (format.channelCount > 0 && m_early.size() < 64)
                        m_early.emplace_back(data, data + frames * format.channelCount);
                    return;
                }
            }
            try {
                writeBuffer(data, frames, format);
            } catch (const PosixError &) {
                // The file takes no more audio; the main thread is told. What it holds stays readable.
            } catch (...) {
                storeCaptureError(std::current_exception());
            }
        },
        [this, engine = input.get()](const QString &error) {
            // Only the running recording's device is news; the input goes with its recording.
            if (m_engine.get() == engine && m_onDeviceLost)
                m_onDeviceLost(error);
        });
    if (!started.format) {
        // The input is stopped before the lock is taken: its callback takes m_lock too, and a stop
        // that waits for a running callback would otherwise hang.
        input->stop();
        std::lock_guard guard(m_lock);
        m_starting = false;
        m_early.clear();
        throw AudioInputError(started.error.isEmpty() ? RecordingError::description(RecordingError::couldNotStart)
                                                      : started.error);
    }
    try {
        // m_starting is still true here, so buffers keep queueing while the file is opened.
        prepareWriter(destination, *started.format);
    } catch (...) {
        input->stop();
        std::lock_guard guard(m_lock);
        m_starting = false;
        m_early.clear();
        throw;
    }
    {
        // Buffers that came while the file was being opened go first, in order, before the
        // audio thread may write again.
        std::lock_guard guard(m_lock);
        const AudioInput::Format format = *started.format;
        for (const std::vector<float> &buffer : m_early) {
            try {
                // Calls writeLocked because the lock is already held. The division turns samples
                // back into frames: 960 floats of two channels are 480 frames.
                writeLocked(buffer.data(), qsizetype(buffer.size()) / format.channelCount, format);
            } catch (const PosixError &) {
            } catch (...) {
                // Set in place, as storeCaptureError would take the lock a second time.
                if (!m_captureError)
                    m_captureError = std::current_exception();
            }
        }
        m_early.clear();
        m_starting = false;
    }
    m_engine = std::move(input);
}

// The destination and the converter are checked before the file is created, so a refusal leaves no
// file behind. The members change only once the file is open.
void MeetingRecorder::prepareWriter(const QUrl &destination, AudioInput::Format inputFormat)
{
    std::lock_guard guard(m_lock);
    if (m_writer)
        throw RecordingError(RecordingError::alreadyRecording);
    if (!destination.isLocalFile())
        throw RecordingError(RecordingError::invalidDestination);
    const QString path = destination.toLocalFile();
    const QFileInfo info(path);
    if (info.suffix().toLower() != QLatin1String("caf"))
        throw RecordingError(RecordingError::invalidDestination);
    // exists follows links and is false for a link whose target is missing, so links are tested
    // separately.
    if (info.exists() || info.isSymLink())
        throw RecordingError(RecordingError::destinationExists);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error(std::strerror(errno ? errno : EACCES));
    std::unique_ptr<MonoResampler> converter = makeConverter(inputFormat);
    if (!converter)
        throw RecordingError(RecordingError::couldNotStart);

    const QByteArray name = QFile::encodeName(path);
    // Created here, exclusively and private, so that no moment exists with wider permissions.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process may create the file after the check above; O_EXCL catches that, and it
        // is reported as the same error.
        if (errno == EEXIST)
            throw RecordingError(RecordingError::destinationExists);
        throw std::runtime_error(std::strerror(errno));
    }
    SF_INFO format{};
    format.samplerate = sampleRate;
    format.channels = 1;
    format.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    // SF_TRUE hands the descriptor to the library, so the sf_close in Writer closes it as well.
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &format, SF_TRUE);
    if (!file) {
        const std::string error = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(name.constData());
        throw std::runtime_error(error);
    }
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    auto writer = std::make_unique<Writer>();
    writer->file = file;

    // The position, the frame count and both errors are reset here and not in stop, so they can
    // still be read after a recording has ended.
    m_writer = std::move(writer);
    m_converter = std::move(converter);
    m_sourceFormat = inputFormat;
    m_paused = false;
    m_destination = path;
    m_framesWritten = 0;
    m_readFramePosition = 0;
    m_captureError = nullptr;
    m_writeFailure.reset();
}

void MeetingRecorder::writeBuffer(const float *data, qsizetype frames, AudioInput::Format format)
{
    std::lock_guard guard(m_lock);
    writeLocked(data, frames, format);
}

void MeetingRecorder::writeLocked(const float *data, qsizetype frames, AudioInput::Format format)
{
    // This test comes before the converter test because pause removes the converter, and buffers
    // arriving during a pause would otherwise throw. They are dropped, so the file has no gap for
    // the pause.
    if (m_paused || m_writeFailure)
        return;
    if (!m_writer || !m_converter)
        throw RecordingError(RecordingError::couldNotStart);
    if (frames <= 0)
        return;
    // Only the input side changes; the output rate stays the same, so the file simply continues.
    // The new format is remembered for resume.
    if (format.sampleRate != m_converter->inputRate() || format.channelCount != m_converter->inputChannels()) {
        // The device changed its format mid-recording (a new default source): follow it.
        std::unique_ptr<MonoResampler> converter = makeConverter(format);
        if (!converter)
            throw RecordingError(RecordingError::captureFailed);
        m_converter = std::move(converter);
        m_sourceFormat = format;
    }
    std::vector<float> out;
    if (!m_converter->convert(data, frames, out))
        throw RecordingError(RecordingError::captureFailed);
    // The resampler may hold samples back for its filter, so no output yet is not an error.
    if (out.empty())
        return;
    int code = 0;
    // The frames that did arrive are counted before the failure is raised, so the duration from
    // stop matches what the file holds. The output is mono, so its size is the frame count.
    m_framesWritten += m_writer->write(out.data(), qint64(out.size()), code);
    if (code)
        failWritingLocked(code);
}

// Runs at most once per recording, since writeLocked returns early once m_writeFailure is set. The
// message is queued so that the handler runs without m_lock and may call methods that take it.
void MeetingRecorder::failWritingLocked(int code)
{
    m_writeFailure = code;
    // Told on the main thread's next turn, whichever thread wrote; a recorder that goes first
    // takes the message with it.
    QMetaObject::invokeMethod(
        m_mainThread.get(),
        [this, code] {
            if (m_onWriteFailed)
                m_onWriteFailed(code);
        },
        Qt::QueuedConnection);
    throw PosixError(code);
}

// The input keeps running and its buffers are discarded. Dropping the converter also drops the
// samples in its filter, so sound from before the pause does not run into what follows.
void MeetingRecorder::pause()
{
    std::lock_guard guard(m_lock);
    if (!m_writer)
        return;
    m_paused = true;
    m_converter.reset();
}

void MeetingRecorder::resume()
{
    std::lock_guard guard(m_lock);
    if (!m_writer || !m_sourceFormat)
        throw RecordingError(RecordingError::couldNotStart);
    if (!m_paused)
        return;
    // Built before m_paused changes, so a failure leaves the recording paused. If the device
    // changed its format during the pause, writeLocked adapts at the next buffer.
    std::unique_ptr<MonoResampler> converter = makeConverter(*m_sourceFormat);
    if (!converter)
        throw RecordingError(RecordingError::couldNotStart);
    m_converter = std::move(converter);
    m_paused = false;
}

// Returns the length of the audio written, in seconds. The frame count is kept, so a second call
// returns the same length, and the destination and read position are kept so that readNewSamples
// can fetch the rest.
double MeetingRecorder::stop()
{
    // Done before locking, for a callback still running may need m_lock to finish.
    if (m_engine) {
        m_engine->stop();
        m_engine.reset();
    }
    std::lock_guard guard(m_lock);
    // A paused recording has no converter to drain, and a file that failed takes no more audio.
    if (!m_paused && !m_writeFailure && m_converter && m_writer) {
        // What the filter still holds ends the file; a failing drain keeps what it gave.
        std::vector<float> tail;
        m_converter->drain(tail);
        int code = 0;
        m_framesWritten += m_writer->write(tail.data(), qint64(tail.size()), code);
        // Neither thrown nor posted to the main thread: the caller finds it through writeFailure.
        if (code)
            m_writeFailure = code;
    }
    const double seconds = double(m_framesWritten) / double(sampleRate);
    m_writer.reset();
    m_converter.reset();
    m_sourceFormat.reset();
    m_paused = false;
    m_starting = false;
    m_early.clear();
    return seconds;
}

// Returns the next unread frames, or nothing while fewer than minimumFrames are there. It is meant
// for one reader at a time: two overlapping calls would read the same frames and move the position
// twice.
std::vector<float> MeetingRecorder::readNewSamples(qint64 maximumFrames, qint64 minimumFrames)
{
    Q_ASSERT(maximumFrames >= 1 && maximumFrames <= maximumReadFrames);
    Q_ASSERT(minimumFrames >= 1 && minimumFrames <= maximumFrames);
    std::exception_ptr error;
    QString destination;
    qint64 position = 0;
    bool writing = false;
    {
        // Copies what is needed and releases the lock, so reading the file does not hold up the
        // audio thread.
        std::lock_guard guard(m_lock);
        error = m_captureError;
        destination = m_destination;
        position = m_readFramePosition;
        writing = m_writer != nullptr;
    }
    if (error)
        std::rethrow_exception(error);
    if (destination.isEmpty())
        return {};

    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(destination).constData(), SFM_READ, &info);
    // While the recording runs, its writer rewrites the file's header as the audio grows; a
    // read that meets a header half rewritten finds the audio at the next poll. Once the file
    // is closed, a file that cannot be read is a failure.
    if (!file && writing)
        return {};
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    // Closes the file on every return and throw below.
    struct Closer {
        SNDFILE *file;
        ~Closer() { sf_close(file); }
    } closer{file};

    const qint64 available = qint64(info.frames) - position;
    if (available < minimumFrames)
        return {};
    if (sf_seek(file, position, SEEK_SET) < 0)
        throw SoundFileError(file);
    // With 50,000 frames in the file, position 48,000, a minimum of 1,000 and a maximum of 1,500,
    // 2,000 are available, 1,500 are read and the position becomes 49,500.
    const qint64 count = std::min(available, maximumFrames);
    const int channels = std::max(info.channels, 1);
    std::vector<float> buffer(std::size_t(count * channels));
    const sf_count_t read = sf_readf_float(file, buffer.data(), count);
    if (read < 0)
        throw SoundFileError(file);
    // The position has not moved, so a short read is tried again in full at the next call.
    if (read < minimumFrames)
        return {};
    std::vector<float> result(static_cast<std::size_t>(read));
    for (sf_count_t i = 0; i < read; ++i)
        result[std::size_t(i)] = buffer[std::size_t(i * channels)];
    {
        std::lock_guard guard(m_lock);
        m_readFramePosition += read;
    }
    return result;
}

qint64 MeetingRecorder::readFramePosition() const
{
    std::lock_guard guard(m_lock);
    return m_readFramePosition;
}

// Counted at the file's sample rate, not the device's.
qint64 MeetingRecorder::framesWritten() const
{
    std::lock_guard guard(m_lock);
    return m_framesWritten;
}

// Stays set after stop, until the next recording opens its file.
std::optional<int> MeetingRecorder::writeFailure() const
{
    std::lock_guard guard(m_lock);
    return m_writeFailure;
}

// True during a pause as well, since the file stays open.
bool MeetingRecorder::isRecording() const
{
    std::lock_guard guard(m_lock);
    return static_cast<bool>(m_writer);
}

bool MeetingRecorder::isPaused() const
{
    std::lock_guard guard(m_lock);
    return m_paused;
}
