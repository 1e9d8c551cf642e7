/*
 * Drives a sound server by running the program named in the environment with the command "stop" or
 * "start". The public functions check that the session offers such a server and then go through
 * run(), which passes the server's kind on in the child's environment. Failures leave their reason
 * in one shared string that lastFailure() returns; success does not clear it, so it means
 * something only right after a call returned false.
 */
#include "test_sound_server.h"

#include "platform/linux/pulse_audio_input.h"

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QTest>

namespace {

QString kindOfThisRun()
{
    const QString kind = qEnvironmentVariable("VANTELO_TEST_SOUND_SERVER_KIND");
    return kind.isEmpty() ? QStringLiteral("pulseaudio") : kind;
}

// Returns a reference to a static, so callers assign the new text through the call.
QString &lastFailureText()
{
    static QString text;
    return text;
}

// `kind` changes the child's environment only. A PipeWire run can thus start PulseAudio while
// kindOfThisRun() still answers "pipewire".
bool run(const QString &command, const QString &kind = kindOfThisRun())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTELO_TEST_SOUND_SERVER_KIND"), kind);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VANTELO_TEST_SOUND_SERVER"), {command});
    const QString step = QStringLiteral("%1 %2").arg(command, kind);
    const bool finished = process.waitForFinished(45000);
    if (!finished) {
        // The second wait lets the killed process end, so that what it wrote to standard error can
        // still be read below.
        process.kill();
        process.waitForFinished(2000);
    }
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!finished) {
        lastFailureText() = QStringLiteral("%1: no end within 45 s\n%2").arg(step, said);
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // `said` is filled in last, so a "%1" within the output is not taken for a placeholder.
        lastFailureText() = QStringLiteral("%1: exit code %2\n%3").arg(step).arg(process.exitCode()).arg(said);
    } else {
        // What it said while it worked still goes to the test's output: it may explain a later failure.
        if (!said.isEmpty())
            qWarning().noquote() << said;
        return true;
    }
    return false;
}

bool unavailable()
{
    lastFailureText() = QStringLiteral("no sound server of this session's own ($VANTELO_TEST_SOUND_SERVER)");
    return false;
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
    // On a PulseAudio run the session's server is already the right one, so this succeeds without
    // touching it.
    if (!isPipeWire())
        return true;
    if (!available())
        return unavailable();
    // When the stop fails, the start is not tried and lastFailure() keeps the reason of the stop.
    return run(QStringLiteral("stop")) && run(QStringLiteral("start"));
}

bool TestSoundServer::useTheSessionsServer()
{
    if (!isPipeWire())
        return true;
    if (!available())
        return unavailable();
    return run(QStringLiteral("stop")) && run(QStringLiteral("start"), QStringLiteral("pulseaudio"));
}

bool TestSoundServer::stop()
{
    return available() ? run(QStringLiteral("stop")) : unavailable();
}

bool TestSoundServer::start()
{
    return available() ? run(QStringLiteral("start")) : unavailable();
}

QByteArray TestSoundServer::lastFailure()
{
    return lastFailureText().toLocal8Bit();
}

bool TestSoundServer::waitUntilRecordable(int timeoutMs)
{
    return QTest::qWaitFor(
        [] {
            // Each poll opens a fresh input and closes it again, dropping its samples; a format in
            // the result counts as opened.
            PulseAudioInput probe;
            const bool opened = probe.start([](const float *, qsizetype, AudioInput::Format) {}).format.has_value();
            probe.stop();
            return opened;
        },
        timeoutMs);
}
