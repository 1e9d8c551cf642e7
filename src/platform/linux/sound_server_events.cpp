#include "platform/linux/sound_server_events.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace {

// A server that is away (restarting) is asked again after this long, then less often while it
// stays away, so a machine without one is not asked every few seconds for ever.
constexpr int kRetryMs = 3000;
constexpr int kLongestRetryMs = 60000;
// The tool leaves at once when no server answers; still there after this long, it is connected.
constexpr int kConnectedAfterMs = 500;

} // namespace

SoundServerEvents::SoundServerEvents(QObject *parent)
    : QObject(parent), m_retryMs(kRetryMs)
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
        // The server went away (its tool ends with the connection): what it had is gone, and
        // is learned again once it is back.
        if (!m_away)
            emit changed();
        m_away = true;
        QTimer::singleShot(m_retryMs, this, &SoundServerEvents::listen);
        m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // No such tool here: nothing to follow.
        if (error == QProcess::FailedToStart)
            m_process->disconnect(this);
    });
    m_process->start(QStringLiteral("pactl"), {QStringLiteral("subscribe")}, QIODevice::ReadOnly);
    QTimer::singleShot(kConnectedAfterMs, m_process, [this] {
        if (m_process->state() != QProcess::Running)
            return;
        m_retryMs = kRetryMs;
        if (m_away) {
            m_away = false;
            emit changed();
        }
    });
}

void SoundServerEvents::readEvents()
{
    bool relevant = false;
    while (m_process->canReadLine()) {
        const QByteArray line = m_process->readLine();
        // "Event 'change' on server #12" (a new default), "Event 'new' on source #3",
        // "Event 'remove' on source #3". A source's own changes (every take starts and suspends
        // it) leave the default as it is.
        if (line.contains(" on server") || (line.contains(" on source #") && !line.startsWith("Event 'change'")))
            relevant = true;
    }
    if (relevant)
        emit changed();
}
