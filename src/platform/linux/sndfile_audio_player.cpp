#include "platform/linux/sndfile_audio_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>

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
    m_sink->start(m_stream.get());
    return m_sink->error() == QAudio::NoError;
}

void SndfileAudioPlayer::stop()
{
    if (!m_sink)
        return;
    m_stopping = true;
    m_sink->stop();
    m_sink.reset();
    m_stopping = false;
}

void SndfileAudioPlayer::sinkStateChanged()
{
    if (m_stopping || !m_sink)
        return;
    // In pull mode the sink goes idle once the stream has nothing more to give: the end.
    if (m_sink->state() == QAudio::IdleState) {
        m_sink->stop();
        emit finished();
    } else if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        emit failed(QStringLiteral("Unable to play this audio file."));
    }
}
