#include "platform/linux/qt_audio_input.h"

#include "core/startup_gate.h"
#include "platform/linux/qt_audio_input_worker.h"
#include "platform/linux/retired_audio_sinks.h"
#include "platform/linux/sound_server_events.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace {

// The sound server's default source, as its own tool reports it. Runs a process: never on
// the main thread.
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

// The last answer of the background look-up, one for the process: every input and the
// permission probe read it. Shared with the look-up so that it may outlive them.
struct ServerDefault {
    std::mutex mutex;
    QByteArray id;
    bool lookingUp = false;
    bool again = false; // a change came during the look-up: its answer may be old
};

std::shared_ptr<ServerDefault> serverDefault()
{
    static const auto cache = std::make_shared<ServerDefault>();
    return cache;
}

QByteArray lastServerDefault()
{
    const std::shared_ptr<ServerDefault> cache = serverDefault();
    std::lock_guard guard(cache->mutex);
    return cache->id;
}

} // namespace

QtAudioInput::QtAudioInput()
    : ThreadedAudioInput([] { return std::make_unique<QtAudioInputWorker>(); },
                         // Qt Multimedia sets itself up on first use without a lock, so the
                         // device list is read on the starting (main) thread, never the audio one.
                         [] { return std::any(defaultDevice()); }, "vantelo-audio")
    , m_startupContext(std::make_unique<QObject>())
{
    // Connecting to the sound server and listing its devices takes a while the first time: done
    // ahead of the first take, once the program has shown itself.
    StartupGate::whenOpen(m_startupContext.get(), [] {
        QMediaDevices::audioInputs();
        refreshServerDefault();
        connectToTheSoundServerHere();
        followDeviceChanges();
    });
}

// A headset plugged in, or another input picked in the sound settings, is the next take's
// microphone: the server's default is learned again whenever its sources or its default
// change, in the background, not when the key goes down.
void QtAudioInput::followDeviceChanges()
{
    static SoundServerEvents *events = nullptr;
    if (events)
        return;
    events = new SoundServerEvents(QCoreApplication::instance());
    QObject::connect(events, &SoundServerEvents::changed, events, [] { refreshServerDefault(); });
}

// Qt's PulseAudio backend tells its streams that the sound server went away through one
// connection of its own, which lives on the thread that opened the process's first stream.
// Were that the audio thread of an input that has ended since (every meeting recording has
// one), a lost server would reach no recording any more: so it is made here, on the main
// thread, by a playback stream that plays nothing.
void QtAudioInput::connectToTheSoundServerHere()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    auto sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput());
    sink->start();
    // Not deleted at once: the sound server may still answer this stream on its own thread.
    RetiredAudioSinks::keep(std::move(sink));
}

QtAudioInput::~QtAudioInput() = default;

void QtAudioInput::refreshServerDefault()
{
    const std::shared_ptr<ServerDefault> cache = serverDefault();
    {
        std::lock_guard guard(cache->mutex);
        if (cache->lookingUp) {
            cache->again = true;
            return;
        }
        cache->lookingUp = true;
    }
    QThreadPool::globalInstance()->start([cache] {
        while (true) {
            const QByteArray id = serverDefaultSource();
            std::lock_guard guard(cache->mutex);
            cache->id = id;
            if (!std::exchange(cache->again, false)) {
                cache->lookingUp = false;
                return;
            }
        }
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

QByteArray QtAudioInput::serverDefaultId()
{
    return lastServerDefault();
}

QAudioDevice QtAudioInput::defaultDevice()
{
    const QAudioDevice chosen = chooseDevice(QMediaDevices::audioInputs(), lastServerDefault());
    return chosen.isNull() ? QMediaDevices::defaultAudioInput() : chosen;
}

void QtAudioInput::stop()
{
    ThreadedAudioInput::stop();
    // The user may pick another default source between takes: learn it before the next one.
    refreshServerDefault();
}
