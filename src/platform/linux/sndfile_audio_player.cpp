#include "platform/linux/sndfile_audio_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <vector>

// The file's frames as the output's 32-bit float or 16-bit integer samples, read on demand.
class SndfileStream final : public QIODevice {
public:
    ~SndfileStream() override
    {
        if (m_file)
            sf_close(m_file);
    }

    std::optional<QString> openFile(const QString &path)
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return probe.errorString();
        probe.close();
        SF_INFO info{};
        m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!m_file)
            return QString::fromUtf8(sf_strerror(nullptr));
        if (info.frames < 1 || info.channels < 1 || info.samplerate < 1)
            return QStringLiteral("The file holds no audio.");
        m_channels = info.channels;
        m_rate = info.samplerate;
        return std::nullopt;
    }

    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }
    void setSampleFormat(QAudioFormat::SampleFormat format) { m_format = format; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file)
            return 0;
        const int bytesPerSample = m_format == QAudioFormat::Float ? 4 : 2;
        const qint64 frameBytes = qint64(bytesPerSample) * m_channels;
        const sf_count_t frames = maxSize / frameBytes;
        if (frames <= 0)
            return 0;
        sf_count_t read = 0;
        if (m_format == QAudioFormat::Float)
            read = sf_readf_float(m_file, reinterpret_cast<float *>(data), frames);
        else
            read = sf_readf_short(m_file, reinterpret_cast<short *>(data), frames);
        return qint64(read) * frameBytes;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    SNDFILE *m_file = nullptr;
    int m_channels = 0;
    int m_rate = 0;
    QAudioFormat::SampleFormat m_format = QAudioFormat::Float;
};

SndfileAudioPlayer::SndfileAudioPlayer(QObject *parent) : AudioFilePlayer(parent) {}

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
    m_sink->stop();
    // Never deleted here: Qt's PulseAudio output handles pending events in its destructor, so a
    // deletion in the middle of a caller's change (or of a destructor) would run other events
    // inside it. It goes from the event loop; when the program ends first, the sound server's
    // stream ends with the process.
    m_sink.release()->deleteLater();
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
