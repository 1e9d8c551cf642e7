#include "test_sound_server.h"

#include "platform/linux/qt_audio_input.h"

#include <QProcess>
#include <QString>
#include <QTest>

namespace {

bool run(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("VANTELO_TEST_SOUND_SERVER"), {command});
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool TestSoundServer::available()
{
    return !qEnvironmentVariableIsEmpty("VANTELO_TEST_SOUND_SERVER") && !qEnvironmentVariableIsEmpty("VANTELO_TEST_MIC_FIFO");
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
            QtAudioInput probe;
            const bool opened = probe.start([](const float *, qsizetype, AudioInput::Format) {}).format.has_value();
            probe.stop();
            return opened;
        },
        timeoutMs);
}
