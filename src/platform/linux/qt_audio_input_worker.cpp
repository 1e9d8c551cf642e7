#include "platform/linux/qt_audio_input_worker.h"

#include <QAudioSource>

#include <cstring>
#include <utility>

QtAudioInputWorker::~QtAudioInputWorker()
{
    close();
}

AudioInput::StartResult QtAudioInputWorker::open(const std::any &choice, AudioInput::BufferHandler handler,
                                                 AudioInput::FailureHandler failed)
{
    close();
    const auto *chosen = std::any_cast<QAudioDevice>(&choice);
    const QAudioDevice device = chosen ? *chosen : QAudioDevice();
    if (device.isNull())
        return {std::nullopt, QStringLiteral("No microphone is connected.")};
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format = device.preferredFormat();
        if (format.sampleFormat() == QAudioFormat::Unknown)
            format.setSampleFormat(QAudioFormat::Int16);
    }
    if (format.sampleRate() <= 0 || format.channelCount() <= 0)
        return {std::nullopt, QStringLiteral("The microphone \"%1\" reports no usable format.").arg(device.description())};

    m_format = format;
    m_handler = std::move(handler);
    m_source = new QAudioSource(device, format, this);
    // A short buffer keeps the level meter lively and the first audio early.
    m_source->setBufferSize(format.bytesForDuration(100000));
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        const QString error = QStringLiteral("The microphone \"%1\" could not be opened.").arg(device.description());
        close();
        return {std::nullopt, error};
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInputWorker::readAvailable);
    m_description = device.description();
    m_failed = std::move(failed);
    connect(m_source, &QAudioSource::stateChanged, this, &QtAudioInputWorker::stateChanged);
    return {AudioInput::Format{format.sampleRate(), format.channelCount()}, {}};
}

void QtAudioInputWorker::drain()
{
    if (m_io)
        readAvailable();
}

void QtAudioInputWorker::close()
{
    // Qt's PulseAudio source turns the event loop while it is destroyed, so work queued for
    // this thread (the next open, another close) may run inside the delete: this worker is left
    // consistent before it, and nothing of it is touched after.
    QAudioSource *source = std::exchange(m_source, nullptr);
    m_io = nullptr;
    m_handler = nullptr;
    m_failed = nullptr;
    if (!source)
        return;
    source->stop();
    delete source;
}

// Only Qt stops a running source on its own, when the sound server has gone away (a removed
// source moves the stream to another one instead); the recording has ended there.
void QtAudioInputWorker::stateChanged()
{
    if (!m_source || m_source->state() != QAudio::StoppedState || m_source->error() == QAudio::NoError)
        return;
    m_handler = nullptr;
    m_io = nullptr;
    if (const AudioInput::FailureHandler failed = std::exchange(m_failed, nullptr))
        failed(QStringLiteral("The microphone \"%1\" stopped: the sound server went away.").arg(m_description));
}

void QtAudioInputWorker::readAvailable()
{
    if (!m_io || !m_handler)
        return;
    const QByteArray bytes = m_io->readAll();
    const int frameBytes = m_format.bytesPerFrame();
    if (bytes.isEmpty() || frameBytes <= 0)
        return;
    const qsizetype frames = bytes.size() / frameBytes;
    const qsizetype count = frames * m_format.channelCount();
    m_buffer.resize(std::size_t(count));
    const char *data = bytes.constData();
    switch (m_format.sampleFormat()) {
    case QAudioFormat::Float:
        std::memcpy(m_buffer.data(), data, std::size_t(count) * sizeof(float));
        break;
    case QAudioFormat::Int16:
        for (qsizetype i = 0; i < count; ++i)
            m_buffer[std::size_t(i)] = float(reinterpret_cast<const qint16 *>(data)[i]) / 32768.0f;
        break;
    case QAudioFormat::Int32:
        for (qsizetype i = 0; i < count; ++i)
            m_buffer[std::size_t(i)] = float(double(reinterpret_cast<const qint32 *>(data)[i]) / 2147483648.0);
        break;
    case QAudioFormat::UInt8:
        for (qsizetype i = 0; i < count; ++i)
            m_buffer[std::size_t(i)] = (float(reinterpret_cast<const quint8 *>(data)[i]) - 128.0f) / 128.0f;
        break;
    default:
        return;
    }
    m_handler(m_buffer.data(), frames, {m_format.sampleRate(), m_format.channelCount()});
}
