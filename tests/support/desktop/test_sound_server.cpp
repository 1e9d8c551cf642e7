#include "test_sound_server.h"

#include "platform/linux/pulse_audio_input.h"

#include <QProcess>
#include <QString>
#include <QTest>

namespace {

QString kindOfThisRun()
{
    const QString kind = qEnvironmentVariable("VANTELO_TEST_SOUND_SERVER_KIND");
    return kind.isEmpty() ? QStringLiteral("pulseaudio") : kind;
}

bool run(const QString &command, const QString &kind = kindOfThisRun())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTELO_TEST_SOUND_SERVER_KIND"), kind);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VANTELO_TEST_SOUND_SERVER"), {command});
    if (!process.waitForFinished(45000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool TestSoundServer::available()
{
    return !qEnvironmentVariableIsEmpty("VANTELO_TEST_SOUND_SERVER")
        && !qEnvironmentVariableIsEmpty("VANTELO_TEST_MIC_FIFO");
}

bool TestSoundServer::isPipeWire()
{
    return kindOfThisRun() == QLatin1String("pipewire");
}

bool TestSoundServer::useTheRunsServer()
{
    if (!isPipeWire())
        return true;
    return available() && run(QStringLiteral("stop")) && run(QStringLiteral("start"));
}

bool TestSoundServer::useTheSessionsServer()
{
    if (!isPipeWire())
        return true;
    return available() && run(QStringLiteral("stop")) && run(QStringLiteral("start"), QStringLiteral("pulseaudio"));
}

bool TestSoundServer::stop()
{
    return available() && run(QStringLiteral("stop"));
}

bool TestSoundServer::start()
{
    return available() && run(QStringLiteral("start"));
}

bool TestSoundServer::waitUntilRecordable(int timeoutMs)
{
    return QTest::qWaitFor(
        [] {
            PulseAudioInput probe;
            const bool opened = probe.start([](const float *, qsizetype, AudioInput::Format) {}).format.has_value();
            probe.stop();
            return opened;
        },
        timeoutMs);
}
