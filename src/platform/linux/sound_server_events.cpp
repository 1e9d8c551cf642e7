#include "platform/linux/sound_server_events.h"

#include <QProcess>
#include <QTimer>

namespace {

// A server that is away (restarting) is asked again after this long.
constexpr int kRetryMs = 3000;

} // namespace

SoundServerEvents::SoundServerEvents(QObject *parent)
    : QObject(parent)
{
    listen();
}

SoundServerEvents::~SoundServerEvents()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void SoundServerEvents::listen()
{
    if (m_process)
        m_process->deleteLater();
    m_process = new QProcess(this);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &SoundServerEvents::readEvents);
    connect(m_process, &QProcess::finished, this, [this] {
        // The server went away (its tool ends with the connection): what it had may have
        // changed by the time it is back.
        emit changed();
        QTimer::singleShot(kRetryMs, this, &SoundServerEvents::listen);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // No such tool here: nothing to follow.
        if (error == QProcess::FailedToStart)
            m_process->disconnect(this);
    });
    m_process->start(QStringLiteral("pactl"), {QStringLiteral("subscribe")}, QIODevice::ReadOnly);
}

void SoundServerEvents::readEvents()
{
    bool relevant = false;
    while (m_process->canReadLine()) {
        const QByteArray line = m_process->readLine();
        // "Event 'change' on server #12", "Event 'new' on source #3", "Event 'remove' on source #3"
        if (line.contains(" on server") || line.contains(" on source #"))
            relevant = true;
    }
    if (relevant)
        emit changed();
}
