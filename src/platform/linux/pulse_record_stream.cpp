#include "platform/linux/pulse_record_stream.h"

#include "platform/linux/sound_server_connection.h"

#include <pulse/pulseaudio.h>

#include <utility>

namespace {

// How long an open waits for a server that is connecting, and then for its stream.
constexpr std::chrono::milliseconds kConnectLimit(3000);
constexpr std::chrono::milliseconds kStreamLimit(5000);
// Short fragments keep the level meter lively and the first audio early.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

bool ended(pa_stream_state_t state)
{
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

} // namespace

QString PulseRecordStream::serverNotRunning()
{
    return QStringLiteral("The sound server is not running.");
}

PulseRecordStream::PulseRecordStream(SoundServerConnection &connection)
    : m_connection(connection)
{
}

PulseRecordStream::~PulseRecordStream()
{
    close();
}

AudioInput::StartResult PulseRecordStream::open(const std::any &, AudioInput::BufferHandler deliver,
                                                AudioInput::FailureHandler failed)
{
    m_connection.lock();
    closeLocked();
    AudioInput::StartResult result = openLocked(std::move(deliver));
    if (result.format)
        m_failed = std::move(failed);
    else
        closeLocked();
    m_connection.unlock();
    return result;
}

AudioInput::StartResult PulseRecordStream::openLocked(AudioInput::BufferHandler deliver)
{
    pa_context *context = m_connection.readyContext(kConnectLimit);
    if (!context)
        return {std::nullopt, serverNotRunning()};
    const QList<SoundServerConnection::Source> microphones = m_connection.currentMicrophones(kConnectLimit);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return {std::nullopt, serverNotRunning()};
    if (microphones.isEmpty())
        return {std::nullopt, QStringLiteral("No microphone is connected.")};

    // The server fixes the rate and the channels to its source's own, so that it does not
    // convert them; the one conversion, to 16 kHz mono, is ours.
    const pa_sample_spec wanted{PA_SAMPLE_FLOAT32NE, 48000, 1};
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Microphone");
    m_stream = pa_stream_new_with_proplist(context, "Microphone", &wanted, nullptr, properties);
    pa_proplist_free(properties);
    if (!m_stream)
        return {std::nullopt,
                QStringLiteral("The microphone could not be opened: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context))))};
    m_deliver = std::move(deliver);
    pa_stream_set_state_callback(
        m_stream, [](pa_stream *, void *self) { static_cast<PulseRecordStream *>(self)->stateChanged(); }, this);
    pa_stream_set_read_callback(
        m_stream, [](pa_stream *, size_t, void *self) { static_cast<PulseRecordStream *>(self)->readAvailable(); },
        this);
    pa_buffer_attr buffering{};
    buffering.maxlength = uint32_t(-1);
    buffering.tlength = uint32_t(-1);
    buffering.prebuf = uint32_t(-1);
    buffering.minreq = uint32_t(-1);
    buffering.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUsec, &wanted));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
    // No source named: the server's default, as the user set it (or as the server routes this
    // program), at the moment the recording starts.
    if (pa_stream_connect_record(m_stream, nullptr, &buffering, flags) < 0)
        return {std::nullopt,
                QStringLiteral("The microphone could not be opened: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context))))};
    m_connection.waitUntil(
        [this] {
            return pa_stream_get_state(m_stream) != PA_STREAM_CREATING
                && pa_stream_get_state(m_stream) != PA_STREAM_UNCONNECTED;
        },
        kStreamLimit);
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state != PA_STREAM_READY) {
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return {std::nullopt, serverNotRunning()};
        if (!ended(state))
            return {std::nullopt, QStringLiteral("The microphone did not answer.")};
        if (pa_context_errno(context) == PA_ERR_NOENTITY)
            return {std::nullopt, QStringLiteral("No microphone is connected.")};
        return {std::nullopt,
                QStringLiteral("The microphone could not be opened: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context))))};
    }
    const pa_sample_spec *sampleFormat = pa_stream_get_sample_spec(m_stream);
    m_format = {int(sampleFormat->rate), int(sampleFormat->channels)};
    const QByteArray device = pa_stream_get_device_name(m_stream);
    m_description = QString::fromUtf8(device);
    for (const SoundServerConnection::Source &source : microphones) {
        if (source.name == device)
            m_description = source.description;
    }
    return {m_format, {}};
}

void PulseRecordStream::drain()
{
    m_connection.lock();
    readAvailable();
    m_connection.unlock();
}

void PulseRecordStream::close()
{
    m_connection.lock();
    closeLocked();
    m_connection.unlock();
}

void PulseRecordStream::closeLocked()
{
    m_deliver = nullptr;
    m_failed = nullptr;
    pa_stream *stream = std::exchange(m_stream, nullptr);
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (!ended(pa_stream_get_state(stream)) && pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// The library's thread, with the loop locked.
void PulseRecordStream::readAvailable()
{
    if (!m_stream || !m_deliver || pa_stream_get_state(m_stream) != PA_STREAM_READY || m_format.channelCount <= 0)
        return;
    const std::size_t frameBytes = sizeof(float) * std::size_t(m_format.channelCount);
    while (true) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (data lost on the server's side) has no samples to hand over.
        if (data)
            m_deliver(static_cast<const float *>(data), qsizetype(bytes / frameBytes), m_format);
        pa_stream_drop(m_stream);
    }
}

// The library's thread, with the loop locked.
void PulseRecordStream::stateChanged()
{
    m_connection.wake();
    if (!m_stream || !ended(pa_stream_get_state(m_stream)))
        return;
    // The recording had started: it ends here. A server that went away takes every stream with
    // it; one that is still there ended this one because its source went and no other took over.
    m_deliver = nullptr;
    if (const AudioInput::FailureHandler failed = std::exchange(m_failed, nullptr)) {
        const bool serverGone = pa_context_get_state(pa_stream_get_context(m_stream)) != PA_CONTEXT_READY;
        failed(serverGone
                   ? QStringLiteral("The microphone \"%1\" stopped: the sound server went away.").arg(m_description)
                   : QStringLiteral("The microphone \"%1\" stopped.").arg(m_description));
    }
}
