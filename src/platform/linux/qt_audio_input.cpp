#include "platform/linux/qt_audio_input.h"

#include "core/startup_gate.h"
#include "platform/linux/qt_audio_input_worker.h"

#include <QMediaDevices>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <mutex>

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

// The last answer of the background look-up, shared with it so that it may outlive the input.
struct QtAudioInput::ServerDefault {
    std::mutex mutex;
    QByteArray id;
    bool lookingUp = false;
};

QtAudioInput::QtAudioInput()
    : m_thread(new QThread)
    , m_worker(new QtAudioInputWorker)
    , m_serverDefault(std::make_shared<ServerDefault>())
    , m_startupContext(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("vantelo-audio"));
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // Connecting to the sound server and listing its devices takes a while the first time: done
    // ahead of the first take, once the program has shown itself. Qt Multimedia sets itself up
    // on first use without a lock, so that first use stays on the main thread.
    StartupGate::whenOpen(m_startupContext.get(), [this] {
        QMediaDevices::audioInputs();
        refreshServerDefault();
    });
}

QtAudioInput::~QtAudioInput()
{
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void QtAudioInput::refreshServerDefault()
{
    {
        std::lock_guard guard(m_serverDefault->mutex);
        if (m_serverDefault->lookingUp)
            return;
        m_serverDefault->lookingUp = true;
    }
    QThreadPool::globalInstance()->start([cache = m_serverDefault] {
        const QByteArray id = serverDefaultSource();
        std::lock_guard guard(cache->mutex);
        cache->id = id;
        cache->lookingUp = false;
    });
}

QAudioDevice QtAudioInput::chooseDevice(const QList<QAudioDevice> &inputs, const QByteArray &serverDefault)
{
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
    return inputs.isEmpty() ? QAudioDevice() : inputs.first();
}

QAudioDevice QtAudioInput::defaultDevice()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const QAudioDevice chosen = chooseDevice(inputs, serverDefaultSource());
    return chosen.isNull() ? QMediaDevices::defaultAudioInput() : chosen;
}

AudioInput::StartResult QtAudioInput::start(BufferHandler handler)
{
    QByteArray serverDefault;
    {
        std::lock_guard guard(m_serverDefault->mutex);
        serverDefault = m_serverDefault->id;
    }
    const QAudioDevice chosen = chooseDevice(QMediaDevices::audioInputs(), serverDefault);
    const QAudioDevice device = chosen.isNull() ? QMediaDevices::defaultAudioInput() : chosen;
    StartResult result;
    QMetaObject::invokeMethod(
        m_worker, [&] { result = m_worker->open(device, std::move(handler)); }, Qt::BlockingQueuedConnection);
    return result;
}

void QtAudioInput::stop()
{
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
    // The user may pick another default source between takes: learn it before the next one.
    refreshServerDefault();
}
