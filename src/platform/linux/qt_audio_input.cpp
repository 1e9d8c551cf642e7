#include "platform/linux/qt_audio_input.h"

#include "platform/linux/qt_audio_input_worker.h"

#include <QMediaDevices>
#include <QProcess>
#include <QThread>

namespace {

// The sound server's default source, as its own tool reports it.
QByteArray serverDefaultSource()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
    if (!pactl.waitForFinished(500) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        pactl.kill();
        pactl.waitForFinished(100);
        return {};
    }
    return pactl.readAllStandardOutput().trimmed();
}

} // namespace

QtAudioInput::QtAudioInput()
    : m_thread(new QThread)
    , m_worker(new QtAudioInputWorker)
{
    m_thread->setObjectName(QStringLiteral("vantelo-audio"));
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

QtAudioInput::~QtAudioInput()
{
    stop();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QAudioDevice QtAudioInput::defaultDevice()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const QByteArray serverDefault = serverDefaultSource();
    if (!serverDefault.isEmpty()) {
        for (const QAudioDevice &device : inputs) {
            if (device.id() == serverDefault)
                return device;
        }
    }
    for (const QAudioDevice &device : inputs) {
        if (device.isDefault())
            return device;
    }
    return QMediaDevices::defaultAudioInput();
}

AudioInput::StartResult QtAudioInput::start(BufferHandler handler)
{
    const QAudioDevice device = defaultDevice();
    StartResult result;
    QMetaObject::invokeMethod(
        m_worker, [&] { result = m_worker->open(device, std::move(handler)); }, Qt::BlockingQueuedConnection);
    return result;
}

void QtAudioInput::stop()
{
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
}
