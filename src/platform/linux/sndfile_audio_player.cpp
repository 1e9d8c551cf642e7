#include "platform/linux/sndfile_audio_player.h"

#include "meetings/audio_file_reader.h"
#include "meetings/meeting_error.h"
#include "platform/linux/retired_audio_sinks.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

// The file's frames as the output's 32-bit float or 16-bit integer samples, read on demand.
class SndfileStream final : public QIODevice {
public:
    std::optional<QString> openFile(const QString &path)
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return probe.errorString();
        probe.close();
        try {
            m_file = AudioFileReader::open(path);
        } catch (const std::exception &error) {
            return meetingErrorDescription(error);
        }
        return std::nullopt;
    }

    int channels() const { return m_file->channels(); }
    int sampleRate() const { return m_file->sampleRate(); }
    void setSampleFormat(QAudioFormat::SampleFormat format) { m_format = format; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file)
            return 0;
        const int bytesPerSample = m_format == QAudioFormat::Float ? 4 : 2;
        const qint64 frameBytes = qint64(bytesPerSample) * m_file->channels();
        const qint64 frames = maxSize / frameBytes;
        if (frames <= 0)
            return 0;
        qint64 read = 0;
        try {
            if (m_format == QAudioFormat::Float) {
                read = m_file->read(reinterpret_cast<float *>(data), frames);
            } else {
                m_samples.resize(std::size_t(frames * m_file->channels()));
                read = m_file->read(m_samples.data(), frames);
                auto *out = reinterpret_cast<qint16 *>(data);
                for (std::size_t i = 0; i < std::size_t(read * m_file->channels()); ++i)
                    out[i] = qint16(std::lround(std::clamp(m_samples[i], -1.f, 1.f) * 32767.f));
            }
        } catch (const std::exception &) {
            return 0; // a damaged stretch ends the playback where it starts
        }
        return read * frameBytes;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::unique_ptr<AudioFileReader> m_file;
    std::vector<float> m_samples;
    QAudioFormat::SampleFormat m_format = QAudioFormat::Float;
};

SndfileAudioPlayer::SndfileAudioPlayer(QObject *parent)
    : AudioFilePlayer(parent)
{
}

SndfileAudioPlayer::~SndfileAudioPlayer()
{
    stop();
}

std::optional<QString> SndfileAudioPlayer::open(const QString &path)
{
    auto stream = std::make_unique<SndfileStream>();
    if (auto failure = stream->openFile(path))
        return failure;
    m_stream = std::move(stream);
    return std::nullopt;
}

bool SndfileAudioPlayer::play()
{
    if (!m_stream)
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(m_stream->sampleRate());
    format.setChannelCount(m_stream->channels());
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format.setSampleFormat(QAudioFormat::Int16);
    m_stream->setSampleFormat(format.sampleFormat());
    if (!m_stream->open(QIODevice::ReadOnly))
        return false;
    m_sink = std::make_unique<QAudioSink>(device, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &SndfileAudioPlayer::sinkStateChanged);
    // Pushed from the main thread in small pieces as the output has room, so the file is read
    // as it plays.
    m_output = m_sink->start();
    if (!m_output || m_sink->error() != QAudio::NoError)
        return false;
    m_feed = new QTimer(this);
    m_feed->setInterval(20);
    connect(m_feed, &QTimer::timeout, this, &SndfileAudioPlayer::feed);
    m_feed->start();
    feed();
    return true;
}

void SndfileAudioPlayer::feed()
{
    if (!m_sink || !m_output)
        return;
    if (m_drained) {
        // Everything was handed over; the end is when the output has played it.
        if (m_sink->bytesFree() >= m_sink->bufferSize() || m_sink->state() == QAudio::IdleState) {
            m_feed->stop();
            QMetaObject::invokeMethod(this, &AudioFilePlayer::finished, Qt::QueuedConnection);
        }
        return;
    }
    qint64 room = m_sink->bytesFree();
    while (room > 0) {
        QByteArray chunk(int(std::min<qint64>(room, 16384)), Qt::Uninitialized);
        const qint64 read = m_stream->read(chunk.data(), chunk.size());
        if (read <= 0) {
            m_drained = true;
            return;
        }
        const qint64 written = m_output->write(chunk.constData(), read);
        if (written <= 0)
            return;
        room -= written;
    }
}

void SndfileAudioPlayer::stop()
{
    if (!m_sink)
        return;
    m_stopping = true;
    if (m_feed)
        m_feed->stop();
    m_output = nullptr;
    m_sink->disconnect(this);
    // Never deleted here: the sound server's thread may still answer a drain this sink started
    // when its buffer ran dry (and Qt's PulseAudio output would also run other events inside a
    // caller's change from its destructor). It is kept, stopped, until the program ends.
    RetiredAudioSinks::keep(std::move(m_sink));
    m_stopping = false;
}

void SndfileAudioPlayer::sinkStateChanged()
{
    if (m_stopping || !m_sink)
        return;
    // In pull mode the sink goes idle once the stream has nothing more to give: the end.
    // The listeners may stop and delete this player: they hear of it after the sink's signal.
    if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError)
        QMetaObject::invokeMethod(
            this, [this] { emit failed(QStringLiteral("Unable to play this audio file.")); }, Qt::QueuedConnection);
}
